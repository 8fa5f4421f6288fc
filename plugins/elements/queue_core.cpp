#include "plugins/elements/queue_core.h"

#include <algorithm>

#include "plugins/elements/flow_error.h"
#include "plugins/elements/queue_text.h"

// Log lines and element errors go to the owner's category.
#define PMF_CAT_DEFAULT (category_)

namespace pmf::elements {

namespace {

using BufferRef = MiniObjectRef<PmfBuffer>;
using EventRef = MiniObjectRef<PmfEvent>;

QueueCore *core_of(PmfPad *pad) {
  return static_cast<QueueCore *>(pmf_pad_get_element_private(pad));
}

// |size| bytes of |buffer| from |offset| (transfer full), with its caps and flags; the first
// piece keeps the timestamp.
PmfBuffer *piece_of(PmfBuffer *buffer, guint offset, guint size) {
  PmfBuffer *piece = pmf_buffer_create_sub(buffer, offset, size);
  pmf_buffer_copy_metadata(
      piece, buffer, static_cast<PmfBufferCopyFlags>(PMF_BUFFER_COPY_FLAGS | PMF_BUFFER_COPY_CAPS));
  if (PMF_BUFFER_OFFSET_IS_VALID(buffer)) {
    PMF_BUFFER_OFFSET(piece) = PMF_BUFFER_OFFSET(buffer) + offset;
    PMF_BUFFER_OFFSET_END(piece) = PMF_BUFFER_OFFSET(piece) + size;
  }
  return piece;
}

}  // namespace

// --- pad function trampolines -------------------------------------------------------------

struct QueuePadFunctions {
  static PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
    return core_of(pad)->chain(buffer);
  }
  static gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
    return core_of(pad)->sink_event(event);
  }
  static gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
    return core_of(pad)->src_event(event);
  }
  static gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
    return core_of(pad)->src_query(query);
  }
  static PmfFlowReturn buffer_alloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                                    PmfBuffer **buffer) noexcept {
    return core_of(pad)->buffer_alloc(offset, size, caps, buffer);
  }
  static gboolean sink_activate_push(PmfPad *pad, gboolean active) noexcept {
    return core_of(pad)->sink_activate_push(active);
  }
  static gboolean src_activate_push(PmfPad *pad, gboolean active) noexcept {
    return core_of(pad)->src_activate_push(active);
  }
  static gboolean src_activate_pull(PmfPad *pad, gboolean active) noexcept {
    return core_of(pad)->src_activate_pull(active);
  }
  static gboolean src_check_get_range(PmfPad *pad) noexcept {
    return core_of(pad)->src_check_get_range();
  }
  static PmfFlowReturn get_range(PmfPad *pad, guint64 offset, guint length,
                                 PmfBuffer **buffer) noexcept {
    return core_of(pad)->get_range(offset, length, buffer);
  }
  static void loop(gpointer data) noexcept { static_cast<QueueCore *>(data)->loop(); }
};

// --- set-up and settings --------------------------------------------------------------------

QueueCore::QueueCore(PmfElement *element, PmfDebugCategory *category, Signals signals,
                     bool with_store)
    : element_(element), category_(category), signals_(signals), with_store_(with_store) {
  g_cond_init(&item_added_);
  g_cond_init(&item_removed_);
}

QueueCore::~QueueCore() {
  g_cond_clear(&item_removed_);
  g_cond_clear(&item_added_);
}

