#include "elements/buffering_state.h"

#include <algorithm>

namespace pmf::elements {

void BufferingState::reset() {
  buffering_ = true;
  scaled_ = 0;
  reported_ = -1;
}

gint BufferingState::update(gint percent, gint low, gint high) {
  scaled_ = high > 0 ? std::min(percent * 100 / high, 100) : 100;
  bool post = false;
  if (buffering_) {
    post = true;
    if (percent >= high)
      buffering_ = false;
  } else if (percent < low) {
    buffering_ = true;
    post = true;
  }
  const gint report = buffering_ ? scaled_ : 100;
  if (!post || report == reported_)
    return -1;
  reported_ = report;
  return report;
}

PmfMessage *new_buffering_message(PmfElement *src, gint percent, PmfBufferingMode mode) {
  PmfMessage *message = pmf_message_new_buffering(PMF_OBJECT_CAST(src), percent);
  pmf_message_set_buffering_stats(message, mode, -1, -1, -1);
  return message;
}

}  // namespace pmf::elements
