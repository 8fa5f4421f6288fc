// "wildmidi": the MIDI synthesiser over WildMIDI.
#include "plugins-teskor/ext/wildmidi/pmfwildmidi.h"

#include <pmf/base/pmfbaseclass_private.h>
#include <wildmidi_lib.h>

#include <cstdlib>

// Collects a whole MIDI file, has WildMIDI open it and pushes the rendered sound downstream. A
// task on the sink pad calls loop(), which does one step of loading, parsing or playing according
// to w->state. In pull mode the task runs from the start and load() fetches the file; in push mode
// chain() gathers the bytes and the end-of-stream event starts the task at parsing. Seeks, queries
// and property changes share the song and output segment with the task, so these are used under
// the object lock, which is released before events or buffers are pushed.
PMF_DEBUG_CATEGORY(pmf_wildmidi_debug);
#define PMF_CAT_DEFAULT pmf_wildmidi_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/midi; audio/riff-midi"));
// Each field has a single value, so parse() can set these caps on the pad as they stand. They
// describe the samples WildMIDI renders: 16-bit stereo, four bytes a frame.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, rate = (int) 44100, channels = (int) 2, "
                    "endianness = (int) LITTLE_ENDIAN, width = (int) 16, depth = (int) 16, "
                    "signed = (boolean) true"));

enum { PROP_0, PROP_LINEAR_VOLUME, PROP_HIGH_QUALITY };

// Used for both the param specs and the fields in init, which have to agree.
constexpr gboolean kDefaultLinearVolume = TRUE;
constexpr gboolean kDefaultHighQuality = TRUE;
// Has to equal the rate given to WildMidi_Init() and the one in the source caps; converting
// samples to time rests on it.
constexpr int kRate = 44100;
// The library's option masks: logarithmic volume, enhanced resampling.
constexpr guint16 kLogVolume = 0x0001;
constexpr guint16 kEnhancedResampling = 0x0002;
// Pull mode reads the file in pieces of this size, up to kMaxSongBytes, far above any real
// MIDI file.
constexpr guint kPullSize = 64 * 1024;
// 16 MiB, or 256 full pieces of kPullSize. It bounds the memory that an endless or wrong input can
// take in either mode.
constexpr guint64 kMaxSongBytes = 16u << 20;

// The lock is required because a state change can close the song and a seek can move it from
// another thread.
midi *song_of(PmfWildmidi *w) PMF_REQUIRES(pmf::object_lock(w)) {
  return static_cast<midi *>(w->song);
}

}  // namespace

G_DEFINE_TYPE(PmfWildmidi, pmf_wildmidi, PMF_TYPE_ELEMENT)

