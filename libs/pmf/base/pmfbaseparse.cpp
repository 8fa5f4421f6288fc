// PmfBaseParse: the object, framing the queued bytes with the subclass, times and the push,
// draining, sink events and state changes.

#include <pmf/base/pmfbaseparse_private.h>

#include <pmf/base/pmfbaseclass_private.h>

#include <pmf/cxx/ref.h>

// Cuts the byte stream arriving on the sink pad into frames and pushes them downstream with times,
// offsets and caps. sink_chain queues a buffer, parse_queued offers the queued bytes to the
// subclass, take_frame cuts out a frame it found and finish_frame times and pushes it; passthrough
// buffers go straight to finish_frame. An upstream segment waits in pending_segment until a frame
// or the end of the stream pushes it. A gap, a new segment and the end of the stream drain the
// queue first, while a flush or a restart throws it away. Settings are written under the object
// lock and copied by the streaming thread only after a change.
PMF_DEBUG_CATEGORY(pmf_base_parse_debug);
#define PMF_CAT_DEFAULT pmf_base_parse_debug

namespace bp = pmf::base::parse;

namespace {

PmfElementClass *parent_class = nullptr;

PMF_BASE_CLASS_PRIVATE(PmfBaseParse, pmf_base_parse, PmfBaseParsePrivate)

PmfBaseParsePrivate *priv_of(PmfBaseParse *parse) {
  return parse->priv;
}

// The cast is unchecked: it relies on the pad's parent being the parser that made it in
// instance_init.
PmfBaseParse *of_pad(PmfPad *pad) {
  return PMF_BASE_PARSE_CAST(PMF_PAD_PARENT(pad));
}

// Takes over the caller's reference to the event and drops the one held before; null just clears
// the field.
void set_pending_segment(PmfBaseParse *parse, PmfEvent *event) {
  PmfBaseParsePrivate *priv = priv_of(parse);
  if (priv->pending_segment)
    pmf_event_unref(priv->pending_segment);
  priv->pending_segment = event;
}

// Forgets the queued bytes and the frame being parsed.
void forget_queued(PmfBaseParse *parse) {
  PmfBaseParsePrivate *priv = priv_of(parse);
  // The offset moves past the dropped bytes before the queue is emptied, so it still names where
  // the next byte lies: at offset 1000 with 300 bytes queued it becomes 1300.
  priv->offset += priv->queue.size();
  priv->queue.clear();
  priv->frame.flags = PMF_BASE_PARSE_FRAME_FLAG_NONE;
  priv->needed = 0;
  parse->flags |= PMF_BASE_PARSE_FLAG_LOST_SYNC;
}

// Back to the state of a new stream.
void reset(PmfBaseParse *parse) {
  // Runs from both start and stop. The settings made through the public setters are left as they
  // are.
  PmfBaseParsePrivate *priv = priv_of(parse);
  priv->queue.clear();
  priv->frame.flags = PMF_BASE_PARSE_FRAME_FLAG_NONE;
  priv->needed = 0;
  priv->offset = 0;
  parse->flags |= PMF_BASE_PARSE_FLAG_LOST_SYNC;
  priv->next_ts = 0;
  // The first frame pushed after a reset carries the DISCONT flag.
  priv->discont = true;
  priv->segment_sent = false;
  set_pending_segment(parse, nullptr);
  pmf::object_lock(parse)->lock();
  // segment_to_change also clears frames_end, so the position of the old stream cannot find its
  // way into the fresh segment later.
  pmf_segment_init(bp::segment_to_change(parse), PMF_FORMAT_TIME);
  priv->data_bytes.store(0, std::memory_order_relaxed);
  priv->data_time.store(0, std::memory_order_relaxed);
  priv->locked.get(parse).seek_time = -1;
  pmf::object_lock(parse)->unlock();
  priv->pull_offset = 0;
  priv->scanning = false;
  priv->key_frames.clear();
}

// Pushes the segment the next frames belong to, when one is due; a stream that brought
// none gets one from 0.
void push_pending_segment(PmfBaseParse *parse) {
  PmfBaseParsePrivate *priv = priv_of(parse);
  // segment_sent is cleared only by reset, so the default segment is made at most once per stream,
  // and not at all when upstream's came first.
  if (!priv->pending_segment && !priv->segment_sent)
    priv->pending_segment = pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0);
  if (!priv->pending_segment)
    return;
  // The field is emptied before the push, because the push takes the only reference held here.
  PmfEvent *event = std::exchange(priv->pending_segment, nullptr);
  priv->segment_sent = true;
  pmf_pad_push_event(parse->srcpad, event);
}

