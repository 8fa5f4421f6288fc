// PmfBaseSrc: the type, its properties and settings, state changes, events sent to the
// element, and activation of the source pad with start and stop of the subclass.

#include <pmf/base/pmfbaseclass_private.h>
#include <pmf/base/pmfbasesrc_private.h>
#include <pmf/base/pmftypefindhelper.h>

// Activating the source pad starts the subclass, lifts flushing and settles the caps; in push mode
// an initial seek then sets the streaming task going. Deactivating sets flushing before it stops
// the subclass. The PMF_BASE_SRC_STARTED flag ties base_src_start and base_src_stop together, so
// that starting a started source or stopping a stopped one does nothing. The object lock guards
// the settings and the segment, while the wait of a live source for PLAYING goes through the live
// lock and its condition. Methods of the subclass are called without the object lock.
PMF_DEBUG_CATEGORY(pmf_base_src_debug);
#define PMF_CAT_DEFAULT pmf_base_src_debug

namespace {

using pmf::MutexGuard;
using LiveLock = PmfBaseSrcPrivate::LiveLock;
using pmf::detail::base_src_class;

constexpr guint kDefaultBlocksize = 4096;
constexpr gint kDefaultNumBuffers = -1;

// GObject keeps property id 0 for itself, so PROP_0 only holds the place.
enum { PROP_0, PROP_BLOCKSIZE, PROP_NUM_BUFFERS, PROP_TYPEFIND, PROP_DO_TIMESTAMP };

// Set once in class_init; change_state and finalize chain up through it.
PmfElementClass *parent_class = nullptr;

PMF_BASE_CLASS_PRIVATE(PmfBaseSrc, pmf_base_src, PmfBaseSrcPrivate)

PmfBaseSrc *src_of_pad(PmfPad *pad) {
  return PMF_BASE_SRC_CAST(PMF_PAD_PARENT(pad));
}

// --- activation ----------------------------------------------------------------------------

// Negotiates, or finds the caps by type finding when asked and possible (random access with
// a known size). Posts the error and stops the subclass on failure.
bool choose_caps(PmfBaseSrc *src) {
  bool typefind;
  guint64 size;
  {
    // Both values are copied out under one lock, which is released before type finding or
    // negotiation runs.
    MutexGuard guard(pmf::object_lock(src));
    typefind = src->priv->locked.get(src).typefind && src->random_access;
    size = static_cast<guint64>(src->segment.duration);
  }
  // An unknown size is stored as a duration of -1, which cast to guint64 is G_MAXUINT64. Such a
  // source negotiates even when "typefind" is on, while one of 1000 bytes has its type found over
  // these 1000 bytes.
  if (typefind && size != G_MAXUINT64) {
    // The reference returned by the helper is adopted, so it is dropped on each way out of this
    // block.
    pmf::CapsRef caps(pmf::kAdopt, pmf_type_find_helper(src->srcpad, size));
    if (!caps) {
      PMF_ELEMENT_ERROR(src, STREAM, TYPE_NOT_FOUND, (NULL), (NULL));
      pmf::detail::base_src_stop(src);
      return false;
    }
    return pmf_pad_set_caps(src->srcpad, caps.get());
  }
  if (pmf::detail::base_src_negotiate(src))
    return true;
  PMF_ELEMENT_ERROR(src, STREAM, FORMAT, ("Could not negotiate format"),
                    ("Check your filtered caps, if any"));
  pmf::detail::base_src_stop(src);
  return false;
}

gboolean activate_push(PmfPad *pad, gboolean active) noexcept {
  PmfBaseSrc *src = src_of_pad(pad);
  if (!active) {
    // The pad is flushing already: release the streaming thread, then stop it.
    pmf::detail::base_src_set_flushing(src, true, false, true, nullptr);
    bool ok = pmf_pad_stop_task(pad);
    // The subclass is stopped first and the result of the task looked at second: with the operands
    // the other way round, a task that failed to stop would leave the subclass started.
    return pmf::detail::base_src_stop(src) && ok;
  }
  {
    MutexGuard guard(pmf::object_lock(src));
    // Asked before base_src_start, so that a source which refuses push mode is turned down without
    // its subclass having been started.
    if (!src->can_activate_push) {
      PMF_DEBUG_OBJECT(src, "cannot work in push mode");
      return FALSE;
    }
    src->pad_mode = PMF_ACTIVATE_PUSH;
  }
  if (!pmf::detail::base_src_start(src))
    return FALSE;
  // Each activation begins a new stream: no end of stream has been sent on it, and its data does
  // not follow on from anything sent before.
  src->priv->last_sent_eos = false;
  src->priv->discont = true;
  // Flushing has to end before choose_caps, since type finding pulls data through the pad in push
  // mode too.
  pmf::detail::base_src_set_flushing(src, false, false, false, nullptr);
  if (!choose_caps(src))
    return FALSE;

  // The seek that send_event kept is moved out under the lock, so it is carried out once and not
  // again at the next activation. With none kept this stays empty, and base_src_perform_seek is
  // called all the same, because the task still has to be started.
  pmf::MiniObjectRef<PmfEvent> seek;
  {
    MutexGuard guard(pmf::object_lock(src));
    seek = std::move(src->priv->locked.get(src).pending_seek);
  }
  // The task is not running yet: the seek starts it.
  if (!pmf::detail::base_src_perform_seek(src, seek.get(), false)) {
    PMF_DEBUG_OBJECT(src, "the initial seek failed");
    pmf::detail::base_src_stop(src);
    return FALSE;
  }
  return TRUE;
}

gboolean activate_pull(PmfPad *pad, gboolean active) noexcept {
  PmfBaseSrc *src = src_of_pad(pad);
  if (!active) {
    pmf::detail::base_src_set_flushing(src, true, false, true, nullptr);
    // Nothing was pushed: there is no stream to end.
    src->priv->last_sent_eos = true;
    return pmf::detail::base_src_stop(src);
  }
  // Started before check_get_range is asked: the default answer rests on random_access, which
  // base_src_start works out. As the source is already started by then, default_check_get_range
  // does not stop it again.
  if (!pmf::detail::base_src_start(src))
    return FALSE;
  PmfBaseSrcClass *klass = base_src_class(src);
  if (!klass->check_get_range || !klass->check_get_range(src)) {
    PMF_DEBUG_OBJECT(src, "cannot work in pull mode");
    pmf::detail::base_src_stop(src);
    return FALSE;
  }
  {
    MutexGuard guard(pmf::object_lock(src));
    // Set only once pull mode is known to work; a refusal above leaves pad_mode as it was.
    src->pad_mode = PMF_ACTIVATE_PULL;
  }
  // Stop flushing so that downstream (and type finding) can pull; a live source still waits
  // for PLAYING.
  pmf::detail::base_src_set_flushing(src, false, false, false, nullptr);
  return choose_caps(src);
}

// Tells, for the pad, whether pull mode is possible. A subclass that clears check_get_range
// thereby refuses pull mode, here as in activate_pull.
gboolean pad_check_get_range(PmfPad *pad) noexcept {
  PmfBaseSrc *src = src_of_pad(pad);
  PmfBaseSrcClass *klass = base_src_class(src);
  return klass->check_get_range && klass->check_get_range(src);
}

// Without its own answer, a source can work in pull mode when it is random access, which
// only starting it tells.
gboolean default_check_get_range(PmfBaseSrc *src) noexcept {
  // A source started only to answer the question is stopped again at once, while one that was
  // already running is left alone. base_src_stop does not clear random_access, so it can still be
  // read afterwards.
  if (!PMF_OBJECT_FLAG_IS_SET(src, PMF_BASE_SRC_STARTED) && pmf::detail::base_src_start(src))
    pmf::detail::base_src_stop(src);
  MutexGuard guard(pmf::object_lock(src));
  return src->random_access;
}

// --- state changes and events sent to the element ------------------------------------------

void forget_stream(PmfBaseSrc *src) {
  PmfBaseSrcPrivate *priv = src->priv;
  // What was asked for but not carried out must not reach the next stream: an end of stream, a
  // seek, and segments still to be sent.
  g_atomic_int_set(&priv->pending_eos, 0);
  MutexGuard guard(pmf::object_lock(src));
  priv->locked.get(src).pending_seek.reset();
  priv->close_segment.reset();
  priv->start_segment.reset();
}

// Steps upwards are handled before the parent class acts, and steps downwards after it has
// succeeded. A live source makes no data while PAUSED, so entering PAUSED from either side reports
// NO_PREROLL, which tells the pipeline not to wait for a preroll.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfBaseSrc *src = PMF_BASE_SRC_CAST(element);
  bool no_preroll = false;
  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      no_preroll = pmf_base_src_is_live(src);
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_PLAYING:
      if (pmf_base_src_is_live(src))
        pmf::detail::base_src_set_playing(src, true);
      break;
    default:
      break;
  }

  PmfStateChangeReturn ret = parent_class->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;

  switch (transition) {
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED:
      if (pmf_base_src_is_live(src)) {
        // Block in the live lock while PAUSED.
        pmf::detail::base_src_set_playing(src, false);
        no_preroll = true;
      }
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      forget_stream(src);
      break;
    default:
      break;
  }
  // Only SUCCESS is replaced; another result of the parent, such as ASYNC, is passed on as it is.
  if (no_preroll && ret == PMF_STATE_CHANGE_SUCCESS)
    return PMF_STATE_CHANGE_NO_PREROLL;
  return ret;
}

