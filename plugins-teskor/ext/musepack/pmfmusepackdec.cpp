// "musepackdec": Musepack to 32-bit float audio through libmpcdec, from the sink pad's task.
#include "plugins-teskor/ext/musepack/pmfmusepackdec.h"

#include <pmf/cxx/lock.h>

#include "plugins-teskor/ext/musepack/pmfmusepackreader.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(musepackdec_debug);
#define PMF_CAT_DEFAULT musepackdec_debug

namespace {

// The caps that stream_init builds from the stream's header have to fit these ranges; a stream
// with more than two channels, for example, does not.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-float, width = (int) 32, endianness = (int) BYTE_ORDER, "
                    "rate = (int) [ 8000, 96000 ], channels = (int) [ 1, 2 ]"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("audio/x-musepack, streamversion = (int) { 7, 8 }"));

// Room for the library's largest frame: MPC_DECODER_BUFFER_LENGTH floats.
constexpr guint kOutputBufferSize = MPC_DECODER_BUFFER_LENGTH * 4;
// Pins the size to 4608 floats of 4 bytes. A library header with another frame length stops the
// build here.
static_assert(kOutputBufferSize == 18432);

// Samples to nanoseconds at |rate|, rounded down.
guint64 samples_to_time(guint64 samples, gint rate) {
  // The rate is the divisor, so callers must have a stream that is set up. At 44100 Hz, 1152
  // samples give 26122448 ns.
  return pmf_util_uint64_scale_int(samples, PMF_SECOND, rate);
}

}  // namespace

G_DEFINE_TYPE(PmfMusepackDec, pmf_musepackdec, PMF_TYPE_ELEMENT)

namespace {

// Tells downstream which stretch of time the next buffers belong to. The segment is copied under
// the object lock and pushed without it, because downstream may answer with a query, and
// pmf_musepackdec_src_query takes the same lock. The rate must be non-zero already.
void send_newsegment(PmfMusepackDec *dec) {
  const gint rate = g_atomic_int_get(&dec->rate);
  PmfSegment segment;
  {
    pmf::MutexGuard guard(pmf::object_lock(dec));
    segment = dec->segment;
  }
  const gint64 start = gint64(samples_to_time(guint64(segment.start), rate));
  // A stop of -1 means an open end and has to bypass the conversion, which would take it for a
  // huge unsigned sample count.
  const gint64 stop =
      segment.stop == -1 ? -1 : gint64(samples_to_time(guint64(segment.stop), rate));
  PMF_DEBUG_OBJECT(dec, "sending newsegment from %" G_GINT64_FORMAT " to %" G_GINT64_FORMAT, start,
                   stop);
  pmf_pad_push_event(dec->srcpad, pmf_event_new_new_segment(FALSE, segment.rate, PMF_FORMAT_TIME,
                                                            start, stop, start));
}

// Publishes what the stream header tells about the encoding. Fields that the header leaves at zero
// are mostly skipped instead of being reported as real values.
void post_tags(PmfMusepackDec *dec, const mpc_streaminfo &info) {
  PmfTagList *tags = pmf_tag_list_new();
  pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_AUDIO_CODEC, "Musepack", NULL);
  if (info.encoder[0] != '\0' && info.encoder_version != 0)
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_ENCODER, info.encoder,
                     PMF_TAG_ENCODER_VERSION, guint(info.encoder_version), NULL);
  // The bitrate field wins, and the average stands in when that field is 0. With neither, no
  // bitrate tag is added.
  if (info.bitrate != 0)
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_BITRATE, guint(info.bitrate), NULL);
  else if (info.average_bitrate > 0)
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_BITRATE, guint(info.average_bitrate),
                     NULL);
  // Gains are stored in hundredths, so -650 becomes -6.5. One non-zero gain is enough for both
  // tags to be added, so the other may be reported as 0.
  if (info.gain_title != 0 || info.gain_album != 0)
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_TRACK_GAIN,
                     gdouble(info.gain_title) / 100.0, PMF_TAG_ALBUM_GAIN,
                     gdouble(info.gain_album) / 100.0, NULL);
  // Both 0 and full scale, 32767, count as no usable peak. The two tags are added together or not
  // at all, and a stored 16384 comes out as about 0.5.
  auto usable_peak = [](guint16 peak) { return peak != 0 && peak != 32767; };
  if (usable_peak(info.peak_title) && usable_peak(info.peak_album))
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_TRACK_PEAK,
                     gdouble(info.peak_title) / 32767.0, PMF_TAG_ALBUM_PEAK,
                     gdouble(info.peak_album) / 32767.0, NULL);
  pmf_element_found_tags(PMF_ELEMENT(dec), tags);
}