// The settings as the streaming thread last read them, read again when they changed since.
const PmfBaseParsePrivate::Settings &current_settings(PmfBaseParse *parse) {
  PmfBaseParsePrivate *priv = priv_of(parse);
  // A plain load first: the exchange is a locked instruction, and settings seldom change.
  if (priv->settings_changed.load(std::memory_order_relaxed) &&
      priv->settings_changed.exchange(false, std::memory_order_acquire)) {
    // The flag was cleared before the values are copied, so a change flagged during or after the
    // copy leads to another read at the next call. Clearing it afterwards could lose that change.
    pmf::object_lock(parse)->lock();
    const PmfBaseParsePrivate::Locked &locked = priv->locked.get(parse);
    priv->settings = {locked.min_frame_size, locked.frame_duration, locked.passthrough,
                      locked.pull};
    pmf::object_lock(parse)->unlock();
  }
  return priv->settings;
}

// Gives the frame its times and caps, calls the subclass and pushes it. Takes the frame's
// buffer.
PmfFlowReturn finish_frame(PmfBaseParse *parse, PmfBaseParseFrame *frame) {
  PmfBaseParsePrivate *priv = priv_of(parse);
  PmfBaseParseClass *klass = PMF_BASE_PARSE_GET_CLASS(parse);
  const PmfClockTime frame_duration = current_settings(parse).frame_duration;
  // Read after current_settings, which has just refreshed this copy if it was stale.
  const bool pull = priv->settings.pull;
  // Set before parse_frame so that the subclass already sees the duration; one that the buffer
  // brought along is kept.
  if (PMF_CLOCK_TIME_IS_VALID(frame_duration) && !PMF_BUFFER_DURATION_IS_VALID(frame->buffer))
    PMF_BUFFER_DURATION(frame->buffer) = frame_duration;

  // A subclass without parse_frame accepts each frame as it is.
  PmfFlowReturn ret = klass->parse_frame ? klass->parse_frame(parse, frame) : PMF_FLOW_OK;

  // A frame rate that parse_frame learnt from this very frame times it as well.
  if (!PMF_BUFFER_DURATION_IS_VALID(frame->buffer))
    PMF_BUFFER_DURATION(frame->buffer) = current_settings(parse).frame_duration;

  // Frames without a time of their own follow the previous one, dropped ones included.
  PmfBuffer *buffer = frame->buffer;
  // next_ts may itself be invalid, after a flush for example; the frame then stays without a time.
  if (!PMF_BUFFER_TIMESTAMP_IS_VALID(buffer))
    PMF_BUFFER_TIMESTAMP(buffer) = priv->next_ts;
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  // Worked out before the result is looked at, so a dropped frame still takes up its time. At 25
  // frames a second a frame at 80 ms lasts 40 ms and sets next_ts to 120 ms, whether or not it is
  // pushed.
  priv->next_ts = PMF_CLOCK_TIME_IS_VALID(timestamp) && PMF_BUFFER_DURATION_IS_VALID(buffer)
                      ? timestamp + PMF_BUFFER_DURATION(buffer)
                      : PMF_CLOCK_TIME_NONE;

  // In pull mode the key frames are noted for seeks; a seek looking for one frames without
  // pushing.
  if (ret == PMF_FLOW_OK && pull && PMF_BUFFER_TIMESTAMP_IS_VALID(buffer) &&
      !PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT) &&
      PMF_BUFFER_OFFSET_IS_VALID(buffer) &&
      (priv->key_frames.empty() || priv->key_frames.back().offset < PMF_BUFFER_OFFSET(buffer)))
    priv->key_frames.push_back({PMF_BUFFER_TIMESTAMP(buffer), PMF_BUFFER_OFFSET(buffer)});
  // Comes after the key frame is noted, since a scan would otherwise find nothing. The list grows
  // only by offsets beyond its last one, so it stays sorted and bytes framed again after a seek
  // add no duplicates.
  if (ret == PMF_FLOW_OK && priv->scanning)
    ret = PMF_BASE_PARSE_FLOW_DROPPED;
  if (ret == PMF_FLOW_OK) {
    // Frames leave in the source pad's caps, never in the caps of the input buffers they
    // were cut from.
    if (PmfCaps *caps = PMF_PAD_CAPS(parse->srcpad); caps && PMF_BUFFER_CAPS(buffer) != caps)
      pmf_buffer_set_caps(buffer, caps);
    // The segment goes out ahead of pre_push_frame, so whatever the subclass pushes from there
    // follows it. A frame that parse_frame dropped does not get here and leaves the segment
    // pending.
    push_pending_segment(parse);
    if (klass->pre_push_frame)
      ret = klass->pre_push_frame(parse, frame);
  }
  // Read again from the frame because pre_push_frame may have replaced the buffer. The frame keeps
  // no pointer to a buffer that is about to be given away.
  buffer = std::exchange(frame->buffer, nullptr);
  if (ret == PMF_BASE_PARSE_FLOW_DROPPED) {
    PMF_LOG_OBJECT(parse, "frame of %u bytes dropped", PMF_BUFFER_SIZE(buffer));
    pmf_buffer_unref(buffer);
    // The drop ends here: callers see OK and go on with the next frame.
    return PMF_FLOW_OK;
  }
  if (ret != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(parse, "frame refused: %s", pmf_flow_get_name(ret));
    pmf_buffer_unref(buffer);
    return ret;
  }
  // Dropped frames have returned above, so the mark waits for the first frame that is really
  // pushed.
  if (priv->discont) {
    // May hand back a different buffer, so only the returned pointer is used from here on.
    buffer = pmf_buffer_make_metadata_writable(buffer);
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    priv->discont = false;
  }
  // This thread alone writes them: plain stores, no locked instructions.
  priv->data_bytes.store(priv->data_bytes.load(std::memory_order_relaxed) + PMF_BUFFER_SIZE(buffer),
                         std::memory_order_relaxed);
  if (PMF_BUFFER_DURATION_IS_VALID(buffer))
    priv->data_time.store(
        priv->data_time.load(std::memory_order_relaxed) + PMF_BUFFER_DURATION(buffer),
        std::memory_order_relaxed);
  // The end of the frame is kept in an atomic instead of in the segment, which would need the
  // object lock for each frame; segment_to_change merges it in later.
  if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer))
    priv->frames_end.store(
        static_cast<gint64>(PMF_BUFFER_TIMESTAMP(buffer) + (PMF_BUFFER_DURATION_IS_VALID(buffer)
                                                                ? PMF_BUFFER_DURATION(buffer)
                                                                : 0)),
        std::memory_order_relaxed);
  return pmf_pad_push(parse->srcpad, buffer);
}