// The application ends the stream: the source stops making data and pushes end of stream.
gboolean queue_eos(PmfBaseSrc *src) {
  PmfBaseSrcClass *klass = base_src_class(src);
  // Set before unlocking, so that a create that returns early finds it.
  g_atomic_int_set(&src->priv->pending_eos, 1);
  // Raised before unlock and lowered after unlock_stop, so that the flag covers the whole time in
  // which the subclass is unlocked.
  g_atomic_int_set(&src->priv->unlocking, 1);
  if (klass->unlock)
    klass->unlock(src);
  LiveLock::of(src)->lock();
  // A wait on the clock is cut short as well, or the end of stream would be held up until that
  // wait ran out. clock_id is read under the live lock.
  if (src->clock_id)
    pmf_clock_id_unschedule(src->clock_id);
  // Undoes unlock, so that the subclass can block again later.
  if (klass->unlock_stop)
    klass->unlock_stop(src);
  g_atomic_int_set(&src->priv->unlocking, 0);
  // A live source waiting for PLAYING goes on to push the end of stream.
  src->live_running = TRUE;
  PMF_LIVE_SIGNAL(src);
  LiveLock::of(src)->unlock();
  return TRUE;
}

// Takes over the reference to the event: "owned" drops it on return unless a case below has moved
// it elsewhere.
gboolean send_event(PmfElement *element, PmfEvent *event) noexcept {
  PmfBaseSrc *src = PMF_BASE_SRC_CAST(element);
  pmf::MiniObjectRef<PmfEvent> owned(pmf::kAdopt, event);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      return queue_eos(src);
    case PMF_EVENT_SEEK: {
      PmfActivateMode mode;
      {
        // The mode belongs to the pad and is read under the pad's own lock, which is released
        // before any seek is performed.
        MutexGuard guard(pmf::object_lock(src->srcpad));
        mode = PMF_PAD_ACTIVATE_MODE(src->srcpad);
      }
      if (mode == PMF_ACTIVATE_PULL) {
        PMF_DEBUG_OBJECT(src, "cannot seek in pull mode: downstream drives");
        return FALSE;
      }
      if (mode == PMF_ACTIVATE_PUSH)
        return pmf::detail::base_src_perform_seek(src, event, true);
      // Not streaming yet: the seek is carried out on activation.
      MutexGuard guard(pmf::object_lock(src));
      // A later seek replaces an earlier one that is still waiting, so only the last one sent is
      // performed by activate_push.
      src->priv->locked.get(src).pending_seek = std::move(owned);
      return TRUE;
    }
    case PMF_EVENT_CUSTOM_DOWNSTREAM_OOB:
    case PMF_EVENT_CUSTOM_BOTH_OOB:
      // Pushing takes the reference, hence the release: "owned" must not drop it a second time.
      return pmf_pad_push_event(src->srcpad, owned.release());
    default:
      // Flushes and segments sent from outside would break the stream; other events mean
      // nothing to a source unless its subclass says so.
      PMF_DEBUG_OBJECT(src, "not handling %s event", PMF_EVENT_TYPE_NAME(event));
      return FALSE;
  }
}

