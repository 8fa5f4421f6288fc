// PmfDataQueue: a deque of items under one mutex, with one condition for "an item arrived"
// and one for "an item left or the limits changed". Items the queue drops are released after
// the lock is let go, since releasing them calls out.

#include <pmf/base/pmfdataqueue.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <deque>
#include <mutex>

namespace {

// Passes items from pushing to popping threads in first-in, first-out order. Push and pop share
// one waiting routine: it fails if the queue is flushing, goes straight on if nothing blocks, and
// otherwise tells the owner once and sleeps until the other side changes something. Whatever adds
// or removes items adjusts the level in the same hold of the lock, so the fullness check sees a
// total that matches the deque. The callbacks are stored before the constructor returns the queue,
// which is why they are read without the lock.
enum { SIGNAL_EMPTY, SIGNAL_FULL, LAST_SIGNAL };
enum { PROP_0, PROP_CUR_LEVEL_BYTES, PROP_CUR_LEVEL_VISIBLE, PROP_CUR_LEVEL_TIME };

guint data_queue_signals[LAST_SIGNAL];

using Items = std::deque<PmfDataQueueItem *>;

struct DataQueuePrivate {
  DataQueuePrivate() {
    g_cond_init(&item_added);
    g_cond_init(&item_removed);
  }
  // A GCond must stay at the address where it was initialised, so the structure cannot be copied.
  DataQueuePrivate(const DataQueuePrivate &) = delete;
  DataQueuePrivate &operator=(const DataQueuePrivate &) = delete;
  // No thread may still be waiting on either condition here, since clearing a GCond in use is
  // undefined.
  ~DataQueuePrivate() {
    g_cond_clear(&item_removed);
    g_cond_clear(&item_added);
  }

  // Guards items, level and flushing; item_added and item_removed wait on it.
  pmf::Mutex lock;
  GCond item_added;    // signalled when an item is queued or flushing is set
  GCond item_removed;  // signalled when items leave, the limits change or flushing is set
  Items items PMF_GUARDED_BY(lock);
  // Equals the sum over the queued items, and is zero when there are none.
  PmfDataQueueSize level PMF_GUARDED_BY(lock) = {};
  bool flushing PMF_GUARDED_BY(lock) = false;

  // Set at construction, read-only afterwards.
  PmfDataQueueCheckFullFunction checkfull = nullptr;
  PmfDataQueueFullCallback fullcallback = nullptr;
  PmfDataQueueEmptyCallback emptycallback = nullptr;
  gpointer checkdata = nullptr;
};

DataQueuePrivate *private_of(PmfDataQueue *queue) noexcept {
  return static_cast<DataQueuePrivate *>(queue->priv);
}

// The level does not yet include the item being pushed, so a limit can be overshot. If full means
// 1000 bytes or more, a push of 400 at level 900 passes and leaves 1300; the next push then waits
// until pops bring it below 1000. Without a check function the queue is never full.
bool is_full_locked(PmfDataQueue *queue, DataQueuePrivate *priv) PMF_REQUIRES(priv->lock) {
  return priv->checkfull && priv->checkfull(queue, priv->level.visible, priv->level.bytes,
                                            priv->level.time, priv->checkdata);
}

void add_to_level(PmfDataQueueSize *level, const PmfDataQueueItem *item) noexcept {
  if (item->visible)
    level->visible++;
  level->bytes += item->size;
  level->time += item->duration;
}

// Must see the same size, duration and visible as add_to_level did, so an item may not change
// while queued. The counters are unsigned: an item added with size 100 and removed with size 150
// would take a level of 100 bytes to 4294967246.
void remove_from_level(PmfDataQueueSize *level, const PmfDataQueueItem *item) noexcept {
  if (item->visible)
    level->visible--;
  level->bytes -= item->size;
  level->time -= item->duration;
}

// Leaves the container as it is, so callers pass one they are about to discard. Items without a
// destroy function are skipped.
void destroy_items(const Items &items) noexcept {
  for (PmfDataQueueItem *item : items)
    if (item->destroy)
      item->destroy(item);
}

// A callback replaces the signal: when one is set, handlers connected to "full" are not run.
void notify_full(PmfDataQueue *queue, DataQueuePrivate *priv) PMF_EXCLUDES(priv->lock) {
  if (priv->fullcallback)
    priv->fullcallback(queue, priv->checkdata);
  else
    g_signal_emit(queue, data_queue_signals[SIGNAL_FULL], 0);
}

void notify_empty(PmfDataQueue *queue, DataQueuePrivate *priv) PMF_EXCLUDES(priv->lock) {
  if (priv->emptycallback)
    priv->emptycallback(queue, priv->checkdata);
  else
    g_signal_emit(queue, data_queue_signals[SIGNAL_EMPTY], 0);
}

}  // namespace

