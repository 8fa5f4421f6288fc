#include "plugins/elements/multiqueue_core.h"

#include <pmf/cxx/ref.h>

#include <algorithm>

#include "plugins/elements/flow_error.h"
#include "plugins/elements/routing_pads.h"

// Log lines go to the owner's category.
#define PMF_CAT_DEFAULT (category_)

namespace pmf::elements {

// One stream: its pads, the data queue between them and where the stream stands.
struct MultiQueue::Stream {
  Stream(MultiQueue *owner_, guint number_) : owner(owner_), number(number_) { g_cond_init(&turn); }
  ~Stream() {
    if (queue)
      g_object_unref(queue);
    g_cond_clear(&turn);
  }
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;

  MultiQueue *const owner;
  const guint number;
  PmfPad *sinkpad = nullptr;  // owned by the element
  PmfPad *srcpad = nullptr;
  PmfDataQueue *queue = nullptr;  // a reference
  GCond turn;  // broadcast with the owner's lock when the pace changes or flushing starts

  // Read by the check-full function under the data queue's lock.
  std::atomic<guint64> time_level = 0;  // running time between what entered and what left
  std::atomic<guint> grow_to = 0;       // while set, not full below this many buffers

  // Under the owner's lock:
  PassingPosition in;
  PassingPosition out;
  PmfFlowReturn srcresult = PMF_FLOW_WRONG_STATE;  // what downstream last answered
  bool flushing = true;                          // inactive, or between flush-start and flush-stop
  bool sink_eos = false;                         // end of stream has entered
  bool src_eos = false;                          // end of stream has left
  guint64 last_id = 0;                           // number of the last item pushed
  PmfClockTime last_time = PMF_CLOCK_TIME_NONE;  // running time the pushed buffers reached
};

// What the data queue holds: its item and the number the item got on entering.
struct MultiQueue::Item {
  PmfDataQueueItem item;  // first, so that the data queue's pointer is the Item's
  guint64 id;

  static void destroy(gpointer data) {
    auto *item = static_cast<Item *>(data);
    if (item->item.object)
      pmf_mini_object_unref(item->item.object);
    delete item;
  }
};

// --- pad function trampolines -------------------------------------------------------------

struct MultiQueuePadFunctions {
  using Stream = MultiQueue::Stream;
  static Stream &stream_of(PmfPad *pad) {
    return *static_cast<Stream *>(pmf_pad_get_element_private(pad));
  }
  static PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
    Stream &stream = stream_of(pad);
    return stream.owner->chain(stream, buffer);
  }
  static gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
    Stream &stream = stream_of(pad);
    return stream.owner->sink_event(stream, event);
  }
  static gboolean sink_activate_push(PmfPad *pad, gboolean active) noexcept {
    Stream &stream = stream_of(pad);
    return stream.owner->sink_activate_push(stream, active);
  }
  static gboolean src_activate_push(PmfPad *pad, gboolean active) noexcept {
    Stream &stream = stream_of(pad);
    return stream.owner->src_activate_push(stream, active);
  }
  // Each pad's data goes to the other pad of its stream.
  static PmfIterator *internal_links(PmfPad *pad) noexcept {
    Stream &stream = stream_of(pad);
    PmfPad *other = pad == stream.sinkpad ? stream.srcpad : stream.sinkpad;
    return pmf_iterator_new_single(PMF_TYPE_PAD, other,
                                   reinterpret_cast<PmfCopyFunction>(pmf_object_ref),
                                   reinterpret_cast<GFreeFunc>(pmf_object_unref));
  }
  static void loop(gpointer data) noexcept {
    Stream &stream = *static_cast<Stream *>(data);
    stream.owner->loop(stream);
  }
  static void full(PmfDataQueue *, gpointer data) noexcept {
    Stream &stream = *static_cast<Stream *>(data);
    stream.owner->overrun(stream);
  }
  static void empty(PmfDataQueue *, gpointer data) noexcept {
    Stream &stream = *static_cast<Stream *>(data);
    stream.owner->underrun(stream);
  }
};

// --- set-up, streams, settings --------------------------------------------------------------

MultiQueue::MultiQueue(PmfElement *element, PmfDebugCategory *category, Signals signals)
    : element_(element), category_(category), signals_(signals) {}

