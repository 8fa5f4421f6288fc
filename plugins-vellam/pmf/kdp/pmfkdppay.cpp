// "kdppay": buffers, caps and events as a KDP byte stream.

#include "plugins-vellam/pmf/kdp/pmfkdppay.h"

#include <pmf/cxx/lock.h>
#include <pmf/dataprotocol/dataprotocol.h>

// Turns buffers, caps and events arriving on the sink pad into KDP packets pushed from the source
// pad. chain and sink_event do the work on the streaming thread: both store what the stream
// headers need, have send_headers emit them when due, and then pack their own item with the flags
// from header_flags. headers_pending links the two, since a new segment or new caps only sets it
// and the next buffer pays for it. The CRC switches may be changed from other threads and are read
// under the object lock; the rest of the stream state is cleared by reset around each run.
PMF_DEBUG_CATEGORY(pmf_kdp_pay_debug);
#define PMF_CAT_DEFAULT pmf_kdp_pay_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS("application/x-kdp"));

// GObject reserves property id 0, so PROP_0 only holds that place.
enum { PROP_0, PROP_CRC_HEADER, PROP_CRC_PAYLOAD };

constexpr gboolean kDefaultCrcHeader = TRUE;
constexpr gboolean kDefaultCrcPayload = TRUE;

}  // namespace

G_DEFINE_TYPE(PmfKDPPay, pmf_kdp_pay, PMF_TYPE_ELEMENT)