namespace {

// Converts |value| from |src| to |dest| through samples. Any thread.
bool convert(PmfWildmidi *w, PmfFormat src, gint64 value, PmfFormat dest, gint64 *out) {
  // -1 stands for an unknown or open-ended value and passes through in whatever format, so callers
  // need not test for it. Equal formats need no conversion either.
  if (src == dest || value == -1) {
    *out = value;
    return true;
  }
  gint64 samples;
  switch (src) {
    case PMF_FORMAT_BYTES:
      // An incomplete frame is dropped by the division: 1023 bytes at 4 a frame are 255 samples.
      // As an example of the whole path, 88200 bytes make 22050 samples and so 0.5 s.
      samples = value / gint64(w->bytes_per_frame);
      break;
    case PMF_FORMAT_TIME:
      samples = gint64(pmf_util_uint64_scale_int(guint64(value), kRate, PMF_SECOND));
      break;
    case PMF_FORMAT_DEFAULT:
      samples = value;
      break;
    default:
      return false;
  }
  switch (dest) {
    case PMF_FORMAT_BYTES:
      *out = samples * w->bytes_per_frame;
      return true;
    case PMF_FORMAT_TIME:
      *out = gint64(pmf_util_uint64_scale_int(guint64(samples), PMF_SECOND, kRate));
      return true;
    case PMF_FORMAT_DEFAULT:
      *out = samples;
      return true;
    default:
      return false;
  }
}

// The new-segment event of the output segment, in time. Object lock held.
PmfEvent *new_segment_event(PmfWildmidi *w) PMF_REQUIRES(pmf::object_lock(w)) {
  // The segment is kept in samples, while downstream gets it in time. An open stop of -1 stays -1,
  // as convert() passes it through.
  const PmfSegment s = w->o_segment;
  gint64 start = 0, stop = -1, time = 0;
  convert(w, s.format, s.start, PMF_FORMAT_TIME, &start);
  convert(w, s.format, s.stop, PMF_FORMAT_TIME, &stop);
  convert(w, s.format, s.time, PMF_FORMAT_TIME, &time);
  return pmf_event_new_new_segment_full(FALSE, s.rate, s.applied_rate, PMF_FORMAT_TIME, start, stop,
                                        time);
}

void loop(gpointer data) noexcept;

// Ends the task's run with |ret|. Task thread.
void pause_task(PmfWildmidi *w, PmfFlowReturn ret) {
  // The task calls this from its own run, so it pauses instead of stopping: stopping would wait
  // for the run to end. A later seek can start the task again.
  PMF_DEBUG_OBJECT(w, "pausing task, reason %s", pmf_flow_get_name(ret));
  pmf_pad_pause_task(w->sinkpad);
  // The normal end of a song sends only the end of stream. A real failure posts an error first and
  // then ends the stream too, so that downstream does not wait for more. For other reasons the
  // task just pauses.
  if (ret == PMF_FLOW_UNEXPECTED) {
    pmf_pad_push_event(w->srcpad, pmf_event_new_eos());
  } else if (ret == PMF_FLOW_NOT_LINKED || ret < PMF_FLOW_UNEXPECTED) {
    PMF_ELEMENT_ERROR(w, STREAM, FAILED, ("Internal data flow error."),
                      ("streaming task paused, reason %s (%d)", pmf_flow_get_name(ret), ret));
    pmf_pad_push_event(w->srcpad, pmf_event_new_eos());
  }
}

void load(PmfWildmidi *w) {
  PMF_DEBUG_OBJECT(w, "loading song");
  // Checked before each pull, so the adapter can pass the limit by less than one piece.
  if (w->offset >= kMaxSongBytes) {
    PMF_ELEMENT_ERROR(w, STREAM, DECODE, (NULL), ("Unable to read song"));
    pause_task(w, PMF_FLOW_ERROR);
    return;
  }
  PmfBuffer *buffer = nullptr;
  const PmfFlowReturn ret = pmf_pad_pull_range(w->sinkpad, w->offset, kPullSize, &buffer);
  // The end of the file is the normal way out of loading; the next run of the task parses what was
  // gathered.
  if (ret == PMF_FLOW_UNEXPECTED) {
    PMF_DEBUG_OBJECT(w, "Song loaded");
    w->state = PMF_WILDMIDI_STATE_PARSE;
    return;
  }
  if (ret != PMF_FLOW_OK) {
    PMF_ELEMENT_ERROR(w, STREAM, DECODE, (NULL), ("Unable to read song"));
    pause_task(w, ret);
    return;
  }
  PMF_DEBUG_OBJECT(w, "pushing buffer");
  // Advances by what really arrived, which may be less than kPullSize. The size is read first,
  // since the adapter owns the buffer after the push.
  w->offset += PMF_BUFFER_SIZE(buffer);
  pmf_adapter_push(w->adapter, buffer);
}

void parse(PmfWildmidi *w) {
  PMF_DEBUG_OBJECT(w, "Parsing song");
  // With no bytes gathered nothing is given to the library, and the null song leads to the same
  // error as unreadable data.
  const guint size = pmf_adapter_available(w->adapter);
  guint8 *data = size ? pmf_adapter_take(w->adapter, size) : nullptr;
  pmf::object_lock(w)->lock();
  // The library copies the bytes; they are released after the call.
  midi *song = data ? WildMidi_OpenBuffer(data, size) : nullptr;
  g_free(data);
  if (!song) {
    // The lock is released before the error is posted and the task paused, as both lead out of
    // this element.
    pmf::object_lock(w)->unlock();
    PMF_ELEMENT_ERROR(w, STREAM, DECODE, (NULL), ("Unable to parse midi data"));
    pause_task(w, PMF_FLOW_ERROR);
    return;
  }
  w->song = song;
  // The property asks for linear volume while the library's option asks for logarithmic, so the
  // value is inverted. Changes made before the song opened take effect here.
  WildMidi_SetOption(song, kLogVolume, w->linear_volume ? 0 : kLogVolume);
  WildMidi_SetOption(song, kEnhancedResampling, w->high_quality ? kEnhancedResampling : 0);
  const _WM_Info *info = WildMidi_GetInfo(song);
  // The length is in samples; -1 means unknown, and convert() hands that on to duration queries.
  w->o_len = info ? gint64(info->approx_total_samples) : -1;
  pmf_segment_init(&w->o_segment, PMF_FORMAT_DEFAULT);
  // Built while the lock protects the segment, but pushed only after the unlock and after the caps
  // are set.
  PmfEvent *segment = new_segment_event(w);
  pmf::object_lock(w)->unlock();

  // play() puts the pad's caps on its buffers, so they have to be set before the first one.
  PmfCaps *caps = pmf_caps_copy(pmf_pad_get_pad_template_caps(w->srcpad));
  pmf_pad_set_caps(w->srcpad, caps);
  pmf_caps_unref(caps);
  pmf_pad_push_event(w->srcpad, segment);
  PMF_DEBUG_OBJECT(w, "Parsing song done");
  w->state = PMF_WILDMIDI_STATE_PLAY;
}

void play(PmfWildmidi *w) {
  // 256 frames of 4 bytes, so 1024 bytes or about 5.8 ms of sound. Small pieces keep the lock
  // short, so seeks and queries get in between them.
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(w->bytes_per_frame * 256);
  pmf::object_lock(w)->lock();
  const int got = WildMidi_GetOutput(
      song_of(w), reinterpret_cast<int8_t *>(PMF_BUFFER_DATA(buffer)), w->bytes_per_frame * 256);
  // Zero bytes mean that the song is over, a negative count that the library failed; the unused
  // buffer is released in both cases.
  if (got <= 0) {
    pmf::object_lock(w)->unlock();
    pmf_buffer_unref(buffer);
    if (got < 0) {
      // A library error: no buffer, and the stream ends.
      PMF_ELEMENT_ERROR(w, STREAM, DECODE, (NULL), ("Unable to render midi data"));
      pause_task(w, PMF_FLOW_ERROR);
      return;
    }
    PMF_CAT_LEVEL_LOG(PMF_CAT_DEFAULT, PMF_LEVEL_LOG, w, "Song ended");
    pause_task(w, PMF_FLOW_UNEXPECTED);
    return;
  }
  // The last piece of a song can be shorter than the buffer.
  PMF_BUFFER_SIZE(buffer) = guint(got);
  const gint64 offset = w->o_segment.last_stop;
  const PmfClockTime timestamp = pmf_util_uint64_scale_int(guint64(offset), PMF_SECOND, kRate);
  // last_stop is the play position in samples: 1024 bytes move it on by 256. Position queries read
  // it, so it changes under the lock.
  w->o_segment.last_stop += got / gint64(w->bytes_per_frame);
  const gint64 offset_end = w->o_segment.last_stop;
  pmf::object_lock(w)->unlock();
  PMF_BUFFER_OFFSET(buffer) = guint64(offset);
  PMF_BUFFER_OFFSET_END(buffer) = guint64(offset_end);
  PMF_BUFFER_TIMESTAMP(buffer) = timestamp;
  // Taking the difference of two converted positions makes a buffer end exactly where the next
  // begins. Converting the sample count alone would let rounding errors add up.
  PMF_BUFFER_DURATION(buffer) =
      pmf_util_uint64_scale_int(guint64(offset_end), PMF_SECOND, kRate) - timestamp;
  PMF_LOG_OBJECT(w, "buffer ts: %" PMF_TIME_FORMAT ", duration: %" PMF_TIME_FORMAT " (%li samples)",
                 PMF_TIME_ARGS(timestamp), PMF_TIME_ARGS(PMF_BUFFER_DURATION(buffer)),
                 long(offset_end - offset));
  // Set by a seek, and only the first buffer after it carries the flag. do_seek() writes the field
  // under the stream lock that this task holds while it runs.
  if (w->discont) {
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    w->discont = FALSE;
  }
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(w->srcpad));
  // The push takes the buffer over, so it is not released here even on failure.
  const PmfFlowReturn ret = pmf_pad_push(w->srcpad, buffer);
  if (ret != PMF_FLOW_OK)
    pause_task(w, ret);
}