MultiQueue::~MultiQueue() {
  streams_.clear();
}

namespace {

// The number in a request pad name "sink<n>"; false when the name is not of that form.
bool parse_number(const gchar *name, guint *number) {
  if (!g_str_has_prefix(name, "sink"))
    return false;
  const gchar *digits = name + 4;
  if (!g_ascii_isdigit(*digits))
    return false;
  gchar *end = nullptr;
  const guint64 value = g_ascii_strtoull(digits, &end, 10);
  if (*end != '\0' || value > G_MAXUINT)
    return false;
  *number = static_cast<guint>(value);
  return true;
}

}  // namespace

PmfPad *MultiQueue::add_stream(PmfPadTemplate *sink_template, PmfPadTemplate *src_template,
                               const gchar *name) {
  using F = MultiQueuePadFunctions;
  Lock lock(&lock_);
  auto taken = [this](guint number) PMF_REQUIRES(lock_) {
    return std::any_of(streams_.begin(), streams_.end(),
                       [number](const auto &stream) { return stream->number == number; });
  };
  guint number = 0;
  if (name && !g_str_equal(name, sink_template->name_template)) {
    if (!parse_number(name, &number) || taken(number)) {
      PMF_DEBUG_OBJECT(element_, "cannot make a pad named %s", name);
      return nullptr;
    }
  } else {
    while (taken(number))
      ++number;
  }

  auto stream = std::make_unique<Stream>(this, number);
  stream->queue = pmf_data_queue_new_full(check_full, F::full, F::empty, stream.get());
  gchar *sink_name = g_strdup_printf("sink%u", number);
  gchar *src_name = g_strdup_printf("src%u", number);
  stream->sinkpad = pmf_pad_new_from_template(sink_template, sink_name);
  stream->srcpad = pmf_pad_new_from_template(src_template, src_name);
  g_free(sink_name);
  g_free(src_name);
  for (PmfPad *pad : {stream->sinkpad, stream->srcpad}) {
    pmf_pad_set_element_private(pad, stream.get());
    pmf_pad_set_iterate_internal_links_function(pad, F::internal_links);
    pmf_pad_set_getcaps_function(pad, pmf_pad_proxy_getcaps);
    pmf_pad_set_setcaps_function(pad, pmf_pad_proxy_setcaps);
  }
  pmf_pad_set_chain_function(stream->sinkpad, F::chain);
  pmf_pad_set_event_function(stream->sinkpad, F::sink_event);
  pmf_pad_set_activatepush_function(stream->sinkpad, F::sink_activate_push);
  pmf_pad_set_activatepush_function(stream->srcpad, F::src_activate_push);
  PmfPad *sinkpad = stream->sinkpad;
  PmfPad *srcpad = stream->srcpad;
  streams_.push_back(std::move(stream));
  lock.unlock();

  // The source pad first, so that the stream's task runs before data can arrive.
  add_request_pad(element_, srcpad);
  add_request_pad(element_, sinkpad);
  PMF_DEBUG_OBJECT(element_, "added stream %u", number);
  return sinkpad;
}

void MultiQueue::remove_stream(PmfPad *sinkpad) {
  Lock lock(&lock_);
  auto it = std::find_if(streams_.begin(), streams_.end(),
                         [sinkpad](const auto &stream) { return stream->sinkpad == sinkpad; });
  if (it == streams_.end()) {
    lock.unlock();
    g_warning("%s is not a request pad of this multiqueue", PMF_OBJECT_NAME(sinkpad));
    return;
  }
  std::unique_ptr<Stream> stream = std::move(*it);
  streams_.erase(it);
  // The others no longer wait for this one.
  pace_changed();
  lock.unlock();

  pmf_data_queue_set_flushing(stream->queue, TRUE);
  for (PmfPad *pad : {stream->srcpad, stream->sinkpad}) {
    pmf_pad_set_active(pad, FALSE);
    // Whoever still holds the pad no longer reaches the stream, which goes now.
    pmf_pad_set_chain_function(pad, nullptr);
    pmf_pad_set_event_function(pad, nullptr);
    pmf_pad_set_activatepush_function(pad, nullptr);
    pmf_pad_set_iterate_internal_links_function(pad, nullptr);
    pmf_pad_set_element_private(pad, nullptr);
    pmf_element_remove_pad(element_, pad);
  }
  PMF_DEBUG_OBJECT(element_, "removed stream %u", stream->number);
}

