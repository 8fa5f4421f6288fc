/*
 * Turns the four bytes at a possible frame start into stream parameters and a frame length, and
 * decides whether such a candidate is a real frame. The static checks come before the decoding,
 * because the table lookups rely on them. The decoded length is then the step from one header to
 * the next when a candidate is confirmed by its successors. No state is kept between calls.
 */
#include "plugins-brivet/pmf/mpegaudioparse/frameheader.h"

#include "plugins-brivet/pmf/mpegaudioparse/debug.h"

#define PMF_CAT_DEFAULT pmf_mp3parse_debug

namespace pmf::mpegaudioparse {

// In kbit/s, indexed by lsf, layer - 1 and the four bitrate bits; the zeros at 0 and 15 are free
// format and the reserved value.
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

guint32 read_header(const guint8 *data) {
  return (guint32(data[0]) << 24) | (guint32(data[1]) << 16) | (guint32(data[2]) << 8) |
         guint32(data[3]);
}

bool head_check(guint32 header) {
  gulong head = header;
  if ((head & 0xFFE00000u) != 0xFFE00000u) {
    PMF_WARNING("invalid sync");
    return false;
  }
  if (((head >> 19) & 3) == 0x1) {
    PMF_WARNING("invalid MPEG version: 0x%lx", (head >> 19) & 3);
    return false;
  }
  if (((head >> 17) & 3) == 0) {
    PMF_WARNING("invalid layer: 0x%lx", (head >> 17) & 3);
    return false;
  }
  if (((head >> 12) & 0xF) == 0x0) {
    PMF_WARNING("invalid bitrate: 0x%lx.Free format files are not supported yet",
                (head >> 12) & 0xF);
    return false;
  }
  if (((head >> 12) & 0xF) == 0xF) {
    PMF_WARNING("invalid bitrate: 0x%lx", (head >> 12) & 0xF);
    return false;
  }
  if (((head >> 10) & 0x3) == 0x3) {
    PMF_WARNING("invalid samplerate: 0x%lx", (head >> 10) & 0x3);
    return false;
  }
  if ((head & 0x3) == 0x2) PMF_WARNING("invalid emphasis: 0x%lx", head & 0x3);
  return true;
}

// Layer bits 0 or rate index 3 would index past the tables, hence the need for head_check first.
// Example: 0xFFFB9064 is MPEG-1 layer 3 without CRC, bitrate index 9 (128000) at 44100 Hz,
// unpadded, so its length is 144 * 128000 / 44100 = 417 bytes.
FrameHeader frame_header_parse(guint32 header) {
  FrameHeader h;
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
  h.bitrate = mp3types_bitrates[h.lsf][h.layer - 1][bitrate_index] * 1000;
  h.rate = mp3types_freqs[row][(header >> 10) & 0x3];
  h.padding = gint((header >> 9) & 0x1);
  h.channel_mode = gint((header >> 6) & 0x3);
  h.channels = h.channel_mode == 3 ? 1 : 2;
  if (h.bitrate == 0 || h.rate == 0) return h;  // free format or reserved: no length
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

gint samples_per_frame(gint layer, gint version) {
  if (layer == 1) return 384;
  if (layer == 2 || version == 1) return 1152;
  return 576;
}

// An MPEG-1 layer 3 stream at 44100 Hz gives 10 * 1152 / 44100 s, about 261 ms.
PmfClockTime max_bit_reservoir(gint spf, gint version, gint rate) {
  guint64 frames = version == 1 ? 10 : 30;
  return pmf_util_uint64_scale(PMF_SECOND, frames * guint64(spf), guint64(rate));
}

Confirmation confirm_following_frames(const guint8 *data, std::size_t size, guint32 header,
                                      guint frame_length, bool at_eos) {
  std::size_t offset = frame_length;
  for (int remaining = 2; remaining > 0; --remaining) {
    // Each successor needs its four header bytes: with frames of 417 and 418 bytes the headers lie
    // at 417 and 835, so 839 bytes settle the matter.
    if (size < offset + 4) {
      if (at_eos && size >= frame_length) return Confirmation::kConfirmed;
      return Confirmation::kNeedMoreData;
    }
    guint32 next = read_header(data + offset);
    if ((next & kHeaderMatchMask) != (header & kHeaderMatchMask)) {
      PMF_DEBUG("next header doesn't match (header=%08X (%08X), header2=%08X (%08X), bpf=%d)",
                header, header & kHeaderMatchMask, next, next & kHeaderMatchMask, frame_length);
      return Confirmation::kRejected;
    }
    // Checked before the length is used, since these two indexes give no length to step by.
    guint bitrate_index = (next >> 12) & 0xF;
    if (bitrate_index == 0 || bitrate_index == 15) {
      PMF_DEBUG("next header invalid (bitrate)");
      return Confirmation::kRejected;
    }
    offset += frame_header_parse(next).frame_length;
  }
  return Confirmation::kConfirmed;
}

}  // namespace pmf::mpegaudioparse
