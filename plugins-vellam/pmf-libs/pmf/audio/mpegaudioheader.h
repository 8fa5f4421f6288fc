// MPEG-1, MPEG-2 and MPEG-2.5 audio frame headers of layers I, II and III: the tables, the
// static check, the values a header gives and the frame length. One decoder for every user:
// the MPEG audio parser and the type finder read headers through it. C++ only.
//
// The header is the big-endian 32-bit word of a frame's first four bytes: sync (bits 31-21),
// version (20-19), layer (18-17), protection (16), bitrate index (15-12), sample-rate index
// (11-10), padding (9), private (8), channel mode (7-6), mode extension and flags (5-2) and
// emphasis (1-0).
#pragma once

#include <pmf/pmf.h>

#include <array>
#include <cstdint>

namespace pmf::audio {

// Bitrates in kbit/s by low-sampling-frequency flag, layer - 1 and bitrate index; index 0
// (free format) and 15 (reserved) hold 0.
extern const gint mp3types_bitrates[2][3][16];
// Sample rates in Hz by sample-rate row (MPEG-1, MPEG-2, MPEG-2.5) and sample-rate index.
extern const gint mp3types_freqs[3][3];

// Bits that consecutive frames of one stream share: sync, version, layer, protection,
// sample-rate index and private bit.
inline constexpr std::uint32_t kMpegAudioHeaderMatchMask = 0xFFFF0D00u;

// What the static check finds wrong with a header, in the order it tests.
enum class MpegAudioHeaderFault {
  kNone,
  kSync,        // the eleven sync bits are not all set
  kVersion,     // reserved version
  kLayer,       // reserved layer
  kFreeFormat,  // bitrate index 0: the frame length is not in the header
  kBitrate,     // bitrate index 15
  kSampleRate,  // reserved sample-rate index
};

constexpr MpegAudioHeaderFault mpeg_audio_header_fault(std::uint32_t header) {
  if ((header & 0xFFE00000u) != 0xFFE00000u)
    return MpegAudioHeaderFault::kSync;
  if (((header >> 19) & 3) == 1)
    return MpegAudioHeaderFault::kVersion;
  if (((header >> 17) & 3) == 0)
    return MpegAudioHeaderFault::kLayer;
  if (((header >> 12) & 0xF) == 0)
    return MpegAudioHeaderFault::kFreeFormat;
  if (((header >> 12) & 0xF) == 0xF)
    return MpegAudioHeaderFault::kBitrate;
  if (((header >> 10) & 3) == 3)
    return MpegAudioHeaderFault::kSampleRate;
  return MpegAudioHeaderFault::kNone;
}

// Emphasis 2 is reserved; some readers accept it with a warning, others refuse it.
constexpr bool mpeg_audio_header_reserved_emphasis(std::uint32_t header) {
  return (header & 3) == 2;
}

// What a frame header says.
struct MpegAudioHeader {
  gint version = 0;        // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
  gint lsf = 0;            // 0 for MPEG-1, 1 for the lower sampling frequencies
  gint layer = 0;          // 1, 2 or 3
  gint channels = 0;       // 1 or 2
  gint bitrate = 0;        // bits per second; 0 for free format
  gint rate = 0;           // Hz
  gint padding = 0;        // 0 or 1
  gint channel_mode = 0;   // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  gboolean crc = FALSE;    // a CRC follows the header (protection bit clear)
  guint frame_length = 0;  // bytes, header included; 0 for free format
};

// Bytes of one padding slot: 4 for layer I, 1 otherwise.
constexpr guint mpeg_audio_slot_size(gint layer) {
  return layer == 1 ? 4 : 1;
}

// Frame lengths in bytes without padding, by sample-rate row, layer - 1, bitrate index and
// sample-rate index, so that a header costs no division; 0 where the bitrate index gives no
// length.
using MpegAudioFrameLengths = std::array<std::array<std::array<std::array<guint16, 3>, 16>, 3>, 3>;
extern const MpegAudioFrameLengths mpeg_audio_frame_lengths;

// Decodes a header whose sync, version, layer and sample-rate index passed the check. The
// frame length of layer I is (12 x bitrate / rate + padding) x 4, of layer II
// 144 x bitrate / rate + padding, of layer III 144 x bitrate / (rate << lsf) + padding.
// Inline: parsers decode a header for every frame.
inline MpegAudioHeader mpeg_audio_header_parse(std::uint32_t header) {
  MpegAudioHeader h;
  gint row;
  if (header & (1u << 20)) {
    h.lsf = (header & (1u << 19)) ? 0 : 1;
    h.version = h.lsf + 1;
    row = h.lsf;
  } else {
    h.lsf = 1;
    h.version = 3;
    row = 2;
  }
  h.layer = 4 - gint((header >> 17) & 0x3);
  h.crc = ((header >> 16) & 0x1) == 0;
  guint bitrate_index = (header >> 12) & 0xF;
  guint rate_index = (header >> 10) & 0x3;
  if (h.layer < 1 || h.layer > 3 || rate_index > 2)
    return h;  // reserved: nothing to decode
  h.bitrate = mp3types_bitrates[h.lsf][h.layer - 1][bitrate_index] * 1000;
  h.rate = mp3types_freqs[row][rate_index];
  h.padding = gint((header >> 9) & 0x1);
  h.channel_mode = gint((header >> 6) & 0x3);
  h.channels = h.channel_mode == 3 ? 1 : 2;
  if (h.bitrate == 0)
    return h;  // free format or reserved: no length
  h.frame_length = guint(mpeg_audio_frame_lengths[row][h.layer - 1][bitrate_index][rate_index]) +
                   guint(h.padding) * mpeg_audio_slot_size(h.layer);
  return h;
}

// Samples in one frame of |layer| and |version|.
constexpr gint mpeg_audio_samples_per_frame(gint layer, gint version) {
  if (layer == 1)
    return 384;
  if (layer == 2 || version == 1)
    return 1152;
  return 576;
}

}  // namespace pmf::audio
