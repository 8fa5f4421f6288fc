// The adapter's byte queue. Invariant: the head chunk (chunk 0), when there is one, has bytes
// left after skip_; empty buffers may wait further back, for their timestamps.

#include <pmf/base/pmfbytequeue_private.h>

#include <pmf/base/pmfmaskedscan_private.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace pmf::detail {

ByteQueue::~ByteQueue() {
  g_free(assembled_);
}

bool ByteQueue::push(PmfBuffer *buffer) noexcept {
  if (buffer->size > G_MAXUINT - size_)
    return false;
  bool was_empty = chunks_.empty();
  chunks_.emplace_back(kAdopt, buffer);
  size_ += buffer->size;
  if (was_empty)
    enter_head();
  return true;
}

void ByteQueue::clear() noexcept {
  chunks_.clear();
  skip_ = 0;
  size_ = 0;
  timestamp_ = PMF_CLOCK_TIME_NONE;
  distance_ = 0;
  invalidate();
}

guint ByteQueue::size_fast() const noexcept {
  if (chunks_.empty())
    return 0;
  return std::max(assembled_len_, head_size());
}

void ByteQueue::enter_head() noexcept {
  while (!chunks_.empty()) {
    PmfBuffer *head = chunks_.front().get();
    if (PMF_BUFFER_TIMESTAMP_IS_VALID(head)) {
      timestamp_ = PMF_BUFFER_TIMESTAMP(head);
      distance_ = 0;
    }
    if (head->size > 0)
      return;
    chunks_.pop_front();
  }
}

ByteQueue::Place ByteQueue::locate(guint offset) noexcept {
  if (cached_place_.offset > offset || cached_place_.index >= chunks_.size())
    cached_place_ = {};
  std::size_t index = cached_place_.index;
  guint start = cached_place_.offset;
  while (offset - start >= chunk_size(index)) {
    start += chunk_size(index);
    index++;
  }
  cached_place_ = {index, start};
  return {index, (index == 0 ? skip_ : 0) + (offset - start)};
}

void ByteQueue::copy(guint8 *dest, guint offset, guint size) noexcept {
  if (size == 0)
    return;
  // One walk along the chunks with an iterator: indexing the deque anew for each chunk costs
  // more than the copy when a packet's worth is spread over many small buffers.
  Place place = locate(offset);
  auto chunk = chunks_.begin() + static_cast<std::ptrdiff_t>(place.index);
  for (guint start = place.start; size > 0; ++chunk, start = 0) {
    guint part = std::min(size, (*chunk)->size - start);
    if (part > 0)
      std::memcpy(dest, (*chunk)->data + start, part);
    dest += part;
    size -= part;
  }
}

const guint8 *ByteQueue::assemble(guint size) noexcept {
  // What an earlier peek assembled stays valid until bytes leave the queue: only the bytes
  // after it are copied, so that a parser peeking ever more of a growing queue copies each
  // byte once.
  if (assembled_capacity_ < size) {
    const guint capacity = guint(
        std::min<guint64>(G_MAXUINT, std::max<guint64>(size, assembled_capacity_ * 3ull / 2)));
    if (assembled_len_ == 0) {
      g_free(assembled_);
      assembled_ = static_cast<guint8 *>(g_malloc(capacity));
    } else {
      assembled_ = static_cast<guint8 *>(g_realloc(assembled_, capacity));
    }
    assembled_capacity_ = capacity;
  }
  copy(assembled_ + assembled_len_, assembled_len_, size - assembled_len_);
  assembled_len_ = size;
  return assembled_;
}

void ByteQueue::flush_chunks(guint size) noexcept {
  if (size == 0)
    return;
  invalidate();
  size_ -= size;
  while (size > 0) {
    guint head = head_size();
    if (size < head) {
      skip_ += size;
      distance_ += size;
      return;
    }
    size -= head;
    distance_ += head;
    chunks_.pop_front();
    skip_ = 0;
    enter_head();
  }
}

void ByteQueue::copy_head(guint8 *dest, guint size) noexcept {
  if (assembled_len_ >= size)
    std::memcpy(dest, assembled_, size);
  else
    copy(dest, 0, size);
}

guint8 *ByteQueue::take(guint size) noexcept {
  auto *data = static_cast<guint8 *>(g_malloc(size));
  copy_head(data, size);
  flush(size);
  return data;
}

bool ByteQueue::head_adjacent(guint size) const noexcept {
  const PmfBuffer *first = chunks_.front().get();
  const guint8 *end = first->data + first->size;
  guint covered = head_size();
  for (std::size_t index = 1; covered < size; index++) {
    const PmfBuffer *next = chunks_[index].get();
    // Empty buffers, kept for their timestamps, hold no bytes to follow.
    if (next->size == 0)
      continue;
    if (next->data != end)
      return false;
    end += next->size;
    covered += next->size;
  }
  return true;
}