void QueueCore::add_pads(PmfStaticPadTemplate *sink, PmfStaticPadTemplate *src) {
  using F = QueuePadFunctions;
  sinkpad_ = pmf_pad_new_from_static_template(sink, "sink");
  pmf_pad_set_element_private(sinkpad_, this);
  pmf_pad_set_chain_function(sinkpad_, F::chain);
  pmf_pad_set_event_function(sinkpad_, F::sink_event);
  pmf_pad_set_activatepush_function(sinkpad_, F::sink_activate_push);
  pmf_pad_set_getcaps_function(sinkpad_, pmf_pad_proxy_getcaps);
  pmf_pad_set_setcaps_function(sinkpad_, pmf_pad_proxy_setcaps);
  if (!with_store_)
    pmf_pad_set_bufferalloc_function(sinkpad_, F::buffer_alloc);
  pmf_element_add_pad(element_, sinkpad_);

  srcpad_ = pmf_pad_new_from_static_template(src, "src");
  pmf_pad_set_element_private(srcpad_, this);
  pmf_pad_set_event_function(srcpad_, F::src_event);
  pmf_pad_set_query_function(srcpad_, F::src_query);
  pmf_pad_set_activatepush_function(srcpad_, F::src_activate_push);
  if (with_store_) {
    pmf_pad_set_activatepull_function(srcpad_, F::src_activate_pull);
    pmf_pad_set_checkgetrange_function(srcpad_, F::src_check_get_range);
    pmf_pad_set_getrange_function(srcpad_, F::get_range);
  }
  pmf_pad_set_getcaps_function(srcpad_, pmf_pad_proxy_getcaps);
  pmf_pad_set_setcaps_function(srcpad_, pmf_pad_proxy_setcaps);
  pmf_element_add_pad(element_, srcpad_);
}

QueueSettings QueueCore::settings() {
  Lock lock(&lock_);
  return settings_;
}

void QueueCore::change_settings(const std::function<void(QueueSettings &)> &change) {
  Lock lock(&lock_);
  change(settings_);
  // New bounds may free a waiting chain, new thresholds a waiting task.
  g_cond_broadcast(&item_removed_);
  g_cond_broadcast(&item_added_);
  PendingBuffering message = update_buffering();
  lock.unlock();
  buffering_.post(element_, message);
}

Level QueueCore::level() {
  Lock lock(&lock_);
  return level_locked();
}

gchar *QueueCore::temp_location() {
  Lock lock(&lock_);
  return store_ ? g_strdup(store_->path()) : nullptr;
}

void QueueCore::close_store() {
  std::unique_ptr<ByteStore> store;
  {
    Lock lock(&lock_);
    store.swap(store_);
    read_position_ = 0;
    if (store)
      store->set_remove(settings_.temp_remove);
  }
  if (store && store->path())
    PMF_DEBUG_OBJECT(element_, "closing temporary file %s", store->path());
}

// --- levels ---------------------------------------------------------------------------------

Level QueueCore::level_locked() const {
  Level level;
  level.buffers = buffers_;
  if (store_) {
    const guint64 unread = store_->end() - std::min(read_position_, store_->end());
    level.bytes = static_cast<guint>(std::min<guint64>(unread, G_MAXUINT));
  } else {
    level.bytes = bytes_;
  }
  // In pull mode nothing leaves through the task, so no time passes on the way out.
  level.time = pull_mode_ ? 0 : time_between(in_, out_);
  return level;
}

Level QueueCore::bounds() const {
  Level bounds = settings_.max;
  if (store_ && store_->capacity() != 0)
    bounds.bytes = static_cast<guint>(std::min<guint64>(store_->capacity(), G_MAXUINT));
  return bounds;
}

bool QueueCore::is_full_for(guint size) const {
  if (!store_)
    return reaches_any(level_locked(), settings_.max);
  // A download keeps everything that arrives.
  if (store_->capacity() == 0)
    return false;
  Level others = settings_.max;
  others.bytes = 0;
  const guint64 unread = level_locked().bytes;
  return reaches_any(level_locked(), others) || unread + size > store_->capacity();
}

bool QueueCore::holds_back() const {
  if (items_.empty())
    return true;
  if (eos_ || writer_waiting_)
    return false;
  const Level level = level_locked();
  return short_of_any(level, settings_.min_threshold) && !reaches_any(level, bounds());
}

PmfBufferingMode QueueCore::buffering_mode() const {
  if (!store_)
    return PMF_BUFFERING_STREAM;
  return store_->capacity() == 0 ? PMF_BUFFERING_DOWNLOAD : PMF_BUFFERING_TIMESHIFT;
}

PendingBuffering QueueCore::update_buffering() {
  const gint percent = eos_ ? 100 : fill_percent(level_locked(), bounds());
  return buffering_.update(element_, percent, settings_.buffering, buffering_mode());
}