// A query to the element gets the same answer as one to its source pad.
gboolean element_query(PmfElement *element, PmfQuery *query) noexcept {
  return pmf_pad_query(PMF_BASE_SRC_CAST(element)->srcpad, query);
}

// --- GObject -------------------------------------------------------------------------------

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfBaseSrc *src = PMF_BASE_SRC_CAST(object);
  switch (prop_id) {
    // The lock is taken case by case and not around the switch, because the setters used for two
    // of the properties take the object lock themselves.
    case PROP_BLOCKSIZE:
      pmf_base_src_set_blocksize(src, g_value_get_uint(value));
      break;
    case PROP_NUM_BUFFERS: {
      MutexGuard guard(pmf::object_lock(src));
      // base_src_start copies this into num_buffers_left; setting it on a started source leaves
      // that count unchanged.
      src->num_buffers = g_value_get_int(value);
      break;
    }
    case PROP_TYPEFIND: {
      MutexGuard guard(pmf::object_lock(src));
      src->priv->locked.get(src).typefind = g_value_get_boolean(value);
      break;
    }
    case PROP_DO_TIMESTAMP:
      pmf_base_src_set_do_timestamp(src, g_value_get_boolean(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfBaseSrc *src = PMF_BASE_SRC_CAST(object);
  // One lock can span the switch here because the fields are read directly;
  // pmf_base_src_get_blocksize would take the same lock again.
  MutexGuard guard(pmf::object_lock(src));
  switch (prop_id) {
    case PROP_BLOCKSIZE:
      g_value_set_uint(value, src->blocksize);
      break;
    case PROP_NUM_BUFFERS:
      g_value_set_int(value, src->num_buffers);
      break;
    case PROP_TYPEFIND:
      g_value_set_boolean(value, src->priv->locked.get(src).typefind);
      break;
    case PROP_DO_TIMESTAMP:
      g_value_set_boolean(value, src->priv->do_timestamp.load(std::memory_order_relaxed));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfBaseSrc *src = PMF_BASE_SRC_CAST(object);
  pmf_base_src_private_delete(src);
  g_mutex_clear(src->live_lock);
  g_free(src->live_lock);
  g_cond_clear(src->live_cond);
  g_free(src->live_cond);
  // Comes last, as the instance must not be touched once the parent class has finalized it.
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void class_init(gpointer g_class, gpointer) noexcept {
  auto *gobject_class = G_OBJECT_CLASS(g_class);
  auto *element_class = PMF_ELEMENT_CLASS(g_class);
  auto *klass = PMF_BASE_SRC_CLASS(g_class);
  parent_class = PMF_ELEMENT_CLASS(g_type_class_peek_parent(g_class));
  // Turns the value left by the registration into the real offset of the private data, which has
  // to happen before any instance looks its private data up.
  g_type_class_adjust_private_offset(g_class, &PmfBaseSrc_private_offset);
  PMF_DEBUG_CATEGORY_INIT(pmf_base_src_debug, "basesrc", 0, "basesrc element");

  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  // The names and descriptions are literals, so GObject need not copy them.
  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_BLOCKSIZE,
      g_param_spec_uint("blocksize", "Block size",
                        "Size in bytes to read per buffer (-1 = default)", 0, G_MAXUINT,
                        kDefaultBlocksize, flags));
  g_object_class_install_property(
      gobject_class, PROP_NUM_BUFFERS,
      g_param_spec_int("num-buffers", "num-buffers",
                       "Number of buffers to output before sending EOS (-1 = unlimited)", -1,
                       G_MAXINT, kDefaultNumBuffers, flags));
  g_object_class_install_property(
      gobject_class, PROP_TYPEFIND,
      g_param_spec_boolean("typefind", "Typefind", "Run typefind before negotiating", FALSE,
                           flags));
  g_object_class_install_property(
      gobject_class, PROP_DO_TIMESTAMP,
      g_param_spec_boolean("do-timestamp", "Do timestamp", "Apply current stream time to buffers",
                           FALSE, flags));

  element_class->change_state = change_state;
  element_class->send_event = send_event;
  element_class->query = element_query;

  // Defaults that a subclass may replace in its own class init, which runs later. Methods not set
  // here, such as start, stop, unlock, get_size and is_seekable, may stay NULL and are tested
  // before each call.
  klass->negotiate = pmf::detail::base_src_default_negotiate;
  klass->event = pmf::detail::base_src_default_event;
  klass->do_seek = pmf::detail::base_src_default_do_seek;
  klass->query = pmf::detail::base_src_default_query;
  klass->check_get_range = default_check_get_range;
  klass->prepare_seek_segment = pmf::detail::base_src_default_prepare_seek_segment;
}

void instance_init(GTypeInstance *instance, gpointer g_class) noexcept {
  PmfBaseSrc *src = PMF_BASE_SRC_CAST(instance);
  src->priv = pmf_base_src_private_new(src);
  src->live_lock = g_new(GMutex, 1);
  g_mutex_init(src->live_lock);
  src->live_cond = g_new(GCond, 1);
  g_cond_init(src->live_cond);
  src->blocksize = kDefaultBlocksize;
  src->num_buffers = kDefaultNumBuffers;
  src->num_buffers_left = -1;
  src->can_activate_push = TRUE;
  src->size = G_MAXUINT64;
  // Bytes are the format until pmf_base_src_set_format says otherwise; only a source in bytes can
  // become random access.
  pmf_segment_init(&src->segment, PMF_FORMAT_BYTES);
  PMF_OBJECT_FLAG_SET(src, PMF_ELEMENT_IS_SOURCE);

  // g_class is the class of the object being made, so this finds the "src" template added by the
  // subclass. Without one the function returns early, and the source has no pad.
  PmfPadTemplate *templ = pmf_element_class_get_pad_template(PMF_ELEMENT_CLASS(g_class), "src");
  g_return_if_fail(templ != nullptr);
  PmfPad *pad = pmf_pad_new_from_template(templ, "src");
  pmf_pad_set_activatepush_function(pad, activate_push);
  pmf_pad_set_activatepull_function(pad, activate_pull);
  pmf_pad_set_event_function(pad, pmf::detail::base_src_pad_event);
  pmf_pad_set_query_function(pad, pmf::detail::base_src_pad_query);
  pmf_pad_set_checkgetrange_function(pad, pad_check_get_range);
  pmf_pad_set_getrange_function(pad, pmf::detail::base_src_pad_get_range);
  pmf_pad_set_getcaps_function(pad, pmf::detail::base_src_pad_getcaps);
  pmf_pad_set_setcaps_function(pad, pmf::detail::base_src_pad_setcaps);
  pmf_pad_set_fixatecaps_function(pad, pmf::detail::base_src_pad_fixate);
  // The element owns the pad once it is added; srcpad is a plain pointer, which finalize does not
  // release.
  src->srcpad = pad;
  pmf_element_add_pad(PMF_ELEMENT_CAST(src), pad);
}

}  // namespace

namespace pmf::detail {

bool base_src_start(PmfBaseSrc *src) {
  if (PMF_OBJECT_FLAG_IS_SET(src, PMF_BASE_SRC_STARTED))
    return true;
  PMF_DEBUG_OBJECT(src, "starting source");
  PmfFormat format;
  {
    MutexGuard guard(pmf::object_lock(src));
    src->num_buffers_left = src->num_buffers;
    // Clears positions, rate and duration left from an earlier run but keeps the format, which was
    // chosen before the start.
    pmf_segment_init(&src->segment, src->segment.format);
    format = src->segment.format;
  }
  src->priv->running = false;

  PmfBaseSrcClass *klass = base_src_class(src);
  // On failure the STARTED flag stays unset, so callers have nothing to stop.
  if (klass->start && !klass->start(src)) {
    PMF_DEBUG_OBJECT(src, "the subclass could not start");
    return false;
  }
  PMF_OBJECT_FLAG_SET(src, PMF_BASE_SRC_STARTED);

  // The size ends a stream of bytes; subclasses working in other formats set the duration
  // themselves.
  guint64 size = G_MAXUINT64;
  // The size is set back when get_size fails, since the subclass may have written to it before
  // giving up.
  if (format == PMF_FORMAT_BYTES && !(klass->get_size && klass->get_size(src, &size)))
    size = G_MAXUINT64;
  // Asked before the lock is taken, because is_seekable is code of the subclass.
  bool seekable = base_src_seekable(src);
  MutexGuard guard(pmf::object_lock(src));
  if (format == PMF_FORMAT_BYTES) {
    src->size = size;
    // An unknown size, G_MAXUINT64, becomes a duration of -1 here, the value choose_caps tests
    // for.
    pmf_segment_set_duration(&src->segment, PMF_FORMAT_BYTES, static_cast<gint64>(size));
  }
  src->seekable = seekable;
  // A seekable source in time format, for example, gets FALSE: it is not type-found, and the
  // default check_get_range refuses pull mode for it.
  src->random_access = seekable && format == PMF_FORMAT_BYTES;
  PMF_DEBUG_OBJECT(src, "size %" G_GINT64_FORMAT ", seekable %d, random access %d",
                   static_cast<gint64>(size), seekable, src->random_access);
  return true;
}

bool base_src_stop(PmfBaseSrc *src) {
  if (!PMF_OBJECT_FLAG_IS_SET(src, PMF_BASE_SRC_STARTED))
    return true;
  PMF_DEBUG_OBJECT(src, "stopping source");
  PmfBaseSrcClass *klass = base_src_class(src);
  // A subclass without stop counts as stopped. When stop fails the flag stays set, so that a later
  // call tries again.
  bool ok = !klass->stop || klass->stop(src);
  if (ok)
    PMF_OBJECT_FLAG_UNSET(src, PMF_BASE_SRC_STARTED);
  return ok;
}

// A subclass without is_seekable is not seekable.
bool base_src_seekable(PmfBaseSrc *src) {
  PmfBaseSrcClass *klass = base_src_class(src);
  return klass->is_seekable && klass->is_seekable(src);
}

}  // namespace pmf::detail

// Registered by hand: the instance init needs the class of the instance being made.
GType pmf_base_src_get_type(void) {
  static gsize type_id = 0;
  return pmf::detail::register_abstract_element(
      &type_id, "PmfBaseSrc", sizeof(PmfBaseSrcClass), class_init, sizeof(PmfBaseSrc),
      instance_init, &PmfBaseSrc_private_offset, sizeof(PmfBaseSrcPrivate));
}

void pmf_base_src_set_live(PmfBaseSrc *src, gboolean live) {
  g_return_if_fail(PMF_IS_BASE_SRC(src));
  MutexGuard guard(pmf::object_lock(src));
  std::atomic_ref<gboolean>(src->is_live).store(live, std::memory_order_relaxed);
}

// Asked for every buffer (by the base class and by subclasses that make them): written
// atomically under the object lock, it is read without it.
gboolean pmf_base_src_is_live(PmfBaseSrc *src) {
  g_return_val_if_fail(PMF_IS_BASE_SRC(src), FALSE);
  return std::atomic_ref<gboolean>(src->is_live).load(std::memory_order_relaxed);
}

void pmf_base_src_set_format(PmfBaseSrc *src, PmfFormat format) {
  g_return_if_fail(PMF_IS_BASE_SRC(src));
  MutexGuard guard(pmf::object_lock(src));
  // Resets the whole segment and not just its format, so a duration or position set earlier is
  // lost: choose the format first.
  pmf_segment_init(&src->segment, format);
}

void pmf_base_src_set_blocksize(PmfBaseSrc *src, guint blocksize) {
  g_return_if_fail(PMF_IS_BASE_SRC(src));
  MutexGuard guard(pmf::object_lock(src));
  src->blocksize = blocksize;
}

guint pmf_base_src_get_blocksize(PmfBaseSrc *src) {
  g_return_val_if_fail(PMF_IS_BASE_SRC(src), 0);
  MutexGuard guard(pmf::object_lock(src));
  return src->blocksize;
}

void pmf_base_src_set_do_timestamp(PmfBaseSrc *src, gboolean timestamp) {
  g_return_if_fail(PMF_IS_BASE_SRC(src));
  MutexGuard guard(pmf::object_lock(src));
  src->priv->do_timestamp.store(timestamp, std::memory_order_relaxed);
}

gboolean pmf_base_src_get_do_timestamp(PmfBaseSrc *src) {
  g_return_val_if_fail(PMF_IS_BASE_SRC(src), FALSE);
  // Read without the object lock. Relaxed order is enough, as the flag stands alone and publishes
  // no other data.
  return src->priv->do_timestamp.load(std::memory_order_relaxed);
}
