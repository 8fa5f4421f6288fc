// "pmfrtpptdemux": RTP packets of one source split by payload type.
//
// Threads: the streaming thread of "sink" makes the pads and pushes; the pad table has its
// own lock (DemuxPads) so that events from other threads reach every pad.
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpptdemux.h"

#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include "plugins-oskel/pmf/pmfrtpmanager/demux_pads.h"

// Routes each valid RTP packet to the source pad of its payload type and makes that pad when the
// type first turns up. chain looks the pad up in the DemuxPads table, has caps_for settle the caps
// of a missing one, and pushes the packet stamped with the pad's caps. sink_event hands events to
// the same table. change_state empties the table on the way down to READY, so the next run makes
// its pads afresh.
PMF_DEBUG_CATEGORY(pmf_rtp_pt_demux_debug);
#define PMF_CAT_DEFAULT pmf_rtp_pt_demux_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS("application/x-rtp"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src_%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("application/x-rtp"));

enum { SIGNAL_REQUEST_PT_MAP, SIGNAL_NEW_PAYLOAD_TYPE, SIGNAL_PAYLOAD_TYPE_CHANGE, LAST_SIGNAL };
guint signals[LAST_SIGNAL];

}  // namespace

using PmfRtpPtDemuxPrivate = pmf::pmfrtpmanager::DemuxPads;

// GObject hands over the private area as zeroed memory, so init pairs with finalize through the
// private_new and private_delete calls.
G_DEFINE_TYPE_WITH_PRIVATE(PmfRtpPtDemux, pmf_rtp_pt_demux, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfRtpPtDemux, pmf_rtp_pt_demux, PmfRtpPtDemuxPrivate)