MultiQueueSettings MultiQueue::settings() {
  Lock lock(&lock_);
  return settings_;
}

void MultiQueue::set_settings(const MultiQueueSettings &settings) {
  Lock lock(&lock_);
  settings_ = settings;
  max_buffers_ = settings.max.buffers;
  max_bytes_ = settings.max.bytes;
  max_time_ = settings.max.time;
  std::vector<PmfDataQueue *> queues;
  for (auto &stream : streams_)
    queues.push_back(PMF_DATA_QUEUE(g_object_ref(stream->queue)));
  pace_changed();
  PendingBuffering message = update_buffering();
  lock.unlock();
  buffering_.post(element_, message);
  // New sizes may free a waiting chain.
  for (PmfDataQueue *queue : queues) {
    pmf_data_queue_limits_changed(queue);
    g_object_unref(queue);
  }
}

// --- sizes ----------------------------------------------------------------------------------

gboolean MultiQueue::check_full(PmfDataQueue *, guint visible, guint bytes, guint64,
                                gpointer data) {
  auto &stream = *static_cast<Stream *>(data);
  const guint grow_to = stream.grow_to;
  if (grow_to != 0 && visible < grow_to)
    return FALSE;
  const MultiQueue &owner = *stream.owner;
  const Level level{visible, bytes, stream.time_level};
  return reaches_any(level, Level{owner.max_buffers_, owner.max_bytes_, owner.max_time_});
}

Level MultiQueue::level_of(Stream &stream) {
  PmfDataQueueSize size;
  pmf_data_queue_get_level(stream.queue, &size);
  return Level{size.visible, size.bytes, stream.time_level};
}

void MultiQueue::update_time_level(Stream &stream) {
  stream.time_level = time_between(stream.in, stream.out);
}

// Lets |stream|, which is full, take one more buffer.
void MultiQueue::grow(Stream &stream) {
  PmfDataQueueSize size;
  pmf_data_queue_get_level(stream.queue, &size);
  stream.grow_to = size.visible + 1;
  PMF_LOG_OBJECT(element_, "stream %u may take %u buffers", stream.number, size.visible + 1);
}

void MultiQueue::overrun(Stream &stream) {
  bool grown = false;
  {
    Lock lock(&lock_);
    // Another stream waits for data that may only come after this one's: let this one take
    // more instead of stalling both.
    for (auto &other : streams_) {
      if (other.get() != &stream && !other->sink_eos && !other->flushing &&
          pmf_data_queue_is_empty(other->queue)) {
        grow(stream);
        grown = true;
        break;
      }
    }
  }
  if (!grown)
    emit(signals_.overrun);
}

void MultiQueue::underrun(Stream &stream) {
  bool all_empty = true;
  {
    Lock lock(&lock_);
    // A stream that waits for data lets the full ones take more, as they may hold up what
    // it waits for; one that has ended waits for nothing.
    const bool starving = !stream.sink_eos;
    for (auto &other : streams_) {
      if (other.get() != &stream && starving && pmf_data_queue_is_full(other->queue)) {
        grow(*other);
        pmf_data_queue_limits_changed(other->queue);
      }
      if (!pmf_data_queue_is_empty(other->queue))
        all_empty = false;
    }
  }
  if (all_empty)
    emit(signals_.underrun);
}

PendingBuffering MultiQueue::update_buffering() {
  if (!settings_.buffering.enabled)
    return {};
  // The emptiest stream that still takes data decides.
  gint percent = 100;
  for (auto &stream : streams_)
    if (!stream->sink_eos)
      percent = std::min(percent, fill_percent(level_of(*stream), settings_.max));
  return buffering_.update(element_, percent, settings_.buffering, PMF_BUFFERING_STREAM);
}

// --- the pace of not-linked streams ---------------------------------------------------------