// The sink pad's task. Task thread, the sink pad's stream lock held.
void loop(gpointer data) noexcept {
  auto *w = PMF_WILDMIDI(data);
  // One step a call: between calls the stream lock is free, which is where a pause or a seek takes
  // hold.
  switch (w->state) {
    case PMF_WILDMIDI_STATE_LOAD:
      load(w);
      break;
    case PMF_WILDMIDI_STATE_PARSE:
      parse(w);
      break;
    case PMF_WILDMIDI_STATE_PLAY:
      play(w);
      break;
  }
}

gboolean sink_activate_pull(PmfPad *pad, gboolean active) noexcept {
  // Pull mode has no upstream thread to drive the element, so its own task starts at once and
  // begins with load().
  if (active)
    return pmf_pad_start_task(pad, loop, PMF_PAD_PARENT(pad));
  return pmf_pad_stop_task(pad);
}

// Leaving push mode stops the task that the end of stream started.
gboolean sink_activate_push(PmfPad *pad, gboolean active) noexcept {
  return active ? TRUE : pmf_pad_stop_task(pad);
}

// Streaming thread (push mode).
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *w = PMF_WILDMIDI(PMF_PAD_PARENT(pad));
  // The sum is widened to 64 bits so that it cannot wrap and slip under the limit.
  if (guint64(pmf_adapter_available(w->adapter)) + PMF_BUFFER_SIZE(buffer) > kMaxSongBytes) {
    pmf_buffer_unref(buffer);
    pmf_adapter_clear(w->adapter);  // not a song to parse
    PMF_ELEMENT_ERROR(w, STREAM, DECODE, (NULL), ("Unable to parse midi data"));
    return PMF_FLOW_ERROR;
  }
  pmf_adapter_push(w->adapter, buffer);
  return PMF_FLOW_OK;
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *w = PMF_WILDMIDI(PMF_PAD_PARENT(pad));
  PMF_DEBUG_OBJECT(w, "%s event received", PMF_EVENT_TYPE_NAME(event));
  // The end of the input is only the start of playing, so the event is kept back; pause_task()
  // sends one of its own once the song has been rendered. The state is set before the task starts,
  // or the task would try to pull.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS) {
    pmf_event_unref(event);
    w->state = PMF_WILDMIDI_STATE_PARSE;
    pmf_pad_start_task(w->sinkpad, loop, w);
    return FALSE;
  }
  // Other events go downstream unchanged.
  return pmf_pad_push_event(w->srcpad, event);
}

