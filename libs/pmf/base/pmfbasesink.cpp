// PmfBaseSink: the type, its properties and settings, state changes with asynchronous
// preroll, events sent to the element, and activation of the sink pad in push or pull mode.

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfbasesink_private.h>

// Takes a sink from creation through its state changes: it builds the sink pad, activates it in
// pull or push mode, arms the preroll on the way to PAUSED, and lets the streaming thread go on or
// holds it as PLAYING is entered and left. The streaming functions set on the pad share the
// preroll flags with the state changes under the preroll lock, while settings and the segment are
// under the object lock. Where both are needed, the preroll lock is taken first. Messages are
// posted with neither held.
PMF_DEBUG_CATEGORY(pmf_base_sink_debug);
#define PMF_CAT_DEFAULT pmf_base_sink_debug

namespace {

using pmf::MutexGuard;
using pmf::detail::base_sink_class;

constexpr guint kDefaultBlocksize = 4096;

// GObject keeps property id 0 for itself, so the real ones start at 1.
enum {
  PROP_0,
  PROP_PREROLL_QUEUE_LEN,
  PROP_SYNC,
  PROP_MAX_LATENESS,
  PROP_QOS,
  PROP_ASYNC,
  PROP_TS_OFFSET,
  PROP_LAST_BUFFER,
  PROP_BLOCKSIZE,
  PROP_RENDER_DELAY
};

// Set in class_init; change_state and finalize chain up through it.
PmfElementClass *parent_class = nullptr;

PMF_BASE_CLASS_PRIVATE(PmfBaseSink, pmf_base_sink, PmfBaseSinkPrivate)

PmfBaseSink *sink_of_pad(PmfPad *pad) {
  return PMF_BASE_SINK_CAST(PMF_PAD_PARENT(pad));
}

// Takes the object lock itself, so a caller must not hold it; the preroll lock may be held.
bool async_enabled(PmfBaseSink *sink) {
  MutexGuard guard(pmf::object_lock(sink));
  return sink->priv->locked.get(sink).async_enabled;
}

// --- activation ----------------------------------------------------------------------------

// Chooses the format in pull mode, where no buffer brings caps: the first of what both
// sides allow, fixated. FALSE when nothing fixed comes out.
bool negotiate_pull(PmfBaseSink *sink) {
  pmf::CapsRef caps(pmf::kAdopt, pmf_pad_get_allowed_caps(sink->sinkpad));
  // No caps or empty ones mean that the two sides share no format.
  if (!caps || pmf_caps_is_empty(caps.get()))
    return false;
  // Neither side cares: pull without caps.
  if (pmf_caps_is_any(caps.get()))
    return true;
  // Truncating and fixating change the caps in place, so they must be writable. release gives up
  // the reference and reset adopts whatever comes back, which may be a copy.
  caps.reset(pmf_caps_make_writable(caps.release()));
  // Cut to the first structure before fixating, as fixed caps have just one. The pad's own fixate
  // function then chooses first, and only the fields it left open are fixated generally.
  pmf_caps_truncate(caps.get());
  pmf_pad_fixate_caps(sink->sinkpad, caps.get());
  pmf::detail::fixate_remaining_fields(caps.get());
  PMF_DEBUG_OBJECT(sink, "pull mode caps fixated to %" PMF_PTR_FORMAT, caps.get());
  if (pmf_caps_is_any(caps.get()))
    return true;
  // Caps that are still not fixed are never set on the pad; the failure sends pad_activate on to
  // push mode.
  return pmf_caps_is_fixed(caps.get()) && pmf_pad_set_caps(sink->sinkpad, caps.get());
}

// Written under the object lock, and atomically: the streaming thread reads it without a lock
// as data arrives.
void set_pad_mode(PmfBaseSink *sink, PmfActivateMode mode) {
  MutexGuard guard(pmf::object_lock(sink));
  __atomic_store_n(&sink->pad_mode, mode, __ATOMIC_RELEASE);
}

// Pull mode when the subclass can and upstream allows it, else push mode.
gboolean pad_activate(PmfPad *pad) noexcept {
  PmfBaseSink *sink = sink_of_pad(pad);
  // Cleared before either mode is tried, since activation may start data flowing at once, and set
  // again below when both modes fail.
  pmf::detail::base_sink_set_flushing(sink, false);
  if (sink->can_activate_pull && pmf_pad_check_pull_range(pad)) {
    // The mode is announced before negotiating, and taken back to none on failure so that push
    // mode does not start from a pull setting.
    set_pad_mode(sink, PMF_ACTIVATE_PULL);
    if (negotiate_pull(sink) && pmf_pad_activate_pull(pad, TRUE))
      return TRUE;
    PMF_DEBUG_OBJECT(sink, "pull mode failed, falling back to push mode");
    set_pad_mode(sink, PMF_ACTIVATE_NONE);
  }
  if (pmf_pad_activate_push(pad, TRUE))
    return TRUE;
  PMF_WARNING_OBJECT(sink, "could not activate the sink pad in either mode");
  // Undoes the clearing at the top: a sink that is not active stays flushing.
  pmf::detail::base_sink_set_flushing(sink, true);
  return FALSE;
}

gboolean pad_activate_push(PmfPad *pad, gboolean active) noexcept {
  PmfBaseSink *sink = sink_of_pad(pad);
  // A subclass that takes no pushed data refuses here, with the mode left at none.
  if (!sink->can_activate_push) {
    set_pad_mode(sink, PMF_ACTIVATE_NONE);
    return FALSE;
  }
  if (active) {
    // Going up, flushing ends before the mode is announced; going down, it begins before the mode
    // is dropped. Data that still arrives during deactivation thus meets a flushing sink.
    pmf::detail::base_sink_set_flushing(sink, false);
    set_pad_mode(sink, PMF_ACTIVATE_PUSH);
    return TRUE;
  }
  pmf::detail::base_sink_set_flushing(sink, true);
  set_pad_mode(sink, PMF_ACTIVATE_NONE);
  return TRUE;
}

gboolean pad_activate_pull(PmfPad *pad, gboolean active) noexcept {
  PmfBaseSink *sink = sink_of_pad(pad);
  PmfBaseSinkClass *klass = base_sink_class(sink);
  if (!active) {
    // Flushing comes first, so that a pulling thread can be let out before the subclass is told to
    // stop it.
    pmf::detail::base_sink_set_flushing(sink, true);
    // A subclass without the method has nothing to stop, which counts as success. On activation
    // below its absence is a failure, as nothing would pull.
    gboolean ok = !klass->activate_pull || klass->activate_pull(sink, FALSE);
    set_pad_mode(sink, PMF_ACTIVATE_NONE);
    return ok;
  }
  // Pulled data needs no new segment: it is read in bytes from the start.
  PmfFormat format = PMF_FORMAT_BYTES;
  // -1 means unknown; an answer in another format is dropped as well, because the segment counts
  // bytes.
  gint64 duration = -1;
  if (!pmf_pad_query_peer_duration(pad, &format, &duration) || format != PMF_FORMAT_BYTES)
    duration = -1;
  {
    // Segment, mode and offset change under a single hold of the lock. The mode is stored directly
    // because set_pad_mode would take the same lock again.
    MutexGuard guard(pmf::object_lock(sink));
    pmf_segment_init(&sink->segment, PMF_FORMAT_BYTES);
    pmf_segment_set_duration(&sink->segment, PMF_FORMAT_BYTES, duration);
    // No segment event comes in pull mode, so the segment made here counts as the one received.
    sink->have_newsegment = TRUE;
    __atomic_store_n(&sink->pad_mode, PMF_ACTIVATE_PULL, __ATOMIC_RELEASE);
    sink->offset = 0;
  }
  // clip_segment gets the same format and duration while nothing is pulling yet; the subclass's
  // activate_pull, which may start the pulling, comes last.
  pmf_segment_init(&sink->priv->clip_segment, PMF_FORMAT_BYTES);
  pmf_segment_set_duration(&sink->priv->clip_segment, PMF_FORMAT_BYTES, duration);
  if (klass->activate_pull && klass->activate_pull(sink, TRUE))
    return TRUE;
  PMF_DEBUG_OBJECT(sink, "the subclass could not start pulling");
  set_pad_mode(sink, PMF_ACTIVATE_NONE);
  return FALSE;
}

// --- state changes -------------------------------------------------------------------------

// Resets the sink for a new stream and arms the preroll. Returns whether the state change
// completes asynchronously.
bool prepare_preroll(PmfBaseSink *sink) {
  PmfBaseSinkPrivate *priv = sink->priv;
  bool async;
  // The preroll lock covers the whole reset, with the object lock taken inside it for the segment
  // and the settings. The streaming side thus finds either the old stream's state or the new
  // one's.
  PMF_BASE_SINK_PREROLL_LOCK(sink);
  {
    MutexGuard guard(pmf::object_lock(sink));
    // Read once and returned, so that have_latency and the state change's result follow the same
    // setting even if the property changes meanwhile.
    async = priv->locked.get(sink).async_enabled;
    sink->have_newsegment = FALSE;
    pmf_segment_init(&sink->segment, PMF_FORMAT_UNDEFINED);
    sink->offset = 0;
    priv->current_sstart.store(PMF_CLOCK_TIME_NONE, std::memory_order_relaxed);
    priv->current_sstop.store(PMF_CLOCK_TIME_NONE, std::memory_order_relaxed);
    // Without asynchronous preroll, the latency can be asked at once.
    priv->locked.get(sink).have_latency = !async;
  }
  pmf_segment_init(&priv->clip_segment, PMF_FORMAT_UNDEFINED);
  // From here on the first buffer has to preroll. commited stays false until the preroll is
  // completed, and stop_streaming reads it to tell whether an async-done message is still owed.
  sink->have_preroll = FALSE;
  sink->need_preroll = TRUE;
  sink->playing_async = TRUE;
  sink->eos = FALSE;
  priv->received_eos = false;
  priv->commited = false;
  priv->call_preroll = true;
  priv->eos_rtime = PMF_CLOCK_TIME_NONE;
  pmf::detail::base_sink_reset_qos(sink);
  PMF_BASE_SINK_PREROLL_UNLOCK(sink);
  return async;
}

// PAUSED to PLAYING: a prerolled sink lets its streaming thread go on; one that is not
// prerolled completes PLAYING on its first buffer. Returns whether that is asynchronous.
bool start_playing(PmfBaseSink *sink) {
  PmfBaseSinkPrivate *priv = sink->priv;
  bool post_eos = false, async = false;
  PMF_BASE_SINK_PREROLL_LOCK(sink);
  // An end of stream counts as prerolled: no buffer will follow it to complete the change.
  if (sink->have_preroll || priv->received_eos) {
    sink->playing_async = FALSE;
    sink->need_preroll = FALSE;
    // End of stream rendered before: the bin needs to hear of it again.
    post_eos = sink->eos;
    // Wakes the streaming thread waiting in preroll. The flags are changed before the signal and
    // under the same lock, so that it finds need_preroll cleared when it looks again.
    PMF_BASE_SINK_PREROLL_SIGNAL(sink);
  } else {
    sink->need_preroll = TRUE;
    sink->playing_async = TRUE;
    priv->call_preroll = true;
    priv->commited = false;
    // Taken with the preroll lock held, which fits the lock order. With async off the sink still
    // waits for its first buffer, but the state change does not report it.
    async = async_enabled(sink);
  }
  // Copied under the lock for the message below, which is posted after unlocking: handlers may run
  // during the post and call back into the sink.
  guint32 seqnum = priv->seqnum;
  PMF_BASE_SINK_PREROLL_UNLOCK(sink);
  if (post_eos) {
    PmfMessage *message = pmf_message_new_eos(PMF_OBJECT(sink));
    pmf_message_set_seqnum(message, seqnum);
    pmf_element_post_message(PMF_ELEMENT_CAST(sink), message);
  }
  return async;
}

// PLAYING to PAUSED: the streaming thread is released from render and the clock and waits
// for PLAYING again; without preroll, the next buffer prerolls.
void stop_playing(PmfBaseSink *sink) {
  PmfBaseSinkClass *klass = base_sink_class(sink);
  // Called before the preroll lock is taken, because a streaming thread blocked in the subclass's
  // render may be holding it; taking the lock first could wait forever.
  if (klass->unlock)
    klass->unlock(sink);
  PMF_BASE_SINK_PREROLL_LOCK(sink);
  // Holding the lock shows that the streaming thread has let go, so the subclass may block again
  // from here on.
  if (klass->unlock_stop)
    klass->unlock_stop(sink);
  // Set before the clock wait is ended, so that the woken thread finds it must wait for PLAYING
  // and does not go on to render. clock_id is null when no wait is under way.
  sink->need_preroll = TRUE;
  if (sink->clock_id)
    pmf_clock_id_unschedule(sink->clock_id);
  // A sink that holds a preroll or an end of stream keeps its completed state. The others count as
  // uncommitted again, so that leaving PAUSED before a buffer arrives still ends the change
  // properly.
  if (!sink->have_preroll && !sink->priv->received_eos) {
    sink->playing_async = TRUE;
    sink->priv->commited = false;
    sink->priv->call_preroll = true;
  }
  pmf::detail::base_sink_reset_qos(sink);
  PMF_BASE_SINK_PREROLL_UNLOCK(sink);
}

// PAUSED to READY, after the pads stopped: an uncompleted preroll is ended, the subclass
// stops.
bool stop_streaming(PmfBaseSink *sink) {
  bool end_async;
  PMF_BASE_SINK_PREROLL_LOCK(sink);
  // Read and then set to true under one hold of the lock, so that the async-done message is sent
  // at most once, here or by the streaming side. With async off no async-start was posted, and
  // none is owed.
  end_async = !sink->priv->commited && async_enabled(sink);
  sink->priv->commited = true;
  {
    MutexGuard guard(pmf::object_lock(sink));
    // Latency events are no longer passed upstream by send_event after this.
    sink->priv->locked.get(sink).have_latency = false;
  }
  PMF_BASE_SINK_PREROLL_UNLOCK(sink);
  if (end_async)
    pmf_element_post_message(PMF_ELEMENT_CAST(sink), pmf_message_new_async_done(PMF_OBJECT(sink)));
  // Let go before the subclass stops, as the buffer may belong to resources that stop frees.
  pmf::detail::base_sink_set_last_buffer(sink, nullptr);
  PmfBaseSinkClass *klass = base_sink_class(sink);
  // A subclass without a stop method counts as stopped.
  return !klass->stop || klass->stop(sink);
}

// Steps upwards are prepared before the parent class acts, because data may flow as soon as it
// activates the pads; steps downwards are finished after it, when the pads have stopped or the
// element's peers have been told.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfBaseSink *sink = PMF_BASE_SINK_CAST(element);
  PmfBaseSinkClass *klass = base_sink_class(sink);
  bool async = false;
  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      // A failed start returns before the preroll is armed and before the parent acts, so there is
      // nothing to undo.
      if (klass->start && !klass->start(sink)) {
        PMF_DEBUG_OBJECT(sink, "the subclass could not start");
        return PMF_STATE_CHANGE_FAILURE;
      }
      async = prepare_preroll(sink);
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_PLAYING:
      async = start_playing(sink);
      break;
    default:
      break;
  }
  if (async)
    pmf_element_post_message(element, pmf_message_new_async_start(PMF_OBJECT(sink), FALSE));

  // The async-start message is already out at this point: once the parent activates the pads, a
  // first buffer may complete the preroll at once, and its async-done must not come first.
  PmfStateChangeReturn ret = parent_class->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE) {
    // The subclass had started, so a failure further up stops it again; start and stop stay
    // paired.
    if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED && klass->stop)
      klass->stop(sink);
    return ret;
  }
  switch (transition) {
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED:
      stop_playing(sink);
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      if (!stop_streaming(sink))
        return PMF_STATE_CHANGE_FAILURE;
      break;
    default:
      break;
  }
  // A pending preroll takes precedence over the parent's result. READY to PAUSED gives ASYNC with
  // the async setting on, and what the parent returned with it off.
  return async ? PMF_STATE_CHANGE_ASYNC : ret;
}

