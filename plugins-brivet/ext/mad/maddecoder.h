/* MPEG audio (MPEG-1, 2 and 2.5, layers I to III) decoded through libmad into 32-bit signed
 * interleaved samples. Bytes go in as they come; every whole frame they complete comes out.
 * A Xing, Info or LAME frame at the start carries no audio and is passed over; an ID3v2 tag
 * before the first frame is skipped. Frames that fail to decode are counted: a frame whose
 * bit reservoir is missing gives silence of its length, any other is dropped.
 *
 * Threads: none of its own; one user at a time (the streaming thread of the element). */
#pragma once

#include <glib.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace pmf::mad {

// What decoding produced.
struct DecodedFrame {
  int rate = 0;
  int channels = 0;
  std::vector<gint32> samples;  // interleaved
};

// The outcome of one decoding step.
enum class Step {
  kFrame,     // a frame came out
  kNeedData,  // the bytes queued hold no further whole frame
  kBadFrame,  // a frame was dropped: |error| says why
};

class Decoder {
 public:
  Decoder();
  ~Decoder();
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;

  // Queues |size| bytes of the stream.
  void push(const guint8 *data, std::size_t size);
  // Marks the end of the stream, so that the last frame decodes without its successor.
  void finish();
  // Forgets everything queued and the decoder's state (a new stream follows).
  void reset();

  // Decodes the next frame into |frame|.
  Step next(DecodedFrame &frame);
  // Why the last kBadFrame step dropped its frame.
  const std::string &error() const { return error_; }

 private:
  struct Mad;
  void refill();
  void compact();
  bool skip_id3v2();

  std::unique_ptr<Mad> mad_;
  std::vector<guint8> queued_;  // bytes from the current frame on, with room for the guard
  std::size_t consumed_ = 0;    // bytes of |queued_| that libmad has passed
  bool at_start_ = true;        // no frame decoded yet: it may be an info frame
  bool tag_passed_ = false;     // the stream's ID3v2 tag, if any, is behind
  bool finished_ = false;
  std::string error_;
};

}  // namespace pmf::mad
