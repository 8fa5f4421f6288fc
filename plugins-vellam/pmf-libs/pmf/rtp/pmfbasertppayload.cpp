// PmfBaseRTPPayload: the RTP session facts of a payloader and the stamping of its packets.

#include <pmf/rtp/pmfbasertppayload.h>

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include <cstdarg>

// Keeps the session state of an RTP payloader and stamps its packets. Caps, events and buffers
// arrive on the sink pad and go to the subclass hooks, which call back into the public functions.
// A subclass calls pmf_basertppayload_set_options before pmf_basertppayload_set_outcaps, because
// the output caps and the RTP times are built from the stored options. The READY to PAUSED change
// picks the sequence, timestamp and SSRC values, downstream caps may replace them, and both push
// functions then advance them packet by packet. The input segment, kept up to date by the event
// handler, turns buffer timestamps into running times.
PMF_DEBUG_CATEGORY_STATIC(basertppayload_debug);
#define PMF_CAT_DEFAULT basertppayload_debug

namespace {

// GObject requires property ids above zero, so PROP_0 only takes up the zero slot and is not
// installed.
enum {
  PROP_0,
  PROP_MTU,
  PROP_PT,
  PROP_SSRC,
  PROP_TIMESTAMP_OFFSET,
  PROP_SEQNUM_OFFSET,
  PROP_MAX_PTIME,
  PROP_MIN_PTIME,
  PROP_TIMESTAMP,
  PROP_SEQNUM,
};

constexpr guint kDefaultMtu = 1400;
// The smallest MTU: the RTP header, a payload descriptor and some payload.
constexpr guint kMinMtu = 28;
constexpr guint kDefaultPt = 96;
// The same value is the upper limit of the "ssrc" property, so an application that sets G_MAXUINT
// gets a random SSRC, not that number.
constexpr guint kRandomSsrc = G_MAXUINT;
constexpr gint64 kDefaultMaxPtime = -1;
constexpr gint64 kDefaultMinPtime = 0;

// Set once in class_init and used by change_state and finalize to chain up to the element class.
PmfElementClass *parent_class = nullptr;

PmfBaseRTPPayloadClass *payload_class(PmfBaseRTPPayload *payload) {
  return PMF_BASE_RTP_PAYLOAD_GET_CLASS(payload);
}

// Sink pad, streaming thread.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfBaseRTPPayload *payload = PMF_BASE_RTP_PAYLOAD(PMF_PAD_PARENT(pad));
  PmfBaseRTPPayloadClass *klass = payload_class(payload);
  PMF_DEBUG_OBJECT(payload, "setting caps %" PMF_PTR_FORMAT, static_cast<void *>(caps));
  // A subclass without a set_caps hook accepts whatever caps arrive; in that case nothing here
  // sets the output caps.
  return klass->set_caps ? klass->set_caps(payload, caps) : TRUE;
}

// Asks the subclass first and uses the template caps when there is no hook or it returns NULL. The
// template caps are copied so that the caller gets caps of its own in either case.
PmfCaps *sink_getcaps(PmfPad *pad) noexcept {
  PmfBaseRTPPayload *payload = PMF_BASE_RTP_PAYLOAD(PMF_PAD_PARENT(pad));
  PmfBaseRTPPayloadClass *klass = payload_class(payload);
  if (klass->get_caps)
    if (PmfCaps *caps = klass->get_caps(payload, pad))
      return caps;
  return pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
}

// Offers the event to the subclass first. If the hook returns TRUE the event stops here: it is not
// forwarded, and the segment below is not updated from it. Otherwise the segment is brought up to
// date before the event goes downstream.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfBaseRTPPayload *payload = PMF_BASE_RTP_PAYLOAD(PMF_PAD_PARENT(pad));
  PmfBaseRTPPayloadClass *klass = payload_class(payload);
  if (klass->handle_event && klass->handle_event(pad, event))
    return TRUE;
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_STOP:
      // Forgets the segment from before the flush. Until the next new-segment event, rtp_time_of
      // uses buffer timestamps directly, because the format is no longer time.
      pmf_segment_init(&payload->segment, PMF_FORMAT_UNDEFINED);
      break;
    case PMF_EVENT_NEWSEGMENT:
      pmf::detail::apply_new_segment(&payload->segment, event);
      break;
    default:
      break;
  }
  return pmf_pad_push_event(payload->srcpad, event);
}

PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfBaseRTPPayload *payload = PMF_BASE_RTP_PAYLOAD(PMF_PAD_PARENT(pad));
  PmfBaseRTPPayloadClass *klass = payload_class(payload);
  // The chain function owns the buffer, so it has to release it here before reporting the error;
  // on the normal path ownership passes to handle_buffer.
  if (!klass->handle_buffer) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(payload, STREAM, NOT_IMPLEMENTED, (NULL),
                      ("subclass did not implement handle_buffer function"));
    return PMF_FLOW_ERROR;
  }
  return klass->handle_buffer(payload, buffer);
}

// The RTP time of a packet stamped |timestamp|: the base plus its running time at the clock
// rate; the last RTP time when the packet has no time.
guint32 rtp_time_of(PmfBaseRTPPayload *payload, PmfClockTime timestamp) {
  // A clock rate of 0 means that set_options has not run yet, so no conversion is possible and the
  // last RTP time is repeated.
  if (!PMF_CLOCK_TIME_IS_VALID(timestamp) || payload->clock_rate == 0)
    return payload->timestamp;
  PmfClockTime running = timestamp;
  if (payload->segment.format == PMF_FORMAT_TIME) {
    const gint64 r = pmf_segment_to_running_time(&payload->segment, PMF_FORMAT_TIME,
                                                 static_cast<gint64>(timestamp));
    // A negative result is no usable running time, so the plain timestamp stays in use.
    if (r >= 0)
      running = static_cast<PmfClockTime>(r);
  }
  // The sum is taken modulo 2^32, as RTP timestamps wrap. At 90000 Hz a running time of 2 s is
  // 180000 ticks: a base of 1000 gives 181000, and a base of 4294967000 wraps to 179704.
  return payload->ts_base +
         guint32(pmf_util_uint64_scale_int_round(running, gint(payload->clock_rate), PMF_SECOND));
}

// Starts a new RTP session on the way from READY to PAUSED, before the parent class handles the
// transition. The offset and SSRC properties are read only at this point, so changing them later
// has no effect until the element passes through READY again.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfBaseRTPPayload *payload = PMF_BASE_RTP_PAYLOAD(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    pmf_segment_init(&payload->segment, PMF_FORMAT_UNDEFINED);
    // The upper bound of g_random_int_range is exclusive, so a random base lies between 0 and
    // 65534.
    payload->seqnum_base = payload->seqnum_offset == -1
                               ? guint16(g_random_int_range(0, G_MAXUINT16))
                               : guint16(payload->seqnum_offset);
    // stamp increments before it writes, so starting one below the base gives the first packet the
    // base itself. A base of 0 stores 65535 here, which wraps back to 0 on the first packet.
    payload->seqnum = guint16(payload->seqnum_base - 1);
    payload->ts_base = payload->ts_offset == -1 ? g_random_int() : guint32(payload->ts_offset);
    // Gives packets without a timestamp a defined RTP time even if they come before any timed one.
    payload->timestamp = payload->ts_base;
    // The configured value stays in ssrc and the one in use in current_ssrc, so a random choice or
    // one made by the peer does not overwrite the property.
    payload->current_ssrc = payload->ssrc == kRandomSsrc ? g_random_int() : payload->ssrc;
  }
  return parent_class->change_state(element, transition);
}

