// Frames of MPEG audio through libmad's stream, frame and synthesis records.
#include "plugins-brivet/ext/mad/maddecoder.h"

#include <mad.h>

#include <algorithm>
#include <cstring>

namespace pmf::mad {

struct Decoder::Mad {
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;

  Mad() {
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
  }
  ~Mad() {
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
  }
};

namespace {

// libmad's fixed point (28 fractional bits, one above full scale) to 32-bit samples.
gint32 to_s32(mad_fixed_t sample) {
  sample = std::clamp<mad_fixed_t>(sample, -MAD_F_ONE, MAD_F_ONE - 1);
  return static_cast<gint32>(static_cast<guint32>(sample) << (31 - MAD_F_FRACBITS));
}

// Whether the frame starting at |frame| (|size| bytes available) carries a Xing, Info or LAME
// header in place of audio: the tag follows the side information.
bool is_info_frame(const guint8 *frame, std::size_t size) {
  const std::size_t end = std::min<std::size_t>(size, 4 + 32 + 4);
  for (std::size_t at = 4; at + 4 <= end; ++at)
    if (!std::memcmp(frame + at, "Xing", 4) || !std::memcmp(frame + at, "Info", 4))
      return true;
  return false;
}

}  // namespace

Decoder::Decoder() : mad_(std::make_unique<Mad>()) {}

Decoder::~Decoder() = default;

void Decoder::push(const guint8 *data, std::size_t size) {
  queued_.insert(queued_.end(), data, data + size);
  compact();
}

void Decoder::finish() {
  if (finished_)
    return;
  finished_ = true;
  // libmad needs guard bytes after the last frame to decode it.
  queued_.insert(queued_.end(), MAD_BUFFER_GUARD, 0);
  compact();
}

void Decoder::reset() {
  mad_ = std::make_unique<Mad>();
  queued_.clear();
  consumed_ = 0;
  at_start_ = true;
  tag_passed_ = false;
  finished_ = false;
}

void Decoder::refill() {
  mad_stream_buffer(&mad_->stream, queued_.data(), queued_.size());
}

// Drops the bytes libmad has passed from the queue and hands it the rest again.
void Decoder::compact() {
  queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(consumed_));
  consumed_ = 0;
  refill();
}

// An ID3v2 tag at the start: "ID3", version, flags, a 28-bit syncsafe size (plus a footer).
// False while more bytes are needed to pass it.
bool Decoder::skip_id3v2() {
  const std::size_t left = queued_.size() - consumed_;
  if (left < 10)
    return finished_;
  const guint8 *p = queued_.data() + consumed_;
  if (std::memcmp(p, "ID3", 3) != 0)
    return true;
  const std::size_t size =
      10 +
      (static_cast<std::size_t>(p[6] & 0x7f) << 21 | static_cast<std::size_t>(p[7] & 0x7f) << 14 |
       static_cast<std::size_t>(p[8] & 0x7f) << 7 | (p[9] & 0x7f)) +
      ((p[5] & 0x10) ? 10 : 0);
  if (left < size && !finished_)
    return false;
  consumed_ += std::min(size, left);
  compact();
  return true;
}

Step Decoder::next(DecodedFrame &out) {
  mad_stream &stream = mad_->stream;
  for (;;) {
    if (!tag_passed_) {
      if (!skip_id3v2())
        return Step::kNeedData;
      tag_passed_ = true;
    }
    const int result = mad_frame_decode(&mad_->frame, &stream);
    if (stream.next_frame)
      consumed_ = static_cast<std::size_t>(stream.next_frame - queued_.data());
    if (result != 0) {
      if (stream.error == MAD_ERROR_BUFLEN)
        return Step::kNeedData;
      if (!MAD_RECOVERABLE(stream.error)) {
        error_ = mad_stream_errorstr(&stream);
        return Step::kBadFrame;
      }
      if (stream.error == MAD_ERROR_LOSTSYNC) {
        // Bytes that are no frame (a tag, junk) between frames: libmad moved past them.
        continue;
      }
      if (stream.error != MAD_ERROR_BADDATAPTR) {
        error_ = mad_stream_errorstr(&stream);
        return Step::kBadFrame;
      }
      // The bit reservoir this frame borrows from was not seen: a frame of silence.
      mad_frame_mute(&mad_->frame);
    }
    const bool first = at_start_;
    at_start_ = false;
    if (first && stream.this_frame &&
        is_info_frame(stream.this_frame,
                      static_cast<std::size_t>(stream.bufend - stream.this_frame)))
      continue;
    mad_synth_frame(&mad_->synth, &mad_->frame);
    const mad_pcm &pcm = mad_->synth.pcm;
    out.rate = static_cast<int>(pcm.samplerate);
    out.channels = pcm.channels;
    out.samples.resize(static_cast<std::size_t>(pcm.length) * pcm.channels);
    for (unsigned n = 0; n < pcm.length; ++n)
      for (unsigned c = 0; c < pcm.channels; ++c)
        out.samples[n * pcm.channels + c] = to_s32(pcm.samples[c][n]);
    return Step::kFrame;
  }
}

}  // namespace pmf::mad
