// PmfRawParse: raw media framed by the properties of its subclass.
#include "plugins-teskor/pmf/rawparse/pmfrawparse.h"

#include <pmf/base/pmfbaseclass_private.h>

// Cuts a byte stream into buffers of whole frames and translates between bytes, frames and time.
// On the way to PAUSED, start takes caps and framing from the subclass and creates the adapter;
// chain then queues incoming bytes there, and push_frames takes out whole frames, numbering and
// timing them from n_frames. A byte segment resets that count in sink_event and goes on as a time
// segment, while src_event turns time seeks into byte seeks. Segments, seeks and queries share
// convert. stop undoes start, after which chain refuses data.
PMF_DEBUG_CATEGORY(pmf_raw_parse_debug);
#define PMF_CAT_DEFAULT pmf_raw_parse_debug

namespace {
gpointer parent_class = nullptr;
}  // namespace

namespace {

// The time of frame |n|; none when the frames have no rate.
PmfClockTime frame_time(const PmfRawParse *rp, gint64 n) {
  if (rp->fps_n <= 0 || n < 0)
    return PMF_CLOCK_TIME_NONE;
  return pmf_util_uint64_scale(guint64(n), guint64(rp->fps_d) * PMF_SECOND, guint64(rp->fps_n));
}

// The first frame starting at or after |time|.
gint64 frame_at(const PmfRawParse *rp, PmfClockTime time) {
  if (rp->fps_n <= 0 || time == PMF_CLOCK_TIME_NONE)
    return -1;
  // Rounding up makes up for the fraction lost in frame_time. At 30000/1001 frames per second
  // frame 1 is at 33366666 ns, which is 0.99999998 frames here and must come back as 1, not 0.
  return gint64(
      pmf_util_uint64_scale_ceil(time, guint64(rp->fps_n), guint64(rp->fps_d) * PMF_SECOND));
}

// Converts |value| in |from| to |to| (bytes, frames as DEFAULT, time); FALSE when it cannot.
bool convert(const PmfRawParse *rp, PmfFormat from, gint64 value, PmfFormat to, gint64 *out) {
  // -1 stands for an unknown value or an open end and passes through in any format, even when
  // there is no framing.
  if (from == to || value == -1) {
    *out = value;
    return true;
  }
  // frame_size is 0 before start and again after stop; this also guards the division below.
  if (rp->frame_size == 0)
    return false;
  gint64 frames;
  switch (from) {
    case PMF_FORMAT_BYTES:
      frames = value / rp->frame_size;
      break;
    case PMF_FORMAT_DEFAULT:
      frames = value;
      break;
    case PMF_FORMAT_TIME:
      frames = frame_at(rp, PmfClockTime(value));
      if (frames < 0)
        return false;
      break;
    default:
      return false;
  }
  // Going through a frame count keeps the result on a frame boundary: 50 ms at 25 frames per
  // second is 1.25 frames, taken as 2, which in frames of 115200 bytes is byte 230400.
  switch (to) {
    case PMF_FORMAT_BYTES:
      *out = frames * rp->frame_size;
      return true;
    case PMF_FORMAT_DEFAULT:
      *out = frames;
      return true;
    case PMF_FORMAT_TIME: {
      const PmfClockTime time = frame_time(rp, frames);
      if (time == PMF_CLOCK_TIME_NONE)
        return false;
      *out = gint64(time);
      return true;
    }
    default:
      return false;
  }
}

// Pushes every run of whole frames queued. Streaming thread.
PmfFlowReturn push_frames(PmfRawParse *rp) {
  const guint buffer_bytes = rp->frame_size * rp->frames_per_buffer;
  for (;;) {
    guint available = pmf_adapter_available(rp->adapter);
    // Whole frames only, up to one buffer's worth: 10 bytes queued in frames of 4 give 8, and the
    // other 2 wait for the next chain call. chain has already ruled out a frame_size of 0.
    guint size = MIN(available / rp->frame_size * rp->frame_size, buffer_bytes);
    if (size == 0)
      return PMF_FLOW_OK;
    PmfBuffer *buffer = pmf_adapter_take_buffer(rp->adapter, size);
    // The fields below are metadata, and this call may return a different buffer, so its result
    // must replace the pointer.
    buffer = pmf_buffer_make_metadata_writable(buffer);
    const gint64 frames = size / rp->frame_size;
    PMF_BUFFER_OFFSET(buffer) = guint64(rp->n_frames);
    PMF_BUFFER_OFFSET_END(buffer) = guint64(rp->n_frames + frames);
    PMF_BUFFER_TIMESTAMP(buffer) = frame_time(rp, rp->n_frames);
    // The duration is the gap between two rounded times, so each buffer ends where the next begins
    // and no error builds up. At 30000/1001, one-frame buffers last 33366666 ns, then 33366667.
    const PmfClockTime end = frame_time(rp, rp->n_frames + frames);
    PMF_BUFFER_DURATION(buffer) =
        end == PMF_CLOCK_TIME_NONE ? PMF_CLOCK_TIME_NONE : end - PMF_BUFFER_TIMESTAMP(buffer);
    if (rp->discont) {
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
      rp->discont = FALSE;
    }
    PmfRawParseClass *klass = PMF_RAW_PARSE_GET_CLASS(rp);
    if (klass->decorate)
      klass->decorate(rp, buffer);
    pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(rp->srcpad));
    // Locked for src_query, which reads the count from other threads. Counting before the push
    // means that a position query made during it already reports the end of this buffer.
    PMF_OBJECT_LOCK(rp);
    rp->n_frames += frames;
    PMF_OBJECT_UNLOCK(rp);
    const PmfFlowReturn ret = pmf_pad_push(rp->srcpad, buffer);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfRawParse *rp = PMF_RAW_PARSE(PMF_PAD_PARENT(pad));
  // Either start has not succeeded or stop has run. chain owns the buffer, so it must release it
  // here; on the normal path the adapter takes it over.
  if (!rp->adapter || rp->frame_size == 0) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // Bytes queued before a gap cannot form a frame with the bytes after it, so they are dropped.
  // The frame count carries on unchanged.
  if (PMF_BUFFER_IS_DISCONT(buffer)) {
    pmf_adapter_clear(rp->adapter);
    rp->discont = TRUE;
  }
  pmf_adapter_push(rp->adapter, buffer);
  return push_frames(rp);
}

// Streaming thread (serialized events) or any thread (flush start).
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfRawParse *rp = PMF_RAW_PARSE(PMF_PAD_PARENT(pad));
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_STOP:
      if (rp->adapter)
        pmf_adapter_clear(rp->adapter);
      break;
    case PMF_EVENT_NEWSEGMENT: {
      gboolean update;
      gdouble rate, applied_rate;
      PmfFormat format;
      gint64 start, stop, position;
      pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                       &position);
      pmf_event_unref(event);
      // Upstream's bytes become frames and times: the next frame is the one at |start|.
      gint64 tstart = 0, tstop = -1;
      if (format == PMF_FORMAT_BYTES && rp->frame_size) {
        // Rounds up to a frame number: start 10 with frames of 4 bytes gives (10 + 3) / 4 = 3.
        const gint64 first = (start + rp->frame_size - 1) / rp->frame_size;
        PMF_OBJECT_LOCK(rp);
        rp->n_frames = first;
        PMF_OBJECT_UNLOCK(rp);
        if (rp->adapter)
          pmf_adapter_clear(rp->adapter);
        rp->discont = TRUE;
        // Without a frame rate this conversion fails and tstart stays 0; in the same way tstop
        // stays -1, an open end.
        convert(rp, PMF_FORMAT_DEFAULT, first, PMF_FORMAT_TIME, &tstart);
        if (stop != -1)
          convert(rp, PMF_FORMAT_BYTES, stop, PMF_FORMAT_TIME, &tstop);
      } else {
        // The bounds of a segment in another format are not used: the new segment starts at the
        // time of the next frame and has no end.
        convert(rp, PMF_FORMAT_DEFAULT, rp->n_frames, PMF_FORMAT_TIME, &tstart);
      }
      if (tstart < 0)
        tstart = 0;
      return pmf_pad_push_event(
          rp->srcpad, pmf_event_new_new_segment_full(update, rate, applied_rate, PMF_FORMAT_TIME,
                                                     tstart, tstop, tstart));
    }
    default:
      break;
  }
  return pmf_pad_event_default(pad, event);
}