// Takes the first |size| queued bytes as the frame and finishes it.
PmfFlowReturn take_frame(PmfBaseParse *parse, guint size) {
  PmfBaseParsePrivate *priv = priv_of(parse);
  guint64 distance = 0;
  // Must be asked before the bytes are taken, as it describes the current start of the queue. The
  // distance is how far back the timestamped buffer began.
  const PmfClockTime timestamp = priv->queue.prev_timestamp(&distance);
  PmfBuffer *buffer = pmf_buffer_make_metadata_writable(priv->queue.take_buffer(size));
  // Only a frame that begins where a timestamped buffer began has that time.
  PMF_BUFFER_TIMESTAMP(buffer) = distance == 0 ? timestamp : PMF_CLOCK_TIME_NONE;
  // Left invalid so that finish_frame fills it in from the frame rate or parse_frame sets it.
  PMF_BUFFER_DURATION(buffer) = PMF_CLOCK_TIME_NONE;
  // With the offset at 1000, a frame of 417 bytes gets offset 1000 and end 1417, and the next one
  // starts at 1417.
  PMF_BUFFER_OFFSET(buffer) = priv->offset;
  PMF_BUFFER_OFFSET_END(buffer) = priv->offset + size;
  priv->offset += size;
  priv->needed = 0;
  // Cleared before finish_frame, so parse_frame already finds the parser in sync.
  parse->flags &= ~PMF_BASE_PARSE_FLAG_LOST_SYNC;
  priv->frame.buffer = buffer;
  const PmfFlowReturn ret = finish_frame(parse, &priv->frame);
  // Cleared only after finish_frame, so marks that check_valid_frame put on the frame are still
  // there in parse_frame and pre_push_frame.
  priv->frame.flags = PMF_BASE_PARSE_FRAME_FLAG_NONE;
  return ret;
}

