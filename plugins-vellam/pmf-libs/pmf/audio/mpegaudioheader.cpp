/*
 * Holds the bitrate and sample-rate tables of MPEG audio and derives from them, at compile time,
 * the unpadded length of a frame for each combination of indices. The inline header parser then
 * looks a length up and adds the padding slot itself.
 */
#include <pmf/audio/mpegaudioheader.h>

namespace pmf::audio {

constexpr gint mp3types_bitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

constexpr gint mp3types_freqs[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Worked out once from the two tables above.
constexpr MpegAudioFrameLengths mpeg_audio_frame_lengths = [] {
  MpegAudioFrameLengths lengths{};
  for (gint row = 0; row < 3; row++) {
    // The MPEG-2 and MPEG-2.5 rows share the second bitrate table.
    const gint lsf = row == 0 ? 0 : 1;
    for (gint layer = 1; layer <= 3; layer++) {
      for (gint index = 0; index < 16; index++) {
        const guint64 bitrate = guint64(mp3types_bitrates[lsf][layer - 1][index]) * 1000;
        for (gint rate_index = 0; rate_index < 3; rate_index++) {
          const guint64 rate = guint64(mp3types_freqs[row][rate_index]);
          guint64 length = layer == 1   ? 12 * bitrate / rate * 4
                           : layer == 2 ? 144 * bitrate / rate
                                        : 144 * bitrate / (rate << lsf);
          // The largest length is 2880 (layer II, 160 kbit/s, 8000 Hz), well within 16 bits.
          lengths[row][layer - 1][index][rate_index] = guint16(length);
        }
      }
    }
  }
  return lengths;
}();

}  // namespace pmf::audio