// Any thread: time and frame seeks go upstream in bytes, on frame boundaries.
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfRawParse *rp = PMF_RAW_PARSE(PMF_PAD_PARENT(pad));
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_SEEK)
    return pmf_pad_event_default(pad, event);
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (format == PMF_FORMAT_BYTES)
    return pmf_pad_event_default(pad, event);
  pmf_event_unref(event);
  gint64 bstart = start, bstop = stop;
  if ((start_type != PMF_SEEK_TYPE_NONE &&
       !convert(rp, format, start, PMF_FORMAT_BYTES, &bstart)) ||
      (stop_type != PMF_SEEK_TYPE_NONE && !convert(rp, format, stop, PMF_FORMAT_BYTES, &bstop))) {
    PMF_DEBUG_OBJECT(rp, "seek in %s cannot be converted", pmf_format_get_name(format));
    return FALSE;
  }
  // One second at 44100 Hz in frames of 4 bytes goes up as byte 176400. A byte segment sent in
  // answer is turned back into time by sink_event.
  return pmf_pad_push_event(rp->sinkpad, pmf_event_new_seek(rate, PMF_FORMAT_BYTES, flags,
                                                            start_type, bstart, stop_type, bstop));
}

// Any thread.
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfRawParse *rp = PMF_RAW_PARSE(PMF_PAD_PARENT(pad));
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION: {
      PmfFormat format;
      pmf_query_parse_position(query, &format, NULL);
      gint64 value;
      PMF_OBJECT_LOCK(rp);
      const gint64 frames = rp->n_frames;
      PMF_OBJECT_UNLOCK(rp);
      if (!convert(rp, PMF_FORMAT_DEFAULT, frames, format, &value))
        return FALSE;
      pmf_query_set_position(query, format, value);
      return TRUE;
    }
    case PMF_QUERY_DURATION: {
      PmfFormat format;
      pmf_query_parse_duration(query, &format, NULL);
      PmfFormat bytes = PMF_FORMAT_BYTES;
      gint64 size = 0, value = 0;
      // A negative size must be caught here, as convert would pass -1 through as a success.
      // 1000000 bytes in 4-byte frames at 44100 Hz are 250000 frames, about 5.67 s.
      if (!pmf_pad_query_peer_duration(rp->sinkpad, &bytes, &size) || size < 0 ||
          !convert(rp, PMF_FORMAT_BYTES, size, format, &value))
        return FALSE;
      pmf_query_set_duration(query, format, value);
      return TRUE;
    }
    case PMF_QUERY_CONVERT: {
      PmfFormat from, to;
      gint64 value, out;
      pmf_query_parse_convert(query, &from, &value, &to, NULL);
      if (!convert(rp, from, value, to, &out))
        return FALSE;
      pmf_query_set_convert(query, from, value, to, out);
      return TRUE;
    }
    default:
      return pmf_pad_query_default(pad, query);
  }
}

