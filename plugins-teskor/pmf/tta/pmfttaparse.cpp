// "ttaparse": the TTA file parser. Pulls the header and the frame table, then one frame per
// step of its task, each pushed with its time, duration and byte offset.
#include "plugins-teskor/pmf/tta/pmfttaparse.h"

#include <pmf/base/pmfbaseclass_private.h>

#include <algorithm>

// Reads a TTA file by pulling from upstream and pushes its frames downstream. A task on the sink
// pad drives it: the first step reads the header and the frame table, builds the index and sends
// caps and segment; each step then pushes one frame, until end of stream. Seeks only move
// current_frame, under the stream lock, which keeps them from interleaving with a step. The object
// lock guards the index and stream facts that queries read from other threads; it is let go before
// any pull or push, since those can block.
PMF_DEBUG_CATEGORY(pmf_tta_parse_debug);
#define PMF_CAT_DEFAULT pmf_tta_parse_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS("audio/x-ttafile"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-tta, width = (int) { 8, 16, 24 }, channels = (int) { 1, 2 }, "
                    "rate = (int) [ 8000, 96000 ]"));

// Back to "no header read": the next start reads the header and builds a new index.
void reset(PmfTtaParse *tta) {
  // A query may be reading the index in another thread, so freeing it and clearing the counts have
  // to look like one change.
  pmf::MutexGuard guard(pmf::object_lock(tta));
  tta->header_parsed = FALSE;
  tta->current_frame = 0;
  tta->data_length = 0;
  tta->samplerate = 0;
  tta->channels = 0;
  tta->bits = 0;
  tta->num_frames = 0;
  tta->upstream_size = 0;
  g_free(tta->index);
  // Cleared so that a second reset, as when dispose follows the state change, frees nothing twice.
  tta->index = NULL;
}

}  // namespace

G_DEFINE_TYPE(PmfTtaParse, pmf_tta_parse, PMF_TYPE_ELEMENT)

namespace {

// The segment of a file of |frames| frames: it stops at the end of the last frame's slot.
PmfEvent *new_segment(guint frames) {
  // Counts full slots although the last frame may be shorter, so stop can lie a little after the
  // last sample. The start is 0 after a seek as well, because buffers carry their time within the
  // file.
  const gint64 stop = gint64(double(frames) * pmf::tta::kFrameTime * 1e9);
  return pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, stop, 0);
}