bool ByteQueue::head_in_one_memory(guint size) const noexcept {
  const PmfBuffer *first = chunks_.front().get();
  const PmfBuffer *root = first->parent ? first->parent : first;
  const guint8 *end = first->data ? first->data + first->size : nullptr;
  guint covered = head_size();
  for (std::size_t index = 1; covered < size; index++) {
    const PmfBuffer *next = chunks_[index].get();
    if (!end || next->parent != root || next->data != end)
      return false;
    end = next->data + next->size;
    covered += next->size;
  }
  return true;
}

PmfBuffer *ByteQueue::span_head(guint size) noexcept {
  // Most queued buffers are separate memories: no sub-buffer made and dropped to learn it.
  if (!head_in_one_memory(size))
    return nullptr;
  guint head = std::min(size, head_size());
  PmfBuffer *span = pmf_buffer_create_sub(chunks_.front().get(), skip_, head);
  for (std::size_t index = 1; span->size < size; index++) {
    PmfBuffer *next = chunks_[index].get();
    if (!pmf_buffer_is_span_fast(span, next)) {
      pmf_buffer_unref(span);
      return nullptr;
    }
    guint part = std::min(size - span->size, next->size);
    PmfBuffer *longer = pmf_buffer_span(span, 0, next, span->size + part);
    pmf_buffer_unref(span);
    span = longer;
  }
  return span;
}

namespace {

// Units shorter than this are copied even where their bytes lie in place: the copy costs less
// than the references that hold their buffers and the release of those.
constexpr guint kHoldAtLeast = 1024;

// The queued buffers whose memory a buffer handed out in place reads.
struct HeldChunks {
  std::size_t count;
  PmfBuffer *buffers[1];
};

void release_held_chunks(gpointer data) {
  auto *held = static_cast<HeldChunks *>(data);
  for (std::size_t index = 0; index < held->count; index++)
    pmf_buffer_unref(held->buffers[index]);
  g_free(held);
}

}  // namespace

PmfBuffer *ByteQueue::hold_head(guint size) noexcept {
  std::size_t count = 0;
  for (guint covered = 0; covered < size; count++)
    covered += chunk_size(count);
  auto *held = static_cast<HeldChunks *>(
      g_malloc(offsetof(HeldChunks, buffers) + count * sizeof(PmfBuffer *)));
  held->count = count;
  for (std::size_t index = 0; index < count; index++)
    held->buffers[index] = pmf_buffer_ref(chunks_[index].get());
  PmfBuffer *buffer = pmf_buffer_new();
  buffer->data = chunks_.front()->data + skip_;
  buffer->size = size;
  buffer->malloc_data = reinterpret_cast<guint8 *>(held);
  buffer->free_func = release_held_chunks;
  // The memory is the queued buffers': nobody writes to it through this one.
  PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_READONLY);
  return buffer;
}

PmfBuffer *ByteQueue::take_buffer_from_chunks(guint size) noexcept {
  PmfBuffer *head = chunks_.front().get();
  PmfBuffer *buffer;
  if (skip_ == 0 && head->size == size) {
    buffer = pmf_buffer_ref(head);
  } else if (!(buffer = span_head(size))) {
    if (size >= kHoldAtLeast && head_adjacent(size)) {
      buffer = hold_head(size);
    } else {
      buffer = pmf_buffer_new_and_alloc(size);
      copy_head(buffer->data, size);
    }
    // Like a sub-buffer, the unit starts with the head's timestamp when it starts with the
    // head's first byte.
    if (skip_ == 0)
      buffer->timestamp = head->timestamp;
  }
  flush(size);
  return buffer;
}

GList *ByteQueue::take_list(guint size) noexcept {
  GList *list = nullptr;
  while (size > 0) {
    guint part = std::min(size, head_size());
    list = g_list_prepend(list, take_buffer(part));
    size -= part;
  }
  return g_list_reverse(list);
}

PmfClockTime ByteQueue::prev_timestamp(guint64 *distance) const noexcept {
  if (distance)
    *distance = distance_;
  return timestamp_;
}

std::optional<ByteQueue::Match> ByteQueue::masked_scan(guint32 mask, guint32 pattern, guint offset,
                                                       guint size) noexcept {
  if (size < 4)
    return std::nullopt;
  MaskedWordScanner scanner(mask, pattern);
  Place place = locate(offset);
  auto chunk = chunks_.begin() + static_cast<std::ptrdiff_t>(place.index);
  guint fed = 0;  // bytes of the range fed so far
  for (guint start = place.start; fed < size; ++chunk, start = 0) {
    guint part = std::min(size - fed, (*chunk)->size - start);
    if (auto last = scanner.feed((*chunk)->data + start, part))
      return Match{offset + fed + static_cast<guint>(*last) - 3, scanner.word()};
    fed += part;
  }
  return std::nullopt;
}

}  // namespace pmf::detail