// The first iteration's set-up: demuxer, caps, segment and tags. Task thread.
bool stream_init(PmfMusepackDec *dec) PMF_REQUIRES(PMF_PAD_GET_STREAM_LOCK(dec->sinkpad)) {
  // The reader must be ready first, since mpc_demux_init reads the stream's header through it.
  pmf_musepack_init_reader(dec->r, dec);
  // A demuxer from an earlier run can still be here: going back to READY clears the rate but keeps
  // the demuxer.
  if (dec->d)
    mpc_demux_exit(dec->d);
  dec->d = mpc_demux_init(dec->r);
  if (!dec->d) {
    PMF_ELEMENT_ERROR(dec, STREAM, WRONG_TYPE, (NULL), (NULL));
    return false;
  }
  mpc_streaminfo info;
  mpc_demux_get_info(dec->d, &info);
  PmfCaps *caps =
      pmf_caps_new_simple("audio/x-raw-float", "width", G_TYPE_INT, 32, "endianness", G_TYPE_INT,
                          G_BYTE_ORDER, "channels", G_TYPE_INT, gint(info.channels), "rate",
                          G_TYPE_INT, gint(info.sample_freq), NULL);
  // The caps must be on the source pad before the loop goes on, because it allocates its output
  // buffers with them.
  const gboolean accepted = pmf_pad_set_caps(dec->srcpad, caps);
  pmf_caps_unref(caps);
  if (!accepted) {
    PMF_ELEMENT_ERROR(dec, CORE, NEGOTIATION, (NULL), (NULL));
    return false;
  }
  // Four bytes for each float, so a stereo stream has 8 bytes per sample frame.
  g_atomic_int_set(&dec->bps, gint(info.channels) * 4);
  // A non-zero rate marks the stream as set up for the loop, the queries and seeks. Both failures
  // above return before this store, so a later iteration would start the set-up afresh.
  g_atomic_int_set(&dec->rate, gint(info.sample_freq));
  {
    pmf::MutexGuard guard(pmf::object_lock(dec));
    pmf_segment_set_last_stop(&dec->segment, PMF_FORMAT_DEFAULT, 0);
    pmf_segment_set_duration(&dec->segment, PMF_FORMAT_DEFAULT,
                             mpc_streaminfo_get_length_samples(&info));
  }
  post_tags(dec, info);
  // Has to come after the rate is stored and the object lock is released, as it uses both, and
  // before the loop pushes the first buffer.
  send_newsegment(dec);
  return true;
}

