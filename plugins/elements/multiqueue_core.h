// The streams of "multiqueue": each request sink pad "sink<n>" is paired with a source pad
// "src<n>"; a data queue between them and a task on the source pad make each stream a thread
// boundary of its own.
//
// Every item entering any stream gets the next number of one counter shared by all streams.
// Sizes: a stream is full when it reaches one of the maximum sizes (buffers, bytes, or the
// running time between what entered and what left). A full stream grows by one item while
// another stream that still waits for data is empty, so that a demuxer feeding both cannot
// stall; otherwise it emits "overrun". When a stream runs empty, full streams grow likewise,
// and "underrun" is emitted when all streams are empty.
//
// Not-linked streams: a stream whose source pad answered NOT_LINKED keeps taking data and
// answers NOT_LINKED upstream, but does not run ahead of the linked streams: each of its items
// waits until a linked stream has pushed an item with a higher number (or, with
// "sync-by-running-time", one with a later running time). When no linked stream is left that
// can still push, nothing waits, so upstream learns NOT_LINKED from all streams.
//
// With "use-buffering", buffering messages report the fill of the emptiest stream that has not
// ended, between the low and the high mark.
//
// Threads: chains and sink events run in the upstream streaming threads, each stream's task in
// its own thread, pad requests, settings and activation in the application thread. One mutex
// guards the streams and the settings; each data queue has its own lock, always taken after
// it. Signals, pushes and bus posts happen without the mutex.
#pragma once

#include <pmf/base/pmfdataqueue.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "plugins/elements/buffering_state.h"
#include "plugins/elements/queue_level.h"

namespace pmf::elements {

struct MultiQueueSettings {
  Level max;
  BufferingSettings buffering;
  bool sync_by_running_time = false;
};

struct MultiQueuePadFunctions;

class MultiQueue {
 public:
  struct Signals {
    guint underrun = 0;
    guint overrun = 0;
  };

  // The streams of |element| (which owns the core and outlives it), logging in |category|.
  MultiQueue(PmfElement *element, PmfDebugCategory *category, Signals signals);
  ~MultiQueue();
  MultiQueue(const MultiQueue &) = delete;
  MultiQueue &operator=(const MultiQueue &) = delete;

  // A new stream: the sink pad from |sink_template| named |name| ("sink<n>", or NULL for the
  // first free number) and the source pad "src<n>" from |src_template|, both added to the
  // element and activated when it runs. Returns the sink pad (transfer none), or NULL when the
  // name is taken or not of that form. Application thread.
  PmfPad *add_stream(PmfPadTemplate *sink_template, PmfPadTemplate *src_template,
                     const gchar *name);
  // Ends the stream of the request pad |sinkpad| and removes its pads. Application thread.
  void remove_stream(PmfPad *sinkpad);

  MultiQueueSettings settings();
  void set_settings(const MultiQueueSettings &settings);

 private:
  struct Stream;
  struct Item;
  using Lock = MutexLock;
  friend struct MultiQueuePadFunctions;

  // Pad functions, by stream.
  PmfFlowReturn chain(Stream &stream, PmfBuffer *buffer);
  gboolean sink_event(Stream &stream, PmfEvent *event);
  gboolean sink_activate_push(Stream &stream, gboolean active);
  gboolean src_activate_push(Stream &stream, gboolean active);
  void loop(Stream &stream);

  // Data queue callbacks (without the data queue's lock).
  static gboolean check_full(PmfDataQueue *queue, guint visible, guint bytes, guint64 time,
                             gpointer stream);
  void overrun(Stream &stream);
  void underrun(Stream &stream);

  // The parts of the pad functions.
  bool enqueue(Stream &stream, PmfMiniObject *object, guint size, bool visible, PmfFlowReturn *ret);

  void pushed(Stream &stream, PmfFlowReturn ret, bool was_buffer, bool was_eos, guint64 id,
              PmfClockTime end_time);
  void end_failed_stream(Stream &stream, PmfFlowReturn ret);
  void flush_start(Stream &stream, PmfEvent *event);
  void flush_stop(Stream &stream, PmfEvent *event);

  // With the lock held.
  Level level_of(Stream &stream) PMF_REQUIRES(lock_);
  void update_time_level(Stream &stream) PMF_REQUIRES(lock_);
  bool has_pace_setter(Stream &stream) PMF_REQUIRES(lock_);
  bool wait_for_turn(Stream &stream, guint64 id, PmfClockTime time) PMF_REQUIRES(lock_);
  void pace_changed() PMF_REQUIRES(lock_);
  PendingBuffering update_buffering() PMF_REQUIRES(lock_);
  void grow(Stream &stream) PMF_REQUIRES(lock_);

  void emit(guint signal_id);

  PmfElement *element_;  // the owner
  PmfDebugCategory *category_;
  const Signals signals_;

  // Guards every field below and the fields of the streams marked so.
  Mutex lock_;
  std::vector<std::unique_ptr<Stream>> streams_ PMF_GUARDED_BY(lock_);
  MultiQueueSettings settings_ PMF_GUARDED_BY(lock_);
  guint64 counter_ PMF_GUARDED_BY(lock_) = 0;  // number of the last item that entered
  // The pace of the linked streams: the highest number, and the latest running time, pushed
  // by a stream whose source pad is linked.
  guint64 high_id_ PMF_GUARDED_BY(lock_) = 0;
  PmfClockTime high_time_ PMF_GUARDED_BY(lock_) = PMF_CLOCK_TIME_NONE;
  BufferingState buffering_;  // update and reset under lock_; it posts on its own

  // The maximum sizes again, for the check-full function, which runs under a data queue's
  // lock and so may not take lock_.
  std::atomic<guint> max_buffers_ = 0;
  std::atomic<guint> max_bytes_ = 0;
  std::atomic<guint64> max_time_ = 0;
};

}  // namespace pmf::elements
