// Writing libavformat's output downstream.
#include <pmf/avmux/avoutput.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

namespace pmf::avmux {

namespace {

constexpr int kBufferSize = 64 * 1024;

}  // namespace

AVIOContext *AVOutput::open_context(bool seekable) noexcept {
  auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
  if (buffer == nullptr)
    return nullptr;
  AVIOContext *context = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, write_packet,
                                            seekable ? seek : nullptr);
  if (context == nullptr) {
    av_free(buffer);
    return nullptr;
  }
  context->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
  context_ = context;
  return context;
}

void AVOutput::close_context(AVIOContext **context) noexcept {
  if (*context == nullptr)
    return;
  avio_flush(*context);
  if (*context == context_)
    context_ = nullptr;
  av_freep(&(*context)->buffer);
  avio_context_free(context);
}

void AVOutput::reset() noexcept {
  offset_ = 0;
  size_ = 0;
  flow_ = PMF_FLOW_OK;
}

// The context's buffer, which it has filled with |size| bytes, as a buffer of ours; the
// context goes on in a new buffer of its own. Null (the bytes are copied then) for a buffer
// less than half full (a copy costs less than a new buffer), while the context keeps a
// checksum, which it reads from the buffer after the write, or when out of memory.
PmfBuffer *AVOutput::take_context_buffer(uint8_t *data, int size) noexcept {
  if (context_ == nullptr || data != context_->buffer || size < context_->buffer_size / 2 ||
      context_->update_checksum != nullptr)
    return nullptr;
  auto *next = static_cast<unsigned char *>(av_malloc(size_t(context_->buffer_size)));
  if (next == nullptr)
    return nullptr;
  // Once the write returns, the context writes from the start of its buffer again.
  context_->buffer = next;
  context_->buf_end = next + context_->buffer_size;
  PmfBuffer *buffer = pmf_buffer_new();
  PMF_BUFFER_MALLOCDATA(buffer) = data;
  PMF_BUFFER_FREE_FUNC(buffer) = av_free;
  PMF_BUFFER_DATA(buffer) = data;
  PMF_BUFFER_SIZE(buffer) = guint(size);
  return buffer;
}

int AVOutput::write(const uint8_t *data, int size) noexcept {
  if (flow_ != PMF_FLOW_OK)
    return AVERROR_EXTERNAL;
  if (size <= 0)
    return 0;
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(size));
  memcpy(PMF_BUFFER_DATA(buffer), data, size_t(size));
  return push(buffer, size);
}

int AVOutput::push(PmfBuffer *buffer, int size) noexcept {
  PMF_BUFFER_OFFSET(buffer) = guint64(offset_);
  PMF_BUFFER_OFFSET_END(buffer) = guint64(offset_ + size);
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(srcpad_));
  offset_ += size;
  size_ = std::max(size_, offset_);
  flow_ = pmf_pad_push(srcpad_, buffer);
  return flow_ == PMF_FLOW_OK ? size : AVERROR_EXTERNAL;
}

int AVOutput::write_packet(void *opaque, uint8_t *data, int size) noexcept {
  auto *self = static_cast<AVOutput *>(opaque);
  if (self->flow_ != PMF_FLOW_OK || size <= 0)
    return self->write(data, size);
  PmfBuffer *buffer = self->take_context_buffer(data, size);
  return buffer ? self->push(buffer, size) : self->write(data, size);
}

int64_t AVOutput::seek(void *opaque, int64_t offset, int whence) noexcept {
  auto *self = static_cast<AVOutput *>(opaque);
  int64_t target;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = self->offset_ + offset;
      break;
    case SEEK_END:
      target = self->size_ + offset;
      break;
    case AVSEEK_SIZE:
      return self->size_;
    default:
      return AVERROR(EINVAL);
  }
  if (target < 0 || self->flow_ != PMF_FLOW_OK)
    return AVERROR(EINVAL);
  if (target != self->offset_ &&
      !pmf_pad_push_event(self->srcpad_, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES,
                                                                   target, -1, target)))
    return AVERROR(EIO);
  self->offset_ = target;
  return target;
}

}  // namespace pmf::avmux
