// "pmfrtpssrcdemux": RTP and RTCP of a session split by SSRC.
//
// Threads: the streaming threads of the two sink pads; pads are made in them. The pad tables
// have their own locks (DemuxPads); a new SSRC's two pads are made under |new_pad_lock| so
// that RTP and RTCP of one new SSRC make them once.
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpssrcdemux.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include "plugins-oskel/pmf/pmfrtpmanager/demux_pads.h"
#include "plugins-oskel/pmf/pmfrtpmanager/rtcp_packet.h"

// Routes each RTP packet or RTCP compound to a source pad of its own SSRC, making the pads when an
// SSRC first appears. The chain functions check the buffer and find its SSRC, then push_to gets
// the pad from pad_for and pushes. RTP and RTCP have separate pad tables, but a new SSRC gets a
// pad in both, whichever kind arrives first. Events on a sink go to the pads of the matching
// table. Going from PAUSED to READY empties both tables, so the next run starts without pads.
PMF_DEBUG_CATEGORY(pmf_rtp_ssrc_demux_debug);
#define PMF_CAT_DEFAULT pmf_rtp_ssrc_demux_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS("application/x-rtp"));
PmfStaticPadTemplate rtcp_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "rtcp_sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("application/x-rtcp"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src_%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("application/x-rtp"));
PmfStaticPadTemplate rtcp_src_template = PMF_STATIC_PAD_TEMPLATE(
    "rtcp_src_%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("application/x-rtcp"));

enum { SIGNAL_NEW_SSRC_PAD, LAST_SIGNAL };
// Filled in by class init, which runs before any instance exists, and read in pad_for.
guint signals[LAST_SIGNAL];

struct SsrcDemuxState {
  pmf::Mutex new_pad_lock;  // held while the pads of a new SSRC are made
  pmf::pmfrtpmanager::DemuxPads rtp;
  pmf::pmfrtpmanager::DemuxPads rtcp;
};

}  // namespace

using PmfRtpSsrcDemuxPrivate = SsrcDemuxState;

G_DEFINE_TYPE_WITH_PRIVATE(PmfRtpSsrcDemux, pmf_rtp_ssrc_demux, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfRtpSsrcDemux, pmf_rtp_ssrc_demux, SsrcDemuxState)