QueueCore::Items QueueCore::take_items() {
  Items taken;
  for (Item &item : items_)
    taken.push_back(std::move(item));
  items_.clear();
  buffers_ = 0;
  bytes_ = 0;
  in_.reset();
  out_.reset();
  // Stored bytes of dropped items are skipped; in pull mode downstream decides what it reads.
  if (store_ && !pull_mode_)
    read_position_ = store_->end();
  return taken;
}

QueueCore::Item QueueCore::pop_item() {
  Item item = std::move(items_.front());
  items_.pop_front();
  if (item.is_buffer) {
    --buffers_;
    if (item.stored)
      read_position_ = item.store_position + item.size;
    else
      bytes_ -= item.size;
    out_.apply_buffer(PMF_BUFFER_CAST(item.object.get()));
  } else if (!item.passed) {
    out_.apply_event(PMF_EVENT_CAST(item.object.get()));
  }
  return item;
}

void QueueCore::emit(guint signal_id) {
  if (signal_id != 0)
    g_signal_emit(element_, signal_id, 0);
}

// --- the sink side --------------------------------------------------------------------------

PmfFlowReturn QueueCore::chain(PmfBuffer *buffer) {
  BufferRef held(kAdopt, buffer);
  Lock lock(&lock_);
  if (srcresult_ != PMF_FLOW_OK) {
    PMF_LOG_OBJECT(element_, "refusing buffer: %s", pmf_flow_get_name(srcresult_));
    return srcresult_;
  }
  if (eos_) {
    PMF_LOG_OBJECT(element_, "refusing buffer after end of stream");
    return PMF_FLOW_UNEXPECTED;
  }
  // A ring takes a buffer bigger than itself piece by piece.
  const guint64 ring = store_ ? store_->capacity() : 0;
  if (ring == 0 || PMF_BUFFER_SIZE(buffer) <= ring)
    return queue_buffer(lock, held.release());
  for (guint offset = 0; offset < PMF_BUFFER_SIZE(buffer);) {
    const guint size =
        static_cast<guint>(std::min<guint64>(PMF_BUFFER_SIZE(buffer) - offset, ring));
    const PmfFlowReturn ret = queue_buffer(lock, piece_of(buffer, offset, size));
    offset += size;
    if (ret != PMF_FLOW_OK || offset == PMF_BUFFER_SIZE(buffer))
      return ret;
    lock.lock();
    if (srcresult_ != PMF_FLOW_OK)
      return srcresult_;
  }
  return PMF_FLOW_OK;
}

// Queues |buffer| (transfer full) once there is room, as the leaky setting says. Returns with
// the lock released.
PmfFlowReturn QueueCore::queue_buffer(Lock &lock, PmfBuffer *buffer) {
  BufferRef held(kAdopt, buffer);
  Items dropped;
  bool drop_incoming = false;
  PmfFlowReturn ret = PMF_FLOW_OK;
  PendingBuffering message;
  if (!make_room(lock, PMF_BUFFER_SIZE(buffer), dropped, &drop_incoming)) {
    ret = srcresult_;
  } else if (drop_incoming) {
    PMF_DEBUG_OBJECT(element_, "queue is full, leaking the new buffer");
  } else {
    Item item;
    item.is_buffer = true;
    item.size = PMF_BUFFER_SIZE(buffer);
    if (store_) {
      if (!store_bytes(lock, buffer, &item))
        ret = PMF_FLOW_ERROR;
    } else {
      item.object = MiniObjectRef<PmfMiniObject>(kNewRef, PMF_MINI_OBJECT_CAST(buffer));
      bytes_ += item.size;
    }
    if (ret == PMF_FLOW_OK) {
      in_.apply_buffer(buffer);
      // In pull mode downstream takes the bytes from the store; no item waits for the task.
      if (!pull_mode_) {
        items_.push_back(std::move(item));
        ++buffers_;
      }
      g_cond_broadcast(&item_added_);
      message = update_buffering();
    }
  }
  lock.unlock();
  dropped.clear();
  buffering_.post(element_, message);
  return ret;
}