// Only stores the values. The MTU, maximum duration and payload type are read again for each check
// or packet, while the offsets and the SSRC wait for the next change from READY to PAUSED.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfBaseRTPPayload *payload = PMF_BASE_RTP_PAYLOAD(object);
  switch (prop_id) {
    case PROP_MTU:
      payload->mtu = g_value_get_uint(value);
      break;
    case PROP_PT:
      payload->pt = g_value_get_uint(value);
      break;
    case PROP_SSRC:
      payload->ssrc = g_value_get_uint(value);
      break;
    case PROP_TIMESTAMP_OFFSET:
      // The property default G_MAXUINT32 becomes -1 in the signed field, which is the value
      // change_state tests for a random base.
      payload->ts_offset = gint32(g_value_get_uint(value));
      break;
    case PROP_SEQNUM_OFFSET:
      // Offsets above 32767 become negative in the 16-bit field: 40000 is stored as -25536, and
      // the cast to guint16 in change_state restores 40000.
      payload->seqnum_offset = gint16(g_value_get_int(value));
      break;
    case PROP_MAX_PTIME:
      payload->max_ptime = g_value_get_int64(value);
      break;
    case PROP_MIN_PTIME:
      payload->min_ptime = guint64(g_value_get_int64(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfBaseRTPPayload *payload = PMF_BASE_RTP_PAYLOAD(object);
  switch (prop_id) {
    case PROP_MTU:
      g_value_set_uint(value, payload->mtu);
      break;
    case PROP_PT:
      g_value_set_uint(value, payload->pt);
      break;
    case PROP_SSRC:
      g_value_set_uint(value, payload->ssrc);
      break;
    case PROP_TIMESTAMP_OFFSET:
      // Undoes the signed storage, so the random setting reads back as G_MAXUINT32, the same
      // number an application would write.
      g_value_set_uint(value, guint32(payload->ts_offset));
      break;
    case PROP_SEQNUM_OFFSET:
      // A 16-bit field keeps -1 (random) and 0 .. 32767 as given; larger offsets read back
      // as the unsigned number they stand for.
      g_value_set_int(value,
                      payload->seqnum_offset == -1 ? -1 : gint(guint16(payload->seqnum_offset)));
      break;
    case PROP_MAX_PTIME:
      g_value_set_int64(value, payload->max_ptime);
      break;
    case PROP_MIN_PTIME:
      g_value_set_int64(value, gint64(payload->min_ptime));
      break;
    case PROP_TIMESTAMP:
      g_value_set_uint(value, payload->timestamp);
      break;
    case PROP_SEQNUM:
      g_value_set_uint(value, payload->seqnum);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// The two strings are copies made by set_options and belong to the instance. g_free accepts NULL,
// so a payloader whose options were never set needs no special case.
void finalize(GObject *object) noexcept {
  PmfBaseRTPPayload *payload = PMF_BASE_RTP_PAYLOAD(object);
  g_free(payload->media);
  g_free(payload->encoding_name);
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void class_init(gpointer g_class, gpointer) noexcept {
  GObjectClass *gobject_class = G_OBJECT_CLASS(g_class);
  // Must be set before any instance changes state or is finalized, since both paths chain up
  // through it.
  parent_class = PMF_ELEMENT_CLASS(g_type_class_peek_parent(g_class));
  PMF_DEBUG_CATEGORY_INIT(basertppayload_debug, "basertppayload", 0,
                          "Base class for RTP Payloaders");

  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  const auto ro = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(gobject_class, PROP_MTU,
                                  g_param_spec_uint("mtu", "MTU", "Maximum size of one packet",
                                                    kMinMtu, G_MAXUINT, kDefaultMtu, rw));
  g_object_class_install_property(
      gobject_class, PROP_PT,
      g_param_spec_uint("pt", "payload type", "The payload type of the packets", 0, 0x80,
                        kDefaultPt, rw));
  g_object_class_install_property(
      gobject_class, PROP_SSRC,
      g_param_spec_uint("ssrc", "SSRC", "The SSRC of the packets (default == random)", 0,
                        G_MAXUINT32, kRandomSsrc, rw));
  g_object_class_install_property(
      gobject_class, PROP_TIMESTAMP_OFFSET,
      g_param_spec_uint("timestamp-offset", "Timestamp Offset",
                        "Offset to add to all outgoing timestamps (default = random)", 0,
                        G_MAXUINT32, G_MAXUINT32, rw));
  g_object_class_install_property(
      gobject_class, PROP_SEQNUM_OFFSET,
      g_param_spec_int("seqnum-offset", "Sequence number Offset",
                       "Offset to add to all outgoing seqnum (-1 = random)", -1, G_MAXUINT16, -1,
                       rw));
  g_object_class_install_property(
      gobject_class, PROP_MAX_PTIME,
      g_param_spec_int64("max-ptime", "Max packet time",
                         "Maximum duration of the packet data in ns (-1 = unlimited up to MTU)", -1,
                         G_MAXINT64, kDefaultMaxPtime, rw));
  g_object_class_install_property(
      gobject_class, PROP_MIN_PTIME,
      g_param_spec_int64("min-ptime", "Min packet time",
                         "Minimum duration of the packet data in ns (can't go above MTU)", 0,
                         G_MAXINT64, kDefaultMinPtime, rw));
  // The last two properties are read-only views of the stamping state. Before the first packet
  // "timestamp" shows the base and "seqnum" shows the base minus one.
  g_object_class_install_property(
      gobject_class, PROP_TIMESTAMP,
      g_param_spec_uint("timestamp", "Timestamp", "The RTP timestamp of the last processed packet",
                        0, G_MAXUINT32, 0, ro));
  g_object_class_install_property(
      gobject_class, PROP_SEQNUM,
      g_param_spec_uint("seqnum", "Sequence number",
                        "The RTP sequence number of the last processed packet", 0, G_MAXUINT16, 0,
                        ro));

  PMF_ELEMENT_CLASS(g_class)->change_state = change_state;
}

void instance_init(GTypeInstance *instance, gpointer g_class) noexcept {
  PmfBaseRTPPayload *payload = PMF_BASE_RTP_PAYLOAD(instance);
  PmfElement *element = PMF_ELEMENT(instance);
  // During instance initialisation the class argument is that of the type being created, so the
  // pad templates are looked up on the subclass.
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(g_class);

  payload->srcpad = pmf::detail::add_templated_pad(element, element_class, "src");
  payload->sinkpad = pmf::detail::add_templated_pad(element, element_class, "sink");
  if (payload->sinkpad) {
    pmf_pad_set_setcaps_function(payload->sinkpad, sink_setcaps);
    pmf_pad_set_getcaps_function(payload->sinkpad, sink_getcaps);
    pmf_pad_set_event_function(payload->sinkpad, sink_event);
    pmf_pad_set_chain_function(payload->sinkpad, sink_chain);
  }
  // The output format is decided by set_outcaps, so the source pad reports the caps set on it and
  // does not negotiate others.
  if (payload->srcpad)
    pmf_pad_use_fixed_caps(payload->srcpad);

  payload->mtu = kDefaultMtu;
  payload->pt = kDefaultPt;
  payload->ssrc = kRandomSsrc;
  payload->ts_offset = -1;
  payload->seqnum_offset = -1;
  payload->max_ptime = kDefaultMaxPtime;
  payload->min_ptime = kDefaultMinPtime;
  payload->media = nullptr;
  payload->encoding_name = nullptr;
  // Until set_options marks the payload type dynamic, a "payload" value from downstream is
  // ignored.
  payload->dynamic = FALSE;
  payload->clock_rate = 0;
  // These values make the fields usable right after construction; the change from READY to PAUSED
  // replaces them.
  payload->seqnum_base = guint16(g_random_int_range(0, G_MAXUINT16));
  payload->seqnum = guint16(payload->seqnum_base - 1);
  payload->ts_base = g_random_int();
  payload->timestamp = payload->ts_base;
  payload->current_ssrc = g_random_int();
  pmf_segment_init(&payload->segment, PMF_FORMAT_UNDEFINED);
}

// The fixed values downstream asks for in the first structure of |peer| (transfer none).
void take_peer_choices(PmfBaseRTPPayload *payload, const PmfStructure *s) {
  gint value = 0;
  // Only a dynamic type in the range 96 to 127 may be replaced. A field that is missing or not a
  // fixed integer fails the lookup and leaves the current type alone.
  if (payload->dynamic && pmf_structure_get_int(s, "payload", &value) && value >= 96 &&
      value <= 127)
    payload->pt = guint(value);
  guint uvalue = 0;
  if (pmf_structure_get_uint(s, "ssrc", &uvalue))
    payload->current_ssrc = uvalue;
  if (pmf_structure_get_uint(s, "clock-base", &uvalue)) {
    // Base and last time move together, so an untimed first packet also carries the value the peer
    // asked for.
    payload->ts_base = uvalue;
    payload->timestamp = uvalue;
  }
  if (pmf_structure_get_uint(s, "seqnum-base", &uvalue)) {
    payload->seqnum_base = guint16(uvalue);
    // Keeps the rule that seqnum is one behind: a peer value of 500 stores 499, and the next
    // packet goes out as 500.
    payload->seqnum = guint16(payload->seqnum_base - 1);
  }
}

// Stamps the header |packet| (writable) with payload type, SSRC, the next sequence number and
// |rtptime|. |seqnum| is the number of the last packet stamped, one before the base at first.
void stamp(PmfBaseRTPPayload *payload, PmfBuffer *packet, guint32 rtptime) {
  // The payload type field has seven bits and the setter refuses values from 0x80 up. The marker
  // bit in the same byte is preserved, so a subclass can set it before pushing.
  pmf_rtp_buffer_set_payload_type(packet, guint8(payload->pt & 0x7F));
  pmf_rtp_buffer_set_ssrc(packet, payload->current_ssrc);
  // The counter is 16 bits wide, so 65535 is followed by 0.
  pmf_rtp_buffer_set_seq(packet, ++payload->seqnum);
  pmf_rtp_buffer_set_timestamp(packet, rtptime);
}

}  // namespace

GType pmf_basertppayload_get_type(void) {
  static gsize type_id = 0;
  return pmf::detail::register_abstract_element(&type_id, "PmfBaseRTPPayload",
                                                sizeof(PmfBaseRTPPayloadClass), class_init,
                                                sizeof(PmfBaseRTPPayload), instance_init);
}

// Replaces the earlier options and keeps its own copies of the strings. Either string may be NULL,
// which set_outcaps turns into an empty field. A clock rate of 0 is refused before anything
// changes, because rtp_time_of reads 0 as not configured.
void pmf_basertppayload_set_options(PmfBaseRTPPayload *payload, const gchar *media,
                                    gboolean dynamic, const gchar *encoding_name,
                                    guint32 clock_rate) {
  g_return_if_fail(PMF_IS_BASE_RTP_PAYLOAD(payload));
  g_return_if_fail(clock_rate != 0);
  g_free(payload->media);
  payload->media = g_strdup(media);
  payload->dynamic = dynamic;
  g_free(payload->encoding_name);
  payload->encoding_name = g_strdup(encoding_name);
  payload->clock_rate = clock_rate;
}

gboolean pmf_basertppayload_set_outcaps(PmfBaseRTPPayload *payload, const gchar *fieldname, ...) {
  g_return_val_if_fail(PMF_IS_BASE_RTP_PAYLOAD(payload), FALSE);
  // The peer is consulted before the caps are built, so its choices of payload type, SSRC and
  // bases appear both in the caps and in the packets. Empty or ANY caps have no structure to read
  // and are skipped.
  if (PmfCaps *peer = pmf_pad_peer_get_caps(payload->srcpad)) {
    if (!pmf_caps_is_empty(peer) && !pmf_caps_is_any(peer))
      take_peer_choices(payload, pmf_caps_get_structure(peer, 0));
    pmf_caps_unref(peer);
  }
  PmfCaps *caps = pmf_caps_new_simple(
      "application/x-rtp", "media", G_TYPE_STRING, payload->media ? payload->media : "", "payload",
      G_TYPE_INT, gint(payload->pt), "clock-rate", G_TYPE_INT, gint(payload->clock_rate),
      "encoding-name", G_TYPE_STRING, payload->encoding_name ? payload->encoding_name : "", "ssrc",
      G_TYPE_UINT, payload->current_ssrc, "clock-base", G_TYPE_UINT, payload->ts_base,
      "seqnum-base", G_TYPE_UINT, guint(payload->seqnum_base), NULL);
  if (fieldname) {
    va_list args;
    va_start(args, fieldname);
    pmf_structure_set_valist(pmf_caps_get_structure(caps, 0), fieldname, args);
    va_end(args);
  }
  PMF_DEBUG_OBJECT(payload, "setting output caps %" PMF_PTR_FORMAT, static_cast<void *>(caps));
  const gboolean ok = pmf_pad_set_caps(payload->srcpad, caps);
  pmf_caps_unref(caps);
  return ok;
}

gboolean pmf_basertppayload_is_filled(PmfBaseRTPPayload *payload, guint size,
                                      PmfClockTime duration) {
  g_return_val_if_fail(PMF_IS_BASE_RTP_PAYLOAD(payload), TRUE);
  // Exactly the MTU still fits: with 1400, a size of 1400 is not filled by this test and 1401 is.
  if (size > payload->mtu)
    return TRUE;
  // The duration limit is inclusive: with a maximum of 20000000 ns, a packet of that duration
  // counts as filled. A limit of -1 or an unknown duration leaves only the size test.
  return payload->max_ptime != -1 && PMF_CLOCK_TIME_IS_VALID(duration) &&
         duration >= guint64(payload->max_ptime);
}

PmfFlowReturn pmf_basertppayload_push(PmfBaseRTPPayload *payload, PmfBuffer *buffer) {
  g_return_val_if_fail(PMF_IS_BASE_RTP_PAYLOAD(payload), PMF_FLOW_ERROR);
  g_return_val_if_fail(PMF_BUFFER_SIZE(buffer) >= PMF_RTP_HEADER_LEN, PMF_FLOW_ERROR);
  // The buffer may be shared, and stamping writes into its header, so a writable one is needed
  // first. The call may return a different buffer, which is why the variable is reassigned.
  buffer = pmf_buffer_make_writable(buffer);
  const guint32 rtptime = rtp_time_of(payload, PMF_BUFFER_TIMESTAMP(buffer));
  stamp(payload, buffer, rtptime);
  // Stored before the push, so the next untimed packet repeats this RTP time. Neither this nor the
  // sequence number is rolled back if the push fails.
  payload->timestamp = rtptime;
  if (PmfCaps *caps = PMF_PAD_CAPS(payload->srcpad))
    pmf_buffer_set_caps(buffer, caps);
  PMF_LOG_OBJECT(payload, "pushing packet seq %u, rtptime %u, size %u",
                 pmf_rtp_buffer_get_seq(buffer), rtptime, PMF_BUFFER_SIZE(buffer));
  return pmf_pad_push(payload->srcpad, buffer);
}

PmfFlowReturn pmf_basertppayload_push_list(PmfBaseRTPPayload *payload, PmfBufferList *list) {
  g_return_val_if_fail(PMF_IS_BASE_RTP_PAYLOAD(payload), PMF_FLOW_ERROR);
  list = pmf_buffer_list_make_writable(list);
  PmfBuffer *first = pmf_buffer_list_get(list, 0, 0);
  // The whole list shares one RTP time, as the fragments of one frame do. An empty list or an
  // untimed first buffer repeats the last time.
  const guint32 rtptime =
      rtp_time_of(payload, first ? PMF_BUFFER_TIMESTAMP(first) : PMF_CLOCK_TIME_NONE);
  PmfCaps *caps = PMF_PAD_CAPS(payload->srcpad);
  PmfBufferListIterator *it = pmf_buffer_list_iterate(list);
  while (pmf_buffer_list_iterator_next_group(it)) {
    PmfBuffer *header = pmf_buffer_list_iterator_next(it);
    // A group without a full RTP header stays in the list unstamped and uses up no sequence
    // number.
    if (!header || PMF_BUFFER_SIZE(header) < PMF_RTP_HEADER_LEN)
      continue;
    if (!pmf_buffer_is_writable(header)) {
      // pmf_buffer_make_writable gives up the reference passed to it, while the list still holds
      // its own. The extra reference keeps the list's one valid until the iterator puts the new
      // header in its place.
      header = pmf_buffer_make_writable(pmf_buffer_ref(header));
      pmf_buffer_list_iterator_take(it, header);
    }
    stamp(payload, header, rtptime);
    if (caps)
      pmf_buffer_set_caps(header, caps);
  }
  pmf_buffer_list_iterator_free(it);
  payload->timestamp = rtptime;
  // Logged before the push, because the list belongs to the pad afterwards.
  PMF_LOG_OBJECT(payload, "pushing list of %u packets, rtptime %u", pmf_buffer_list_n_groups(list),
                 rtptime);
  return pmf_pad_push_list(payload->srcpad, list);
}
