// The end of MPEG streams estimated from their last packets' time stamps.

#include "plugins-teskor/pmf/mpegdemux/mpegstreamend.h"

#include <algorithm>

namespace pmf::mpegdemux {

// Tracks for each key the highest time stamp and the smallest nonzero distance, in either
// direction, between consecutive ones; estimate then extends the finest-stepped stream by that
// distance.
void StreamEnd::add(guint key, guint64 pts) {
  auto [it, first] = streams_.try_emplace(key);
  Times &t = it->second;
  if (first) {
    t.latest = t.previous = pts;
    return;
  }
  const guint64 step = pts > t.previous ? pts - t.previous : t.previous - pts;
  if (step > 0 && step < t.step)
    t.step = step;
  t.previous = pts;
  t.latest = std::max(t.latest, pts);
}

std::optional<guint64> StreamEnd::estimate() const {
  const Times *finest = nullptr;
  for (const auto &[key, t] : streams_) {
    if (!finest || t.step < finest->step || (t.step == finest->step && t.latest > finest->latest))
      finest = &t;
  }
  if (!finest)
    return std::nullopt;
  // A stream without two differing time stamps still has the G_MAXUINT64 step, which would wrap
  // the sum, so nothing is added.
  return finest->latest + (finest->step == G_MAXUINT64 ? 0 : finest->step);
}

}  // namespace pmf::mpegdemux