// Offers the queued bytes to the subclass until it needs more; frames found are pushed and
// skipped bytes dropped.
PmfFlowReturn parse_queued(PmfBaseParse *parse) {
  PmfBaseParsePrivate *priv = priv_of(parse);
  PmfBaseParseClass *klass = PMF_BASE_PARSE_GET_CLASS(parse);
  // Read once for the whole loop; drain raises the flag before it calls this.
  const bool draining = PMF_BASE_PARSE_DRAINING(parse);
  const guint min_size = MAX(current_settings(parse).min_frame_size, 1u);

  for (;;) {
    const guint available = priv->queue.size();
    // Draining ignores both minimums, as no more bytes will join these: even a single byte is
    // offered.
    const guint wanted = draining ? 1 : MAX(priv->needed, min_size);
    if (available == 0 || available < wanted)
      return PMF_FLOW_OK;

    // The subclass looks at all queued bytes through a buffer that does not own them, made
    // once and used again unless the subclass kept a reference to it.
    if (!priv->view || PMF_MINI_OBJECT_REFCOUNT_VALUE(priv->view) > 1) {
      if (priv->view)
        pmf_buffer_unref(priv->view);
      priv->view = pmf_buffer_new();
      // The view's memory belongs to the queue, so the subclass must not write to it.
      PMF_MINI_OBJECT_FLAG_SET(priv->view, PMF_MINI_OBJECT_FLAG_READONLY);
    }
    PmfBuffer *view = priv->view;
    // Set again on each round, because taking a frame or skipping bytes changes where the queue
    // starts and how much it holds.
    PMF_BUFFER_DATA(view) = const_cast<guint8 *>(priv->queue.peek(available));
    PMF_BUFFER_SIZE(view) = available;
    PMF_BUFFER_OFFSET(view) = priv->offset;
    priv->frame.buffer = view;
    guint framesize = 0;
    // A subclass that answers FALSE without setting this is treated as waiting for more data.
    gint skipsize = -1;
    const gboolean found = klass->check_valid_frame(parse, &priv->frame, &framesize, &skipsize);
    // The view stays with the parser, so the frame must not go on pointing at it.
    priv->frame.buffer = nullptr;

    if (found && framesize == 0) {
      PMF_WARNING_OBJECT(parse, "subclass found a frame of no bytes; skipping one byte");
      // Goes on to the skip below. A frame of no bytes would use up nothing and be found again
      // without end.
      skipsize = 1;
    } else if (found && framesize <= available) {
      // The memory of the next frame's header is fetched while this frame is pushed: a stream
      // in memory nobody read yet would otherwise stall its first look.
      if (framesize < available)
        __builtin_prefetch(PMF_BUFFER_DATA(view) + framesize);
      if (PmfFlowReturn ret = take_frame(parse, framesize); ret != PMF_FLOW_OK)
        return ret;
      continue;
    } else if (found) {
      // A frame longer than what is queued: wait for the rest of it.
      priv->needed = framesize;
      // No more bytes will come, so the incomplete frame stays queued and drain drops it.
      if (draining)
        return PMF_FLOW_OK;
      // The top of the loop then returns: with 100 bytes queued and a frame of 417, wanted is 417
      // and the subclass is not asked again until that many are there.
      continue;
    }
    if (skipsize > 0) {
      // A skip reaches at most to the end of the queue; the subclass is asked afresh about what
      // arrives after it.
      const guint skip = MIN(static_cast<guint>(skipsize), available);
      PMF_LOG_OBJECT(parse, "skipping %u bytes", skip);
      priv->queue.flush(skip);
      priv->offset += skip;
      priv->needed = 0;
      // Bytes are missing from the output here, so the next frame pushed is marked as
      // discontinuous.
      priv->discont = true;
      parse->flags |= PMF_BASE_PARSE_FLAG_LOST_SYNC;
      continue;
    }
    // No frame yet: offer again once more bytes are queued.
    priv->needed = available + 1;
    return PMF_FLOW_OK;
  }
}