gboolean send_event(PmfElement *element, PmfEvent *event) noexcept {
  PmfBaseSink *sink = PMF_BASE_SINK_CAST(element);
  // Adopted at once, so that every return path releases the event; only the push at the end gives
  // it away.
  pmf::MiniObjectRef<PmfEvent> owned(pmf::kAdopt, event);
  // Events travelling downstream end at a sink: they are dropped and reported as handled.
  bool forward = PMF_EVENT_IS_UPSTREAM(event);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_LATENCY: {
      PmfClockTime latency;
      pmf_event_parse_latency(event, &latency);
      // The guard ends with this case's braces, so the object lock is free again before the event
      // is pushed upstream.
      MutexGuard guard(pmf::object_lock(sink));
      // Running times are waited for this much later.
      sink->priv->locked.get(sink).latency = latency;
      // The latency is stored in either case, but passed on only once have_latency is set.
      // prepare_preroll clears that for an asynchronous sink.
      forward = forward && sink->priv->locked.get(sink).have_latency;
      PMF_DEBUG_OBJECT(sink, "latency set to %" PMF_TIME_FORMAT, PMF_TIME_ARGS(latency));
      break;
    }
    case PMF_EVENT_STEP:
      // The sink steps itself: upstream goes on producing what it skips.
      return pmf::detail::base_sink_start_step(sink, event);
    case PMF_EVENT_SEEK:
      // Pull mode reads its bytes in a segment made at activation, and a seek sent to the element
      // is refused there.
      if (sink->pad_mode == PMF_ACTIVATE_PULL) {
        PMF_DEBUG_OBJECT(sink, "cannot seek while pulling");
        return FALSE;
      }
      break;
    default:
      break;
  }
  if (!forward)
    return TRUE;
  // release hands the reference to the push, which takes it over; owned then has nothing left to
  // free.
  return pmf_pad_push_event(sink->sinkpad, owned.release());
}