// Waits until an item of |size| bytes fits, after emitting "overrun" when the queue is full,
// and leaks as set. FALSE when the queue started flushing or failed meanwhile. With
// |*drop_incoming| set the new buffer is to be dropped; |dropped| receives leaked items, to
// be released once the lock is let go.
bool QueueCore::make_room(Lock &lock, guint size, Items &dropped, bool *drop_incoming) {
  if (!is_full_for(size))
    return true;
  lock.unlock();
  emit(signals_.overrun);
  lock.lock();
  // A handler may have changed the sizes.
  while (srcresult_ == PMF_FLOW_OK && is_full_for(size)) {
    if (settings_.leaky == Leaky::kUpstream) {
      *drop_incoming = true;
      return true;
    }
    if (settings_.leaky == Leaky::kDownstream && leak_oldest(dropped))
      continue;
    writer_waiting_ = true;
    g_cond_broadcast(&item_added_);  // a task held back by a threshold may go now
    g_cond_wait(&item_removed_, lock_.native());
    writer_waiting_ = false;
  }
  return srcresult_ == PMF_FLOW_OK;
}

// Takes the oldest buffer out of the queue into |dropped|; FALSE when there is none. The
// events before it stay queued, so the stream keeps its segments and its end; they count as
// gone out already, as the buffer does.
bool QueueCore::leak_oldest(Items &dropped) {
  auto it = items_.begin();
  for (; it != items_.end() && !it->is_buffer; ++it) {
    if (!it->passed)
      out_.apply_event(PMF_EVENT_CAST(it->object.get()));
    it->passed = true;
  }
  if (it == items_.end())
    return false;
  PMF_DEBUG_OBJECT(element_, "queue is full, leaking the oldest buffer");
  --buffers_;
  if (it->stored)
    read_position_ = it->store_position + it->size;
  else
    bytes_ -= it->size;
  out_.apply_buffer(PMF_BUFFER_CAST(it->object.get()));
  dropped.push_back(std::move(*it));
  items_.erase(it);
  return true;
}

// Writes |buffer|'s bytes to the store and makes |item| stand for them.
bool QueueCore::store_bytes(Lock &lock, PmfBuffer *buffer, Item *item) {
  // Without a segment before it, the first byte is byte 0 of the stream.
  if (pull_mode_)
    pull_base_set_ = true;
  GError *error = nullptr;
  item->store_position = store_->end();
  if (!store_->write(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), &error))
    return post_store_error(lock, error);
  item->stored = true;
  PmfBuffer *metadata = pmf_buffer_new();
  pmf_buffer_copy_metadata(metadata, buffer, PMF_BUFFER_COPY_ALL);
  item->object = MiniObjectRef<PmfMiniObject>(kAdopt, PMF_MINI_OBJECT_CAST(metadata));
  return true;
}

// Reads a stored item's bytes back into a new buffer (transfer full), NULL on failure.
PmfBuffer *QueueCore::load_item(Lock &lock, Item &item) {
  PmfBuffer *buffer = pmf_buffer_try_new_and_alloc(item.size);
  if (!buffer) {
    GError *error =
        g_error_new(G_FILE_ERROR, G_FILE_ERROR_NOMEM, "no memory for %u bytes", item.size);
    post_store_error(lock, error);
    return nullptr;
  }
  GError *error = nullptr;
  if (!store_->read(item.store_position, PMF_BUFFER_DATA(buffer), item.size, &error)) {
    pmf_buffer_unref(buffer);
    post_store_error(lock, error);
    return nullptr;
  }
  pmf_buffer_copy_metadata(buffer, PMF_BUFFER_CAST(item.object.get()), PMF_BUFFER_COPY_ALL);
  return buffer;
}

// Fails the stream after a store error (takes |error|): FALSE, with srcresult set to ERROR and
// the error posted.
bool QueueCore::post_store_error(Lock &lock, GError *error) {
  srcresult_ = PMF_FLOW_ERROR;
  g_cond_broadcast(&item_added_);
  g_cond_broadcast(&item_removed_);
  lock.unlock();
  PMF_ELEMENT_ERROR(element_, RESOURCE, FAILED, (NULL), ("%s", error->message));
  g_error_free(error);
  lock.lock();
  return false;
}