// One frame decoded and pushed. Sink pad task.
void pmf_musepackdec_loop(gpointer data) noexcept {
  PmfMusepackDec *dec = PMF_MUSEPACK_DEC(data);
  // Held by the task already: taken again (it is recursive) for the analysis.
  pmf::StreamGuard stream(PMF_PAD_GET_STREAM_LOCK(dec->sinkpad));
  // The rate is 0 on the first iteration and again after a return to READY. On failure stream_init
  // has posted the error already, and pausing keeps the task from repeating it.
  if (g_atomic_int_get(&dec->rate) == 0 && !stream_init(dec)) {
    pmf_pad_pause_task(dec->sinkpad);
    return;
  }

  PmfBuffer *out = NULL;
  // Allocated before decoding so that the library can write straight into the output buffer. The
  // offset is filled in later, once the frame's position is read.
  PmfFlowReturn ret = pmf_pad_alloc_buffer_and_set_caps(
      dec->srcpad, PMF_BUFFER_OFFSET_NONE, kOutputBufferSize, PMF_PAD_CAPS(dec->srcpad), &out);
  // The library writes a whole frame: a smaller buffer from downstream cannot take it.
  if (ret == PMF_FLOW_OK && PMF_BUFFER_SIZE(out) < kOutputBufferSize) {
    pmf_buffer_unref(out);
    out = pmf_buffer_new_and_alloc(kOutputBufferSize);
    pmf_buffer_set_caps(out, PMF_PAD_CAPS(dec->srcpad));
  }
  // Downstream refuses while a flushing seek is under way, for instance. The paused task is
  // started again at the end of handle_seek_event.
  if (ret != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(dec, "Flow: %s", pmf_flow_get_name(ret));
    pmf_pad_pause_task(dec->sinkpad);
    return;
  }

  mpc_frame_info frame = {};
  frame.buffer = reinterpret_cast<MPC_SAMPLE_FORMAT *>(PMF_BUFFER_DATA(out));
  if (mpc_demux_decode(dec->d, &frame) != MPC_STATUS_OK) {
    PMF_ERROR_OBJECT(dec, "Failed to decode sample");
    PMF_ELEMENT_ERROR(dec, STREAM, DECODE, (NULL), (NULL));
    pmf_buffer_unref(out);
    pmf_pad_pause_task(dec->sinkpad);
    return;
  }
  // The library reports the end of the stream with bits at -1 and a successful status. There are
  // no samples to push then, so the buffer is dropped and the end is passed on.
  if (frame.bits == -1) {
    pmf_buffer_unref(out);
    PMF_DEBUG_OBJECT(dec, "sending EOS event");
    pmf_pad_push_event(dec->srcpad, pmf_event_new_eos());
    pmf_pad_pause_task(dec->sinkpad);
    return;
  }

  const gint rate = g_atomic_int_get(&dec->rate);
  // The copy keeps the position of this frame's first sample while the shared segment moves on to
  // the next frame, both under one lock. If last_stop is 1152 and the frame has 1152 samples, this
  // buffer starts at 1152 and a query now sees 2304.
  PmfSegment segment;
  {
    pmf::MutexGuard guard(pmf::object_lock(dec));
    segment = dec->segment;
    dec->segment.last_stop += frame.samples;
  }
  const guint64 position = guint64(segment.last_stop);
  PMF_BUFFER_OFFSET(out) = position;
  // Cuts the buffer from its full 18432 bytes to what was decoded: 1152 stereo samples take 9216
  // bytes.
  PMF_BUFFER_SIZE(out) = guint(g_atomic_int_get(&dec->bps)) * frame.samples;
  PMF_BUFFER_TIMESTAMP(out) = samples_to_time(position, rate);
  PMF_BUFFER_DURATION(out) = samples_to_time(frame.samples, rate);
  ret = pmf_pad_push(dec->srcpad, out);
  if (ret != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(dec, "Flow: %s", pmf_flow_get_name(ret));
    pmf_pad_pause_task(dec->sinkpad);
    return;
  }

  // The stop is checked per frame, after the push. With a stop of 2000, the frame from 1152 to
  // 2304 still goes out whole, and then the segment ends.
  const gint64 last_stop = gint64(position + frame.samples);
  if (segment.stop != -1 && last_stop >= segment.stop) {
    PMF_DEBUG_OBJECT(dec, "Reached end of configured segment");
    // A segment seek ends with a message in place of EOS, so the application can seek onward
    // without the stream having ended downstream.
    if (segment.flags & PMF_SEEK_FLAG_SEGMENT) {
      PMF_DEBUG_OBJECT(dec, "Posting SEGMENT_DONE message");
      pmf_element_post_message(
          PMF_ELEMENT(dec),
          pmf_message_new_segment_done(PMF_OBJECT(dec), PMF_FORMAT_TIME,
                                       gint64(samples_to_time(guint64(segment.stop), rate))));
    } else {
      pmf_pad_push_event(dec->srcpad, pmf_event_new_eos());
    }
    pmf_pad_pause_task(dec->sinkpad);
  }
}