// Whether another stream still pushes into a linked pad, and so sets the pace for |stream|.
bool MultiQueue::has_pace_setter(Stream &stream) {
  return std::any_of(streams_.begin(), streams_.end(), [&stream](const auto &other) {
    return other.get() != &stream && other->srcresult == PMF_FLOW_OK && !other->src_eos &&
           !other->flushing;
  });
}

// Holds the not-linked |stream|'s item |id| (running time |time|) back until the linked
// streams have caught up with it. FALSE when the stream started flushing meanwhile.
bool MultiQueue::wait_for_turn(Stream &stream, guint64 id, PmfClockTime time) {
  for (;;) {
    if (stream.flushing)
      return false;
    if (!has_pace_setter(stream))
      return true;
    if (settings_.sync_by_running_time) {
      // Untimed data does not wait.
      if (!PMF_CLOCK_TIME_IS_VALID(time) ||
          (PMF_CLOCK_TIME_IS_VALID(high_time_) && time <= high_time_))
        return true;
    } else if (id <= high_id_) {
      return true;
    }
    PMF_LOG_OBJECT(element_, "not-linked stream %u waits with item %" G_GUINT64_FORMAT,
                   stream.number, id);
    g_cond_wait(&stream.turn, lock_.native());
  }
}

// Takes the pace again from the linked streams and wakes the waiting ones.
void MultiQueue::pace_changed() {
  high_id_ = 0;
  high_time_ = PMF_CLOCK_TIME_NONE;
  for (auto &stream : streams_) {
    if (stream->srcresult != PMF_FLOW_OK)
      continue;
    high_id_ = std::max(high_id_, stream->last_id);
    if (PMF_CLOCK_TIME_IS_VALID(stream->last_time) &&
        (!PMF_CLOCK_TIME_IS_VALID(high_time_) || stream->last_time > high_time_))
      high_time_ = stream->last_time;
  }
  for (auto &stream : streams_)
    g_cond_broadcast(&stream->turn);
}

// --- the sink side --------------------------------------------------------------------------

PmfFlowReturn MultiQueue::chain(Stream &stream, PmfBuffer *buffer) {
  PmfFlowReturn ret = PMF_FLOW_OK;
  enqueue(stream, PMF_MINI_OBJECT_CAST(buffer), PMF_BUFFER_SIZE(buffer), true, &ret);
  return ret;
}

gboolean MultiQueue::sink_event(Stream &stream, PmfEvent *event) {
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START:
      flush_start(stream, event);
      return TRUE;
    case PMF_EVENT_FLUSH_STOP:
      flush_stop(stream, event);
      return TRUE;
    default:
      break;
  }
  if (!PMF_EVENT_IS_SERIALIZED(event))
    return pmf_pad_push_event(stream.srcpad, event);
  PmfFlowReturn ret = PMF_FLOW_OK;
  return enqueue(stream, PMF_MINI_OBJECT_CAST(event), 0, false, &ret);
}

// Queues |object| (transfer full) behind what entered |stream| before, waiting while the
// stream is full. FALSE when it was refused; |*ret| is what upstream learns.
bool MultiQueue::enqueue(Stream &stream, PmfMiniObject *object, guint size, bool visible,
                         PmfFlowReturn *ret) {
  MiniObjectRef<PmfMiniObject> held(kAdopt, object);
  const bool is_buffer = visible;
  Lock lock(&lock_);
  if (stream.flushing) {
    *ret = PMF_FLOW_WRONG_STATE;
    return false;
  }
  if (stream.sink_eos) {
    PMF_LOG_OBJECT(element_, "stream %u refuses data after end of stream", stream.number);
    *ret = PMF_FLOW_UNEXPECTED;
    return false;
  }
  const bool is_eos = !is_buffer && PMF_EVENT_TYPE(object) == PMF_EVENT_EOS;
  if (is_eos && stream.srcresult < PMF_FLOW_UNEXPECTED) {
    // Downstream failed the stream, and upstream, done with it, will not hear of that.
    stream.sink_eos = true;
    const PmfFlowReturn failed = stream.srcresult;
    lock.unlock();
    end_failed_stream(stream, failed);
    *ret = failed;
    return true;
  }
  if (is_buffer) {
    stream.in.apply_buffer(PMF_BUFFER_CAST(object));
  } else {
    stream.in.apply_event(PMF_EVENT_CAST(object));
    if (is_eos)
      stream.sink_eos = true;
  }
  update_time_level(stream);
  auto *item = new Item{{held.release(), size, 0, visible, Item::destroy}, ++counter_};
  lock.unlock();

  if (!pmf_data_queue_push(stream.queue, &item->item)) {
    Item::destroy(item);
    lock.lock();
    *ret = stream.srcresult == PMF_FLOW_OK ? PMF_FLOW_WRONG_STATE : stream.srcresult;
    return false;
  }
  lock.lock();
  *ret = stream.srcresult;
  PendingBuffering message = update_buffering();
  lock.unlock();
  buffering_.post(element_, message);
  return true;
}

