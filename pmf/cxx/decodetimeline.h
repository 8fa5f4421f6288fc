/* pmf::DecodeTimeline: decode times from presentation times for the muxers, which buffers do
 * not carry them for. A stream whose codec reorders pictures (B-frames) keeps a window of
 * times and gives each, in decode order, the next smallest presentation time of the window,
 * less the constant delay that keeps every decode time at or before its presentation time;
 * other streams (a window of 0) decode when they present. Decode times rise strictly: a time
 * that would repeat its predecessor's moves one tick later (and shows no earlier than that).
 * A time without a value (kNone) follows the one before. The caller keeps its own items in the
 * order it pushes their times. Header-only, C++ only.
 *
 * Threads: one thread at a time (a muxer's streaming thread). */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace pmf {

class DecodeTimeline {
 public:
  static constexpr int64_t kNone = INT64_MIN;

  // |window|: the times held to find the order (0 for a codec that does not reorder).
  explicit DecodeTimeline(size_t window) noexcept : window_(window) {}

  // The presentation time of the next item in decode order, or kNone.
  void push(int64_t pts) {
    held_.push_back(pts);
    if (pts != kNone)
      pending_.insert(std::upper_bound(pending_.begin(), pending_.end(), pts), pts);
  }

  // Whether the oldest item's times can be given out; with |draining| every held one can.
  bool ready(bool draining) const { return !held_.empty() && (draining || held_.size() > window_); }

  // The oldest item's presentation and decode times (either kNone when it had no time and
  // nothing came before it). Only when ready().
  std::pair<int64_t, int64_t> pop() {
    if (!delay_known_)
      choose_delay();
    int64_t pts = held_.front();
    held_.pop_front();
    int64_t dts;
    if (pts == kNone) {
      dts = last_dts_ == kNone ? kNone : last_dts_ + 1;
    } else {
      dts = *pending_.begin() - delay_;
      pending_.erase(pending_.begin());
      // A stream that reorders deeper than the window, or two items at one time (such as an
      // encoder's first packets): decode times keep rising, at or before the presentation.
      dts = std::min(dts, pts);
      if (last_dts_ != kNone)
        dts = std::max(dts, last_dts_ + 1);
      pts = std::max(pts, dts);
    }
    if (dts != kNone)
      last_dts_ = dts;
    return {pts, dts};
  }

 private:
  // The delay: the most that the i-th smallest time of the window runs after the i-th item's
  // own time, kept for the rest of the stream.
  void choose_delay() {
    size_t k = 0;
    for (const int64_t pts : held_) {
      if (pts == kNone || k >= pending_.size())
        continue;
      delay_ = std::max(delay_, pending_[k++] - pts);
    }
    delay_known_ = true;
  }

  size_t window_;
  std::deque<int64_t> held_;
  // Times of |held_| not yet given out as a decode time, smallest first: a window's worth, so
  // a sorted vector (no allocation per time, unlike a tree).
  std::vector<int64_t> pending_;
  bool delay_known_ = false;
  int64_t delay_ = 0;
  int64_t last_dts_ = kNone;
};

}  // namespace pmf