gboolean QueueCore::sink_event(PmfEvent *event) {
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START:
      flush_start(event);
      return TRUE;
    case PMF_EVENT_FLUSH_STOP:
      flush_stop(event);
      return TRUE;
    default:
      break;
  }
  if (!PMF_EVENT_IS_SERIALIZED(event))
    return pmf_pad_push_event(srcpad_, event);
  Lock lock(&lock_);
  return queue_event(lock, event);
}

// Queues the serialized |event| (transfer full) behind the data before it.
gboolean QueueCore::queue_event(Lock &lock, PmfEvent *event) {
  EventRef held(kAdopt, event);
  const bool is_eos = PMF_EVENT_TYPE(event) == PMF_EVENT_EOS;
  if (srcresult_ == PMF_FLOW_UNEXPECTED && is_eos && !pull_mode_) {
    // Downstream stopped taking data and the task is paused: end of stream goes on directly.
    lock.unlock();
    return pmf_pad_push_event(srcpad_, held.release());
  }
  if (srcresult_ != PMF_FLOW_OK || eos_) {
    PMF_DEBUG_OBJECT(element_, "refusing event %s: %s", PMF_EVENT_TYPE_NAME(event),
                     eos_ ? "after end of stream" : pmf_flow_get_name(srcresult_));
    lock.unlock();
    return FALSE;
  }
  if (is_eos)
    eos_ = true;
  if (pull_mode_) {
    // Downstream pulls bytes: of the events only the end of stream and where the bytes start
    // matter.
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT && !pull_base_set_) {
      PmfFormat format = PMF_FORMAT_UNDEFINED;
      gint64 start = 0;
      pmf_event_parse_new_segment(event, nullptr, nullptr, &format, &start, nullptr, nullptr);
      if (format == PMF_FORMAT_BYTES && start > 0)
        pull_base_ = static_cast<guint64>(start);
      pull_base_set_ = true;
    }
  } else {
    in_.apply_event(event);
    Item item;
    item.object = MiniObjectRef<PmfMiniObject>(kAdopt, PMF_MINI_OBJECT_CAST(held.release()));
    items_.push_back(std::move(item));
  }
  g_cond_broadcast(&item_added_);
  PendingBuffering message = update_buffering();
  lock.unlock();
  buffering_.post(element_, message);
  return TRUE;
}

void QueueCore::flush_start(PmfEvent *event) {
  Lock lock(&lock_);
  const bool pull = pull_mode_;
  srcresult_ = PMF_FLOW_WRONG_STATE;
  g_cond_broadcast(&item_added_);
  g_cond_broadcast(&item_removed_);
  lock.unlock();
  if (pull) {
    pmf_event_unref(event);
    return;
  }
  // Downstream first, so that a push in progress returns and the task can pause.
  pmf_pad_push_event(srcpad_, event);
  pmf_pad_pause_task(srcpad_);
}

void QueueCore::flush_stop(PmfEvent *event) {
  Lock lock(&lock_);
  const bool pull = pull_mode_;
  Items dropped = take_items();
  eos_ = false;
  srcresult_ = pmf_pad_is_active(srcpad_) ? PMF_FLOW_OK : PMF_FLOW_WRONG_STATE;
  const bool restart = !pull && srcresult_ == PMF_FLOW_OK;
  buffering_.reset();
  lock.unlock();
  dropped.clear();
  if (pull) {
    pmf_event_unref(event);
    return;
  }
  pmf_pad_push_event(srcpad_, event);
  if (restart)
    pmf_pad_start_task(srcpad_, QueuePadFunctions::loop, this);
}

PmfFlowReturn QueueCore::buffer_alloc(guint64 offset, guint size, PmfCaps *caps,
                                      PmfBuffer **buffer) {
  // Buffers come from downstream, so that it may ask for another format on the way.
  const PmfFlowReturn ret =
      pmf_pad_alloc_buffer(srcpad_, offset, static_cast<gint>(size), caps, buffer);
  if (ret == PMF_FLOW_NOT_LINKED || ret == PMF_FLOW_WRONG_STATE) {
    // Downstream cannot hand out a buffer now; what is queued waits for it anyway.
    *buffer = pmf_buffer_new_and_alloc(size);
    PMF_BUFFER_OFFSET(*buffer) = offset;
    pmf_buffer_set_caps(*buffer, caps);
    return PMF_FLOW_OK;
  }
  return ret;
}

