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

// The static checks; a header that fails one is logged at warning level with the reason.
// A header with emphasis 2 draws a warning and is accepted.
bool head_check(guint32 header);

// Decodes a header that passed head_check.
inline FrameHeader frame_header_parse(guint32 header) {
  return pmf::audio::mpeg_audio_header_parse(header);
}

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