namespace {

pmf::pmfrtpmanager::DemuxPads &pads_of(PmfRtpPtDemux *demux) {
  return *static_cast<pmf::pmfrtpmanager::DemuxPads *>(
      pmf_rtp_pt_demux_get_instance_private(demux));
}

PmfRtpPtDemux *demux_of(PmfPad *pad) {
  return PMF_RTP_PT_DEMUX(PMF_PAD_PARENT(pad));
}

// The caps of payload type |pt| (transfer full), with "payload" set; NULL when neither
// "request-pt-map" nor the sink pad's caps give them.
PmfCaps *caps_for(PmfRtpPtDemux *demux, guint pt, PmfBuffer *buffer) {
  // Stays null when no handler answers, which selects the fallback below.
  PmfCaps *caps = nullptr;
  g_signal_emit(demux, signals[SIGNAL_REQUEST_PT_MAP], 0, pt, &caps);
  if (!caps) {
    // Both branches yield a reference we own, because pmf_caps_make_writable consumes the one it
    // is given.
    caps = PMF_BUFFER_CAPS(buffer) ? pmf_caps_ref(PMF_BUFFER_CAPS(buffer))
                                   : pmf_pad_get_negotiated_caps(demux->sinkpad);
  }
  if (!caps)
    return nullptr;
  // The caps may be shared with the buffer or the pad, so "payload" must be written to a copy of
  // our own.
  PmfCaps *copy = pmf_caps_make_writable(caps);
  // Empty caps have no structure 0 to write to, so they count as no caps.
  if (pmf_caps_get_size(copy) == 0) {
    pmf_caps_unref(copy);
    return nullptr;
  }
  pmf_structure_set(pmf_caps_get_structure(copy, 0), "payload", G_TYPE_INT, gint(pt), NULL);
  return copy;
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfRtpPtDemux *demux = demux_of(pad);
  if (!pmf_rtp_buffer_validate(buffer)) {
    PMF_DEBUG_OBJECT(demux, "dropping an invalid RTP packet");
    // A bad packet is dropped with OK, so that it does not end the stream.
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  const guint pt = pmf_rtp_buffer_get_payload_type(buffer);
  pmf::pmfrtpmanager::DemuxPads &pads = pads_of(demux);
  // find gives a reference, which is released after the push below.
  PmfPad *src = pads.find(pt);
  if (!src) {
    PmfCaps *caps = caps_for(demux, pt, buffer);
    if (!caps) {
      PMF_ELEMENT_ERROR(demux, STREAM, DECODE, (NULL),
                        ("Could not get caps for payload type %u", pt));
      pmf_buffer_unref(buffer);
      return PMF_FLOW_NOT_NEGOTIATED;
    }
    pmf::GCharPtr name(g_strdup_printf("src_%u", pt));
    src = pmf_pad_new_from_static_template(&src_template, name.get());
    // The caps are set before the pad joins the element, so handlers told of the pad can already
    // read them.
    pmf_pad_set_caps(src, caps);
    pmf_caps_unref(caps);
    pads.add(PMF_ELEMENT(demux), pt, src);
    g_signal_emit(demux, signals[SIGNAL_NEW_PAYLOAD_TYPE], 0, pt, src);
    // This comes after the signal, so a peer linked by a handler is in place, and before the first
    // packet.
    pads.push_segment(src);
    // Looked up again to hold a reference across the push, as the pointer from the constructor
    // carries none for us.
    src = pads.find(pt);
  }
  // The first packet just records its type. The sequence 96, 96, 0 signals one change, with 0.
  if (demux->last_pt != gint(pt)) {
    if (demux->last_pt != -1)
      g_signal_emit(demux, signals[SIGNAL_PAYLOAD_TYPE_CHANGE], 0, pt);
    demux->last_pt = gint(pt);
  }
  // Setting caps touches the metadata alone, so the payload bytes need no copy.
  buffer = pmf_buffer_make_metadata_writable(buffer);
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(src));
  PmfFlowReturn ret = pmf_pad_push(src, buffer);
  PMF_LOG_OBJECT(demux, "pushed payload type %u: %s", pt, pmf_flow_get_name(ret));
  pmf_object_unref(src);
  // An unlinked payload type must not stop the others that share this sink pad.
  if (ret == PMF_FLOW_NOT_LINKED)
    ret = PMF_FLOW_OK;
  return ret;
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  return pads_of(demux_of(pad)).push_event(event);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_rtp_pt_demux_parent_class)->change_state(element, transition);
  // The pads go after the parent class has made its transition. Resetting last_pt keeps the first
  // packet of the next run from signalling a change.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    pads_of(PMF_RTP_PT_DEMUX(element)).remove_all(element);
    PMF_RTP_PT_DEMUX(element)->last_pt = -1;
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  // The private part goes first, since the parent's finalize ends the life of the instance.
  pmf_rtp_pt_demux_private_delete(PMF_RTP_PT_DEMUX(object));
  G_OBJECT_CLASS(pmf_rtp_pt_demux_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtp_pt_demux_class_init(PmfRtpPtDemuxClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->finalize = finalize;
  signals[SIGNAL_REQUEST_PT_MAP] =
      g_signal_new("request-pt-map", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                   nullptr, nullptr, PMF_TYPE_CAPS, 1, G_TYPE_UINT);
  signals[SIGNAL_NEW_PAYLOAD_TYPE] =
      g_signal_new("new-payload-type", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                   nullptr, nullptr, G_TYPE_NONE, 2, G_TYPE_UINT, PMF_TYPE_PAD);
  signals[SIGNAL_PAYLOAD_TYPE_CHANGE] =
      g_signal_new("payload-type-change", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                   nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_UINT);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "RTP Demux", "Demux/Network/RTP",
                                       "Parses codec streams transmitted in the same RTP session",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_rtp_pt_demux_init(PmfRtpPtDemux *demux) {
  // Built before the pad functions are installed, because chain and sink_event reach for the pad
  // table.
  pmf_rtp_pt_demux_private_new(demux);
  demux->last_pt = -1;
  demux->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(demux->sinkpad, chain);
  pmf_pad_set_event_function(demux->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(demux), demux->sinkpad);
}
