// The thread boundary that "queue" and "queue2" are made of: a sink pad whose chain function
// queues what arrives, and a source pad whose task pushes it on in the same order, so that
// upstream and downstream run in threads of their own.
//
// Buffers and serialized events are queued in arrival order; flush-start and flush-stop and
// events that are not serialized pass at once. The level counts buffers, bytes and the running
// time between the last buffer in and the last one out (from segment events and timestamps).
// A full queue (one of the maximum sizes reached) emits "overrun" and then waits, or leaks
// (drops the new buffer, or the oldest ones). An empty queue, or one below a minimum threshold
// (unless end of stream has arrived or the queue cannot take more), emits "underrun" and its
// task waits. Upstream learns downstream's flow result from the next chain call; a
// fatal one also posts an error and sends end of stream on.
//
// With a store (queue2), the bytes of queued buffers go to a temporary file or a ring instead
// of memory, and the source pad may also work in pull mode, serving byte ranges from the store
// as they arrive. With buffering on (queue2), buffering messages report the fill between the
// low and the high mark.
//
// Threads: the chain and sink events run in the upstream streaming thread, the task in the
// queue's own, queries and upstream events in any thread, activation and settings in the
// application thread. One mutex guards the queue; signals, pushes and bus posts happen
// without it.
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/elements/buffering_state.h"
#include "plugins/elements/queue_level.h"
#include "plugins/elements/queue_store.h"

namespace pmf::elements {

struct QueuePadFunctions;

// Which end a full queue drops data at, if any (values of the "leaky" property).
enum class Leaky : gint { kNo = 0, kUpstream = 1, kDownstream = 2 };

// What the owner of a queue may change at any time.
struct QueueSettings {
  Level max;            // the queue is full when it reaches one of these (0: no bound)
  Level min_threshold;  // the task waits until the level reaches all of these (0: none)
  Leaky leaky = Leaky::kNo;

  BufferingSettings buffering;  // buffering messages (queue2)

  // The store (queue2), used from the next activation on: a temporary file from this
  // template (empty: none), as a ring of ring_size bytes when that is not 0; a ring in memory
  // when there is no template but a ring size.
  std::string temp_template;
  guint64 ring_size = 0;
  bool temp_remove = true;
};

class QueueCore {
 public:
  // Signal ids the queue emits on its element (0: not emitted).
  struct Signals {
    guint underrun = 0;
    guint overrun = 0;
  };

  // A queue for |element| (which owns it and outlives it) logging in |category|. With
  // |with_store| it may keep data in a store and answers buffering queries.
  QueueCore(PmfElement *element, PmfDebugCategory *category, Signals signals, bool with_store);
  ~QueueCore();
  QueueCore(const QueueCore &) = delete;
  QueueCore &operator=(const QueueCore &) = delete;

  // Makes the "sink" and "src" pads from |sink| and |src|, installs their functions and adds
  // them to the element (instance set-up).
  void add_pads(PmfStaticPadTemplate *sink, PmfStaticPadTemplate *src);

  // Any thread, takes the queue lock.
  QueueSettings settings();
  // Runs |change| on the settings under the lock, then lets waiting threads look again.
  void change_settings(const std::function<void(QueueSettings &)> &change);
  Level level();
  // The store's file name (transfer full), or NULL.
  gchar *temp_location();

  // Drops the store (the file is removed when "temp-remove" says so); the element calls it
  // once its pads are inactive (PAUSED to READY).
  void close_store();

 private:
  struct Item {
    MiniObjectRef<PmfMiniObject> object;  // the event or buffer; a stored buffer's metadata
    guint size = 0;                       // bytes of a buffer
    guint64 store_position = 0;           // where a stored buffer's bytes are
    bool is_buffer = false;
    bool stored = false;
    bool passed = false;  // already counted as gone out (an event before a leaked buffer)
  };
  using Items = std::vector<Item>;
  using Lock = MutexLock;
  friend struct QueuePadFunctions;