// READY to PAUSED: the caps and framing of the properties.
bool start(PmfRawParse *rp) {
  PmfRawParseClass *klass = PMF_RAW_PARSE_GET_CLASS(rp);
  guint frame_size = 0, frames_per_buffer = 0;
  gint fps_n = 0, fps_d = 1;
  PmfCaps *caps = klass->get_caps(rp);
  // An fps_n of 0 is accepted and means frames without times.
  if (!caps || !klass->get_framing(rp, &frame_size, &fps_n, &fps_d, &frames_per_buffer) ||
      frame_size == 0 || frames_per_buffer == 0 || fps_d <= 0) {
    if (caps)
      pmf_caps_unref(caps);
    PMF_ELEMENT_ERROR(rp, CORE, NEGOTIATION, (NULL),
                      ("the properties describe no frame of raw media"));
    return false;
  }
  PMF_OBJECT_LOCK(rp);
  rp->frame_size = frame_size;
  rp->fps_n = fps_n;
  rp->fps_d = fps_d;
  rp->frames_per_buffer = frames_per_buffer;
  rp->n_frames = 0;
  rp->discont = TRUE;
  PMF_OBJECT_UNLOCK(rp);
  // push_frames stamps each buffer with the caps of this pad, so they must be set before data
  // flows. Our own reference is dropped on both outcomes.
  const gboolean set = pmf_pad_set_caps(rp->srcpad, caps);
  pmf_caps_unref(caps);
  if (!set) {
    PMF_ELEMENT_ERROR(rp, CORE, NEGOTIATION, (NULL), ("the source pad refused the caps"));
    return false;
  }
  // Made last, so a failed start has no adapter to free.
  rp->adapter = pmf_adapter_new();
  return true;
}

