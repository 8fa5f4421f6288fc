// MPEG-1, MPEG-2 and MPEG-2.5 audio frame headers of layers I, II and III: the static header
// check, the values a header gives, the frame length, and the confirmation of a candidate
// frame by the frames that follow it.
#pragma once

#include <pmf/audio/mpegaudioheader.h>
#include <pmf/cxx/bytecursor.h>
#include <pmf/pmf.h>

#include <cstddef>

namespace pmf::mpegaudioparse {

// The header decoder of the audio library serves the parser and the type finder alike.
using FrameHeader = pmf::audio::MpegAudioHeader;
constexpr guint32 kHeaderMatchMask = pmf::audio::kMpegAudioHeaderMatchMask;

// head_check for a header that fails a static check or has emphasis 2: logs the reason at
// warning level; true (accepted) for emphasis 2 alone.
bool head_check_logged(guint32 header);

// The static checks; a header that fails one is logged at warning level with the reason.
// A header with emphasis 2 draws a warning and is accepted. Inline: every frame is checked,
// and only a faulty header goes further.
inline bool head_check(guint32 header) {
  if (pmf::audio::mpeg_audio_header_fault(header) == pmf::audio::MpegAudioHeaderFault::kNone &&
      !pmf::audio::mpeg_audio_header_reserved_emphasis(header))
    return true;
  return head_check_logged(header);
}

// Decodes a header that passed head_check.
inline FrameHeader frame_header_parse(guint32 header) {
  return pmf::audio::mpeg_audio_header_parse(header);
}

// Checks and decodes the headers of one stream. Its frames repeat one header but for the
// padding bit and bits that neither the check nor the decoding reads (private, mode
// extension, copyright, original): a header like the last one that passed without a warning
// is neither checked nor decoded again.
class HeaderDecoder {
 public:
  // False, after head_check's warning, for a header that fails the static checks; else the
  // decoded header in |*header|.
  bool decode(guint32 word, FrameHeader *header) {
    if ((word & kKeyMask) != key_)
      return decode_new(word, header);
    *header = known_;
    if (word & kPaddingBit) {
      header->padding = 1;
      header->frame_length += pmf::audio::mpeg_audio_slot_size(header->layer);
    }
    return true;
  }

 private:
  static constexpr guint32 kPaddingBit = 1u << 9;
  static constexpr guint32 kKeyMask = 0xFFFFFCC3u;  // all but bits 9, 8 and 5-2

  bool decode_new(guint32 word, FrameHeader *header);

  guint32 key_ = kPaddingBit;  // outside the mask: matches no header until one is known
  FrameHeader known_;          // the known header, decoded without padding
};

// Samples in one frame of |layer| and |version|.
constexpr gint samples_per_frame(gint layer, gint version) {
  return pmf::audio::mpeg_audio_samples_per_frame(layer, version);
}

// The time the decoder's bit reservoir may reach back: 10 frames for MPEG-1, 30 otherwise.
PmfClockTime max_bit_reservoir(gint spf, gint version, gint rate);

enum class Confirmation { kConfirmed, kRejected, kNeedMoreData };

// Checks that the candidate frame of |header| and |frame_length| bytes at the start of |data|
// (|size| bytes available) is followed by two frames that agree with it. At the end of the
// stream a candidate whose whole frame is present is accepted without successors; one that
// is cut short still needs more data.
Confirmation confirm_following_frames(const guint8 *data, std::size_t size, guint32 header,
                                      guint frame_length, bool at_eos);

}  // namespace pmf::mpegaudioparse