  // Pad functions (the static trampolines of the .cpp find the core through the pad).
  PmfFlowReturn chain(PmfBuffer *buffer);
  gboolean sink_event(PmfEvent *event);
  gboolean src_event(PmfEvent *event);
  gboolean src_query(PmfQuery *query);
  PmfFlowReturn buffer_alloc(guint64 offset, guint size, PmfCaps *caps, PmfBuffer **buffer);
  gboolean sink_activate_push(gboolean active);
  gboolean src_activate_push(gboolean active);
  gboolean src_activate_pull(gboolean active);
  gboolean src_check_get_range();
  PmfFlowReturn get_range(guint64 offset, guint length, PmfBuffer **buffer);
  void loop();

  // The parts of chain and the task.
  // Called with the lock held; return with it released.
  PmfFlowReturn queue_buffer(Lock &lock, PmfBuffer *buffer) PMF_REQUIRES(lock_) PMF_RELEASE(lock);
  bool make_room(Lock &lock, guint size, Items &dropped, bool *drop_incoming)
      PMF_REQUIRES(lock_, lock);
  bool leak_oldest(Items &dropped) PMF_REQUIRES(lock_);
  bool store_bytes(Lock &lock, PmfBuffer *buffer, Item *item) PMF_REQUIRES(lock_, lock);
  PmfBuffer *load_item(Lock &lock, Item &item) PMF_REQUIRES(lock_, lock);
  gboolean queue_event(Lock &lock, PmfEvent *event) PMF_REQUIRES(lock_) PMF_RELEASE(lock);
  void flush_start(PmfEvent *event);
  void flush_stop(PmfEvent *event);
  void push_done(PmfFlowReturn ret, bool was_eos);
  void stop_stream(PmfFlowReturn ret, bool report);
  bool ensure_store();

  // With the lock held.
  Level level_locked() const PMF_REQUIRES(lock_);
  Level bounds() const PMF_REQUIRES(lock_);
  bool is_full_for(guint size) const PMF_REQUIRES(lock_);
  bool holds_back() const PMF_REQUIRES(lock_);
  Items take_items() PMF_REQUIRES(lock_);
  Item pop_item() PMF_REQUIRES(lock_);
  PendingBuffering update_buffering() PMF_REQUIRES(lock_);
  PmfBufferingMode buffering_mode() const PMF_REQUIRES(lock_);
  bool post_store_error(Lock &lock, GError *error) PMF_REQUIRES(lock_, lock);

  // Takes the lock.
  void answer_buffering(PmfQuery *query) PMF_EXCLUDES(lock_);

  void emit(guint signal_id);

  PmfElement *element_;  // the owner
  PmfDebugCategory *category_;
  const Signals signals_;
  const bool with_store_;
  PmfPad *sinkpad_ = nullptr;  // owned by the element
  PmfPad *srcpad_ = nullptr;

  // Guards every field below; item_added_ and item_removed_ are waited on with it.
  Mutex lock_;
  GCond item_added_;    // something arrived, or the queue started flushing
  GCond item_removed_;  // something left, the settings changed, or the queue started flushing
  QueueSettings settings_ PMF_GUARDED_BY(lock_);
  std::deque<Item> items_ PMF_GUARDED_BY(lock_);
  guint buffers_ PMF_GUARDED_BY(lock_) = 0;  // buffers queued
  guint bytes_ PMF_GUARDED_BY(lock_) = 0;    // their bytes, when not in a store
  PassingPosition in_ PMF_GUARDED_BY(lock_);
  PassingPosition out_ PMF_GUARDED_BY(lock_);
  // What the source side answers upstream: OK while data flows, WRONG_STATE while flushing or
  // inactive, UNEXPECTED after end of stream, or the error downstream gave.
  PmfFlowReturn srcresult_ PMF_GUARDED_BY(lock_) = PMF_FLOW_WRONG_STATE;
  bool eos_ PMF_GUARDED_BY(lock_) = false;             // end of stream has arrived
  bool writer_waiting_ PMF_GUARDED_BY(lock_) = false;  // the chain waits for room
  BufferingState buffering_;  // update and reset under lock_; it posts on its own
  std::unique_ptr<ByteStore> store_ PMF_GUARDED_BY(lock_);
  guint64 read_position_ PMF_GUARDED_BY(lock_) = 0;  // store bytes before it were taken out
  bool pull_mode_ PMF_GUARDED_BY(lock_) = false;
  bool pull_base_set_ PMF_GUARDED_BY(lock_) = false;
  guint64 pull_base_ PMF_GUARDED_BY(lock_) = 0;  // stream offset of store position 0
};

}  // namespace pmf::elements