// Runs on PAUSED to READY and again from dispose, so it must bear being called twice.
void stop(PmfRawParse *rp) {
  if (rp->adapter) {
    g_object_unref(rp->adapter);
    rp->adapter = NULL;
  }
  PMF_OBJECT_LOCK(rp);
  rp->frame_size = 0;
  PMF_OBJECT_UNLOCK(rp);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfRawParse *rp = PMF_RAW_PARSE(element);
  // Framing has to be ready before the parent class lets data flow, so start comes first. stop
  // comes after the parent's transition, when the streaming thread should no longer be using the
  // adapter.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED && !start(rp))
    return PMF_STATE_CHANGE_FAILURE;
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    stop(rp);
  return ret;
}

void dispose(GObject *object) noexcept {
  stop(PMF_RAW_PARSE(object));
  G_OBJECT_CLASS(parent_class)->dispose(object);
}

}  // namespace

namespace {

// get_caps and get_framing are left to the subclass, which must set both, since start calls them
// without a check.
void class_init(gpointer klass, gpointer) noexcept {
  parent_class = g_type_class_peek_parent(klass);
  G_OBJECT_CLASS(klass)->dispose = dispose;
  PMF_ELEMENT_CLASS(klass)->change_state = change_state;
}

// The pads come from the templates of the subclass being made.
void instance_init(GTypeInstance *instance, gpointer klass) noexcept {
  PmfRawParse *rp = PMF_RAW_PARSE(instance);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  rp->sinkpad = pmf::detail::add_templated_pad(PMF_ELEMENT(rp), element_class, "sink");
  pmf_pad_set_chain_function(rp->sinkpad, chain);
  pmf_pad_set_event_function(rp->sinkpad, sink_event);
  rp->srcpad = pmf::detail::add_templated_pad(PMF_ELEMENT(rp), element_class, "src");
  // The caps are those start sets from the properties; they are not negotiated with downstream.
  pmf_pad_use_fixed_caps(rp->srcpad);
  pmf_pad_set_event_function(rp->srcpad, src_event);
  pmf_pad_set_query_function(rp->srcpad, src_query);
  rp->adapter = NULL;
  rp->frame_size = 0;
  rp->n_frames = 0;
}

}  // namespace

GType pmf_raw_parse_get_type(void) {
  static gsize type_id = 0;
  return pmf::detail::register_abstract_element(&type_id, "PmfRawParse", sizeof(PmfRawParseClass),
                                                class_init, sizeof(PmfRawParse), instance_init);
}