namespace {

PmfKDPPay *pay_of(PmfPad *pad) {
  return PMF_KDP_PAY(PMF_PAD_PARENT(pad));
}

// Takes the object lock itself, so callers must not hold it. With both switches on, the result is
// the two flag bits combined; with both off it is 0.
PmfDPHeaderFlag header_flags(PmfKDPPay *pay) {
  pmf::MutexGuard guard(pmf::object_lock(pay));
  return static_cast<PmfDPHeaderFlag>((pay->crc_header ? PMF_DP_HEADER_FLAG_CRC_HEADER : 0) |
                                      (pay->crc_payload ? PMF_DP_HEADER_FLAG_CRC_PAYLOAD : 0));
}

void set_ref(PmfCaps **slot, PmfCaps *caps) {
  // The new reference is taken before the old one is dropped, so passing the caps already in the
  // slot cannot free them in between.
  if (caps)
    pmf_caps_ref(caps);
  if (*slot)
    pmf_caps_unref(*slot);
  *slot = caps;
}

void reset(PmfKDPPay *pay) {
  set_ref(&pay->caps, nullptr);
  set_ref(&pay->src_caps, nullptr);
  if (pay->segment)
    pmf_event_unref(pay->segment);
  pay->segment = nullptr;
  // With this set and src_caps NULL, the next stream opens with headers even if an event arrives
  // before its first buffer.
  pay->headers_pending = TRUE;
}

// Streaming thread: pushes |packet| (taken) with the output caps.
PmfFlowReturn push_packet(PmfKDPPay *pay, PmfBuffer *packet) {
  pmf_buffer_set_caps(packet, pay->src_caps);
  return pmf_pad_push(pay->srcpad, packet);
}

// Streaming thread: the caps and segment packets, named in new output caps, then sent.
PmfFlowReturn send_headers(PmfKDPPay *pay) {
  const PmfDPHeaderFlag flags = header_flags(pay);
  // Input that never sent a segment is described as time from 0 with no end. The event is stored,
  // so later headers repeat it until a real segment replaces it.
  if (!pay->segment)
    pay->segment = pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0);
  // Caps come first, then the segment. Without input caps the first entry is NULL and the loops
  // below skip it, leaving a "streamheader" of one packet instead of two.
  PmfBuffer *headers[2] = {pay->caps ? pmf_dp_packet_from_caps(pay->caps, flags) : nullptr,
                           pmf_dp_packet_from_event(pay->segment, flags)};
  PmfCaps *caps = pmf_caps_from_string("application/x-kdp");
  GValue array = G_VALUE_INIT;
  g_value_init(&array, PMF_TYPE_ARRAY);
  for (PmfBuffer *header : headers) {
    if (!header)
      continue;
    PMF_BUFFER_FLAG_SET(header, PMF_BUFFER_FLAG_IN_CAPS);
    // The caps hold copies: the pushed packets carry the caps, which must not hold them.
    PmfBuffer *copy = pmf_buffer_copy(header);
    GValue item = G_VALUE_INIT;
    g_value_init(&item, PMF_TYPE_BUFFER);
    // The item takes over the copy's reference, so unsetting the item releases it and no separate
    // unref is due.
    pmf_value_take_buffer(&item, copy);
    pmf_value_array_append_value(&array, &item);
    g_value_unset(&item);
  }
  pmf_structure_set_value(pmf_caps_get_structure(caps, 0), "streamheader", &array);
  g_value_unset(&array);
  // set_ref adds a reference of its own, which is why the local one is dropped right after.
  set_ref(&pay->src_caps, caps);
  pmf_caps_unref(caps);
  pay->headers_pending = FALSE;
  // The source pad must have the new caps before either header leaves, as push_packet puts the
  // same caps on both. On refusal neither packet has been pushed, so both are still owned here and
  // are released.
  if (!pmf_pad_set_caps(pay->srcpad, pay->src_caps)) {
    for (PmfBuffer *header : headers) {
      if (header)
        pmf_buffer_unref(header);
    }
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  PmfFlowReturn ret = PMF_FLOW_OK;
  for (PmfBuffer *header : headers) {
    if (!header)
      continue;
    // After a failed push the remaining header is released, not sent, and the first failure is
    // what the caller gets. If the caps packet is refused, the segment packet never goes out.
    if (ret == PMF_FLOW_OK)
      ret = push_packet(pay, header);
    else
      pmf_buffer_unref(header);
  }
  return ret;
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfKDPPay *pay = pay_of(pad);
  PmfCaps *caps = PMF_BUFFER_CAPS(buffer);
  // Compares contents, not pointers: equal caps in another object do not trigger new headers. A
  // buffer without caps leaves the stored ones in force.
  if (caps && (!pay->caps || !pmf_caps_is_equal(caps, pay->caps))) {
    set_ref(&pay->caps, caps);
    pay->headers_pending = TRUE;
  }
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (pay->headers_pending)
    ret = send_headers(pay);
  if (ret != PMF_FLOW_OK) {
    pmf_buffer_unref(buffer);
    return ret;
  }
  PmfBuffer *packet = pmf_dp_packet_from_buffer(buffer, header_flags(pay));
  if (!packet) {
    // The message reads the buffer's size, so the buffer is released only afterwards.
    PMF_ELEMENT_ERROR(
        pay, STREAM, ENCODE, (NULL),
        ("buffer of %u bytes is too large for a KDP packet", PMF_BUFFER_SIZE(buffer)));
    pmf_buffer_unref(buffer);
    return PMF_FLOW_ERROR;
  }
  // Must happen before the input buffer is released below.
  PMF_BUFFER_TIMESTAMP(packet) = PMF_BUFFER_TIMESTAMP(buffer);
  PMF_BUFFER_DURATION(packet) = PMF_BUFFER_DURATION(buffer);
  pmf_buffer_unref(buffer);
  return push_packet(pay, packet);
}

// Streaming thread for serialized events, any thread for the others.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfKDPPay *pay = pay_of(pad);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT: {
      // The segment travels in the stream; downstream gets a byte stream.
      if (pay->segment)
        pmf_event_unref(pay->segment);
      pay->segment = event;
      // The headers wait for the next buffer so that a caps change arriving with it shares them:
      // chain stores the new caps first, then calls send_headers once for both.
      pay->headers_pending = TRUE;
      return pmf_pad_push_event(pay->srcpad,
                                pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
    }
    // Flushes pass through unpacked and leave the stored caps, segment and pending flag as they
    // were.
    case PMF_EVENT_FLUSH_START:
    case PMF_EVENT_FLUSH_STOP:
      return pmf_pad_push_event(pay->srcpad, event);
    default:
      break;
  }
  // Events that do not travel in order with the data have no place in the byte stream, so they are
  // forwarded as they are.
  if (!PMF_EVENT_IS_SERIALIZED(event) || !PMF_EVENT_IS_DOWNSTREAM(event))
    return pmf_pad_push_event(pay->srcpad, event);
  // Applies only when this run has sent no headers yet, since a packet needs src_caps to carry. If
  // headers are merely due again, the event goes out under the existing caps and the new headers
  // wait for the next buffer.
  if (pay->headers_pending && pay->src_caps == nullptr && send_headers(pay) != PMF_FLOW_OK) {
    pmf_event_unref(event);
    return FALSE;
  }
  PmfBuffer *packet = pmf_dp_packet_from_event(event, header_flags(pay));
  gboolean ok = packet != nullptr && push_packet(pay, packet) == PMF_FLOW_OK;
  // End of stream is sent twice over, as a packet and as the event itself, because downstream
  // needs the real one to finish. It is pushed even when the packet failed; ok only affects the
  // result. Other serialized events end here and continue only as packets.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS)
    return pmf_pad_push_event(pay->srcpad, event) && ok;
  pmf_event_unref(event);
  return ok;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfKDPPay *pay = PMF_KDP_PAY(element);
  // Clearing happens before the parent call, which starts the pads, and on the way down after it,
  // once the pads have stopped. In either case no streaming thread is using the fields.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    reset(pay);
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_kdp_pay_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(pay);
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfKDPPay *pay = PMF_KDP_PAY(object);
  // Pairs with the lock in header_flags. A changed switch applies from the next packet built;
  // headers already sent are not redone.
  pmf::MutexGuard guard(pmf::object_lock(pay));
  switch (prop_id) {
    case PROP_CRC_HEADER:
      pay->crc_header = g_value_get_boolean(value);
      break;
    case PROP_CRC_PAYLOAD:
      pay->crc_payload = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfKDPPay *pay = PMF_KDP_PAY(object);
  pmf::MutexGuard guard(pmf::object_lock(pay));
  switch (prop_id) {
    case PROP_CRC_HEADER:
      g_value_set_boolean(value, pay->crc_header);
      break;
    case PROP_CRC_PAYLOAD:
      g_value_set_boolean(value, pay->crc_payload);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // Releases whatever is still held; the NULL checks in reset make it harmless after an earlier
  // reset.
  reset(PMF_KDP_PAY(object));
  G_OBJECT_CLASS(pmf_kdp_pay_parent_class)->finalize(object);
}

}  // namespace