void MultiQueue::flush_start(Stream &stream, PmfEvent *event) {
  {
    Lock lock(&lock_);
    stream.flushing = true;
    stream.srcresult = PMF_FLOW_WRONG_STATE;
    pace_changed();
  }
  pmf_data_queue_set_flushing(stream.queue, TRUE);
  // Downstream too, so that a push in progress returns and the task can pause.
  pmf_pad_push_event(stream.srcpad, event);
  pmf_pad_pause_task(stream.srcpad);
}

void MultiQueue::flush_stop(Stream &stream, PmfEvent *event) {
  pmf_pad_push_event(stream.srcpad, event);
  pmf_data_queue_flush(stream.queue);
  bool restart;
  {
    Lock lock(&lock_);
    restart = pmf_pad_is_active(stream.srcpad);
    stream.in.reset();
    stream.out.reset();
    stream.time_level = 0;
    stream.grow_to = 0;
    stream.sink_eos = false;
    stream.src_eos = false;
    stream.last_time = PMF_CLOCK_TIME_NONE;
    stream.flushing = !restart;
    stream.srcresult = restart ? PMF_FLOW_OK : PMF_FLOW_WRONG_STATE;
    buffering_.reset();
    pace_changed();
  }
  if (!restart)
    return;
  pmf_data_queue_set_flushing(stream.queue, FALSE);
  pmf_pad_start_task(stream.srcpad, MultiQueuePadFunctions::loop, &stream);
}

gboolean MultiQueue::sink_activate_push(Stream &stream, gboolean active) {
  Lock lock(&lock_);
  if (active) {
    stream.sink_eos = false;
    return TRUE;
  }
  stream.flushing = true;
  stream.srcresult = PMF_FLOW_WRONG_STATE;
  pace_changed();
  lock.unlock();
  pmf_data_queue_set_flushing(stream.queue, TRUE);
  pmf_data_queue_flush(stream.queue);
  return TRUE;
}

// --- the source side ------------------------------------------------------------------------

gboolean MultiQueue::src_activate_push(Stream &stream, gboolean active) {
  if (active) {
    {
      Lock lock(&lock_);
      stream.flushing = false;
      stream.srcresult = PMF_FLOW_OK;
      stream.src_eos = false;
      buffering_.reset();
    }
    pmf_data_queue_set_flushing(stream.queue, FALSE);
    return pmf_pad_start_task(stream.srcpad, MultiQueuePadFunctions::loop, &stream);
  }
  {
    Lock lock(&lock_);
    stream.flushing = true;
    stream.srcresult = PMF_FLOW_WRONG_STATE;
    pace_changed();
  }
  pmf_data_queue_set_flushing(stream.queue, TRUE);
  const gboolean stopped = pmf_pad_stop_task(stream.srcpad);
  pmf_data_queue_flush(stream.queue);
  return stopped;
}

