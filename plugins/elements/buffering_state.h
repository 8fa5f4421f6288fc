// When a buffering element (queue2, multiqueue with "use-buffering") starts and stops
// buffering, which percentages it reports in its buffering messages, and posting them in
// order.
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

namespace pmf::elements {

// Whether an element posts buffering messages, and its marks (percent).
struct BufferingSettings {
  bool enabled = false;  // "use-buffering"
  gint low_percent = 10;
  gint high_percent = 99;
};

// A buffering message worked out under its owner's lock, to be posted once the lock is let
// go.
struct PendingBuffering {
  PmfMessage *message = nullptr;  // transfer full; NULL: nothing to post
  guint64 sequence = 0;           // when it was worked out
};

// Buffering starts when the fill drops below the low mark and ends when it reaches the high
// mark. While buffering, every change of the reported percentage is posted; the reported
// percentage is the fill scaled so that the high mark reads 100. An element starts out
// buffering, so that its first data tells the application how far it got.
//
// Threads: update and reset run under the owner's lock; post runs without it, in any thread,
// and keeps the messages in the order update worked them out, dropping one that a later one
// overtook on its way, so that the last message posted always tells the latest state.
class BufferingState {
 public:
  BufferingState();
  ~BufferingState();
  BufferingState(const BufferingState &) = delete;
  BufferingState &operator=(const BufferingState &) = delete;

  // Buffering again, nothing reported yet.
  void reset();

  // Takes in a fill of |percent| (0 to 100) and works out the message |element| is to post,
  // if any, for buffering in |mode|, as |settings| say.
  PendingBuffering update(PmfElement *element, gint percent, const BufferingSettings &settings,
                          PmfBufferingMode mode);
  // Posts |pending| on |element|'s bus unless a later one went first.
  void post(PmfElement *element, PendingBuffering pending);

  bool buffering() const { return buffering_; }

 private:
  // Under the owner's lock:
  bool buffering_ = true;
  gint reported_ = -1;
  guint64 worked_out_ = 0;  // sequence of the last message worked out

  // Serialises posting (recursive: a handler of the message may cause another one).
  PmfRecMutex post_lock_;
  guint64 posted_ PMF_GUARDED_BY(post_lock_) = 0;  // sequence of the last message posted
};

// |percent| of the way to |high| as buffering messages report it: 100 at the high mark.
gint scale_to_high_mark(gint percent, gint high);

}  // namespace pmf::elements