// G_DEFINE_TYPE_WITH_PRIVATE names the private structure PmfDataQueuePrivate.
using PmfDataQueuePrivate = DataQueuePrivate;

G_DEFINE_TYPE_WITH_PRIVATE(PmfDataQueue, pmf_data_queue, G_TYPE_OBJECT)
PMF_DEFINE_CXX_PRIVATE(PmfDataQueue, pmf_data_queue, PmfDataQueuePrivate)

static void pmf_data_queue_get_property(GObject *object, guint prop_id, GValue *value,
                                        GParamSpec *pspec) {
  DataQueuePrivate *priv = private_of(PMF_DATA_QUEUE_CAST(object));
  pmf::MutexGuard guard(&priv->lock);
  switch (prop_id) {
    case PROP_CUR_LEVEL_BYTES:
      g_value_set_uint(value, priv->level.bytes);
      break;
    case PROP_CUR_LEVEL_VISIBLE:
      g_value_set_uint(value, priv->level.visible);
      break;
    case PROP_CUR_LEVEL_TIME:
      g_value_set_uint64(value, priv->level.time);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// No other thread has the queue any more.
static void pmf_data_queue_finalize(GObject *object) PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfDataQueue *queue = PMF_DATA_QUEUE_CAST(object);
  DataQueuePrivate *priv = private_of(queue);
  // The items go first, as the deque holding them is deleted with the private structure.
  destroy_items(priv->items);
  pmf_data_queue_private_delete(queue);
  queue->priv = nullptr;
  // Chained up last, because the parent's finalize ends the life of the instance.
  G_OBJECT_CLASS(pmf_data_queue_parent_class)->finalize(object);
}

static void pmf_data_queue_class_init(PmfDataQueueClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->get_property = pmf_data_queue_get_property;
  gobject_class->finalize = pmf_data_queue_finalize;

  // With G_SIGNAL_RUN_FIRST the class's own handler runs before the connected ones.
  data_queue_signals[SIGNAL_EMPTY] = g_signal_new(
      "empty", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST,
      G_STRUCT_OFFSET(PmfDataQueueClass, empty), nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  data_queue_signals[SIGNAL_FULL] = g_signal_new(
      "full", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST,
      G_STRUCT_OFFSET(PmfDataQueueClass, full), nullptr, nullptr, nullptr, G_TYPE_NONE, 0);

  g_object_class_install_property(
      gobject_class, PROP_CUR_LEVEL_BYTES,
      g_param_spec_uint("current-level-bytes", "Current level (kB)",
                        "Current amount of data in the queue (bytes)", 0, G_MAXUINT, 0,
                        static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_CUR_LEVEL_VISIBLE,
      g_param_spec_uint("current-level-visible", "Current level (visible items)",
                        "Current number of visible items in the queue", 0, G_MAXUINT, 0,
                        static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_CUR_LEVEL_TIME,
      g_param_spec_uint64("current-level-time", "Current level (ns)",
                          "Current amount of data in the queue (in ns)", 0, G_MAXUINT64, 0,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
}

static void pmf_data_queue_init(PmfDataQueue *queue) {
  queue->priv = pmf_data_queue_private_new(queue);
}

PmfDataQueue *pmf_data_queue_new_full(PmfDataQueueCheckFullFunction checkfull,
                                      PmfDataQueueFullCallback fullcallback,
                                      PmfDataQueueEmptyCallback emptycallback, gpointer checkdata) {
  g_return_val_if_fail(checkfull != nullptr, nullptr);
  auto *queue = PMF_DATA_QUEUE_CAST(g_object_new(PMF_TYPE_DATA_QUEUE, nullptr));
  DataQueuePrivate *priv = private_of(queue);
  // Plain writes without the lock are enough, as no other thread has the queue yet.
  priv->checkfull = checkfull;
  priv->fullcallback = fullcallback;
  priv->emptycallback = emptycallback;
  priv->checkdata = checkdata;
  return queue;
}

PmfDataQueue *pmf_data_queue_new(PmfDataQueueCheckFullFunction checkfull, gpointer checkdata) {
  g_return_val_if_fail(checkfull != nullptr, nullptr);
  return pmf_data_queue_new_full(checkfull, nullptr, nullptr, checkdata);
}

namespace {

// With the queue locked through |lock|: while |blocked| holds, tells the owner once through
// |notify| (without the lock, so that it may act on the queue) and then waits on |cond|.
// False when the queue is or becomes flushing.
template <typename Blocked>
bool wait_unblocked(PmfDataQueue *queue, DataQueuePrivate *priv, pmf::MutexLock &lock,
                    Blocked blocked, void (*notify)(PmfDataQueue *, DataQueuePrivate *),
                    GCond *cond) PMF_REQUIRES(priv->lock, lock) {
  // Tested before the blocking condition, so a flushing queue refuses a pop even when items are
  // queued.
  if (priv->flushing)
    return false;
  if (!blocked())
    return true;
  // The owner may push, pop or change limits from the notification, and each of these takes this
  // lock.
  lock.unlock();
  notify(queue, priv);
  lock.lock();
  // Both conditions are tested again because anything may have changed while the lock was free. If
  // the full callback raises a limit from 5 items to 6, a push blocked at 5 goes on without
  // sleeping. The loop also covers spurious wakeups and another thread getting there first; the
  // owner is not told again.
  while (!priv->flushing && blocked())
    g_cond_wait(cond, lock.native());
  // Flushing wins even if the queue was unblocked at the same moment.
  return !priv->flushing;
}

}  // namespace

gboolean pmf_data_queue_push(PmfDataQueue *queue, PmfDataQueueItem *item) {
  g_return_val_if_fail(PMF_IS_DATA_QUEUE(queue), FALSE);
  g_return_val_if_fail(item != nullptr, FALSE);
  DataQueuePrivate *priv = private_of(queue);

  // A MutexLock rather than a MutexGuard, since wait_unblocked has to release and retake it.
  pmf::MutexLock lock(&priv->lock);
  // wait_unblocked calls it with the lock held.
  auto full = [&]() PMF_NO_THREAD_SAFETY_ANALYSIS { return is_full_locked(queue, priv); };
  if (!wait_unblocked(queue, priv, lock, full, notify_full, &priv->item_removed))
    return FALSE;
  priv->items.push_back(item);
  add_to_level(&priv->level, item);
  // One new item can satisfy only one pop, so a single waiter is woken.
  g_cond_signal(&priv->item_added);
  return TRUE;
}

gboolean pmf_data_queue_pop(PmfDataQueue *queue, PmfDataQueueItem **item) {
  g_return_val_if_fail(PMF_IS_DATA_QUEUE(queue), FALSE);
  g_return_val_if_fail(item != nullptr, FALSE);
  DataQueuePrivate *priv = private_of(queue);

  pmf::MutexLock lock(&priv->lock);
  // wait_unblocked calls it with the lock held.
  auto empty = [&]() PMF_NO_THREAD_SAFETY_ANALYSIS { return priv->items.empty(); };
  if (!wait_unblocked(queue, priv, lock, empty, notify_empty, &priv->item_added))
    return FALSE;
  *item = priv->items.front();
  priv->items.pop_front();
  // Done before the lock is released and the caller gets the item, which it may then free.
  remove_from_level(&priv->level, *item);
  g_cond_signal(&priv->item_removed);
  return TRUE;
}

void pmf_data_queue_flush(PmfDataQueue *queue) {
  g_return_if_fail(PMF_IS_DATA_QUEUE(queue));
  DataQueuePrivate *priv = private_of(queue);
  Items dropped;
  {
    pmf::MutexGuard guard(&priv->lock);
    // Swapping empties the queue in one step, keeping the time under the lock short however many
    // items there are.
    dropped.swap(priv->items);
    priv->level = {};
    // All the room is free again, so every waiting push looks again. Waiting pops are left asleep,
    // as there is still nothing to take.
    g_cond_broadcast(&priv->item_removed);
  }
  destroy_items(dropped);
}

void pmf_data_queue_set_flushing(PmfDataQueue *queue, gboolean flushing) {
  g_return_if_fail(PMF_IS_DATA_QUEUE(queue));
  DataQueuePrivate *priv = private_of(queue);
  pmf::MutexGuard guard(&priv->lock);
  // Queued items and the level stay as they are; emptying the queue is the job of
  // pmf_data_queue_flush.
  priv->flushing = flushing;
  if (flushing) {
    g_cond_broadcast(&priv->item_added);
    g_cond_broadcast(&priv->item_removed);
  }
}

gboolean pmf_data_queue_drop_head(PmfDataQueue *queue, GType type) {
  g_return_val_if_fail(PMF_IS_DATA_QUEUE(queue), FALSE);
  DataQueuePrivate *priv = private_of(queue);
  PmfDataQueueItem *dropped = nullptr;
  {
    pmf::MutexGuard guard(&priv->lock);
    // Searches from the front and may take an item from the middle: with types A, B, B queued,
    // dropping B removes the second item and leaves A, B.
    for (auto it = priv->items.begin(); it != priv->items.end(); ++it) {
      if (G_TYPE_CHECK_INSTANCE_TYPE((*it)->object, type)) {
        dropped = *it;
        priv->items.erase(it);
        remove_from_level(&priv->level, dropped);
        g_cond_broadcast(&priv->item_removed);
        // The erase made the iterator invalid, so the loop must not advance it.
        break;
      }
    }
  }
  if (!dropped)
    return FALSE;
  destroy_items({dropped});
  return TRUE;
}

gboolean pmf_data_queue_is_full(PmfDataQueue *queue) {
  g_return_val_if_fail(PMF_IS_DATA_QUEUE(queue), FALSE);
  DataQueuePrivate *priv = private_of(queue);
  pmf::MutexGuard guard(&priv->lock);
  // Runs the check function under the lock. The answer can be out of date once the lock is
  // released.
  return is_full_locked(queue, priv);
}

gboolean pmf_data_queue_is_empty(PmfDataQueue *queue) {
  g_return_val_if_fail(PMF_IS_DATA_QUEUE(queue), FALSE);
  DataQueuePrivate *priv = private_of(queue);
  pmf::MutexGuard guard(&priv->lock);
  return priv->items.empty();
}

void pmf_data_queue_get_level(PmfDataQueue *queue, PmfDataQueueSize *level) {
  g_return_if_fail(PMF_IS_DATA_QUEUE(queue));
  g_return_if_fail(level != nullptr);
  DataQueuePrivate *priv = private_of(queue);
  // One hold of the lock makes the three numbers belong together, which reading the three
  // properties one after another does not.
  pmf::MutexGuard guard(&priv->lock);
  *level = priv->level;
}

void pmf_data_queue_limits_changed(PmfDataQueue *queue) {
  g_return_if_fail(PMF_IS_DATA_QUEUE(queue));
  DataQueuePrivate *priv = private_of(queue);
  pmf::MutexGuard guard(&priv->lock);
  // Nothing is recomputed here: each woken push calls the check function itself. Pops do not
  // depend on the limits and are not woken.
  g_cond_broadcast(&priv->item_removed);
}