// Application thread.
gboolean handle_seek_event(PmfMusepackDec *dec, PmfEvent *event) {
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  // The segment is kept in samples, and these are the two formats that can be turned into samples
  // here.
  if (format != PMF_FORMAT_TIME && format != PMF_FORMAT_DEFAULT) {
    PMF_DEBUG_OBJECT(dec, "seek failed: only TIME or DEFAULT format allowed");
    return FALSE;
  }
  // Without a rate there is no demuxer to seek with and nothing to convert times by. The value is
  // read once and serves the whole seek.
  const gint samplerate = g_atomic_int_get(&dec->rate);
  if (samplerate == 0) {
    PMF_DEBUG_OBJECT(dec, "seek failed: the stream is not initialised yet");
    return FALSE;
  }
  // Two seconds at 44100 Hz become sample 88200. Negative values, such as a stop of -1, and bounds
  // of type NONE are passed on unconverted.
  if (format == PMF_FORMAT_TIME) {
    if (start_type != PMF_SEEK_TYPE_NONE && start >= 0)
      start = gint64(pmf_util_uint64_scale_int(guint64(start), samplerate, PMF_SECOND));
    if (stop_type != PMF_SEEK_TYPE_NONE && stop >= 0)
      stop = gint64(pmf_util_uint64_scale_int(guint64(stop), samplerate, PMF_SECOND));
  }

  // The task has to be brought to rest before the stream lock is taken, as it holds that lock
  // while it pushes. A flush makes a blocked push return; without one, the current iteration runs
  // to its end and the pause prevents the next.
  const bool flush = (flags & PMF_SEEK_FLAG_FLUSH) != 0;
  if (flush)
    pmf_pad_push_event(dec->srcpad, pmf_event_new_flush_start());
  else
    pmf_pad_pause_task(dec->sinkpad);

  pmf::StreamGuard stream(PMF_PAD_GET_STREAM_LOCK(dec->sinkpad));
  // The seek is worked out on a copy that is stored back on success, so a failed seek leaves the
  // shared segment unchanged and queries do not see a half-made one.
  PmfSegment segment;
  {
    pmf::MutexGuard guard(pmf::object_lock(dec));
    segment = dec->segment;
  }
  // Saved before pmf_segment_set_seek changes the copy. This is the next sample to decode, the
  // point to return to if the library's seek fails.
  const gint64 old_position = segment.last_stop;
  gboolean update;
  pmf_segment_set_seek(&segment, rate, PMF_FORMAT_DEFAULT, flags, start_type, start, stop_type,
                       stop, &update);
  pmf_pad_push_event(dec->sinkpad, pmf_event_new_flush_stop());

  gboolean result = FALSE;
  bool library_moved = false;
  // A start equal to the duration is refused too, since no sample is left to decode there. The
  // library has not been touched yet, so library_moved stays false.
  if (segment.start < 0 || segment.start >= segment.duration) {
    PMF_WARNING_OBJECT(dec, "seek out of bounds");
    PMF_WARNING_OBJECT(dec, "seek failed");
  } else if (mpc_demux_seek_sample(dec->d, guint64(segment.start)) != MPC_STATUS_OK) {
    PMF_WARNING_OBJECT(dec, "seek failed");
    library_moved = true;
  } else {
    // Posted before the task restarts, so it comes ahead of the matching SEGMENT_DONE from the
    // loop.
    if (flags & PMF_SEEK_FLAG_SEGMENT)
      pmf_element_post_message(PMF_ELEMENT(dec),
                               pmf_message_new_segment_start(
                                   PMF_OBJECT(dec), PMF_FORMAT_TIME,
                                   gint64(samples_to_time(guint64(segment.start), samplerate))));
    // Downstream must leave the flush before the new segment is sent below, or it would not accept
    // the event.
    if (flush)
      pmf_pad_push_event(dec->srcpad, pmf_event_new_flush_stop());
    // The loop takes timestamps from last_stop, so it has to match the sample that the library was
    // just moved to.
    segment.last_stop = segment.start;
    {
      pmf::MutexGuard guard(pmf::object_lock(dec));
      dec->segment = segment;
    }
    PMF_DEBUG_OBJECT(dec, "seek successful");
    result = TRUE;
  }
  if (!result) {
    // Playback goes on where it was: the library back at the old sample (a failed seek may
    // have moved it) and downstream out of the flush it was put in, with the old segment.
    if (library_moved && mpc_demux_seek_sample(dec->d, guint64(old_position)) != MPC_STATUS_OK)
      PMF_WARNING_OBJECT(dec, "could not return to sample %" G_GINT64_FORMAT, old_position);
    if (flush)
      pmf_pad_push_event(dec->srcpad, pmf_event_new_flush_stop());
  }
  // A flush makes downstream forget its segment, so one is sent even after a failed seek, and it
  // is then the old one. After a failed seek without a flush, downstream still has the right
  // segment.
  if (result || flush)
    send_newsegment(dec);
  // Needed after a failure as well, because the task was brought to rest above. The stream lock is
  // still held, so the first iteration waits until this function returns.
  pmf_pad_start_task(dec->sinkpad, pmf_musepackdec_loop, dec);
  return result;
}