gboolean QueueCore::sink_activate_push(gboolean active) {
  if (active) {
    if (!ensure_store())
      return FALSE;
    Lock lock(&lock_);
    eos_ = false;
    return TRUE;
  }
  Lock lock(&lock_);
  srcresult_ = PMF_FLOW_WRONG_STATE;
  g_cond_broadcast(&item_added_);
  g_cond_broadcast(&item_removed_);
  Items dropped = take_items();
  lock.unlock();
  return TRUE;
}

// Opens the store the settings ask for, unless there is one. FALSE, with an error posted,
// when it cannot be opened.
bool QueueCore::ensure_store() {
  if (!with_store_)
    return true;
  Lock lock(&lock_);
  if (store_)
    return true;
  const std::string name_template = settings_.temp_template;
  const guint64 ring_size = settings_.ring_size;
  const bool remove = settings_.temp_remove;
  lock.unlock();

  if (name_template.empty() && ring_size == 0)
    return true;
  GError *error = nullptr;
  std::unique_ptr<ByteStore> store =
      name_template.empty() ? ByteStore::memory_ring(ring_size, &error)
                            : ByteStore::temp_file(name_template.c_str(), ring_size, &error);
  if (!store) {
    if (name_template.empty())
      PMF_ELEMENT_ERROR(element_, RESOURCE, NO_SPACE_LEFT, (NULL), ("%s", error->message));
    else
      PMF_ELEMENT_ERROR(element_, RESOURCE, OPEN_READ_WRITE,
                        (queue_text("Could not open file \"%s\" for reading and writing."),
                         name_template.c_str()),
                        ("%s", error->message));
    g_error_free(error);
    return false;
  }
  store->set_remove(remove);
  if (store->path())
    PMF_DEBUG_OBJECT(element_, "buffering into temporary file %s", store->path());

  const bool is_file = store->path() != nullptr;
  lock.lock();
  const bool taken = !store_;
  if (taken) {
    store_.swap(store);
    read_position_ = 0;
    pull_base_ = 0;
    pull_base_set_ = false;
  }
  lock.unlock();
  if (!taken) {
    // The other pad's activation opened one first; this one goes without a trace.
    store->set_remove(true);
    return true;
  }
  if (is_file)
    g_object_notify(G_OBJECT(element_), "temp-location");
  return true;
}

// --- the source side ------------------------------------------------------------------------

gboolean QueueCore::src_activate_push(gboolean active) {
  if (active) {
    if (!ensure_store())
      return FALSE;
    Lock lock(&lock_);
    srcresult_ = PMF_FLOW_OK;
    eos_ = false;
    pull_mode_ = false;
    buffering_.reset();
    lock.unlock();
    return pmf_pad_start_task(srcpad_, QueuePadFunctions::loop, this);
  }
  Lock lock(&lock_);
  srcresult_ = PMF_FLOW_WRONG_STATE;
  g_cond_broadcast(&item_added_);
  g_cond_broadcast(&item_removed_);
  lock.unlock();
  const gboolean stopped = pmf_pad_stop_task(srcpad_);
  lock.lock();
  Items dropped = take_items();
  lock.unlock();
  return stopped;
}

gboolean QueueCore::src_activate_pull(gboolean active) {
  if (active) {
    if (!ensure_store())
      return FALSE;
    Lock lock(&lock_);
    if (!store_) {
      PMF_DEBUG_OBJECT(element_, "pull mode needs a temporary file or a ring buffer");
      return FALSE;
    }
    Items dropped = take_items();
    srcresult_ = PMF_FLOW_OK;
    eos_ = false;
    pull_mode_ = true;
    buffering_.reset();
    // Pulls address the stream from its first byte on.
    read_position_ = 0;
    lock.unlock();
    return TRUE;
  }
  Lock lock(&lock_);
  srcresult_ = PMF_FLOW_WRONG_STATE;
  pull_mode_ = false;
  g_cond_broadcast(&item_added_);
  g_cond_broadcast(&item_removed_);
  return TRUE;
}