// Offers what is queued as all there is, then drops what the subclass left.
PmfFlowReturn drain(PmfBaseParse *parse) {
  PmfBaseParsePrivate *priv = priv_of(parse);
  // With nothing queued the frame flags and the sync state are left alone as well.
  if (priv->queue.size() == 0)
    return PMF_FLOW_OK;
  // Raised only around this call, so the subclass can tell the last offer from ordinary ones.
  parse->flags |= PMF_BASE_PARSE_FLAG_DRAINING;
  const PmfFlowReturn ret = parse_queued(parse);
  parse->flags &= ~PMF_BASE_PARSE_FLAG_DRAINING;
  if (const guint left = priv->queue.size())
    PMF_DEBUG_OBJECT(parse, "dropping %u bytes left at the end", left);
  // Also moves the offset past the leftover bytes, drops the frame's flags and marks sync as lost.
  forget_queued(parse);
  return ret;
}

// The time segment matching upstream's segment in bytes: from the time our seek went to, or
// converted; the byte offset is where the next bytes lie.
PmfEvent *time_segment_for_bytes(PmfBaseParse *parse, gboolean update, gdouble rate, gint64 start,
                                 gint64 stop) {
  PmfBaseParseClass *klass = PMF_BASE_PARSE_GET_CLASS(parse);
  pmf::object_lock(parse)->lock();
  // The seek time is used up by the first segment after the seek; -1 means that none is waiting.
  // The lock is released again before convert is called.
  gint64 time = std::exchange(parse->priv->locked.get(parse).seek_time, -1);
  pmf::object_lock(parse)->unlock();
  // Byte 0 is time 0 without asking convert. A start that cannot be converted also becomes 0.
  if (time < 0 && (start == 0 || !klass->convert ||
                   !klass->convert(parse, PMF_FORMAT_BYTES, start, PMF_FORMAT_TIME, &time)))
    time = 0;
  gint64 time_stop = -1;
  // An open stop, or one that cannot be converted, stays -1.
  if (stop != -1 && klass->convert &&
      !klass->convert(parse, PMF_FORMAT_BYTES, stop, PMF_FORMAT_TIME, &time_stop))
    time_stop = -1;
  return pmf_event_new_new_segment(update, rate, PMF_FORMAT_TIME, time, time_stop, time);
}

// A new segment from upstream: kept (in time) and pushed before the next frame.
void new_segment(PmfBaseParse *parse, PmfEvent *event) {
  PmfBaseParsePrivate *priv = priv_of(parse);
  gboolean update;
  gdouble rate, applied_rate;
  PmfFormat format;
  gint64 start, stop, time;
  pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                   &time);
  // Comes first, so that bytes of the old segment are framed and pushed with the old times and
  // under the old segment.
  drain(parse);
  PmfEvent *out = nullptr;
  if (format == PMF_FORMAT_BYTES) {
    out = time_segment_for_bytes(parse, update, rate, start, stop);
    // Set after the drain, which moves the offset itself.
    priv->offset = static_cast<guint64>(start);
  } else {
    // Takes a reference of its own, since sink_event drops the incoming one afterwards.
    out = pmf_event_ref(event);
  }
  pmf::object_lock(parse)->lock();
  pmf::detail::apply_new_segment(bp::segment_to_change(parse), out);
  // Frames without a time of their own count on from the start of the new segment.
  if (parse->segment.format == PMF_FORMAT_TIME)
    priv->next_ts = static_cast<PmfClockTime>(parse->segment.start);
  pmf::object_lock(parse)->unlock();
  // Hands over the reference; a segment still waiting here is replaced and never reaches
  // downstream.
  set_pending_segment(parse, out);
}

gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfBaseParse *parse = of_pad(pad);
  PmfBaseParseClass *klass = PMF_BASE_PARSE_GET_CLASS(parse);
  // Without the slot, any caps are accepted.
  return klass->set_sink_caps ? klass->set_sink_caps(parse, caps) : TRUE;
}

bool start(PmfElement *element) {
  PmfBaseParse *parse = PMF_BASE_PARSE_CAST(element);
  PmfBaseParseClass *klass = PMF_BASE_PARSE_GET_CLASS(parse);
  // Done before the subclass starts, so nothing it sets up in its start slot is wiped.
  reset(parse);
  if (klass->start && !klass->start(parse)) {
    PMF_WARNING_OBJECT(parse, "subclass failed to start");
    return false;
  }
  return true;
}

