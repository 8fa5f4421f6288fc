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
  return context;
}

void AVOutput::close_context(AVIOContext **context) noexcept {
  if (*context == nullptr)
    return;
  avio_flush(*context);
  av_freep(&(*context)->buffer);
  avio_context_free(context);
}

void AVOutput::reset() noexcept {
  offset_ = 0;
  size_ = 0;
  flow_ = PMF_FLOW_OK;
}

int AVOutput::write(const uint8_t *data, int size) noexcept {
  if (flow_ != PMF_FLOW_OK)
    return AVERROR_EXTERNAL;
  if (size <= 0)
    return 0;
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(size));
  memcpy(PMF_BUFFER_DATA(buffer), data, size_t(size));
  PMF_BUFFER_OFFSET(buffer) = guint64(offset_);
  PMF_BUFFER_OFFSET_END(buffer) = guint64(offset_ + size);
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(srcpad_));
  offset_ += size;
  size_ = std::max(size_, offset_);
  flow_ = pmf_pad_push(srcpad_, buffer);
  return flow_ == PMF_FLOW_OK ? size : AVERROR_EXTERNAL;
}

int AVOutput::write_packet(void *opaque, uint8_t *data, int size) noexcept {
  return static_cast<AVOutput *>(opaque)->write(data, size);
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
