#include <pmf/audio/mpegaudioheader.h>

namespace pmf::audio {

const gint mp3types_bitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

const gint mp3types_freqs[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

MpegAudioHeader mpeg_audio_header_parse(std::uint32_t header) {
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
  guint64 bitrate = guint64(h.bitrate);
  switch (h.layer) {
    case 1:
      h.frame_length = guint((12 * bitrate / guint64(h.rate) + guint64(h.padding)) * 4);
      break;
    case 2:
      h.frame_length = guint(144 * bitrate / guint64(h.rate) + guint64(h.padding));
      break;
    default:
      h.frame_length = guint(144 * bitrate / (guint64(h.rate) << h.lsf) + guint64(h.padding));
      break;
  }
  return h;
}

}  // namespace pmf::audio
