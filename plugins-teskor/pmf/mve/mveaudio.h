// The MVE audio DPCM codec: 16-bit signed samples coded one byte each, an index into a table
// of 256 deltas added to the channel's running value. A chunk holds the first sample of each
// channel (little-endian, 2 bytes each), then one index byte per further sample, channels
// alternating.
#pragma once

#include <glib.h>

#include <cstdint>

namespace pmf::mve {

// The 256 deltas: 0 to 43 as they are, then growing to 65535 at 127; 128 is 1, and 129 to
// 255 the negated entries 127 down to 1.
constexpr std::int32_t kLargeAudioDeltas[84] = {
    47,    51,    56,    61,    66,    72,    79,    86,    94,    102,   112,   122,
    133,   145,   158,   173,   189,   206,   225,   245,   267,   292,   318,   348,
    379,   414,   452,   493,   538,   587,   640,   699,   763,   832,   908,   991,
    1081,  1180,  1288,  1405,  1534,  1673,  1826,  1993,  2175,  2373,  2590,  2826,
    3084,  3365,  3672,  4008,  4373,  4772,  5208,  5683,  6202,  6767,  7385,  8059,
    8794,  9597,  10472, 11428, 12471, 13609, 14851, 16206, 17685, 19298, 21060, 22981,
    25078, 27367, 29864, 32589, 35563, 38808, 42350, 46214, 50431, 55033, 60055, 65535};

constexpr std::int32_t full_audio_delta(int index) {
  if (index < 44)
    return index;
  if (index < 128)
    return kLargeAudioDeltas[index - 44];
  if (index == 128)
    return 1;
  return -full_audio_delta(256 - index);
}

// The deltas as the decoder adds them: 16-bit values (entries beyond +-32767 wrapped).
struct AudioDeltaTable {
  std::int16_t values[256];
  constexpr AudioDeltaTable() : values() {
    for (int i = 0; i < 256; ++i)
      values[i] = std::int16_t(std::uint16_t(std::uint32_t(full_audio_delta(i)) & 0xffff));
  }
};
inline constexpr AudioDeltaTable kAudioDeltas;

// The index for a non-negative difference |n|: |n| below 44, else floor(ln(n) x 11.5131).
int mve_enc_delta(unsigned n);

}  // namespace pmf::mve

// Decodes |chunk| into |output_bytes| / 2 samples (|output_bytes| taken as 16 bits) of
// |channels| (1 or 2) interleaved channels; clamps, never fails.
void ipaudio_uncompress(gint16 *output, guint16 output_bytes, const guint8 *chunk,
                        guint16 channels);

// Codes the 16-bit little-endian samples of |source| into a chunk of exactly |dest_bytes|
// bytes (samples + channels). Every index is chosen and predicted with the decoder's
// arithmetic, so the chunk decodes to the values the encoder assumed. 0, or -1 for a chunk
// too short for its header or a channel count other than 1 or 2.
gint mve_compress_audio(guint8 *dest, const guint8 *source, guint16 dest_bytes, guint8 channels);