// The header step of the task. Task thread, stream lock held.
PmfFlowReturn parse_header(PmfTtaParse *tta) {
  PmfBuffer *buffer = NULL;
  PmfFlowReturn ret = pmf_pad_pull_range(tta->sinkpad, 0, pmf::tta::kHeaderSize, &buffer);
  // The result is tested first, so the buffer is not looked at when the pull failed. A short read
  // counts as a failure, as read_header needs the whole header.
  if (ret != PMF_FLOW_OK || PMF_BUFFER_SIZE(buffer) < pmf::tta::kHeaderSize) {
    if (buffer)
      pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(tta, STREAM, DEMUX, (NULL), ("Couldn't read header"));
    return PMF_FLOW_ERROR;
  }
  const pmf::tta::Header header = pmf::tta::read_header(PMF_BUFFER_DATA(buffer));
  pmf_buffer_unref(buffer);
  // A wrong checksum alone does not stop playback; the values decide that in the next check.
  if (!header.crc_ok)
    PMF_WARNING_OBJECT(tta, "Header CRC wrong!");

  // Values no TTA encoder writes would divide by zero or ask for an index of gigabytes: the
  // rate, channels and width the source pad offers, and no more frames than upstream holds.
  if (!pmf::tta::header_is_playable(header)) {
    PMF_ELEMENT_ERROR(tta, STREAM, DEMUX, (NULL),
                      ("Unsupported header: %u channels, %u bits, %u Hz", header.channels,
                       header.bits, header.rate));
    return PMF_FLOW_ERROR;
  }
  const guint32 frames = pmf::tta::frame_count(header);
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 size = 0;
  // Zero means that upstream gives no size in bytes; the limits here and in push_frame are then
  // skipped.
  tta->upstream_size = 0;
  if (pmf_pad_query_peer_duration(tta->sinkpad, &format, &size) && format == PMF_FORMAT_BYTES &&
      size > 0)
    tta->upstream_size = guint64(size);
  // Only the header and table have to fit. Frame data that is cut short is allowed and handled in
  // push_frame.
  if (tta->upstream_size && pmf::tta::table_end(frames) > tta->upstream_size) {
    PMF_ELEMENT_ERROR(tta, STREAM, DEMUX, (NULL),
                      ("Header announces %u frames, more than %" G_GUINT64_FORMAT " bytes can hold",
                       frames, tta->upstream_size));
    return PMF_FLOW_ERROR;
  }

  const guint table_size = guint(pmf::tta::table_end(frames) - pmf::tta::kHeaderSize);
  ret = pmf_pad_pull_range(tta->sinkpad, pmf::tta::kHeaderSize, table_size, &buffer);
  if (ret != PMF_FLOW_OK || PMF_BUFFER_SIZE(buffer) < table_size) {
    if (buffer)
      pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(tta, STREAM, DEMUX, (NULL), ("Couldn't read header"));
    return PMF_FLOW_ERROR;
  }
  // At least one entry is allocated because g_new returns NULL for a count of zero; with MAX the
  // index is non-NULL whenever header_parsed is set.
  PmfTtaIndex *index = g_new(PmfTtaIndex, MAX(frames, 1u));
  // The index is used even when the table's checksum is wrong, so a slightly damaged file can
  // still play.
  if (!pmf::tta::fill_index(PMF_BUFFER_DATA(buffer), frames, index))
    PMF_WARNING_OBJECT(tta, "Seektable CRC wrong!");
  pmf_buffer_unref(buffer);

  PMF_DEBUG_OBJECT(tta, "channels: %u, bits: %u, samplerate: %u, data_length: %u, num_frames: %u",
                   header.channels, header.bits, header.rate, header.data_length, frames);
  {
    // The index was built without the lock and is published here together with its counts, so a
    // query sees either no header or a complete one.
    pmf::MutexGuard guard(pmf::object_lock(tta));
    g_free(tta->index);
    tta->index = index;
    tta->channels = header.channels;
    tta->bits = header.bits;
    tta->samplerate = header.rate;
    tta->data_length = header.data_length;
    tta->num_frames = frames;
    tta->header_parsed = TRUE;
  }

  PmfCaps *caps = pmf_caps_new_simple("audio/x-tta", "width", G_TYPE_INT, gint(header.bits),
                                      "channels", G_TYPE_INT, gint(header.channels), "rate",
                                      G_TYPE_INT, gint(header.rate), NULL);
  // Caps go first, then the segment, and the first frame follows from the loop. The object lock is
  // free by now, because a downstream element may answer with a query that takes it.
  pmf_pad_set_caps(tta->srcpad, caps);
  pmf_caps_unref(caps);
  pmf_pad_push_event(tta->srcpad, new_segment(frames));
  return PMF_FLOW_OK;
}

