// A type-find session: peeking at a buffer or at pulled ranges, and keeping the best
// suggestion.

#include <pmf/base/typefind_session.h>

#include <algorithm>

namespace pmf::base {

namespace {

// The smallest range pulled at once, so that type finders peeking at neighbouring bytes share
// one pull.
constexpr guint kMinPullSize = 4096;

// |offset| made absolute for a stream of |length| bytes (0: unknown), checked to leave |size|
// bytes; false when those bytes lie outside the stream.
bool absolute_range(gint64 offset, guint size, guint64 length, guint64 *start) {
  if (size == 0)
    return false;
  if (offset < 0) {
    const guint64 back = static_cast<guint64>(-(offset + 1)) + 1;  // -offset without overflow
    if (length == 0 || back > length)
      return false;
    *start = length - back;
  } else {
    *start = static_cast<guint64>(offset);
  }
  return length == 0 || (*start <= length && size <= length - *start);
}

}  // namespace

const guint8 *BufferSource::peek(gint64 offset, guint size) {
  const guint available = PMF_BUFFER_SIZE(buffer_);
  if (offset < 0 || size == 0 || static_cast<guint64>(offset) > available ||
      size > available - static_cast<guint64>(offset))
    return nullptr;
  return PMF_BUFFER_DATA(buffer_) + offset;
}

const guint8 *RangeSource::peek(gint64 offset, guint size) {
  guint64 start = 0;
  if (!absolute_range(offset, size, length_, &start))
    return nullptr;
  for (const Pulled &pulled : pulled_) {
    const guint pulled_size = PMF_BUFFER_SIZE(pulled.buffer.get());
    if (start >= pulled.start && start - pulled.start <= pulled_size &&
        size <= pulled_size - (start - pulled.start))
      return PMF_BUFFER_DATA(pulled.buffer.get()) + (start - pulled.start);
  }

  guint pull_size = std::max(size, kMinPullSize);
  if (length_ != 0 && pull_size > length_ - start)
    pull_size = static_cast<guint>(length_ - start);  // at least |size|, checked above
  PmfBuffer *pulled = nullptr;
  const PmfFlowReturn ret = get_range_(object_, start, pull_size, &pulled);
  pmf::MiniObjectRef<PmfBuffer> buffer(pmf::kAdopt, pulled);
  if (ret != PMF_FLOW_OK || !buffer || PMF_BUFFER_SIZE(buffer.get()) < size)
    return nullptr;
  pulled_.push_back({start, std::move(buffer)});
  return PMF_BUFFER_DATA(pulled_.back().buffer.get());
}

TypeFindSession::TypeFindSession(ByteSource &source) : source_(source), find_{} {
  find_.data = this;
  find_.peek = [](gpointer data, gint64 offset, guint size) noexcept -> guint8 * {
    auto *session = static_cast<TypeFindSession *>(data);
    // Type finders only read; the C interface has no const.
    return const_cast<guint8 *>(session->source_.peek(offset, size));
  };
  find_.suggest = [](gpointer data, guint probability, const PmfCaps *caps) noexcept {
    auto *session = static_cast<TypeFindSession *>(data);
    if (probability <= session->probability_)
      return;
    session->probability_ = probability;
    session->caps_ = pmf::CapsRef(pmf::kNewRef, const_cast<PmfCaps *>(caps));
  };
  find_.get_length = [](gpointer data) noexcept -> guint64 {
    return static_cast<TypeFindSession *>(data)->source_.length();
  };
}

PmfCaps *TypeFindSession::take_caps(PmfTypeFindProbability *probability) {
  if (probability)
    *probability = static_cast<PmfTypeFindProbability>(caps_ ? probability_ : 0);
  return caps_.release();
}

}  // namespace pmf::base
