// "kdpdepay": buffers, caps and events out of a KDP byte stream.

#include "plugins-vellam/pmf/kdp/pmfkdpdepay.h"

// Turns a byte stream back into the caps, events and buffers it carries. chain feeds incoming
// bytes to the packet reader and hands the finished packets one at a time to handle_packet, which
// acts on the source pad. The caps last read are kept, because later buffers are stamped with
// them. sink_event keeps the byte stream's own segment, and a second end of stream, away from
// downstream. reset returns the reader, the caps and the end-of-stream flag to their starting
// state on a flush and around streaming.
PMF_DEBUG_CATEGORY(pmf_kdp_depay_debug);
#define PMF_CAT_DEFAULT pmf_kdp_depay_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS("application/x-kdp"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

}  // namespace

G_DEFINE_TYPE(PmfKDPDepay, pmf_kdp_depay, PMF_TYPE_ELEMENT)

namespace {

PmfKDPDepay *depay_of(PmfPad *pad) {
  return PMF_KDP_DEPAY(PMF_PAD_PARENT(pad));
}

void reset(PmfKDPDepay *depay) {
  pmf_dp_reader_reset(depay->reader);
  if (depay->caps)
    pmf_caps_unref(depay->caps);
  // Cleared because reset can run again without new caps in between, for example on the way down
  // to READY and then in finalize.
  depay->caps = nullptr;
  depay->eos_sent = FALSE;
}

// Streaming thread: hands on one packet (taken).
PmfFlowReturn handle_packet(PmfKDPDepay *depay, PmfDPPacket *packet) {
  if (packet->caps) {
    PMF_DEBUG_OBJECT(depay, "caps %" PMF_PTR_FORMAT, packet->caps);
    const gboolean ok = pmf_pad_set_caps(depay->srcpad, packet->caps);
    if (depay->caps)
      pmf_caps_unref(depay->caps);
    // The reference moves from the packet to the element; with the packet's pointer nulled,
    // pmf_dp_packet_clear cannot release it as well. Events and buffers are taken over the same
    // way below.
    depay->caps = packet->caps;
    packet->caps = nullptr;
    if (!ok) {
      PMF_ELEMENT_ERROR(depay, CORE, NEGOTIATION, (NULL), ("the caps in the stream were refused"));
      return PMF_FLOW_NOT_NEGOTIATED;
    }
    return PMF_FLOW_OK;
  }
  if (packet->event) {
    PmfEvent *event = packet->event;
    packet->event = nullptr;
    // The type is read before the push, which gives the event away. The flag lets sink_event drop
    // the byte stream's own end of stream later.
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS)
      depay->eos_sent = TRUE;
    pmf_pad_push_event(depay->srcpad, event);
    return PMF_FLOW_OK;
  }
  PmfBuffer *buffer = packet->buffer;
  packet->buffer = nullptr;
  // `caps` is NULL until the stream has carried some, and again after a reset.
  pmf_buffer_set_caps(buffer, depay->caps);
  return pmf_pad_push(depay->srcpad, buffer);
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfKDPDepay *depay = depay_of(pad);
  pmf_dp_reader_push(depay->reader, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  pmf_buffer_unref(buffer);
  // An input buffer may complete no packet, one or several. One that completes two goes round
  // three times, and the third round returns on PMF_DP_READ_NEED_DATA, the normal way out.
  for (;;) {
    PmfDPPacket packet = {};
    GError *error = nullptr;
    const PmfDPReadResult result = pmf_dp_reader_next(depay->reader, &packet, &error);
    if (result == PMF_DP_READ_NEED_DATA)
      return PMF_FLOW_OK;
    if (result == PMF_DP_READ_ERROR) {
      PMF_ELEMENT_ERROR(depay, STREAM, DECODE, ("Could not decode stream."),
                        ("%s", error->message));
      g_error_free(error);
      return PMF_FLOW_ERROR;
    }
    const PmfFlowReturn ret = handle_packet(depay, &packet);
    // Comes before the test of `ret`, so the packet is released on the failing path too.
    pmf_dp_packet_clear(&packet);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
}

// Streaming thread for serialized events, any thread for the others.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfKDPDepay *depay = depay_of(pad);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT:
      // The byte stream's segment; the stream carries the real one.
      pmf_event_unref(event);
      return TRUE;
    case PMF_EVENT_FLUSH_STOP:
      // Bytes after the flush must not be joined to a packet begun before it, and the cleared flag
      // lets a new end of stream through.
      reset(depay);
      break;
    case PMF_EVENT_EOS:
      // Downstream already has the end of stream the packets carried. A stream that stopped
      // without one falls through, and the byte stream's event is forwarded instead.
      if (depay->eos_sent) {
        pmf_event_unref(event);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return pmf_pad_push_event(depay->srcpad, event);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfKDPDepay *depay = PMF_KDP_DEPAY(element);
  // On the way up the reset comes before the parent's handler and on the way down after it, which
  // keeps it outside the time the element is streaming.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    reset(depay);
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_kdp_depay_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(depay);
  return ret;
}

void finalize(GObject *object) noexcept {
  PmfKDPDepay *depay = PMF_KDP_DEPAY(object);
  // Needs the reader, so it has to precede pmf_dp_reader_free.
  reset(depay);
  pmf_dp_reader_free(depay->reader);
  G_OBJECT_CLASS(pmf_kdp_depay_parent_class)->finalize(object);
}

}  // namespace

static void pmf_kdp_depay_class_init(PmfKDPDepayClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "KDP Depayloader", "KDP/Depayloader",
                                       "Depayloads KDP packets",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_kdp_depay_init(PmfKDPDepay *depay) {
  depay->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(depay->sinkpad, chain);
  pmf_pad_set_event_function(depay->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(depay), depay->sinkpad);

  depay->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  // The source caps are dictated by the stream, not negotiated with downstream.
  pmf_pad_use_fixed_caps(depay->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(depay), depay->srcpad);

  // One reader serves the element's whole life; reset reuses it between streams.
  depay->reader = pmf_dp_reader_new();
}

gboolean pmf_kdp_depay_plugin_init(PmfPlugin *plugin) {
  PMF_DEBUG_CATEGORY_INIT(pmf_kdp_depay_debug, "kdpdepay", 0, "KDP depayloader");
  return pmf_element_register(plugin, "kdpdepay", PMF_RANK_NONE, PMF_TYPE_KDP_DEPAY);
}