// Pulls and pushes the frame |current_frame|. Task thread, stream lock held.
PmfFlowReturn push_frame(PmfTtaParse *tta) {
  PmfTtaIndex entry;
  guint32 frame;
  guint frames;
  pmf::tta::Header header;
  {
    // Copies what this step needs so that the blocking pull and push run unlocked. The caller has
    // checked that current_frame is below num_frames, and the stream lock keeps a seek from
    // changing it since.
    pmf::MutexGuard guard(pmf::object_lock(tta));
    frame = tta->current_frame;
    frames = tta->num_frames;
    entry = tta->index[frame];
    header = {tta->channels, tta->bits, tta->samplerate, tta->data_length, true};
  }
  PMF_LOG_OBJECT(tta, "playing frame %u of %u", frame, frames);
  // A frame the file does not hold whole is read as far as it goes.
  guint size = entry.size;
  // With 10000 bytes upstream, a frame of 4000 bytes at 9000 is read as 1000 bytes. One that
  // starts at 10000 or later ends the stream through the UNEXPECTED result.
  if (tta->upstream_size) {
    if (entry.pos >= tta->upstream_size)
      return PMF_FLOW_UNEXPECTED;
    size = guint(std::min<guint64>(size, tta->upstream_size - entry.pos));
  }
  PmfBuffer *buffer = NULL;
  // An entry of size 0 becomes an empty buffer without asking upstream for zero bytes, and still
  // takes up its time slot.
  PmfFlowReturn ret = size ? pmf_pad_pull_range(tta->sinkpad, entry.pos, size, &buffer)
                           : (buffer = pmf_buffer_new(), PMF_FLOW_OK);
  if (ret != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(tta, "Error getting frame from the sinkpad");
    return ret;
  }
  // Upstream may share the pulled buffer, so its time and offset must not be changed without a
  // writable copy of the metadata.
  buffer = pmf_buffer_make_metadata_writable(buffer);
  PMF_BUFFER_OFFSET(buffer) = entry.pos;
  PMF_BUFFER_TIMESTAMP(buffer) = entry.time;
  // Frames have a fixed duration except the last, which lasts only as long as its remaining
  // samples.
  PMF_BUFFER_DURATION(buffer) = frame + 1 == frames ? pmf::tta::last_frame_duration(header, frames)
                                                    : pmf::tta::kFrameDuration;
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(tta->srcpad));
  ret = pmf_pad_push(tta->srcpad, buffer);
  if (ret != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(tta, "Error pushing on srcpad");
    return ret;
  }
  pmf::MutexGuard guard(pmf::object_lock(tta));
  // Advances only after a successful push, so a frame that failed or was flushed is tried again
  // when the task restarts. The stream lock is still held, so this cannot step past the target of
  // a seek.
  tta->current_frame++;
  return PMF_FLOW_OK;
}

void pause(PmfTtaParse *tta, PmfFlowReturn ret) {
  PMF_LOG_OBJECT(tta, "pausing task, %s", pmf_flow_get_name(ret));
  // Comes before the events so that the task does not run another step after this one returns.
  pmf_pad_pause_task(tta->sinkpad);
  // Running out of data ends the stream quietly; a fatal result posts an error first and then ends
  // the stream, so that downstream does not wait for more. Other results only pause.
  if (ret == PMF_FLOW_UNEXPECTED) {
    pmf_pad_push_event(tta->srcpad, pmf_event_new_eos());
  } else if (pmf::detail::flow_is_fatal(ret)) {
    pmf::detail::post_flow_error(PMF_ELEMENT(tta), ret);
    pmf_pad_push_event(tta->srcpad, pmf_event_new_eos());
  }
}

// One step of the task: the header first, then a frame, then the end of stream.
void pmf_tta_parse_loop(gpointer data) noexcept {
  PmfTtaParse *tta = PMF_TTA_PARSE(data);
  bool parsed;
  {
    pmf::MutexGuard guard(pmf::object_lock(tta));
    parsed = tta->header_parsed;
  }
  // On success control falls through, so the first frame goes out in the same step. On failure
  // header_parsed stays false and a restarted task reads the header again.
  if (!parsed) {
    PmfFlowReturn ret = parse_header(tta);
    if (ret != PMF_FLOW_OK)
      return pause(tta, ret);
  }
  bool frame_left;
  {
    pmf::MutexGuard guard(pmf::object_lock(tta));
    frame_left = tta->current_frame < tta->num_frames;
  }
  if (frame_left) {
    PmfFlowReturn ret = push_frame(tta);
    if (ret != PMF_FLOW_OK)
      pause(tta, ret);
    return;
  }
  PMF_LOG_OBJECT(tta, "found EOS");
  pmf_pad_push_event(tta->srcpad, pmf_event_new_eos());
  // End of stream has just been sent, and WRONG_STATE keeps pause from taking the branch that
  // would send it again.
  pause(tta, PMF_FLOW_WRONG_STATE);
}

gboolean pmf_tta_parse_activate(PmfPad *pad) noexcept {
  // The parser needs random access for its table and seeks, so activation fails when upstream
  // cannot be pulled from.
  if (pmf_pad_check_pull_range(pad))
    return pmf_pad_activate_pull(pad, TRUE);
  return FALSE;
}

gboolean pmf_tta_parse_activate_pull(PmfPad *pad, gboolean active) noexcept {
  if (active) {
    pmf_pad_start_task(pad, pmf_tta_parse_loop, PMF_PAD_PARENT(pad));
  } else {
    // Waits for a running step to finish, so it must not be called from the task itself.
    pmf_pad_stop_task(pad);
  }
  return TRUE;
}

