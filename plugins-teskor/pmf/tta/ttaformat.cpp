// The TTA file format: header, frame-size table and frame timing.
#include "plugins-teskor/pmf/tta/ttaformat.h"

#include <pmf/cxx/bytecursor.h>
#include <zlib.h>

#include <cmath>

namespace pmf::tta {

// Turns the start of a TTA file into a frame index and maps times to frames. The header's rate and
// sample count give the number of frames, which sizes the table that fill_index turns into offsets
// and start times. The functions share no state, and a failed CRC is only reported, leaving the
// decision to the caller.
guint32 crc32(const guint8 *data, std::size_t size) {
  return guint32(::crc32_z(::crc32_z(0, nullptr, 0), data, size));
}

Header read_header(const guint8 *data) {
  pmf::ByteCursor c(data, kHeaderSize);
  Header header;
  c.skip(4);  // signature
  c.skip(2);  // audio format
  header.channels = c.u16_le();
  header.bits = c.u16_le();
  header.rate = c.u32_le();
  header.data_length = c.u32_le();
  header.crc_ok = crc32(data, 18) == c.u32_le();
  return header;
}

bool header_is_playable(const Header &header) {
  return header.rate >= 8000 && header.rate <= 96000 &&
         (header.channels == 1 || header.channels == 2) &&
         (header.bits == 8 || header.bits == 16 || header.bits == 24);
}

guint32 frame_length(guint32 rate) {
  return guint32(guint64(rate) * 256 / 245);
}

guint32 frame_count(const Header &header) {
  const guint32 length = frame_length(header.rate);
  if (length == 0)
    return 0;
  // At 44100 Hz a frame has 46080 samples, so 100000 samples make two whole frames and a third of
  // 7840.
  return header.data_length / length + (header.data_length % length ? 1 : 0);
}

guint64 frame_time(guint32 i) {
  // Multiplying from zero each time keeps the truncation from piling up: frame 10 starts at
  // 10448979591, one more than ten times kFrameDuration.
  return guint64(double(i) * kFrameTime * 1e9);
}

bool fill_index(const guint8 *table, guint32 frames, PmfTtaIndex *index) {
  // With two frames the first starts at 22 + 8 + 4 = 34; if it has 100 bytes, the second starts at
  // 134.
  guint64 pos = table_end(frames);
  for (guint32 i = 0; i < frames; ++i) {
    index[i].size = pmf::load_le<guint32>(table + 4 * std::size_t(i));
    index[i].pos = pos;
    index[i].time = frame_time(i);
    pos += index[i].size;
  }
  const std::size_t sizes = 4 * std::size_t(frames);
  return crc32(table, sizes) == pmf::load_le<guint32>(table + sizes);
}

guint64 last_frame_duration(const Header &header, guint32 frames) {
  if (frames == 0 || header.rate == 0)
    return 0;
  const guint64 left = header.data_length - guint64(frames - 1) * frame_length(header.rate);
  return left * 1000000000 / header.rate;
}

guint32 frame_at(guint64 time) {
  guint64 i = guint64(double(time) / (kFrameTime * 1e9));
  if (i > G_MAXUINT32 - 1)
    i = G_MAXUINT32 - 1;
  // The division may land one off the truncated start times; settle on the exact frame.
  while (i > 0 && frame_time(guint32(i)) > time)
    --i;
  while (i + 1 < G_MAXUINT32 && frame_time(guint32(i + 1)) <= time)
    ++i;
  return guint32(i);
}

}  // namespace pmf::tta
