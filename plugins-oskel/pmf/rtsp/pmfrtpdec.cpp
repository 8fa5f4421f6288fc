// "rtpdec": valid RTP packets passed on, changes of stream told on the bus.

#include "plugins-oskel/pmf/rtsp/pmfrtpdec.h"

#include <pmf/cxx/lock.h>
#include <pmf/rtp/pmfrtpbuffer.h>

// Checks each buffer on the sink pad as RTP and pushes the valid ones on, dropping and counting
// the rest. chain compares the SSRC and payload type with those of the valid packet before and
// posts a message when either differs. That memory belongs to the streaming thread and needs no
// lock, while the counter is also read by get_property and so is kept under the object lock.
// change_state resets both before the parent class starts the pads.
PMF_DEBUG_CATEGORY(pmf_rtp_dec_debug);
#define PMF_CAT_DEFAULT pmf_rtp_dec_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS("application/x-rtp"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS("application/x-rtp"));

// Ids start after PROP_0 because GObject does not allow 0 as a property id.
enum { PROP_0, PROP_INVALID_PACKETS };

}  // namespace

G_DEFINE_TYPE(PmfRTPDec, pmf_rtp_dec, PMF_TYPE_ELEMENT)

namespace {

PmfRTPDec *dec_of(PmfPad *pad) {
  return PMF_RTP_DEC(PMF_PAD_PARENT(pad));
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfRTPDec *dec = dec_of(pad);
  if (!pmf_rtp_buffer_validate(buffer)) {
    {
      // The lock covers the count alone and is released again before the logging.
      pmf::MutexGuard guard(pmf::object_lock(dec));
      dec->invalid_packets++;
    }
    PMF_WARNING_OBJECT_RATELIMITED(dec, "dropping an invalid RTP packet of %u bytes",
                                   PMF_BUFFER_SIZE(buffer));
    // Released only after the warning, which reads its size. PMF_FLOW_OK keeps upstream sending,
    // so one bad packet does not end the stream.
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  const guint32 ssrc = pmf_rtp_buffer_get_ssrc(buffer);
  const guint8 pt = pmf_rtp_buffer_get_payload_type(buffer);
  // The first valid packet after a start has nothing to compare with and posts nothing. After that
  // each change counts: SSRCs 1, 2, 1 give two messages, each posted before the packet that caused
  // it is pushed.
  if (dec->have_last && (ssrc != dec->last_ssrc || pt != dec->last_pt)) {
    PMF_DEBUG_OBJECT(dec, "stream changed to SSRC %08x, payload type %u", ssrc, pt);
    PmfStructure *s =
        pmf_structure_new("rtp-stream-change", "ssrc", G_TYPE_UINT, ssrc, "payload-type",
                          G_TYPE_UINT, guint(pt), "previous-ssrc", G_TYPE_UINT, dec->last_ssrc,
                          "previous-payload-type", G_TYPE_UINT, guint(dec->last_pt), NULL);
    pmf_element_post_message(PMF_ELEMENT(dec), pmf_message_new_element(PMF_OBJECT(dec), s));
  }
  dec->have_last = TRUE;
  dec->last_ssrc = ssrc;
  dec->last_pt = pt;
  // The push gives the buffer away, so the SSRC and payload type had to be read from it before.
  return pmf_pad_push(dec->srcpad, buffer);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfRTPDec *dec = PMF_RTP_DEC(element);
  // Done before the parent class activates the pads, so no packet can come in between. The count
  // is not cleared on stopping and can still be read until the next start.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    dec->have_last = FALSE;
    pmf::MutexGuard guard(pmf::object_lock(dec));
    dec->invalid_packets = 0;
  }
  return PMF_ELEMENT_CLASS(pmf_rtp_dec_parent_class)->change_state(element, transition);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfRTPDec *dec = PMF_RTP_DEC(object);
  pmf::MutexGuard guard(pmf::object_lock(dec));
  switch (prop_id) {
    case PROP_INVALID_PACKETS:
      g_value_set_uint64(value, dec->invalid_packets);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_rtp_dec_class_init(PmfRTPDecClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->get_property = get_property;
  g_object_class_install_property(
      gobject_class, PROP_INVALID_PACKETS,
      g_param_spec_uint64("invalid-packets", "Invalid packets",
                          "The number of packets dropped as not valid RTP", 0, G_MAXUINT64, 0,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "RTP Decoder", "Codec/Parser/Network",
                                       "Accepts raw RTP and RTCP packets and sends them forward",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_rtp_dec_init(PmfRTPDec *dec) {
  dec->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  // Only the sink pad gets a chain function; caps queries and settings on either pad are passed
  // through to the other side by the proxy functions.
  pmf_pad_set_chain_function(dec->sinkpad, chain);
  pmf_pad_set_getcaps_function(dec->sinkpad, pmf_pad_proxy_getcaps);
  pmf_pad_set_setcaps_function(dec->sinkpad, pmf_pad_proxy_setcaps);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->sinkpad);

  dec->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(dec->srcpad, pmf_pad_proxy_getcaps);
  pmf_pad_set_setcaps_function(dec->srcpad, pmf_pad_proxy_setcaps);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->srcpad);
}