// Application thread.
gboolean pmf_tta_parse_src_event(PmfPad *pad, PmfEvent *event) noexcept {
  // Takes a reference that each return path below has to drop. It is NULL when the pad no longer
  // has a parent.
  PmfTtaParse *tta = PMF_TTA_PARSE(pmf_object_get_parent(PMF_OBJECT(pad)));
  if (!tta) {
    pmf_event_unref(event);
    return FALSE;
  }
  gboolean res;
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_SEEK) {
    // The default handler consumes the event, which is why this path does not release it as the
    // others do.
    res = pmf_pad_event_default(pad, event);
    pmf_object_unref(tta);
    return res;
  }
  gdouble rate;
  PmfFormat format;
  PmfSeekFlags flags;
  PmfSeekType start_type, stop_type;
  gint64 start, stop;
  pmf_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (format != PMF_FORMAT_TIME) {
    PMF_DEBUG_OBJECT(tta, "seek in another format than time refused");
    pmf_event_unref(event);
    pmf_object_unref(tta);
    return FALSE;
  }
  const bool flush = (flags & PMF_SEEK_FLAG_FLUSH) != 0;
  // Flushing comes before the stream lock is taken: it makes a blocked push or pull return, so the
  // task lets go of that lock. Without flush the task is paused instead, and the lock is obtained
  // once the current frame has been delivered.
  if (flush) {
    pmf_pad_push_event(tta->srcpad, pmf_event_new_flush_start());
    pmf_pad_push_event(tta->sinkpad, pmf_event_new_flush_start());
  } else {
    pmf_pad_pause_task(tta->sinkpad);
  }
  {
    // Held until the task is started again, so no step can run between the change of current_frame
    // and the new segment.
    pmf::StreamGuard stream(PMF_PAD_GET_STREAM_LOCK(tta->sinkpad));
    // The frame playing at the asked time, from the nanoseconds (not whole seconds).
    const guint64 target = start > 0 ? guint64(start) : 0;
    guint32 frame;
    bool parsed;
    guint frames;
    {
      pmf::MutexGuard guard(pmf::object_lock(tta));
      // Kept when the start type is none of those below, so such a seek continues from the same
      // frame.
      frame = tta->current_frame;
      if (start_type == PMF_SEEK_TYPE_SET) {
        frame = pmf::tta::frame_at(target);
      } else if (start_type == PMF_SEEK_TYPE_CUR || start_type == PMF_SEEK_TYPE_END) {
        // The index has entries only below num_frames. Before the header is read, or once the last
        // frame has been pushed, the time is computed from the frame number instead.
        const guint64 now = tta->current_frame < tta->num_frames
                                ? tta->index[tta->current_frame].time
                                : pmf::tta::frame_time(tta->current_frame);
        frame = pmf::tta::frame_at(now + target);
      }
      parsed = tta->header_parsed;
      frames = tta->num_frames;
      // A target beyond the end becomes num_frames, which makes the next step send end of stream.
      // Before the header is read there is no limit to apply; the number is kept, and the loop
      // compares it with num_frames after parsing.
      if (parsed)
        frame = MIN(frame, frames);
      tta->current_frame = frame;
    }
    PMF_DEBUG_OBJECT(tta, "seek to frame %u", frame);
    // Flush stop has to precede the segment and the restart, because pads that are still flushing
    // refuse both events and data.
    if (flush) {
      pmf_pad_push_event(tta->srcpad, pmf_event_new_flush_stop());
      pmf_pad_push_event(tta->sinkpad, pmf_event_new_flush_stop());
    }
    // Without a header the length is unknown; parse_header sends the segment later.
    if (parsed)
      pmf_pad_push_event(tta->srcpad, new_segment(frames));
    pmf_pad_start_task(tta->sinkpad, pmf_tta_parse_loop, tta);
  }
  pmf_event_unref(event);
  pmf_object_unref(tta);
  return TRUE;
}

