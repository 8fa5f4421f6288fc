// PmfBaseRTPAudioPayload: packets of whole frames or samples, within the MTU and the packet
// times.

#include <pmf/rtp/pmfbasertpaudiopayload.h>

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include <algorithm>
#include <cstring>

// Gathers audio bytes in an adapter and cuts them into RTP packets of whole frames or samples.
// Input arrives in handle_buffer, which sets base_ts when the adapter is empty and then lets
// send_ready choose packet lengths and push_packet send them. base_ts follows the first byte still
// held, so it moves on by the duration of what is sent. The framing options must be set before
// data flows, or send_ready fails with a not-negotiated result. End of stream, a discontinuity and
// an explicit flush drain the adapter without regard to the minimum packet time.
PMF_DEBUG_CATEGORY_STATIC(basertpaudiopayload_debug);
#define PMF_CAT_DEFAULT basertpaudiopayload_debug

namespace {

// Set in class_init and used to chain up from change_state and finalize.
PmfBaseRTPPayloadClass *parent_class = nullptr;

// The bytes one framing unit takes (a frame or a sample); 0 before the options are set.
guint unit_size(const PmfBaseRTPAudioPayload *audio) {
  const gint size = audio->frame_based ? audio->frame_size : audio->sample_size;
  return size > 0 ? guint(size) : 0;
}

// The duration of |bytes| bytes of whole units.
PmfClockTime bytes_to_time(const PmfBaseRTPAudioPayload *audio, guint64 bytes) {
  // Counts whole units first: 66 bytes of 33-byte, 20 ms frames last 40 ms, and 160 one-byte
  // samples at 8000 Hz last 20 ms. An unset unit or clock rate gives 0.
  const guint unit = unit_size(audio);
  if (unit == 0)
    return 0;
  const guint64 units = bytes / unit;
  if (audio->frame_based)
    return units * guint64(std::max(audio->frame_duration, 0)) * PMF_MSECOND;
  const guint32 rate = audio->payload.clock_rate;
  return rate ? pmf_util_uint64_scale_int(units, PMF_SECOND, gint(rate)) : 0;
}

// The bytes of whole units that last |time| (rounded down).
guint64 time_to_bytes(const PmfBaseRTPAudioPayload *audio, guint64 time) {
  // The inverse of bytes_to_time: 50 ms of 33-byte, 20 ms frames is 2 whole frames, 66 bytes.
  const guint unit = unit_size(audio);
  if (unit == 0)
    return 0;
  guint64 units = 0;
  if (audio->frame_based) {
    const guint64 frame_ns = guint64(std::max(audio->frame_duration, 0)) * PMF_MSECOND;
    // A frame duration that is still unset would otherwise divide by zero here.
    units = frame_ns ? time / frame_ns : 0;
  } else {
    units = pmf_util_uint64_scale_int(time, gint(audio->payload.clock_rate), PMF_SECOND);
  }
  return units * unit;
}

// The largest payload: what the MTU and "max-ptime" allow, in whole units, at least one.
guint max_payload_len(const PmfBaseRTPAudioPayload *audio) {
  // The unit must be non-zero because of the remainder below; send_ready checks that before
  // calling.
  const guint unit = unit_size(audio);
  guint64 len = pmf_rtp_buffer_calc_payload_len(audio->payload.mtu, 0, 0);
  // A max_ptime of -1 means no time limit, which leaves the MTU alone to bound the length.
  if (audio->payload.max_ptime != -1)
    len = std::min<guint64>(len, time_to_bytes(audio, guint64(audio->payload.max_ptime)));
  // With room for 1388 bytes and 33-byte frames, this leaves 1386 bytes, or 42 frames.
  len -= len % unit;
  // A single unit larger than the limits is still sent whole, since otherwise it could never leave
  // the adapter.
  return guint(std::max<guint64>(len, unit));
}

// The smallest payload worth a packet: what "min-ptime" asks, at least one unit, at most the
// largest.
guint min_payload_len(const PmfBaseRTPAudioPayload *audio, guint max_len) {
  const guint unit = unit_size(audio);
  // A min_ptime of 0 gives 0 bytes here, which the next step raises to one unit.
  guint64 len = time_to_bytes(audio, audio->payload.min_ptime);
  len = std::max<guint64>(len, unit);
  // Without this cap the sender would wait for more bytes than one packet may carry.
  return guint(std::min<guint64>(len, max_len));
}

// Sends one packet of the first |len| bytes of the adapter.
PmfFlowReturn push_packet(PmfBaseRTPAudioPayload *audio, guint len) {
  // |len| must be a whole number of units already in the adapter. The bytes are copied into the
  // packet before the adapter lets go of them.
  PmfBuffer *packet = pmf_rtp_buffer_new_allocate(len, 0, 0);
  pmf_adapter_copy(audio->adapter, pmf_rtp_buffer_get_payload(packet), 0, len);
  pmf_adapter_flush(audio->adapter, len);
  const PmfClockTime duration = bytes_to_time(audio, len);
  PMF_BUFFER_TIMESTAMP(packet) = audio->base_ts;
  PMF_BUFFER_DURATION(packet) = duration;
  // Adding to an unset time would turn it into a meaningless valid one, so it stays unset.
  if (PMF_CLOCK_TIME_IS_VALID(audio->base_ts))
    audio->base_ts += duration;
  PMF_LOG_OBJECT(audio, "pushing %u bytes", len);
  return pmf_basertppayload_push(&audio->payload, packet);
}

// Sends packets while the adapter holds at least |min_len| bytes; with |all|, the rest too
// (whole units only: a partial unit at the end is dropped).
PmfFlowReturn send_ready(PmfBaseRTPAudioPayload *audio, bool all) {
  const guint unit = unit_size(audio);
  // Without a unit size the length arithmetic below would divide by zero, so the stream stops with
  // an error.
  if (unit == 0) {
    PMF_ELEMENT_ERROR(audio, STREAM, FORMAT, (NULL), ("the framing of the audio is not set"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const guint max_len = max_payload_len(audio);
  // When draining, one unit is enough for a packet, so the tail may be shorter than min-ptime
  // asks.
  const guint min_len = all ? unit : min_payload_len(audio, max_len);
  PmfFlowReturn ret = PMF_FLOW_OK;
  // With one-byte samples and both limits at 160 bytes, 400 bytes go out as two packets and 80
  // stay for later. A failed push ends the loop.
  while (ret == PMF_FLOW_OK) {
    guint available = pmf_adapter_available(audio->adapter);
    if (available < min_len)
      break;
    guint len = std::min(available, max_len);
    len -= len % unit;
    if (len == 0)
      break;
    ret = push_packet(audio, len);
  }
  // This also runs after a failed push, so whole units not yet sent are dropped along with any
  // partial one.
  if (all)
    pmf_adapter_clear(audio->adapter);
  return ret;
}

PmfFlowReturn handle_buffer(PmfBaseRTPPayload *payload, PmfBuffer *buffer) noexcept {
  PmfBaseRTPAudioPayload *audio = PMF_BASE_RTP_AUDIO_PAYLOAD(payload);
  PmfFlowReturn ret = PMF_FLOW_OK;
  // Bytes from before the gap must not share a packet with those after it. Draining first also
  // empties the adapter, so the new buffer's time is taken up below.
  if (PMF_BUFFER_IS_DISCONT(buffer) && pmf_adapter_available(audio->adapter) > 0) {
    PMF_DEBUG_OBJECT(audio, "discontinuity: sending what is gathered");
    ret = send_ready(audio, true);
  }
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  // While older bytes are held, base_ts belongs to them and the new buffer's time is ignored. A
  // buffer without a time continues from the running base_ts, or from 0 if there is none.
  if (pmf_adapter_available(audio->adapter) == 0) {
    if (PMF_CLOCK_TIME_IS_VALID(timestamp))
      audio->base_ts = timestamp;
    else if (!PMF_CLOCK_TIME_IS_VALID(audio->base_ts))
      audio->base_ts = 0;
  }
  // The buffer goes to the adapter before the drain result is checked, so it is handed over on the
  // failing path too.
  pmf_adapter_push(audio->adapter, buffer);
  if (ret != PMF_FLOW_OK)
    return ret;
  return send_ready(audio, false);
}

gboolean handle_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfBaseRTPAudioPayload *audio = PMF_BASE_RTP_AUDIO_PAYLOAD(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      // The tail is pushed here, before the base class forwards the event, so those packets
      // precede the end of stream.
      send_ready(audio, true);
      break;
    case PMF_EVENT_FLUSH_STOP:
      // Data gathered before the flush is discarded unsent, and the next buffer sets a new base
      // time.
      pmf_adapter_clear(audio->adapter);
      audio->base_ts = PMF_CLOCK_TIME_NONE;
      break;
    default:
      break;
  }
  // The base class forwards the event.
  return FALSE;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfBaseRTPAudioPayload *audio = PMF_BASE_RTP_AUDIO_PAYLOAD(element);
  // The reset comes before the parent's handler, so a new run starts with no bytes or time from
  // the last one.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    pmf_adapter_clear(audio->adapter);
    audio->base_ts = PMF_CLOCK_TIME_NONE;
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(parent_class)->change_state(element, transition);
  // Clearing after the parent's handler releases what the stopped run left unsent.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    pmf_adapter_clear(audio->adapter);
  return ret;
}

void finalize(GObject *object) noexcept {
  PmfBaseRTPAudioPayload *audio = PMF_BASE_RTP_AUDIO_PAYLOAD(object);
  // This drops the reference taken in instance_init. It must precede chaining up, since the
  // instance is gone after the last finalize.
  g_object_unref(audio->adapter);
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void class_init(gpointer g_class, gpointer) noexcept {
  parent_class = PMF_BASE_RTP_PAYLOAD_CLASS(g_type_class_peek_parent(g_class));
  PMF_DEBUG_CATEGORY_INIT(basertpaudiopayload_debug, "basertpaudiopayload", 0,
                          "base audio RTP payloader");
  G_OBJECT_CLASS(g_class)->finalize = finalize;
  PMF_ELEMENT_CLASS(g_class)->change_state = change_state;
  auto *klass = PMF_BASE_RTP_PAYLOAD_CLASS(g_class);
  // Subclasses inherit these two handlers; one that replaces handle_buffer also bypasses the
  // gathering and the base_ts upkeep.
  klass->handle_buffer = handle_buffer;
  klass->handle_event = handle_event;
}

void instance_init(GTypeInstance *instance, gpointer) noexcept {
  PmfBaseRTPAudioPayload *audio = PMF_BASE_RTP_AUDIO_PAYLOAD(instance);
  audio->adapter = pmf_adapter_new();
  audio->base_ts = PMF_CLOCK_TIME_NONE;
  // Sample framing with size 0 is the starting state, which unit_size reports as not set.
  audio->frame_based = FALSE;
  audio->frame_size = 0;
  audio->frame_duration = 0;
  audio->sample_size = 0;
}

}  // namespace

GType pmf_base_rtp_audio_payload_get_type(void) {
  static gsize type_id = 0;
  // The first caller registers the type while concurrent callers wait, and later calls return the
  // stored id.
  if (g_once_init_enter(&type_id)) {
    const GTypeInfo info = {
        sizeof(PmfBaseRTPAudioPayloadClass), nullptr, nullptr,       class_init, nullptr, nullptr,
        sizeof(PmfBaseRTPAudioPayload),      0,       instance_init, nullptr};
    const GType type = g_type_register_static(PMF_TYPE_BASE_RTP_PAYLOAD, "PmfBaseRTPAudioPayload",
                                              &info, G_TYPE_FLAG_ABSTRACT);
    g_once_init_leave(&type_id, type);
  }
  return type_id;
}

// Selects the mode alone; the unit stays unset until a frame size is given.
void pmf_base_rtp_audio_payload_set_frame_based(PmfBaseRTPAudioPayload *payload) {
  g_return_if_fail(PMF_IS_BASE_RTP_AUDIO_PAYLOAD(payload));
  payload->frame_based = TRUE;
}

void pmf_base_rtp_audio_payload_set_frame_options(PmfBaseRTPAudioPayload *payload,
                                                  gint frame_duration, gint frame_size) {
  g_return_if_fail(PMF_IS_BASE_RTP_AUDIO_PAYLOAD(payload));
  // Non-positive values are refused and leave the earlier options in place.
  g_return_if_fail(frame_duration > 0 && frame_size > 0);
  payload->frame_duration = frame_duration;
  payload->frame_size = frame_size;
}

void pmf_base_rtp_audio_payload_set_sample_based(PmfBaseRTPAudioPayload *payload) {
  g_return_if_fail(PMF_IS_BASE_RTP_AUDIO_PAYLOAD(payload));
  // Frame options set earlier are kept but no longer consulted.
  payload->frame_based = FALSE;
}

void pmf_base_rtp_audio_payload_set_sample_options(PmfBaseRTPAudioPayload *payload,
                                                   gint sample_size) {
  g_return_if_fail(PMF_IS_BASE_RTP_AUDIO_PAYLOAD(payload));
  g_return_if_fail(sample_size > 0);
  payload->sample_size = sample_size;
}

// Adding or removing bytes directly through the adapter does not move base_ts, which would then no
// longer match the first byte held.
PmfAdapter *pmf_base_rtp_audio_payload_get_adapter(PmfBaseRTPAudioPayload *payload) {
  g_return_val_if_fail(PMF_IS_BASE_RTP_AUDIO_PAYLOAD(payload), nullptr);
  return payload->adapter;
}

// Returns the result of the first push that fails, or OK when there was nothing to send.
PmfFlowReturn pmf_base_rtp_audio_payload_flush(PmfBaseRTPAudioPayload *payload) {
  g_return_val_if_fail(PMF_IS_BASE_RTP_AUDIO_PAYLOAD(payload), PMF_FLOW_ERROR);
  return send_ready(payload, true);
}