gboolean QueueCore::src_check_get_range() {
  Lock lock(&lock_);
  return store_ || !settings_.temp_template.empty() || settings_.ring_size != 0;
}

PmfFlowReturn QueueCore::get_range(guint64 offset, guint length, PmfBuffer **buffer) {
  Lock lock(&lock_);
  guint64 position = 0;
  for (;;) {
    if (srcresult_ != PMF_FLOW_OK)
      return srcresult_;
    if (!pull_mode_ || !store_)
      return PMF_FLOW_WRONG_STATE;
    if (offset < pull_base_ || offset - pull_base_ < store_->start()) {
      lock.unlock();
      PMF_ELEMENT_ERROR(element_, RESOURCE, SEEK, (NULL),
                        ("bytes from %" G_GUINT64_FORMAT " are no longer held", offset));
      return PMF_FLOW_ERROR;
    }
    position = offset - pull_base_;
    if (position + length <= store_->end())
      break;
    if (eos_) {
      if (position >= store_->end())
        return PMF_FLOW_UNEXPECTED;
      length = static_cast<guint>(store_->end() - position);
      break;
    }
    g_cond_wait(&item_added_, lock_.native());
  }

  Item item;
  item.size = length;
  item.store_position = position;
  item.object = MiniObjectRef<PmfMiniObject>(kAdopt, PMF_MINI_OBJECT_CAST(pmf_buffer_new()));
  PmfBuffer *out = load_item(lock, item);
  if (!out)
    return PMF_FLOW_ERROR;
  PMF_BUFFER_OFFSET(out) = offset;
  PMF_BUFFER_OFFSET_END(out) = offset + length;
  read_position_ = position + length;
  g_cond_broadcast(&item_removed_);
  PendingBuffering message = update_buffering();
  lock.unlock();
  buffering_.post(element_, message);

  CapsRef caps(kAdopt, pmf_pad_get_negotiated_caps(sinkpad_));
  pmf_buffer_set_caps(out, caps.get());
  *buffer = out;
  return PMF_FLOW_OK;
}

void QueueCore::loop() {
  Lock lock(&lock_);
  bool told = false;
  while (srcresult_ == PMF_FLOW_OK && holds_back()) {
    if (!told) {
      told = true;
      lock.unlock();
      emit(signals_.underrun);
      lock.lock();
      continue;
    }
    g_cond_wait(&item_added_, lock_.native());
  }
  if (srcresult_ != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(element_, "pausing task: %s", pmf_flow_get_name(srcresult_));
    lock.unlock();
    pmf_pad_pause_task(srcpad_);
    return;
  }

  Item item = pop_item();
  g_cond_broadcast(&item_removed_);
  PmfBuffer *buffer = nullptr;
  if (item.stored) {
    buffer = load_item(lock, item);
    if (!buffer) {
      // The store error is posted already.
      lock.unlock();
      stop_stream(PMF_FLOW_ERROR, false);
      return;
    }
  } else if (item.is_buffer) {
    buffer = PMF_BUFFER_CAST(item.object.release());
  }
  PendingBuffering message = update_buffering();
  lock.unlock();
  buffering_.post(element_, message);

  if (buffer) {
    push_done(pmf_pad_push(srcpad_, buffer), false);
    return;
  }
  auto *event = PMF_EVENT_CAST(item.object.release());
  const bool is_eos = PMF_EVENT_TYPE(event) == PMF_EVENT_EOS;
  pmf_pad_push_event(srcpad_, event);
  if (is_eos)
    push_done(PMF_FLOW_UNEXPECTED, true);
}

// Takes in downstream's answer to a push (streaming thread of the task).
void QueueCore::push_done(PmfFlowReturn ret, bool was_eos) {
  if (ret == PMF_FLOW_OK)
    return;
  Lock lock(&lock_);
  // A flush meanwhile decides for itself.
  if (srcresult_ == PMF_FLOW_OK)
    srcresult_ = ret;
  g_cond_broadcast(&item_removed_);
  lock.unlock();
  PMF_DEBUG_OBJECT(element_, "pausing task after %s: %s", was_eos ? "end of stream" : "push",
                   pmf_flow_get_name(ret));
  if (!was_eos && PMF_FLOW_IS_FATAL(ret))
    stop_stream(ret, true);
  else
    pmf_pad_pause_task(srcpad_);
}

