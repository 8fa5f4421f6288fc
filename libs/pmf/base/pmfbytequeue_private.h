// The byte queue behind PmfAdapter: buffers read as one stream, with the timestamp
// bookkeeping of the stream's head. The C functions check their arguments and call in here.
#pragma once

#include <glib.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmfbuffer.h>

#include <cstddef>
#include <deque>
#include <optional>

namespace pmf::detail {

class ByteQueue {
 public:
  ByteQueue() = default;
  ByteQueue(const ByteQueue &) = delete;
  ByteQueue &operator=(const ByteQueue &) = delete;
  ~ByteQueue();

  // Appends |buffer| (transfer full). False, with the buffer still the caller's, when the
  // queue would hold more bytes than a guint counts.
  bool push(PmfBuffer *buffer) noexcept;
  void clear() noexcept;

  guint size() const noexcept { return size_; }
  guint size_fast() const noexcept;

  // Callers check that the bytes asked for are queued (size() at least offset + size).
  // peek, flush and take_buffer stay within the head chunk, without a walk, when it holds
  // the bytes: the way a parser cutting units out of large buffers uses them. Bytes of
  // several chunks are copied together only when they do not already follow each other in
  // memory, as the pieces a source cuts from one block do.
  const guint8 *peek(guint size) noexcept {
    if (assembled_len_ >= size)
      return assembled_;
    if (head_size() >= size || head_adjacent(size))
      return chunks_.front()->data + skip_;
    return assemble(size);
  }
  void copy(guint8 *dest, guint offset, guint size) noexcept;
  void flush(guint size) noexcept {
    if (size > 0 && size < head_size())
      advance_in_head(size);
    else
      flush_chunks(size);
  }
  guint8 *take(guint size) noexcept;
  PmfBuffer *take_buffer(guint size) noexcept {
    if (size >= head_size())
      return take_buffer_from_chunks(size);
    PmfBuffer *sub = pmf_buffer_create_sub(chunks_.front().get(), skip_, size);
    advance_in_head(size);
    return sub;
  }
  GList *take_list(guint size) noexcept;

  PmfClockTime prev_timestamp(guint64 *distance) const noexcept;

  struct Match {
    guint offset;  // in the queue
    guint32 word;  // the word found there
  };
  std::optional<Match> masked_scan(guint32 mask, guint32 pattern, guint offset,
                                   guint size) noexcept;

 private:
  using BufferRef = MiniObjectRef<PmfBuffer>;

  // Where a queue offset lies: in chunk |index|, at |start| bytes into its buffer.
  struct Place {
    std::size_t index;
    guint start;
  };

  // Bytes of the head chunk still queued; there must be a head.
  guint head_size() const noexcept { return chunks_.front()->size - skip_; }
  // Bytes of chunk |index| still queued.
  guint chunk_size(std::size_t index) const noexcept {
    return index == 0 ? head_size() : chunks_[index]->size;
  }
  // Drops |size| bytes, fewer than the head chunk holds.
  void advance_in_head(guint size) noexcept {
    invalidate();
    size_ -= size;
    skip_ += size;
    distance_ += size;
  }
  // Copies the first |size| bytes, from what peek assembled when it holds them.
  void copy_head(guint8 *dest, guint size) noexcept;
  // The slow paths of peek, flush and take_buffer, for bytes beyond the head chunk.
  const guint8 *assemble(guint size) noexcept;
  void flush_chunks(guint size) noexcept;
  PmfBuffer *take_buffer_from_chunks(guint size) noexcept;
  // The chunk holding the byte at |offset| (below size()); remembered for the next look-up.
  Place locate(guint offset) noexcept;
  // Called when chunk 0 becomes the head: takes its timestamp and drops leading empty
  // buffers, whose timestamps apply at the head too.
  void enter_head() noexcept;
  // Whether the first |size| bytes lie chunk after chunk at neighbouring addresses, so that
  // they read as one run while the chunks are queued.
  bool head_adjacent(guint size) const noexcept;
  // Whether the first |size| bytes lie in one memory, chunk after chunk, as neighbouring
  // sub-buffers of one parent do.
  bool head_in_one_memory(guint size) const noexcept;
  // A buffer of the first |size| bytes built from the chunks' memory, or NULL when they do
  // not lie in one memory.
  PmfBuffer *span_head(guint size) noexcept;
  // A read-only buffer over the first |size| bytes in place, which head_adjacent found to
  // follow each other in memory, keeping the chunks they lie in alive.
  PmfBuffer *hold_head(guint size) noexcept;
  // Forgets what depends on queue offsets.
  void invalidate() noexcept {
    assembled_len_ = 0;
    cached_place_ = {};
  }

  std::deque<BufferRef> chunks_;
  guint skip_ = 0;  // bytes of chunk 0 already flushed
  guint size_ = 0;  // bytes queued

  // Bytes assembled by peek (the first assembled_len_ of the queue), in memory of our own.
  guint8 *assembled_ = nullptr;
  guint assembled_capacity_ = 0;
  guint assembled_len_ = 0;

  // Last look-up of locate: chunk |index| starts at queue offset |offset|.
  struct {
    std::size_t index = 0;
    guint offset = 0;
  } cached_place_;

  PmfClockTime timestamp_ = PMF_CLOCK_TIME_NONE;
  guint64 distance_ = 0;  // bytes from the start of timestamp_'s buffer to the head
};

}  // namespace pmf::detail
