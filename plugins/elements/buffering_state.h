// When a buffering element (queue2, multiqueue with "use-buffering") starts and stops
// buffering, and which percentages it reports in its buffering messages.
#pragma once

#include <pmf/pmf.h>

namespace pmf::elements {

// Buffering starts when the fill drops below the low mark and ends when it reaches the high
// mark. While buffering, every change of the reported percentage is posted; the reported
// percentage is the fill scaled so that the high mark reads 100. An element starts out
// buffering, so that its first data tells the application how far it got. Not thread-safe:
// its owner guards it.
class BufferingState {
 public:
  // Buffering again, nothing reported yet.
  void reset();

  // Takes in a fill of |percent| (0 to 100) with the marks |low| and |high| (percent). The
  // percentage to post, or -1 when nothing is to be posted.
  gint update(gint percent, gint low, gint high);

  bool buffering() const { return buffering_; }
  // The fill scaled for the messages, as update last saw it.
  gint scaled() const { return scaled_; }

 private:
  bool buffering_ = true;
  gint scaled_ = 0;
  gint reported_ = -1;
};

// A buffering message from |src| for |percent| in |mode| (transfer full). The rates and the
// time left are not estimated: they read -1.
PmfMessage *new_buffering_message(PmfElement *src, gint percent, PmfBufferingMode mode);

}  // namespace pmf::elements
