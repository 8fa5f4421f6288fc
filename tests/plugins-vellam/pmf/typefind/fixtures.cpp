#include "tests/plugins-vellam/pmf/typefind/fixtures.h"

#include <pmf/pmfutils.h>

namespace pmf::typefind::test {

Bytes bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes repeat(const Bytes &data, guint count) {
  Bytes out;
  for (guint i = 0; i < count; i++)
    out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes filler(guint count, guint8 fill) {
  return Bytes(count, fill);
}

Bytes mp3_frame(guint layer) {
  // MPEG-1, no CRC; bit-rate index 9 at 44.1 kHz: layer III 128 kbit/s (417 bytes), layer II
  // 160 kbit/s (522 bytes); layer I bit-rate index 4 is 128 kbit/s (12 * 128000 / 44100 words
  // of 4 bytes: 136 bytes).
  switch (layer) {
    case 1:
      return Bytes{0xff, 0xff, 0x40, 0x00} + filler(136 - 4);
    case 2:
      return Bytes{0xff, 0xfd, 0x90, 0x00} + filler(522 - 4);
    default:
      return Bytes{0xff, 0xfb, 0x90, 0x00} + filler(417 - 4);
  }
}

Bytes id3v2_tag(guint size) {
  return Bytes{'I', 'D', '3', 4, 0, 0, static_cast<guint8>((size >> 21) & 0x7f),
               static_cast<guint8>((size >> 14) & 0x7f), static_cast<guint8>((size >> 7) & 0x7f),
               static_cast<guint8>(size & 0x7f)} +
         filler(size);
}

Bytes ts_packet(guint size) {
  // PID 0x100, payload only, continuity counter 0.
  Bytes packet = Bytes{0x47, 0x01, 0x00, 0x10} + filler(184, 0xff);
  if (size == 192)
    return filler(4) + packet;
  return packet + filler(size - 188);
}

Bytes ps_pack(guint mpegversion) {
  Bytes pack = mpegversion == 2
                   ? Bytes{0x00, 0x00, 0x01, 0xba, 0x44, 0x00, 0x04, 0x00,
                           0x04, 0x01, 0x01, 0x89, 0xc3, 0xf8}
                   : Bytes{0x00, 0x00, 0x01, 0xba, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1b, 0x91};
  constexpr guint kPayload = 2048;
  Bytes packet{0x00, 0x00, 0x01, 0xe0, kPayload >> 8, kPayload & 0xff};
  return pack + packet + filler(kPayload, 0xff);
}

Bytes adts_frame(guint mpegversion) {
  constexpr guint kLength = 256;
  // Sync, version bit (set for MPEG-2), layer 0, no CRC; LC profile, 44.1 kHz (index 4),
  // two channels, then the frame length and a full buffer.
  guint8 version = mpegversion == 2 ? 0x08 : 0x00;
  return Bytes{0xff,
               static_cast<guint8>(0xf1 | version),
               0x50,
               static_cast<guint8>(0x80 | (kLength >> 11)),
               static_cast<guint8>((kLength >> 3) & 0xff),
               static_cast<guint8>(((kLength & 7) << 5) | 0x1f),
               0xfc} +
         filler(kLength - 7);
}

Bytes ac3_frame() {
  // 48 kHz, frame-size code 8 (64 kbit/s: 128 words), bit-stream id 8.
  return Bytes{0x0b, 0x77, 0x00, 0x00, 0x08, 0x40} + filler(256 - 6);
}

Bytes dts_frame(bool little_endian) {
  // Normal frame, 15 blocks of 32 samples, frame size 1024, stereo, 48 kHz.
  Bytes frame = Bytes{0x7f, 0xfe, 0x80, 0x01, 0xfc, 0x3c, 0x3f, 0xf0, 0xb4, 0x00} +
                filler(1024 - 10);
  if (little_endian) {
    for (size_t i = 0; i + 1 < frame.size(); i += 2)
      std::swap(frame[i], frame[i + 1]);
  }
  return frame;
}

Bytes mpeg1_video_start() {
  // Sequence header: 320x240, square pixels, 25 frames/s, bit rate, marker, buffer size;
  // then a group of pictures.
  return Bytes{0x00, 0x00, 0x01, 0xb3, 0x14, 0x00, 0xf0, 0x13, 0xff, 0xff, 0xe0, 0x18} +
         Bytes{0x00, 0x00, 0x01, 0xb8, 0x00, 0x08, 0x00, 0x00};
}

Bytes mpeg_video_picture() {
  // A picture header, then two slices of zero-free filler.
  Bytes slice_data = filler(200, 0x55);
  return Bytes{0x00, 0x00, 0x01, 0x00, 0x00, 0x0f, 0xff, 0xf8} + Bytes{0x00, 0x00, 0x01, 0x01} +
         slice_data + Bytes{0x00, 0x00, 0x01, 0x02} + slice_data;
}

Bytes mpeg4_video_start() {
  // Visual object sequence (simple profile), visual object, video object, video object layer.
  return Bytes{0x00, 0x00, 0x01, 0xb0, 0x01} + Bytes{0x00, 0x00, 0x01, 0xb5, 0x09} +
         Bytes{0x00, 0x00, 0x01, 0x00} +
         Bytes{0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x40, 0x06, 0x68, 0x50, 0x20, 0xf0, 0xa2, 0x1f};
}

Bytes mpeg4_video_plane() {
  return Bytes{0x00, 0x00, 0x01, 0xb6, 0x10, 0x60, 0x41} + filler(300, 0x5a);
}

Bytes h264_start() {
  // Baseline sequence parameter set, picture parameter set, IDR slice.
  return Bytes{0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xc0, 0x1e, 0xd9, 0x01, 0x40, 0x7b, 0x20} +
         Bytes{0x00, 0x00, 0x00, 0x01, 0x68, 0xcb, 0x83, 0xcb, 0x20} +
         Bytes{0x00, 0x00, 0x00, 0x01, 0x65, 0x88, 0x84} + filler(400, 0x3c);
}

Bytes h264_slice() {
  return Bytes{0x00, 0x00, 0x00, 0x01, 0x41, 0x9a, 0x21} + filler(300, 0x3c);
}

Bytes dv_frame(bool pal) {
  // Header block, two subcode blocks, three video auxiliary blocks, an audio block and the
  // first video block; the rest of each 80-byte block zero.
  struct Block {
    guint8 id0;
    guint8 number;
  };
  constexpr Block kBlocks[] = {{0x1f, 0}, {0x3f, 0}, {0x3f, 1}, {0x5f, 0},
                               {0x5f, 1}, {0x5f, 2}, {0x7f, 0}, {0x9f, 0}};
  Bytes frame;
  for (const Block &block : kBlocks) {
    Bytes b = Bytes{block.id0, 0x07, block.number} + filler(77);
    frame = frame + b;
  }
  frame[3] = pal ? 0x80 : 0x00;
  return frame + filler(150 * 80 - frame.size());
}

}  // namespace pmf::typefind::test