// Application thread: reads the index under the object lock, so that it answers while the
// task is blocked downstream.
gboolean pmf_tta_parse_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfTtaParse *tta = PMF_TTA_PARSE(PMF_PAD_PARENT(pad));
  const bool position = PMF_QUERY_TYPE(query) == PMF_QUERY_POSITION;
  if (!position && PMF_QUERY_TYPE(query) != PMF_QUERY_DURATION)
    return FALSE;
  PmfFormat format;
  if (position)
    pmf_query_parse_position(query, &format, NULL);
  else
    pmf_query_parse_duration(query, &format, NULL);

  pmf::MutexGuard guard(pmf::object_lock(tta));
  // Also keeps num_frames - 1 from wrapping around and the sample rate from being 0 in the
  // division below.
  gboolean res = tta->header_parsed && tta->num_frames > 0;
  if (res) {
    const PmfTtaIndex &last = tta->index[tta->num_frames - 1];
    // 441000 samples at 44100 Hz give 10 s, or 10000000000 ns. This is the true length, unlike the
    // segment's stop, which counts full slots.
    const gint64 duration = gint64(double(tta->data_length) / tta->samplerate * 1e9);
    const gint64 end = gint64(last.pos + last.size);
    // Once every frame has been pushed the position is the end.
    const bool done = tta->current_frame >= tta->num_frames;
    // NULL once playback is done; the done tests below keep it from being dereferenced then.
    const PmfTtaIndex *entry = done ? NULL : &tta->index[tta->current_frame];
    if (position) {
      // A format other than time is answered in bytes, and the query is marked as bytes
      // accordingly.
      if (format == PMF_FORMAT_TIME)
        pmf_query_set_position(query, format, done ? duration : gint64(entry->time));
      else
        pmf_query_set_position(query, PMF_FORMAT_BYTES, done ? end : gint64(entry->pos));
    } else {
      if (format == PMF_FORMAT_TIME)
        pmf_query_set_duration(query, format, duration);
      else
        pmf_query_set_duration(query, PMF_FORMAT_BYTES, end);
    }
  }
  return res;
}

const PmfQueryType *pmf_tta_parse_get_query_types(PmfPad *) noexcept {
  // The zero entry ends the list for the caller.
  static const PmfQueryType types[] = {PMF_QUERY_POSITION, PMF_QUERY_DURATION, PmfQueryType(0)};
  return types;
}

PmfStateChangeReturn pmf_tta_parse_change_state(PmfElement *element,
                                                PmfStateChange transition) noexcept {
  // The parent class goes first because it deactivates the pads on the way down, which stops the
  // task. Resetting earlier would free the index under a running step.
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_tta_parse_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(PMF_TTA_PARSE(element));
  return ret;
}

void pmf_tta_parse_dispose(GObject *object) noexcept {
  // GObject may call dispose more than once, which reset tolerates.
  reset(PMF_TTA_PARSE(object));
  G_OBJECT_CLASS(pmf_tta_parse_parent_class)->dispose(object);
}

}  // namespace

static void pmf_tta_parse_class_init(PmfTtaParseClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = pmf_tta_parse_dispose;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_tta_parse_change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "TTA file parser", "Codec/Demuxer/Audio",
                                       "Parses TTA files", "Plumora developers");
}

static void pmf_tta_parse_init(PmfTtaParse *tta) PMF_NO_THREAD_SAFETY_ANALYSIS {
  tta->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_activate_function(tta->sinkpad, pmf_tta_parse_activate);
  pmf_pad_set_activatepull_function(tta->sinkpad, pmf_tta_parse_activate_pull);
  pmf_element_add_pad(PMF_ELEMENT(tta), tta->sinkpad);
  tta->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(tta->srcpad);
  pmf_pad_set_event_function(tta->srcpad, pmf_tta_parse_src_event);
  pmf_pad_set_query_function(tta->srcpad, pmf_tta_parse_query);
  pmf_pad_set_query_type_function(tta->srcpad, pmf_tta_parse_get_query_types);
  pmf_element_add_pad(PMF_ELEMENT(tta), tta->srcpad);
  // Set before reset, which frees whatever the index points to.
  tta->index = NULL;
  reset(tta);
}

gboolean pmf_tta_parse_plugin_init(PmfPlugin *plugin) {
  if (!pmf_element_register(plugin, "ttaparse", PMF_RANK_NONE, PMF_TYPE_TTA_PARSE))
    return FALSE;
  PMF_DEBUG_CATEGORY_INIT(pmf_tta_parse_debug, "ttaparse", 0, "tta file parser");
  return TRUE;
}
