// The bytes libavformat reads, from the demuxer's sink pad: in pull mode ranges pulled from
// upstream (seekable), in push mode the buffers upstream pushes, queued until read (forward
// only; a seek backwards is refused and remembered, so that the demuxer can say why a file
// cannot be played this way).
//
// Threads: the reader (read, seek, through the AVIO context) is the demuxer's task; push and
// end_of_stream come from the streaming thread upstream; set_flushing and reset from the
// application thread. |lock_| guards the queue and the flags below it; the reader and a
// pushing thread wait on |changed_|, each saying so in its flag, and are woken only when they
// wait (the end of the stream, flushing and a reset wake both).
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

extern "C" {
#include <libavformat/avio.h>
}

#include <cstdint>

namespace pmf::avdemux {

class AVInput {
 public:
  explicit AVInput(PmfPad *sinkpad) noexcept;
  ~AVInput();
  AVInput(const AVInput &) = delete;
  AVInput &operator=(const AVInput &) = delete;

  // A new AVIO context over the pad in |pull| mode or over the queue; released with
  // close_context. Starts reading at byte 0.
  AVIOContext *open_context(bool pull) noexcept;
  static void close_context(AVIOContext **context) noexcept;

  // Push mode: queues |buffer| (taken), waiting while the queue is full; WRONG_STATE when
  // flushing, UNEXPECTED after the end of the stream.
  PmfFlowReturn push(PmfBuffer *buffer) noexcept PMF_EXCLUDES(lock_);
  void end_of_stream() noexcept PMF_EXCLUDES(lock_);
  // While flushing, reads end at once and pushes are refused.
  void set_flushing(bool flushing) noexcept PMF_EXCLUDES(lock_);
  // Drops what is queued and the end-of-stream mark (a new stream follows).
  void reset() noexcept PMF_EXCLUDES(lock_);
  // Whether libavformat asked for a seek that push mode could not make.
  bool seek_refused() noexcept PMF_EXCLUDES(lock_);
  // Bytes upstream holds, -1 when unknown.
  int64_t size() const noexcept { return size_; }

 private:
  static int read_packet(void *opaque, uint8_t *data, int size) noexcept;
  static int64_t seek(void *opaque, int64_t offset, int whence) noexcept;
  int read_pulled(uint8_t *data, int size) noexcept;
  int read_pushed(uint8_t *data, int size) noexcept PMF_EXCLUDES(lock_);

  PmfPad *sinkpad_;  // not owned: the demuxer's
  // Reader side only (the task).
  bool pull_ = true;
  int64_t offset_ = 0;  // next byte the reader reads
  int64_t size_ = -1;

  Mutex lock_;
  GCond changed_;
  PmfAdapter *queue_ PMF_GUARDED_BY(lock_);
  bool eos_ PMF_GUARDED_BY(lock_) = false;
  bool flushing_ PMF_GUARDED_BY(lock_) = false;
  bool seek_refused_ PMF_GUARDED_BY(lock_) = false;
  bool reader_waiting_ PMF_GUARDED_BY(lock_) = false;  // for bytes to read
  bool pusher_waiting_ PMF_GUARDED_BY(lock_) = false;  // for room in the queue
};

}  // namespace pmf::avdemux
