// Bytes for libavformat from the sink pad: pulled ranges, or the queue of pushed buffers.
#include "avinput.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

namespace pmf::avdemux {

namespace {

constexpr int kContextBufferSize = 64 * 1024;
// Pushing waits while this much is queued and not read, and goes on once the reader has
// taken half of it: the pusher then queues several buffers in a row instead of one for every
// read, and the two threads take turns far less often.
constexpr guint kQueueLimit = 2 * 1024 * 1024;
constexpr guint kQueueResume = kQueueLimit / 2;

}  // namespace

AVInput::AVInput(PmfPad *sinkpad) noexcept : sinkpad_(sinkpad), queue_(pmf_adapter_new()) {
  g_cond_init(&changed_);
}

AVInput::~AVInput() {
  g_object_unref(queue_);
  g_cond_clear(&changed_);
}

AVIOContext *AVInput::open_context(bool pull) noexcept {
  pull_ = pull;
  offset_ = 0;
  size_ = -1;
  if (pull) {
    PmfFormat format = PMF_FORMAT_BYTES;
    gint64 size = -1;
    if (pmf_pad_query_peer_duration(sinkpad_, &format, &size) && format == PMF_FORMAT_BYTES &&
        size >= 0)
      size_ = size;
  }
  {
    MutexGuard guard(&lock_);
    seek_refused_ = false;
  }
  auto *buffer = static_cast<unsigned char *>(av_malloc(kContextBufferSize));
  if (buffer == nullptr)
    return nullptr;
  AVIOContext *context =
      avio_alloc_context(buffer, kContextBufferSize, 0, this, read_packet, nullptr, seek);
  if (context == nullptr) {
    av_free(buffer);
    return nullptr;
  }
  context->seekable = pull ? AVIO_SEEKABLE_NORMAL : 0;
  return context;
}

void AVInput::close_context(AVIOContext **context) noexcept {
  if (*context == nullptr)
    return;
  av_freep(&(*context)->buffer);
  avio_context_free(context);
}

int AVInput::read_packet(void *opaque, uint8_t *data, int size) noexcept {
  auto *self = static_cast<AVInput *>(opaque);
  return self->pull_ ? self->read_pulled(data, size) : self->read_pushed(data, size);
}

int AVInput::read_pulled(uint8_t *data, int size) noexcept {
  if (size_ >= 0 && offset_ >= size_)
    return AVERROR_EOF;
  PmfBuffer *buffer = nullptr;
  const PmfFlowReturn ret = pmf_pad_pull_range(sinkpad_, guint64(offset_), guint(size), &buffer);
  if (ret == PMF_FLOW_UNEXPECTED)
    return AVERROR_EOF;
  if (ret != PMF_FLOW_OK)
    return AVERROR_EXIT;
  const int got = int(std::min<guint>(PMF_BUFFER_SIZE(buffer), guint(size)));
  memcpy(data, PMF_BUFFER_DATA(buffer), size_t(got));
  pmf_buffer_unref(buffer);
  if (got == 0)
    return AVERROR_EOF;
  offset_ += got;
  return got;
}

int AVInput::read_pushed(uint8_t *data, int size) noexcept {
  guint got;
  bool wake_pusher;
  {
    MutexGuard guard(&lock_);
    guint available;
    while ((available = pmf_adapter_available(queue_)) == 0 && !eos_ && !flushing_) {
      reader_waiting_ = true;
      g_cond_wait(&changed_, lock_.native());
    }
    reader_waiting_ = false;
    if (flushing_)
      return AVERROR_EXIT;
    if (available == 0)
      return AVERROR_EOF;
    got = std::min(available, guint(size));
    pmf_adapter_copy(queue_, data, 0, got);
    pmf_adapter_flush(queue_, got);
    wake_pusher = pusher_waiting_ && available - got <= kQueueResume;
  }
  offset_ += got;
  // The waiting pusher flagged itself under the lock: it is in its wait, and a wake after the
  // lock is released finds it there without making it wait for the lock again.
  if (wake_pusher)
    g_cond_broadcast(&changed_);
  return int(got);
}

int64_t AVInput::seek(void *opaque, int64_t offset, int whence) noexcept {
  auto *self = static_cast<AVInput *>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE)
    return self->size_ >= 0 ? self->size_ : AVERROR(ENOSYS);
  int64_t target;
  if (whence == SEEK_SET)
    target = offset;
  else if (whence == SEEK_CUR)
    target = self->offset_ + offset;
  else if (whence == SEEK_END && self->size_ >= 0)
    target = self->size_ + offset;
  else
    return AVERROR(EINVAL);
  if (target < 0)
    return AVERROR(EINVAL);
  if (self->pull_) {
    self->offset_ = target;
    return target;
  }
  // Push mode goes forward only, by reading and dropping the bytes in between.
  if (target < self->offset_) {
    MutexGuard guard(&self->lock_);
    self->seek_refused_ = true;
    return AVERROR(ESPIPE);
  }
  uint8_t scratch[4096];
  while (self->offset_ < target) {
    const int n =
        self->read_pushed(scratch, int(std::min<int64_t>(target - self->offset_, sizeof scratch)));
    if (n < 0)
      return n;
  }
  return target;
}

PmfFlowReturn AVInput::push(PmfBuffer *buffer) noexcept {
  bool wake_reader;
  {
    MutexGuard guard(&lock_);
    while (!flushing_ && !eos_ && pmf_adapter_available(queue_) >= kQueueLimit) {
      pusher_waiting_ = true;
      g_cond_wait(&changed_, lock_.native());
    }
    pusher_waiting_ = false;
    if (flushing_) {
      pmf_buffer_unref(buffer);
      return PMF_FLOW_WRONG_STATE;
    }
    if (eos_) {
      pmf_buffer_unref(buffer);
      return PMF_FLOW_UNEXPECTED;
    }
    pmf_adapter_push(queue_, buffer);
    wake_reader = reader_waiting_;
  }
  if (wake_reader)
    g_cond_broadcast(&changed_);
  return PMF_FLOW_OK;
}

void AVInput::end_of_stream() noexcept {
  MutexGuard guard(&lock_);
  eos_ = true;
  g_cond_broadcast(&changed_);
}

void AVInput::set_flushing(bool flushing) noexcept {
  MutexGuard guard(&lock_);
  flushing_ = flushing;
  g_cond_broadcast(&changed_);
}

void AVInput::reset() noexcept {
  MutexGuard guard(&lock_);
  pmf_adapter_clear(queue_);
  eos_ = false;
  seek_refused_ = false;
  g_cond_broadcast(&changed_);
}

bool AVInput::seek_refused() noexcept {
  MutexGuard guard(&lock_);
  return seek_refused_;
}

}  // namespace pmf::avdemux