// Seeks are carried out here and go no further upstream. Their event is released here, while other
// events are handed over to the default handler.
gboolean pmf_musepackdec_src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfMusepackDec *dec = PMF_MUSEPACK_DEC(PMF_PAD_PARENT(pad));
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_SEEK)
    return pmf_pad_event_default(pad, event);
  const gboolean result = handle_seek_event(dec, event);
  pmf_event_unref(event);
  return result;
}

// |samples| in |format|; FALSE for formats other than samples and time.
bool convert_samples(gint64 samples, gint rate, PmfFormat format, gint64 *out) {
  if (format == PMF_FORMAT_TIME) {
    *out = gint64(samples_to_time(guint64(samples), rate));
    return true;
  }
  if (format == PMF_FORMAT_DEFAULT) {
    *out = samples;
    return true;
  }
  return false;
}

gboolean pmf_musepackdec_src_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfMusepackDec *dec = PMF_MUSEPACK_DEC(PMF_PAD_PARENT(pad));
  const gint rate = g_atomic_int_get(&dec->rate);
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_DURATION:
    case PMF_QUERY_POSITION: {
      // Before set-up the duration is unknown and there is no rate to convert with, so the query
      // fails.
      if (rate == 0)
        return FALSE;
      const bool position = PMF_QUERY_TYPE(query) == PMF_QUERY_POSITION;
      PmfFormat format;
      if (position)
        pmf_query_parse_position(query, &format, NULL);
      else
        pmf_query_parse_duration(query, &format, NULL);
      gint64 samples;
      {
        pmf::MutexGuard guard(pmf::object_lock(dec));
        // The position is the next sample to decode, which is the end of the latest decoded frame
        // and not its start.
        samples = position ? dec->segment.last_stop : dec->segment.duration;
      }
      gint64 value;
      if (!convert_samples(samples, rate, format, &value))
        return FALSE;
      if (position)
        pmf_query_set_position(query, format, value);
      else
        pmf_query_set_duration(query, format, value);
      return TRUE;
    }
    case PMF_QUERY_SEEKING: {
      if (rate == 0)
        return FALSE;
      PmfFormat format;
      pmf_query_parse_seeking(query, &format, NULL, NULL, NULL);
      // These must stay the formats that handle_seek_event accepts. The end is given as -1, open;
      // the real bounds are checked when a seek arrives.
      if (format == PMF_FORMAT_TIME || format == PMF_FORMAT_DEFAULT)
        pmf_query_set_seeking(query, format, TRUE, 0, -1);
      else
        pmf_query_set_seeking(query, format, FALSE, -1, -1);
      return TRUE;
    }
    default:
      return pmf_pad_query_default(pad, query);
  }
}

const PmfQueryType *pmf_musepackdec_get_query_types(PmfPad *) noexcept {
  // Names the types that pmf_musepackdec_src_query answers itself; the zero entry ends the list.
  // It is static because the caller gets a pointer to it.
  static const PmfQueryType types[] = {PMF_QUERY_POSITION, PMF_QUERY_DURATION, PMF_QUERY_SEEKING,
                                       PmfQueryType(0)};
  return types;
}

gboolean pmf_musepackdec_sink_activate(PmfPad *pad) noexcept {
  // The library moves about in the file through the reader, so an upstream that cannot serve
  // ranges makes activation fail at once.
  if (!pmf_pad_check_pull_range(pad)) {
    PMF_DEBUG_OBJECT(pad, "upstream cannot serve ranges: push mode is not supported");
    return FALSE;
  }
  return pmf_pad_activate_pull(pad, TRUE);
}