gboolean element_query(PmfElement *element, PmfQuery *query) noexcept {
  PmfBaseSink *sink = PMF_BASE_SINK_CAST(element);
  PmfBaseSinkClass *klass = base_sink_class(sink);
  // Runs the class's query method, which class_init sets to a default that a subclass may replace.
  return klass->query && klass->query(sink, query);
}

// --- GObject -------------------------------------------------------------------------------

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  // Most cases go through the public setters, which take the locks they need. last-buffer has no
  // case here, being read-only.
  PmfBaseSink *sink = PMF_BASE_SINK_CAST(object);
  switch (prop_id) {
    case PROP_PREROLL_QUEUE_LEN:
      PMF_BASE_SINK_PREROLL_LOCK(sink);
      // The property is unsigned and the field signed, so larger values are cut: 3000000000 is
      // stored as 2147483647 and does not turn negative.
      sink->preroll_queue_max_len = static_cast<gint>(MIN(g_value_get_uint(value), G_MAXINT));
      PMF_BASE_SINK_PREROLL_UNLOCK(sink);
      break;
    case PROP_SYNC:
      pmf_base_sink_set_sync(sink, g_value_get_boolean(value));
      break;
    case PROP_MAX_LATENESS:
      pmf_base_sink_set_max_lateness(sink, g_value_get_int64(value));
      break;
    case PROP_QOS:
      pmf_base_sink_set_qos_enabled(sink, g_value_get_boolean(value));
      break;
    case PROP_ASYNC:
      pmf_base_sink_set_async_enabled(sink, g_value_get_boolean(value));
      break;
    case PROP_TS_OFFSET:
      pmf_base_sink_set_ts_offset(sink, g_value_get_int64(value));
      break;
    case PROP_BLOCKSIZE:
      pmf_base_sink_set_blocksize(sink, g_value_get_uint(value));
      break;
    case PROP_RENDER_DELAY:
      pmf_base_sink_set_render_delay(sink, g_value_get_uint64(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfBaseSink *sink = PMF_BASE_SINK_CAST(object);
  switch (prop_id) {
    case PROP_PREROLL_QUEUE_LEN:
      PMF_BASE_SINK_PREROLL_LOCK(sink);
      g_value_set_uint(value, static_cast<guint>(sink->preroll_queue_max_len));
      PMF_BASE_SINK_PREROLL_UNLOCK(sink);
      break;
    case PROP_SYNC:
      g_value_set_boolean(value, pmf_base_sink_get_sync(sink));
      break;
    case PROP_MAX_LATENESS:
      g_value_set_int64(value, pmf_base_sink_get_max_lateness(sink));
      break;
    case PROP_QOS:
      g_value_set_boolean(value, pmf_base_sink_is_qos_enabled(sink));
      break;
    case PROP_ASYNC:
      g_value_set_boolean(value, pmf_base_sink_is_async_enabled(sink));
      break;
    case PROP_TS_OFFSET:
      g_value_set_int64(value, pmf_base_sink_get_ts_offset(sink));
      break;
    case PROP_LAST_BUFFER:
      // The value takes over the reference the getter returned, so it is not released here.
      pmf_value_take_buffer(value, pmf_base_sink_get_last_buffer(sink));
      break;
    case PROP_BLOCKSIZE:
      g_value_set_uint(value, pmf_base_sink_get_blocksize(sink));
      break;
    case PROP_RENDER_DELAY:
      g_value_set_uint64(value, pmf_base_sink_get_render_delay(sink));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfBaseSink *sink = PMF_BASE_SINK_CAST(object);
  // The queue still owns a reference to each item left in it. It has to be emptied before the
  // private record goes, since the queue's storage is part of that record.
  while (auto *queued = static_cast<PmfMiniObject *>(g_queue_pop_head(sink->preroll_queue)))
    pmf_mini_object_unref(queued);
  // preroll_lock and preroll_cond point into the private record too, so they are cleared before it
  // is deleted.
  g_mutex_clear(sink->preroll_lock);
  g_cond_clear(sink->preroll_cond);
  pmf_base_sink_private_delete(sink);
  // Last, because the parent's finalize ends the instance itself.
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void install_properties(GObjectClass *gobject_class) {
  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // The only construct property: GObject sets it while making every object, to 0 unless told
  // otherwise. set_property takes the preroll lock for it, which instance_init has set up by then.
  g_object_class_install_property(
      gobject_class, PROP_PREROLL_QUEUE_LEN,
      g_param_spec_uint("preroll-queue-len", "Preroll queue length",
                        "Number of buffers to queue during preroll", 0, G_MAXUINT, 0,
                        static_cast<GParamFlags>(flags | G_PARAM_CONSTRUCT)));
  // GObject does not apply the defaults of properties without the construct flag. The real
  // starting values come from instance_init and the private record, and a default changed here
  // must be changed there too.
  g_object_class_install_property(
      gobject_class, PROP_SYNC,
      g_param_spec_boolean("sync", "Sync", "Sync on the clock", TRUE, flags));
  g_object_class_install_property(
      gobject_class, PROP_MAX_LATENESS,
      g_param_spec_int64("max-lateness", "Max Lateness",
                         "Maximum number of nanoseconds that a buffer can be late before it "
                         "is dropped (-1 unlimited)",
                         -1, G_MAXINT64, -1, flags));
  g_object_class_install_property(
      gobject_class, PROP_QOS,
      g_param_spec_boolean("qos", "Qos", "Generate Quality-of-Service events upstream", FALSE,
                           flags));
  g_object_class_install_property(
      gobject_class, PROP_ASYNC,
      g_param_spec_boolean("async", "Async", "Go asynchronously to PAUSED", TRUE, flags));
  g_object_class_install_property(
      gobject_class, PROP_TS_OFFSET,
      g_param_spec_int64("ts-offset", "TS Offset", "Timestamp offset in nanoseconds", G_MININT64,
                         G_MAXINT64, 0, flags));
  g_object_class_install_property(
      gobject_class, PROP_LAST_BUFFER,
      pmf_param_spec_mini_object(
          "last-buffer", "Last Buffer", "The last buffer received in the sink", PMF_TYPE_BUFFER,
          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_BLOCKSIZE,
      g_param_spec_uint("blocksize", "Block size", "Size in bytes to pull per buffer (0 = default)",
                        0, G_MAXUINT, kDefaultBlocksize, flags));
  g_object_class_install_property(
      gobject_class, PROP_RENDER_DELAY,
      g_param_spec_uint64("render-delay", "Render Delay",
                          "Additional render delay of the sink in nanoseconds", 0, G_MAXUINT64, 0,
                          flags));
}

void class_init(gpointer g_class, gpointer) noexcept {
  auto *gobject_class = G_OBJECT_CLASS(g_class);
  auto *element_class = PMF_ELEMENT_CLASS(g_class);
  auto *klass = PMF_BASE_SINK_CLASS(g_class);
  // Needed before the first state change or finalize, which call through it.
  parent_class = PMF_ELEMENT_CLASS(g_type_class_peek_parent(g_class));
  // GLib needs the private offset adjusted in class_init, before an instance looks up its private
  // record.
  g_type_class_adjust_private_offset(g_class, &PmfBaseSink_private_offset);
  PMF_DEBUG_CATEGORY_INIT(pmf_base_sink_debug, "basesink", 0, "basesink element");

  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  install_properties(gobject_class);

  element_class->change_state = change_state;
  element_class->send_event = send_event;
  element_class->query = element_query;

  // A subclass's class_init runs after this one and may replace these. start, stop, unlock and
  // unlock_stop get no default, so their callers test for null first.
  klass->get_times = pmf::detail::base_sink_default_get_times;
  klass->activate_pull = pmf::detail::base_sink_default_activate_pull;
  klass->query = pmf::detail::base_sink_default_query;
}

void instance_init(GTypeInstance *instance, gpointer g_class) noexcept {
  PmfBaseSink *sink = PMF_BASE_SINK_CAST(instance);
  // Comes first, as the lock, condition and queue pointers below lead into this record.
  sink->priv = pmf_base_sink_private_new(sink);
  sink->preroll_lock = &sink->priv->preroll_lock_storage;
  g_mutex_init(sink->preroll_lock);
  sink->preroll_cond = &sink->priv->preroll_cond_storage;
  g_cond_init(sink->preroll_cond);
  sink->preroll_queue = &sink->priv->preroll_queue_storage;
  // Push only, unless the subclass allows pull: can_activate_pull starts as zero with the rest of
  // the instance.
  sink->can_activate_push = TRUE;
  sink->sync = TRUE;
  // A new sink is flushing until its pad is activated.
  sink->flushing = TRUE;
  sink->end_time = PMF_CLOCK_TIME_NONE;
  pmf_segment_init(&sink->segment, PMF_FORMAT_UNDEFINED);
  pmf_segment_init(&sink->priv->clip_segment, PMF_FORMAT_UNDEFINED);
  PMF_OBJECT_FLAG_SET(sink, PMF_ELEMENT_IS_SINK);

  // The template is looked up in the class handed in, that of the object being made. The
  // instance's own class pointer still leads to the base class here, which does not have the
  // subclass's template.
  PmfPadTemplate *templ = pmf_element_class_get_pad_template(PMF_ELEMENT_CLASS(g_class), "sink");
  // Without a template named sink, init ends here and no pad is made.
  g_return_if_fail(templ != nullptr);
  PmfPad *pad = pmf_pad_new_from_template(templ, "sink");
  // The functions are set before the pad is added to the element, so it is complete when others
  // first see it.
  pmf_pad_set_activate_function(pad, pad_activate);
  pmf_pad_set_activatepush_function(pad, pad_activate_push);
  pmf_pad_set_activatepull_function(pad, pad_activate_pull);
  pmf_pad_set_chain_function(pad, pmf::detail::base_sink_pad_chain);
  pmf_pad_set_chain_list_function(pad, pmf::detail::base_sink_pad_chain_list);
  pmf_pad_set_event_function(pad, pmf::detail::base_sink_pad_event);
  pmf_pad_set_getcaps_function(pad, pmf::detail::base_sink_pad_getcaps);
  pmf_pad_set_setcaps_function(pad, pmf::detail::base_sink_pad_setcaps);
  pmf_pad_set_fixatecaps_function(pad, pmf::detail::base_sink_pad_fixate);
  pmf_pad_set_bufferalloc_function(pad, pmf::detail::base_sink_pad_buffer_alloc);
  sink->sinkpad = pad;
  pmf_element_add_pad(PMF_ELEMENT_CAST(sink), pad);
}

}  // namespace

// Registered by hand: the instance init needs the class of the instance being made.
GType pmf_base_sink_get_type(void) {
  static gsize type_id = 0;
  return pmf::detail::register_abstract_element(
      &type_id, "PmfBaseSink", sizeof(PmfBaseSinkClass), class_init, sizeof(PmfBaseSink),
      instance_init, &PmfBaseSink_private_offset, sizeof(PmfBaseSinkPrivate));
}

void pmf_base_sink_set_sync(PmfBaseSink *sink, gboolean sync) {
  // A wrong object is logged and ignored here, before its lock is touched; the other public
  // functions check in the same way.
  g_return_if_fail(PMF_IS_BASE_SINK(sink));
  MutexGuard guard(pmf::object_lock(sink));
  // The streaming thread reads it without the lock.
  std::atomic_ref<gboolean>(sink->sync).store(sync, std::memory_order_relaxed);
}

gboolean pmf_base_sink_get_sync(PmfBaseSink *sink) {
  g_return_val_if_fail(PMF_IS_BASE_SINK(sink), FALSE);
  MutexGuard guard(pmf::object_lock(sink));
  return sink->sync;
}

void pmf_base_sink_set_max_lateness(PmfBaseSink *sink, gint64 max_lateness) {
  g_return_if_fail(PMF_IS_BASE_SINK(sink));
  MutexGuard guard(pmf::object_lock(sink));
  sink->priv->locked.get(sink).max_lateness = max_lateness;
}

gint64 pmf_base_sink_get_max_lateness(PmfBaseSink *sink) {
  g_return_val_if_fail(PMF_IS_BASE_SINK(sink), -1);
  MutexGuard guard(pmf::object_lock(sink));
  return sink->priv->locked.get(sink).max_lateness;
}

void pmf_base_sink_set_qos_enabled(PmfBaseSink *sink, gboolean enabled) {
  g_return_if_fail(PMF_IS_BASE_SINK(sink));
  // Kept outside the locked settings: both this and the getter go without the object lock.
  sink->priv->qos_enabled = enabled;
}

gboolean pmf_base_sink_is_qos_enabled(PmfBaseSink *sink) {
  g_return_val_if_fail(PMF_IS_BASE_SINK(sink), FALSE);
  return sink->priv->qos_enabled;
}

void pmf_base_sink_set_async_enabled(PmfBaseSink *sink, gboolean enabled) {
  g_return_if_fail(PMF_IS_BASE_SINK(sink));
  MutexGuard guard(pmf::object_lock(sink));
  // Takes effect when a state change next reads it; setting it posts no message.
  sink->priv->locked.get(sink).async_enabled = enabled;
}

gboolean pmf_base_sink_is_async_enabled(PmfBaseSink *sink) {
  g_return_val_if_fail(PMF_IS_BASE_SINK(sink), FALSE);
  // Takes no lock here, since the helper does so itself.
  return async_enabled(sink);
}

void pmf_base_sink_set_ts_offset(PmfBaseSink *sink, PmfClockTimeDiff offset) {
  g_return_if_fail(PMF_IS_BASE_SINK(sink));
  MutexGuard guard(pmf::object_lock(sink));
  sink->priv->locked.get(sink).ts_offset = offset;
}

PmfClockTimeDiff pmf_base_sink_get_ts_offset(PmfBaseSink *sink) {
  g_return_val_if_fail(PMF_IS_BASE_SINK(sink), 0);
  MutexGuard guard(pmf::object_lock(sink));
  return sink->priv->locked.get(sink).ts_offset;
}

void pmf_base_sink_set_render_delay(PmfBaseSink *sink, PmfClockTime delay) {
  g_return_if_fail(PMF_IS_BASE_SINK(sink));
  PmfClockTime old;
  {
    // The braces let the lock go before the message is posted, as handlers of the message may ask
    // the sink for its settings. The exchange yields the old value in the same step, so setting 20
    // ms over 20 ms posts nothing.
    MutexGuard guard(pmf::object_lock(sink));
    old = std::exchange(sink->priv->locked.get(sink).render_delay, delay);
  }
  // The pipeline's latency changes with it.
  if (old != delay)
    pmf_element_post_message(PMF_ELEMENT_CAST(sink), pmf_message_new_latency(PMF_OBJECT(sink)));
}

PmfClockTime pmf_base_sink_get_render_delay(PmfBaseSink *sink) {
  g_return_val_if_fail(PMF_IS_BASE_SINK(sink), 0);
  MutexGuard guard(pmf::object_lock(sink));
  return sink->priv->locked.get(sink).render_delay;
}

void pmf_base_sink_set_blocksize(PmfBaseSink *sink, guint blocksize) {
  g_return_if_fail(PMF_IS_BASE_SINK(sink));
  MutexGuard guard(pmf::object_lock(sink));
  // Stored as given, 0 included, which the property describes as the default size.
  sink->priv->locked.get(sink).blocksize = blocksize;
}

guint pmf_base_sink_get_blocksize(PmfBaseSink *sink) {
  g_return_val_if_fail(PMF_IS_BASE_SINK(sink), 0);
  MutexGuard guard(pmf::object_lock(sink));
  return sink->priv->locked.get(sink).blocksize;
}

PmfBuffer *pmf_base_sink_get_last_buffer(PmfBaseSink *sink) {
  g_return_val_if_fail(PMF_IS_BASE_SINK(sink), nullptr);
  // No object lock is taken for the last buffer; stop_streaming clears it on the way to READY.
  return sink->priv->last_buffer.get();
}
