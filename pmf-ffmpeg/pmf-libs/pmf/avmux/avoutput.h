// The bytes libavformat writes, pushed on the muxer's source pad: each write a buffer at its
// byte offset, each seek a new byte segment at the new offset (which a seekable sink such as
// "filesink" turns into a seek of its file).
//
// Threads: the muxer's streaming thread (the collected function) only.
#pragma once

#include <pmf/pmf.h>

extern "C" {
#include <libavformat/avio.h>
}

#include <cstdint>

namespace pmf::avmux {

class AVOutput {
 public:
  explicit AVOutput(PmfPad *srcpad) noexcept : srcpad_(srcpad) {}
  AVOutput(const AVOutput &) = delete;
  AVOutput &operator=(const AVOutput &) = delete;

  // A new AVIO context writing to the pad, |seekable| or not; null when out of memory.
  // Released with close_context, which writes what is buffered. What the context writes goes
  // downstream in the context's own buffer, without a copy.
  AVIOContext *open_context(bool seekable) noexcept;
  void close_context(AVIOContext **context) noexcept;

  // Pushes |size| bytes at the current offset as one buffer (a copy).
  int write(const uint8_t *data, int size) noexcept;
  // The first failure downstream returned, OK while there was none.
  PmfFlowReturn flow() const noexcept { return flow_; }
  void reset() noexcept;

 private:
  static int write_packet(void *opaque, uint8_t *data, int size) noexcept;
  static int64_t seek(void *opaque, int64_t offset, int whence) noexcept;
  PmfBuffer *take_context_buffer(uint8_t *data, int size) noexcept;
  // Pushes |buffer| (taken), which holds |size| bytes, at the current offset.
  int push(PmfBuffer *buffer, int size) noexcept;

  PmfPad *srcpad_;                  // not owned: the muxer's
  AVIOContext *context_ = nullptr;  // the open context writing to the pad, not owned
  int64_t offset_ = 0;
  int64_t size_ = 0;  // the furthest byte written
  PmfFlowReturn flow_ = PMF_FLOW_OK;
};

}  // namespace pmf::avmux