void MultiQueue::loop(Stream &stream) {
  PmfDataQueueItem *raw = nullptr;
  if (!pmf_data_queue_pop(stream.queue, &raw)) {
    PMF_DEBUG_OBJECT(element_, "stream %u is flushing, pausing its task", stream.number);
    pmf_pad_pause_task(stream.srcpad);
    return;
  }
  auto *item = reinterpret_cast<Item *>(raw);
  MiniObjectRef<PmfMiniObject> object(kAdopt, item->item.object);
  const guint64 id = item->id;
  item->item.object = nullptr;
  Item::destroy(item);

  const bool is_buffer = PMF_IS_BUFFER(object.get());
  PmfClockTime start_time = PMF_CLOCK_TIME_NONE;
  PmfClockTime end_time = PMF_CLOCK_TIME_NONE;
  Lock lock(&lock_);
  if (is_buffer) {
    start_time = stream.out.running_time_of(PMF_BUFFER_CAST(object.get()));
    stream.out.apply_buffer(PMF_BUFFER_CAST(object.get()));
    end_time = stream.out.running_time();
  } else {
    stream.out.apply_event(PMF_EVENT_CAST(object.get()));
  }
  update_time_level(stream);
  if (!reaches_any(level_of(stream), settings_.max))
    stream.grow_to = 0;
  if (stream.srcresult == PMF_FLOW_NOT_LINKED &&
      !wait_for_turn(stream, id, PMF_CLOCK_TIME_IS_VALID(start_time) ? start_time : end_time)) {
    lock.unlock();
    pmf_pad_pause_task(stream.srcpad);
    return;
  }
  PendingBuffering message = update_buffering();
  lock.unlock();
  // What left may have made room in time.
  pmf_data_queue_limits_changed(stream.queue);
  buffering_.post(element_, message);

  if (is_buffer) {
    const PmfFlowReturn ret = pmf_pad_push(stream.srcpad, PMF_BUFFER_CAST(object.release()));
    pushed(stream, ret, true, false, id, end_time);
    return;
  }
  const bool is_eos = PMF_EVENT_TYPE(object.get()) == PMF_EVENT_EOS;
  pmf_pad_push_event(stream.srcpad, PMF_EVENT_CAST(object.release()));
  pushed(stream, PMF_FLOW_OK, false, is_eos, id, end_time);
}

// Takes in downstream's answer |ret| to the item |id| of |stream| (its task's thread).
void MultiQueue::pushed(Stream &stream, PmfFlowReturn ret, bool was_buffer, bool was_eos,
                        guint64 id, PmfClockTime end_time) {
  bool stop = false;
  bool report = false;
  {
    Lock lock(&lock_);
    // A flush meanwhile decides for itself.
    if (stream.flushing)
      return;
    if (was_eos)
      stream.src_eos = true;
    if (was_buffer) {
      if (ret != stream.srcresult)
        PMF_DEBUG_OBJECT(element_, "stream %u: downstream answers %s", stream.number,
                         pmf_flow_get_name(ret));
      stream.srcresult = ret;
    }
    if (stream.srcresult == PMF_FLOW_OK) {
      stream.last_id = id;
      if (PMF_CLOCK_TIME_IS_VALID(end_time))
        stream.last_time = end_time;
    }
    pace_changed();
    // Not linked and end of stream are upstream's to act on; other failures stop the stream.
    stop = was_buffer && ret != PMF_FLOW_OK && ret != PMF_FLOW_NOT_LINKED &&
           ret != PMF_FLOW_UNEXPECTED;
    // Upstream learns of a failure from the answer to its next buffer; once its end of stream
    // has entered there is none, and the end of stream waiting here will never leave.
    report = stop && ret < PMF_FLOW_UNEXPECTED && stream.sink_eos;
  }
  if (!stop)
    return;
  PMF_DEBUG_OBJECT(element_, "stream %u stops: %s", stream.number, pmf_flow_get_name(ret));
  pmf_data_queue_set_flushing(stream.queue, TRUE);
  pmf_pad_pause_task(stream.srcpad);
  if (report)
    end_failed_stream(stream, ret);
}

// Ends |stream|, which downstream failed with |ret| after upstream had ended it: posts the
// error nobody upstream will post and sends end of stream on.
void MultiQueue::end_failed_stream(Stream &stream, PmfFlowReturn ret) {
  PMF_DEBUG_OBJECT(element_, "stream %u ended after failing: %s", stream.number,
                   pmf_flow_get_name(ret));
  post_flow_error(element_, category_, ret);
  pmf_pad_push_event(stream.srcpad, pmf_event_new_eos());
}

void MultiQueue::emit(guint signal_id) {
  if (signal_id != 0)
    g_signal_emit(element_, signal_id, 0);
}

}  // namespace pmf::elements