bool stop(PmfElement *element) {
  PmfBaseParse *parse = PMF_BASE_PARSE_CAST(element);
  PmfBaseParseClass *klass = PMF_BASE_PARSE_GET_CLASS(parse);
  reset(parse);
  if (klass->stop && !klass->stop(parse)) {
    PMF_WARNING_OBJECT(parse, "subclass failed to stop");
    return false;
  }
  return true;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  return pmf::detail::change_state_around(element, transition, parent_class, start, stop);
}

void finalize(GObject *object) noexcept {
  PmfBaseParse *parse = PMF_BASE_PARSE_CAST(object);
  // The pending segment and the view are held by the private part, so they are released before it
  // is deleted; the parent's finalize comes last.
  set_pending_segment(parse, nullptr);
  if (parse->priv->view)
    pmf_buffer_unref(parse->priv->view);
  pmf_base_parse_private_delete(parse);
  parse->priv = nullptr;
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void class_init(gpointer g_class, gpointer) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_base_parse_debug, "baseparse", 0,
                          "base class of parsers that frame byte streams");
  parent_class = PMF_ELEMENT_CLASS(g_type_class_peek_parent(g_class));
  g_type_class_adjust_private_offset(g_class, &PmfBaseParse_private_offset);
  G_OBJECT_CLASS(g_class)->finalize = finalize;
  PMF_ELEMENT_CLASS(g_class)->change_state = change_state;
  // Subclasses inherit this and may replace it in their own class init.
  PMF_BASE_PARSE_CLASS(g_class)->convert = pmf_base_parse_convert_default;
}

void instance_init(GTypeInstance *instance, gpointer g_class) noexcept {
  PmfBaseParse *parse = PMF_BASE_PARSE_CAST(instance);
  // Comes before the pads, whose functions all rely on the private part.
  parse->priv = pmf_base_parse_private_new(parse);
  pmf_segment_init(&parse->segment, PMF_FORMAT_TIME);
  // |g_class| is the class of the instance being made, whose templates name the pads.
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(g_class);
  parse->sinkpad =
      pmf::detail::add_templated_pad(PMF_ELEMENT(parse), element_class, PMF_BASE_PARSE_SINK_NAME);
  parse->srcpad =
      pmf::detail::add_templated_pad(PMF_ELEMENT(parse), element_class, PMF_BASE_PARSE_SRC_NAME);
  // A class without both pad templates gets a parser whose pads have no functions set.
  if (!parse->sinkpad || !parse->srcpad)
    return;
  pmf_pad_set_chain_function(parse->sinkpad, bp::sink_chain);
  pmf_pad_set_event_function(parse->sinkpad, bp::sink_event);
  pmf_pad_set_activate_function(parse->sinkpad, pmf::detail::activate_pull_or_push);
  pmf_pad_set_activatepull_function(parse->sinkpad, bp::sink_activate_pull);
  pmf_pad_set_setcaps_function(parse->sinkpad, sink_setcaps);
  // The source pad's caps are those the subclass sets, and finish_frame puts them on each frame.
  pmf_pad_use_fixed_caps(parse->srcpad);
  pmf_pad_set_event_function(parse->srcpad, bp::src_event);
  pmf_pad_set_query_function(parse->srcpad, bp::src_query);
  pmf_pad_set_query_type_function(parse->srcpad, bp::src_query_types);
}

}  // namespace

namespace pmf::base::parse {

PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfBaseParse *parse = of_pad(pad);
  PmfBaseParsePrivate *priv = priv_of(parse);
  const bool passthrough = current_settings(parse).passthrough;