// Ends the stream after the fatal flow result |ret|: pauses the task, posts an error when
// |report| (else it was posted already) and sends end of stream downstream.
void QueueCore::stop_stream(PmfFlowReturn ret, bool report) {
  pmf_pad_pause_task(srcpad_);
  if (report)
    post_flow_error(element_, category_, ret);
  pmf_pad_push_event(srcpad_, pmf_event_new_eos());
}

gboolean QueueCore::src_event(PmfEvent *event) {
  // Upstream events go straight through, past the queued data.
  return pmf_pad_push_event(sinkpad_, event);
}

gboolean QueueCore::src_query(PmfQuery *query) {
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION: {
      if (!pmf_pad_peer_query(sinkpad_, query))
        return FALSE;
      PmfFormat format = PMF_FORMAT_UNDEFINED;
      gint64 position = -1;
      pmf_query_parse_position(query, &format, &position);
      const Level level = this->level();
      // What is queued has been read upstream but not yet played downstream.
      if (position >= 0 && format == PMF_FORMAT_BYTES)
        position = std::max<gint64>(position - level.bytes, 0);
      else if (position >= 0 && format == PMF_FORMAT_TIME)
        position = std::max<gint64>(position - static_cast<gint64>(level.time), 0);
      pmf_query_set_position(query, format, position);
      return TRUE;
    }
    case PMF_QUERY_DURATION: {
      if (pmf_pad_peer_query(sinkpad_, query))
        return TRUE;
      PmfFormat format = PMF_FORMAT_UNDEFINED;
      pmf_query_parse_duration(query, &format, nullptr);
      Lock lock(&lock_);
      // Upstream does not know, but a whole download does.
      if (!pull_mode_ || !eos_ || format != PMF_FORMAT_BYTES)
        return FALSE;
      pmf_query_set_duration(query, format, static_cast<gint64>(pull_base_ + store_->end()));
      return TRUE;
    }
    case PMF_QUERY_LATENCY: {
      if (!pmf_pad_peer_query(sinkpad_, query))
        return FALSE;
      gboolean live = FALSE;
      PmfClockTime min = 0;
      PmfClockTime max = PMF_CLOCK_TIME_NONE;
      pmf_query_parse_latency(query, &live, &min, &max);
      const QueueSettings settings = this->settings();
      min += settings.min_threshold.time;
      if (settings.max.time == 0 || !PMF_CLOCK_TIME_IS_VALID(max))
        max = PMF_CLOCK_TIME_NONE;
      else
        max += settings.max.time;
      pmf_query_set_latency(query, live, min, max);
      return TRUE;
    }
    case PMF_QUERY_BUFFERING:
      if (!with_store_)
        break;
      answer_buffering(query);
      return TRUE;
    default:
      break;
  }
  return pmf_pad_query_default(srcpad_, query);
}

void QueueCore::answer_buffering(PmfQuery *query) {
  Lock lock(&lock_);
  const gint percent = eos_ ? 100 : fill_percent(level_locked(), bounds());
  const bool busy = settings_.buffering.enabled ? buffering_.buffering() && !eos_ : percent < 100;
  pmf_query_set_buffering_percent(query, busy,
                                  scale_to_high_mark(percent, settings_.buffering.high_percent));
  pmf_query_set_buffering_stats(query, buffering_mode(), -1, -1, -1);
  if (store_) {
    // The bytes held, as stream positions when downstream pulls them.
    const guint64 base = pull_mode_ ? pull_base_ : 0;
    const gint64 start = static_cast<gint64>(base + store_->start());
    const gint64 stop = static_cast<gint64>(base + store_->end());
    pmf_query_set_buffering_range(query, PMF_FORMAT_BYTES, start, stop,
                                  eos_ ? stop : static_cast<gint64>(-1));
    if (stop > start)
      pmf_query_add_buffering_range(query, start, stop);
  }
}

}  // namespace pmf::elements
