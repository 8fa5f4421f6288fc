/*
 * Turns fill levels into numbered buffering messages and delivers them. The owner calls update
 * under its own lock, which decides whether there is news and numbers the message, then lets go of
 * the lock and calls post. There post_lock_ and the sequence numbers decide whether the message
 * still goes out.
 */
#include "plugins/elements/buffering_state.h"

#include <algorithm>

namespace pmf::elements {

BufferingState::BufferingState() {
  pmf_rec_mutex_init(&post_lock_);
}

BufferingState::~BufferingState() {
  pmf_rec_mutex_clear(&post_lock_);
}

void BufferingState::reset() {
  buffering_ = true;
  reported_ = -1;
}

// Division rounds down: with a high mark of 99, a fill of 98 gives 9800 / 99 = 98, so 100 is not
// shown early. A mark of 0 counts as reached.
gint scale_to_high_mark(gint percent, gint high) {
  return high > 0 ? std::min(percent * 100 / high, 100) : 100;
}

PendingBuffering BufferingState::update(PmfElement *element, gint percent,
                                        const BufferingSettings &settings, PmfBufferingMode mode) {
  if (!settings.enabled)
    return {};
  const gint low = settings.low_percent;
  const gint high = settings.high_percent;
  bool post = false;
  if (buffering_) {
    post = true;
    if (percent >= high)
      buffering_ = false;
  } else if (percent < low) {
    buffering_ = true;
    post = true;
  }
  // The update that ends buffering still has post set, so the closing 100 is sent.
  const gint report = buffering_ ? scale_to_high_mark(percent, high) : 100;
  if (!post || report == reported_)
    return {};
  reported_ = report;
  // The rates and the time left are not estimated.
  PmfMessage *message = pmf_message_new_buffering(PMF_OBJECT_CAST(element), report);
  pmf_message_set_buffering_stats(message, mode, -1, -1, -1);
  return {message, ++worked_out_};
}

void BufferingState::post(PmfElement *element, PendingBuffering pending) {
  if (!pending.message)
    return;
  pmf::StreamGuard guard(&post_lock_);
  if (pending.sequence > posted_) {
    posted_ = pending.sequence;
    pmf_element_post_message(element, pending.message);
  } else {
    pmf_message_unref(pending.message);
  }
}

}  // namespace pmf::elements