  if (PMF_BUFFER_IS_DISCONT(buffer)) {
    // What was queued cannot continue into this buffer.
    drain(parse);
    // Set after the drain, or the last frame from before the gap would carry the mark instead of
    // the first one after it.
    priv->discont = true;
    parse->flags |= PMF_BASE_PARSE_FLAG_LOST_SYNC;
    // Upstream's own offset wins over the one counted here; without it the count goes on past the
    // drained bytes.
    if (PMF_BUFFER_OFFSET_IS_VALID(buffer))
      priv->offset = PMF_BUFFER_OFFSET(buffer);
  }
  if (passthrough) {
    // Bypasses the queue, so the buffer keeps the timestamp, duration and offsets it came with.
    priv->frame.buffer = pmf_buffer_make_metadata_writable(buffer);
    return finish_frame(parse, &priv->frame);
  }
  if (!priv->queue.push(buffer)) {
    PMF_ERROR_OBJECT(parse, "cannot queue %u more bytes; dropping the buffer",
                     PMF_BUFFER_SIZE(buffer));
    // A push that failed left the reference with us. The bytes queued before are still offered
    // below.
    pmf_buffer_unref(buffer);
  }
  return parse_queued(parse);
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfBaseParse *parse = of_pad(pad);
  PmfBaseParsePrivate *priv = priv_of(parse);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT:
      new_segment(parse, event);
      // The event itself goes no further: the converted or referenced segment is pushed before the
      // next frame.
      pmf_event_unref(event);
      return TRUE;
    case PMF_EVENT_FLUSH_STOP:
      // Unlike a gap, a flush drops the queued bytes without offering them to the subclass.
      forget_queued(parse);
      priv->discont = true;
      // Frames stay untimed until one begins at a timestamped buffer or a new time segment sets
      // the start.
      priv->next_ts = PMF_CLOCK_TIME_NONE;
      break;
    case PMF_EVENT_EOS:
      drain(parse);
      // A stream that pushed no frame still sends its segment, ahead of the end-of-stream event.
      push_pending_segment(parse);
      break;
    default:
      break;
  }
  return pmf_pad_push_event(parse->srcpad, event);
}

void restart_at(PmfBaseParse *parse, guint64 offset, PmfClockTime time) {
  PmfBaseParsePrivate *priv = priv_of(parse);
  forget_queued(parse);
  // Must follow forget_queued, which moves the offset by what was queued. The noted key frames are
  // kept, as they still hold for the same stream.
  priv->offset = priv->pull_offset = offset;
  priv->next_ts = time;
  priv->discont = true;
}

void start_segment(PmfBaseParse *parse, PmfEvent *segment) {
  pmf::object_lock(parse)->lock();
  // Applied before set_pending_segment, which takes over the caller's reference.
  pmf::detail::apply_new_segment(segment_to_change(parse), segment);
  pmf::object_lock(parse)->unlock();
  set_pending_segment(parse, segment);
}

PmfSegment *segment_to_change(PmfBaseParse *parse) {
  // The caller holds the object lock. Exchanging with -1 merges each frame end just once, so an
  // old one cannot overwrite the position of a segment changed later.
  const gint64 end = parse->priv->frames_end.exchange(-1, std::memory_order_relaxed);
  if (end >= 0)
    parse->segment.last_stop = end;
  return &parse->segment;
}

gint64 segment_position(PmfBaseParse *parse) {
  // Only looks, without clearing: the value is still there for segment_to_change to merge.
  const gint64 end = parse->priv->frames_end.load(std::memory_order_relaxed);
  return end >= 0 ? end : parse->segment.last_stop;
}

}  // namespace pmf::base::parse

// Registered by hand: the instance init needs the class of the instance being made.
GType pmf_base_parse_get_type(void) {
  static gsize type_id = 0;
  return pmf::detail::register_abstract_element(
      &type_id, "PmfBaseParse", sizeof(PmfBaseParseClass), class_init, sizeof(PmfBaseParse),
      instance_init, &PmfBaseParse_private_offset, sizeof(PmfBaseParsePrivate));
}

void pmf_base_parse_set_min_frame_size(PmfBaseParse *parse, guint min_size) {
  g_return_if_fail(PMF_IS_BASE_PARSE(parse));
  pmf::object_lock(parse)->lock();
  parse->priv->locked.get(parse).min_frame_size = min_size;
  pmf::object_lock(parse)->unlock();
  // Told after the value is stored, so a thread that reads the settings again on this account
  // finds the new one.
  parse->priv->note_settings_changed();
}

