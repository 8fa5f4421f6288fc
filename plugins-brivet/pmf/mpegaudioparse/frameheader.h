// MPEG-1, MPEG-2 and MPEG-2.5 audio frame headers of layers I, II and III: the static header
// check, the values a header gives, the frame length, and the confirmation of a candidate
// frame by the frames that follow it.
#pragma once

#include <pmf/pmf.h>

#include <cstddef>

namespace pmf::mpegaudioparse {

// Bitrates in kbit/s by low-sampling-frequency flag, layer - 1 and bitrate index.
extern const gint mp3types_bitrates[2][3][16];
// Sample rates in Hz by sample-rate row (MPEG-1, MPEG-2, MPEG-2.5) and sample-rate index.
extern const gint mp3types_freqs[3][3];

// Bits of a header that consecutive frames of one stream share: sync, version, layer,
// protection, sample-rate index and private bit.
constexpr guint32 kHeaderMatchMask = 0xFFFF0D00u;

// What a frame header says.
struct FrameHeader {
  gint version = 0;        // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
  gint lsf = 0;            // 0 for MPEG-1, 1 for the lower sampling frequencies
  gint layer = 0;          // 1, 2 or 3
  gint channels = 0;       // 1 or 2
  gint bitrate = 0;        // bits per second
  gint rate = 0;           // Hz
  gint padding = 0;        // 0 or 1
  gint channel_mode = 0;   // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  gboolean crc = FALSE;    // a CRC follows the header (protection bit clear)
  guint frame_length = 0;  // bytes, header included
};

// The big-endian header word at |data| (four bytes).
guint32 read_header(const guint8 *data);

// The static checks; a header that fails one is logged at warning level with the reason.
// A header with emphasis 2 draws a warning and is accepted.
bool head_check(guint32 header);

// Decodes a header that passed head_check.
FrameHeader frame_header_parse(guint32 header);

// Samples in one frame of |layer| and |version|.
gint samples_per_frame(gint layer, gint version);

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