// Application thread.
gboolean do_seek(PmfWildmidi *w, PmfEvent *event) {
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  // A type of NONE leaves its value unused, so it is not converted. Formats that convert() does
  // not know are refused here, before the stream has been disturbed.
  if (start_type != PMF_SEEK_TYPE_NONE && !convert(w, format, start, PMF_FORMAT_DEFAULT, &start))
    return FALSE;
  if (stop_type != PMF_SEEK_TYPE_NONE && !convert(w, format, stop, PMF_FORMAT_DEFAULT, &stop))
    return FALSE;
  // Either way the task must let go of the stream lock taken below: the flush makes a push that is
  // blocked downstream return, and without a flush the task is stopped after its current step.
  const bool flush = flags & PMF_SEEK_FLAG_FLUSH;
  if (flush) {
    PMF_DEBUG_OBJECT(w, "performing flush");
    pmf_pad_push_event(w->srcpad, pmf_event_new_flush_start());
  } else {
    pmf_pad_stop_task(w->sinkpad);
  }
  pmf::StreamGuard stream(PMF_PAD_GET_STREAM_LOCK(w->sinkpad));
  // Sent with the stream lock held, so that the task cannot push an old buffer after the flush has
  // ended.
  if (flush)
    pmf_pad_push_event(w->srcpad, pmf_event_new_flush_stop());
  pmf::object_lock(w)->lock();
  // Start and stop are in samples by now, matching the segment's own format.
  pmf_segment_set_seek(&w->o_segment, rate, PMF_FORMAT_DEFAULT, flags, start_type, start, stop_type,
                       stop, nullptr);
  unsigned long position = gulong(w->o_segment.last_stop);
  // The library takes the position by pointer and may change it to the one it reached. A seek to 2
  // s asks for sample 88200.
  WildMidi_FastSeek(song_of(w), &position);
  // The segment takes the position that the library gave back, so that timestamps follow the sound
  // actually rendered.
  w->o_segment.last_stop = w->o_segment.time = w->o_segment.start = gint64(position);
  PmfEvent *segment = new_segment_event(w);
  pmf::object_lock(w)->unlock();
  pmf_pad_push_event(w->srcpad, segment);
  // Needed after both kinds of seek, as the task was either stopped or may have paused on the
  // flush; a finished song plays again this way.
  pmf_pad_start_task(w->sinkpad, loop, w);
  // Still under the stream lock, so the restarted task cannot make a buffer before the flag is
  // set.
  w->discont = TRUE;
  PMF_DEBUG_OBJECT(w, "seek done");
  return TRUE;
}

gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *w = PMF_WILDMIDI(PMF_PAD_PARENT(pad));
  PMF_DEBUG_OBJECT(w, "%s event received", PMF_EVENT_TYPE_NAME(event));
  gboolean res = FALSE;
  pmf::object_lock(w)->lock();
  // Before parse() has opened the song there is nothing to seek in, and the seek is refused. The
  // lock is released again because do_seek() takes it itself.
  const bool open = w->song != nullptr;
  pmf::object_lock(w)->unlock();
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK && open)
    res = do_seek(w, event);
  // do_seek() only reads the event, so it is released here in all cases. Events other than seeks
  // end here with FALSE and are not passed upstream.
  pmf_event_unref(event);
  return res;
}

gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  auto *w = PMF_WILDMIDI(PMF_PAD_PARENT(pad));
  // Held for the whole answer, so that the song cannot be closed nor the segment moved halfway
  // through. Without a song all queries are refused.
  pmf::object_lock(w)->lock();
  if (!w->song) {
    pmf::object_lock(w)->unlock();
    return FALSE;
  }
  gboolean res = TRUE;
  gint64 value;
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION:
      convert(w, PMF_FORMAT_DEFAULT, w->o_segment.last_stop, PMF_FORMAT_TIME, &value);
      pmf_query_set_position(query, PMF_FORMAT_TIME, value);
      break;
    case PMF_QUERY_DURATION:
      // An unknown length of -1 is reported as -1.
      convert(w, PMF_FORMAT_DEFAULT, w->o_len, PMF_FORMAT_TIME, &value);
      pmf_query_set_duration(query, PMF_FORMAT_TIME, value);
      break;
    case PMF_QUERY_SEEKING:
      // Answered in the segment's format, samples, and so with the length unconverted.
      pmf_query_set_seeking(query, w->o_segment.format, TRUE, 0, w->o_len);
      break;
    case PMF_QUERY_SEGMENT:
      pmf_query_set_segment(query, w->o_segment.rate, w->o_segment.format, w->o_segment.start,
                            w->o_segment.stop);
      break;
    case PMF_QUERY_CONVERT: {
      PmfFormat src_format, dest_format;
      gint64 src_value, dest_value;
      pmf_query_parse_convert(query, &src_format, &src_value, &dest_format, nullptr);
      // Formats outside the three that PMF_QUERY_FORMATS lists make the query fail and leave it
      // without a result.
      res = convert(w, src_format, src_value, dest_format, &dest_value);
      if (res)
        pmf_query_set_convert(query, src_format, src_value, dest_format, dest_value);
      break;
    }
    case PMF_QUERY_FORMATS:
      pmf_query_set_formats(query, 3, PMF_FORMAT_TIME, PMF_FORMAT_BYTES, PMF_FORMAT_DEFAULT);
      break;
    default:
      res = FALSE;
      break;
  }
  pmf::object_lock(w)->unlock();
  return res;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *w = PMF_WILDMIDI(element);
  // Reset before the parent runs, because its change of state activates the pads and in pull mode
  // that starts the task, which reads these fields.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    w->offset = 0;
    w->state = PMF_WILDMIDI_STATE_LOAD;
    w->discont = FALSE;
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_wildmidi_parent_class)->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;
  // Closed only after the parent has deactivated the pads, which stops the task; otherwise play()
  // could render from a closed song.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    pmf::object_lock(w)->lock();
    if (w->song)
      WildMidi_Close(song_of(w));
    w->song = nullptr;
    pmf::object_lock(w)->unlock();
    // Drops the bytes of a file that was stopped while loading, or they would end up in front of
    // the next one.
    pmf_adapter_clear(w->adapter);
  }
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  auto *w = PMF_WILDMIDI(object);
  switch (prop_id) {
    case PROP_LINEAR_VOLUME:
      pmf::object_lock(w)->lock();
      // Stored for the next song and applied at once to an open one. The lock keeps the option
      // from changing while play() renders.
      w->linear_volume = g_value_get_boolean(value);
      if (w->song)
        WildMidi_SetOption(song_of(w), kLogVolume, w->linear_volume ? 0 : kLogVolume);
      pmf::object_lock(w)->unlock();
      break;
    case PROP_HIGH_QUALITY:
      pmf::object_lock(w)->lock();
      // Works like the volume, but property and library option have the same sense here, so
      // nothing is inverted.
      w->high_quality = g_value_get_boolean(value);
      if (w->song)
        WildMidi_SetOption(song_of(w), kEnhancedResampling,
                           w->high_quality ? kEnhancedResampling : 0);
      pmf::object_lock(w)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  auto *w = PMF_WILDMIDI(object);
  switch (prop_id) {
    case PROP_LINEAR_VOLUME:
      pmf::object_lock(w)->lock();
      g_value_set_boolean(value, w->linear_volume);
      pmf::object_lock(w)->unlock();
      break;
    case PROP_HIGH_QUALITY:
      pmf::object_lock(w)->lock();
      g_value_set_boolean(value, w->high_quality);
      pmf::object_lock(w)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Closes a song that no state change has closed. The parent comes last, as the instance is gone
// after it.
void finalize(GObject *object) PMF_NO_THREAD_SAFETY_ANALYSIS {
  auto *w = PMF_WILDMIDI(object);
  if (w->song)
    WildMidi_Close(song_of(w));
  w->song = nullptr;
  g_object_unref(w->adapter);
  G_OBJECT_CLASS(pmf_wildmidi_parent_class)->finalize(object);
}

}  // namespace

static void pmf_wildmidi_class_init(PmfWildmidiClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  g_object_class_install_property(
      object_class, PROP_LINEAR_VOLUME,
      g_param_spec_boolean("linear-volume", "Linear volume", "Linear volume", kDefaultLinearVolume,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_HIGH_QUALITY,
      g_param_spec_boolean("high-quality", "High Quality", "High Quality", kDefaultHighQuality,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  // Overridden to reset the stream's fields on the way up and to close the song on the way down.
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "WildMidi", "Codec/Decoder/Audio",
                                       "Midi Synthesizer Element",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_wildmidi_init(PmfWildmidi *w) PMF_NO_THREAD_SAFETY_ANALYSIS {
  w->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  // Both modes get a function of their own, as pull mode starts the task on activation and push
  // mode leaves that to the end of stream.
  pmf_pad_set_activate_function(w->sinkpad, pmf::detail::activate_pull_or_push);
  pmf_pad_set_activatepull_function(w->sinkpad, sink_activate_pull);
  pmf_pad_set_activatepush_function(w->sinkpad, sink_activate_push);
  pmf_pad_set_chain_function(w->sinkpad, chain);
  pmf_pad_set_event_function(w->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(w), w->sinkpad);

  w->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_query_function(w->srcpad, src_query);
  pmf_pad_set_event_function(w->srcpad, src_event);
  // The output format does not depend on the input, so there is nothing to negotiate.
  pmf_pad_use_fixed_caps(w->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(w), w->srcpad);

  w->state = PMF_WILDMIDI_STATE_LOAD;
  w->adapter = pmf_adapter_new();
  w->song = nullptr;
  w->offset = 0;
  w->discont = FALSE;
  pmf_segment_init(&w->o_segment, PMF_FORMAT_DEFAULT);
  w->o_len = 0;
  // Two channels of two bytes each, as in the source caps; convert() divides by it, so it must not
  // be 0.
  w->bytes_per_frame = 4;
  w->high_quality = kDefaultHighQuality;
  w->linear_volume = kDefaultLinearVolume;
}