void pmf_base_parse_set_frame_rate(PmfBaseParse *parse, guint fps_num, guint fps_den, guint lead_in,
                                   guint lead_out) {
  g_return_if_fail(PMF_IS_BASE_PARSE(parse));
  PmfBaseParsePrivate *priv = parse->priv;
  pmf::object_lock(parse)->lock();
  if (fps_num > 0 && fps_den > 0) {
    // 25/1 gives 40 ms and 30000/1001 about 33.37 ms; a lead-in of 2 frames at 25/1 is then 80 ms.
    priv->locked.get(parse).frame_duration = pmf_util_uint64_scale(PMF_SECOND, fps_den, fps_num);
    priv->locked.get(parse).lead_in_ts = lead_in * priv->locked.get(parse).frame_duration;
    priv->locked.get(parse).lead_out_ts = lead_out * priv->locked.get(parse).frame_duration;
  } else {
    // A zero in either number means no frame rate: no duration is filled in and seeks get no lead.
    priv->locked.get(parse).frame_duration = PMF_CLOCK_TIME_NONE;
    priv->locked.get(parse).lead_in_ts = priv->locked.get(parse).lead_out_ts = 0;
  }
  pmf::object_lock(parse)->unlock();
  priv->note_settings_changed();
  PMF_DEBUG_OBJECT(parse, "frame rate %u/%u, lead-in %u, lead-out %u", fps_num, fps_den, lead_in,
                   lead_out);
}

void pmf_base_parse_set_duration(PmfBaseParse *parse, PmfFormat fmt, gint64 duration,
                                 gint interval) {
  g_return_if_fail(PMF_IS_BASE_PARSE(parse));
  PMF_LOG_OBJECT(parse, "duration %" G_GINT64_FORMAT " in %s, updated every %d frames", duration,
                 pmf_format_get_name(fmt), interval);
  pmf::object_lock(parse)->lock();
  // An unknown duration also loses its format, so the two fields agree that there is nothing to
  // answer.
  parse->priv->locked.get(parse).duration_format = duration == -1 ? PMF_FORMAT_UNDEFINED : fmt;
  parse->priv->locked.get(parse).duration = duration;
  pmf::object_lock(parse)->unlock();
}

void pmf_base_parse_set_latency(PmfBaseParse *parse, PmfClockTime min_latency,
                                PmfClockTime max_latency) {
  g_return_if_fail(PMF_IS_BASE_PARSE(parse));
  pmf::object_lock(parse)->lock();
  // Not part of the streaming thread's copy of the settings, so no change needs to be announced.
  parse->priv->locked.get(parse).min_latency = min_latency;
  parse->priv->locked.get(parse).max_latency = max_latency;
  pmf::object_lock(parse)->unlock();
}

void pmf_base_parse_set_passthrough(PmfBaseParse *parse, gboolean passthrough) {
  g_return_if_fail(PMF_IS_BASE_PARSE(parse));
  pmf::object_lock(parse)->lock();
  parse->priv->locked.get(parse).passthrough = passthrough;
  pmf::object_lock(parse)->unlock();
  // sink_chain looks at the setting once per buffer, so the change takes effect between buffers.
  parse->priv->note_settings_changed();
}

gboolean pmf_base_parse_convert_default(PmfBaseParse *parse, PmfFormat src_format, gint64 src_value,
                                        PmfFormat dest_format, gint64 *dest_value) {
  g_return_val_if_fail(PMF_IS_BASE_PARSE(parse), FALSE);
  g_return_val_if_fail(dest_value != nullptr, FALSE);
  // -1 stands for unknown in any format and passes through, even before a frame was pushed.
  if (src_format == dest_format || src_value == -1) {
    *dest_value = src_value;
    return TRUE;
  }
  if (src_value < 0)
    return FALSE;
  const guint64 bytes = parse->priv->data_bytes.load(std::memory_order_relaxed);
  const guint64 time = parse->priv->data_time.load(std::memory_order_relaxed);
  // Without both totals there is no bitrate, and one of them would be the divisor below.
  if (bytes == 0 || time == 0)
    return FALSE;
  const auto value = static_cast<guint64>(src_value);
  // With 100000 bytes pushed over 4 s, byte 50000 converts to 2 s, and the other way round 3 s
  // converts to byte 75000.
  if (src_format == PMF_FORMAT_BYTES && dest_format == PMF_FORMAT_TIME) {
    *dest_value = static_cast<gint64>(pmf_util_uint64_scale(value, time, bytes));
    return TRUE;
  }
  if (src_format == PMF_FORMAT_TIME && dest_format == PMF_FORMAT_BYTES) {
    *dest_value = static_cast<gint64>(pmf_util_uint64_scale(value, bytes, time));
    return TRUE;
  }
  // Only bytes and time are known here; a subclass converts other formats itself.
  return FALSE;
}