gboolean pmf_musepackdec_sink_activate_pull(PmfPad *pad, gboolean active) noexcept {
  // The loop gets the element, not the pad, as its data, just as when a seek restarts it.
  if (active)
    return pmf_pad_start_task(pad, pmf_musepackdec_loop, PMF_PAD_PARENT(pad));
  return pmf_pad_stop_task(pad);
}

PmfStateChangeReturn pmf_musepackdec_change_state(PmfElement *element,
                                                  PmfStateChange transition) noexcept {
  PmfMusepackDec *dec = PMF_MUSEPACK_DEC(element);
  // The segment is made ready before the parent's handler runs, and the stream's state is cleared
  // after it, so a task started during the upward change finds a valid segment.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    pmf::MutexGuard guard(pmf::object_lock(dec));
    pmf_segment_init(&dec->segment, PMF_FORMAT_DEFAULT);
    pmf_segment_set_last_stop(&dec->segment, PMF_FORMAT_DEFAULT, 0);
  }
  PmfElementClass *parent = PMF_ELEMENT_CLASS(pmf_musepackdec_parent_class);
  const PmfStateChangeReturn ret =
      parent->change_state ? parent->change_state(element, transition) : PMF_STATE_CHANGE_SUCCESS;
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    {
      pmf::MutexGuard guard(pmf::object_lock(dec));
      pmf_segment_init(&dec->segment, PMF_FORMAT_UNDEFINED);
    }
    {
      // The offset belongs to the stream lock and the segment to the object lock. Each is taken in
      // its own block, so the two are not held together here.
      pmf::StreamGuard stream(PMF_PAD_GET_STREAM_LOCK(dec->sinkpad));
      dec->offset = 0;
    }
    // Back to 0, so the next run sets the stream up again, and queries and seeks are refused until
    // then.
    g_atomic_int_set(&dec->rate, 0);
    g_atomic_int_set(&dec->bps, 0);
  }
  return ret;
}

// No lock is taken because the last reference is gone and no other thread can use the element,
// hence the disabled analysis. The demuxer is absent if no stream was ever opened. The parent
// comes last, as it frees the object itself.
void pmf_musepackdec_finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfMusepackDec *dec = PMF_MUSEPACK_DEC(object);
  g_free(dec->r);
  if (dec->d)
    mpc_demux_exit(dec->d);
  G_OBJECT_CLASS(pmf_musepackdec_parent_class)->finalize(object);
}

}  // namespace

static void pmf_musepackdec_class_init(PmfMusepackDecClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = pmf_musepackdec_finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_musepackdec_change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Musepack decoder", "Codec/Decoder/Audio",
                                       "Musepack decoder", "Plumora developers");
}

// No other thread knows the new instance yet, so guarded fields are set without their locks.
static void pmf_musepackdec_init(PmfMusepackDec *dec) PMF_NO_THREAD_SAFETY_ANALYSIS {
  dec->offset = 0;
  // Both stream_init and finalize test this pointer before they release a demuxer.
  dec->d = NULL;
  // Starts out zeroed; stream_init has it filled in before the library uses it.
  dec->r = g_new0(mpc_reader, 1);
  dec->bps = 0;
  dec->rate = 0;
  pmf_segment_init(&dec->segment, PMF_FORMAT_DEFAULT);

  dec->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  // There is an activation function for pull mode and no chain function, as data is fetched by the
  // pad's task and not pushed in.
  pmf_pad_set_activate_function(dec->sinkpad, pmf_musepackdec_sink_activate);
  pmf_pad_set_activatepull_function(dec->sinkpad, pmf_musepackdec_sink_activate_pull);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->sinkpad);

  dec->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  // The stream's header dictates the output format, so the pad keeps the caps that stream_init
  // sets.
  pmf_pad_use_fixed_caps(dec->srcpad);
  pmf_pad_set_event_function(dec->srcpad, pmf_musepackdec_src_event);
  pmf_pad_set_query_function(dec->srcpad, pmf_musepackdec_src_query);
  pmf_pad_set_query_type_function(dec->srcpad, pmf_musepackdec_get_query_types);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->srcpad);
}