static void pmf_kdp_pay_class_init(PmfKDPPayClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_CRC_HEADER,
      g_param_spec_boolean("crc-header", "CRC Header",
                           "Calculate and store a CRC checksum on the header", kDefaultCrcHeader,
                           rw));
  g_object_class_install_property(
      gobject_class, PROP_CRC_PAYLOAD,
      g_param_spec_boolean("crc-payload", "CRC Payload",
                           "Calculate and store a CRC checksum on the payload", kDefaultCrcPayload,
                           rw));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "KDP Payloader", "KDP/Payloader",
                                       "Payloads KDP packets",
                                       "Plumora developers <dev@plumora.invalid>");
}

// Runs before any other thread can have the instance, so the guarded switches are set without the
// lock. The caps, segment and src_caps pointers start as NULL because GObject zero-fills
// instances.
static void pmf_kdp_pay_init(PmfKDPPay *pay) PMF_NO_THREAD_SAFETY_ANALYSIS {
  pay->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(pay->sinkpad, chain);
  pmf_pad_set_event_function(pay->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(pay), pay->sinkpad);

  pay->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(pay->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(pay), pay->srcpad);

  pay->crc_header = kDefaultCrcHeader;
  pay->crc_payload = kDefaultCrcPayload;
  pay->headers_pending = TRUE;
}

gboolean pmf_kdp_pay_plugin_init(PmfPlugin *plugin) {
  PMF_DEBUG_CATEGORY_INIT(pmf_kdp_pay_debug, "kdppay", 0, "KDP payloader");
  return pmf_element_register(plugin, "kdppay", PMF_RANK_NONE, PMF_TYPE_KDP_PAY);
}