namespace {

SsrcDemuxState &state_of(PmfRtpSsrcDemux *demux) {
  return *static_cast<SsrcDemuxState *>(pmf_rtp_ssrc_demux_get_instance_private(demux));
}

// Borrows the pad's parent without taking a reference.
PmfRtpSsrcDemux *demux_of(PmfPad *pad) {
  return PMF_RTP_SSRC_DEMUX(PMF_PAD_PARENT(pad));
}

// The pad of |ssrc| in the RTCP or the RTP table (transfer full), made with its partner when
// new; "new-ssrc-pad" follows.
PmfPad *pad_for(PmfRtpSsrcDemux *demux, guint32 ssrc, bool rtcp) {
  SsrcDemuxState &s = state_of(demux);
  pmf::pmfrtpmanager::DemuxPads &table = rtcp ? s.rtcp : s.rtp;
  // The usual case: a known SSRC is found without touching new_pad_lock.
  if (PmfPad *pad = table.find(ssrc))
    return pad;
  PmfPad *rtp_pad = nullptr;
  {
    pmf::MutexGuard guard(&s.new_pad_lock);
    // Looks again under the lock, since the thread of the other sink may have made both pads while
    // this one waited. Without this, one SSRC could be added twice.
    if (PmfPad *pad = table.find(ssrc))
      return pad;
    PMF_DEBUG_OBJECT(demux, "new SSRC %08x", ssrc);
    // The SSRC is printed unsigned, so 0x80000001 gives "src_2147483649" and not a negative
    // number.
    pmf::GCharPtr name(g_strdup_printf("src_%u", ssrc));
    rtp_pad = s.rtp.add(PMF_ELEMENT(demux), ssrc,
                        pmf_pad_new_from_static_template(&src_template, name.get()));
    pmf::GCharPtr rtcp_name(g_strdup_printf("rtcp_src_%u", ssrc));
    s.rtcp.add(PMF_ELEMENT(demux), ssrc,
               pmf_pad_new_from_static_template(&rtcp_src_template, rtcp_name.get()));
  }
  // Emitted after new_pad_lock is released, so a handler does not run with it held, and before the
  // segments are pushed, so a handler can link the pad in time to receive its segment. The signal
  // carries the RTP pad even when RTCP brought the SSRC in.
  g_signal_emit(demux, signals[SIGNAL_NEW_SSRC_PAD], 0, ssrc, rtp_pad);
  // This lookup takes the reference that the caller gets. It yields null if the pad has left the
  // table by now, which push_to handles.
  PmfPad *pad = table.find(ssrc);
  s.rtp.push_segment(rtp_pad);
  // The thread that made the pads sends both segments, because the other sink's thread will find
  // its pad already there and skip this part.
  if (PmfPad *rtcp_pad = s.rtcp.find(ssrc)) {
    s.rtcp.push_segment(rtcp_pad);
    pmf_object_unref(rtcp_pad);
  }
  return pad;
}

// Streaming threads of the two sink pads.
PmfFlowReturn push_to(PmfRtpSsrcDemux *demux, guint32 ssrc, bool rtcp, PmfBuffer *buffer) {
  PmfPad *pad = pad_for(demux, ssrc, rtcp);
  // Without a pad the buffer is still ours to release; the packet is dropped and upstream carries
  // on.
  if (!pad) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  // The push takes over the buffer, so only the pad's reference is given back afterwards. Results
  // other than "not linked" go back upstream.
  PmfFlowReturn ret = pmf_pad_push(pad, buffer);
  pmf_object_unref(pad);
  // One SSRC's stream not linked must not stop the others.
  if (ret == PMF_FLOW_NOT_LINKED)
    ret = PMF_FLOW_OK;
  return ret;
}

PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfRtpSsrcDemux *demux = demux_of(pad);
  // Validation comes before the SSRC is read from the header. An invalid packet is dropped with an
  // OK result, so that it does not stop the stream.
  if (!pmf_rtp_buffer_validate(buffer)) {
    PMF_DEBUG_OBJECT(demux, "dropping an invalid RTP packet");
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  return push_to(demux, pmf_rtp_buffer_get_ssrc(buffer), false, buffer);
}

PmfFlowReturn rtcp_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfRtpSsrcDemux *demux = demux_of(pad);
  const auto compound =
      pmf::pmfrtpmanager::parse_rtcp_compound(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  if (!compound || compound->reports.empty()) {
    PMF_DEBUG_OBJECT(demux, "dropping an invalid RTCP compound");
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  // The compound is parsed only to choose a pad; the buffer goes on whole, even if later packets
  // in it name other SSRCs. If its first report is from 0x1111, it leaves on "rtcp_src_4369".
  return push_to(demux, compound->reports.front().ssrc, true, buffer);
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfRtpSsrcDemux *demux = demux_of(pad);
  SsrcDemuxState &s = state_of(demux);
  // Both sinks share this function, so the pad tells which table gets the event.
  return (pad == demux->sinkpad ? s.rtp : s.rtcp).push_event(event);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // The parent class makes its transition first; the pads are removed after it, whatever it
  // returned. An SSRC seen again later gets new pads and a new signal.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_rtp_ssrc_demux_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    SsrcDemuxState &s = state_of(PMF_RTP_SSRC_DEMUX(element));
    s.rtp.remove_all(element);
    s.rtcp.remove_all(element);
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  pmf_rtp_ssrc_demux_private_delete(PMF_RTP_SSRC_DEMUX(object));
  G_OBJECT_CLASS(pmf_rtp_ssrc_demux_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtp_ssrc_demux_class_init(PmfRtpSsrcDemuxClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->finalize = finalize;
  // The two parameters, SSRC and pad, must match the order and types of the arguments that pad_for
  // emits.
  signals[SIGNAL_NEW_SSRC_PAD] =
      g_signal_new("new-ssrc-pad", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                   nullptr, G_TYPE_NONE, 2, G_TYPE_UINT, PMF_TYPE_PAD);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  for (PmfStaticPadTemplate *tmpl :
       {&sink_template, &rtcp_sink_template, &src_template, &rtcp_src_template})
    pmf_element_class_add_static_pad_template(element_class, tmpl);
  pmf_element_class_set_details_simple(element_class, "RTP SSRC Demux", "Demux/Network/RTP",
                                       "Splits RTP streams based on the SSRC",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_rtp_ssrc_demux_init(PmfRtpSsrcDemux *demux) {
  // The state comes before the pads, because their chain and event functions use it.
  pmf_rtp_ssrc_demux_private_new(demux);
  demux->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(demux->sinkpad, chain);
  pmf_pad_set_event_function(demux->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(demux), demux->sinkpad);
  demux->rtcp_sinkpad = pmf_pad_new_from_static_template(&rtcp_sink_template, "rtcp_sink");
  pmf_pad_set_chain_function(demux->rtcp_sinkpad, rtcp_chain);
  pmf_pad_set_event_function(demux->rtcp_sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(demux), demux->rtcp_sinkpad);
}
