// PmfRingBufferSpec from caps: the sample formats, their silence and the segment layout.

#include <pmf/audio/pmfringbuffer.h>

#include <algorithm>
#include <cstring>
#include <span>

namespace {

// Turns the first structure of audio caps into a filled-in spec by looking its format up in one
// constant table. The media type decides which fields are read; those fields select a row, and the
// row supplies the format fields and the silence pattern. Rate, channels and the wanted times,
// which the caller must have put into the spec beforehand, then give the segment layout.
// Everything that can fail comes before the first write to the spec, so refused caps leave it
// unchanged.
constexpr gint kLittleEndian = 1234;
constexpr gint kBigEndian = 4321;

// A row's width must be a whole number of bytes and at most 64 bits: the parser divides it by 8
// for the frame size and builds one silent sample in an 8-byte array.
struct FormatRow {
  PmfBufferFormat format;
  PmfBufferFormatType type;
  gint width;
  gint depth;
  gboolean sign;
  gboolean bigend;
};

// Every format with its storage; a width of 8 has no byte order (listed as little endian).
constexpr FormatRow kFormats[] = {
    {PMF_S8, PMF_BUFTYPE_LINEAR, 8, 8, TRUE, FALSE},
    {PMF_U8, PMF_BUFTYPE_LINEAR, 8, 8, FALSE, FALSE},
    {PMF_S16_LE, PMF_BUFTYPE_LINEAR, 16, 16, TRUE, FALSE},
    {PMF_S16_BE, PMF_BUFTYPE_LINEAR, 16, 16, TRUE, TRUE},
    {PMF_U16_LE, PMF_BUFTYPE_LINEAR, 16, 16, FALSE, FALSE},
    {PMF_U16_BE, PMF_BUFTYPE_LINEAR, 16, 16, FALSE, TRUE},
    {PMF_S24_LE, PMF_BUFTYPE_LINEAR, 32, 24, TRUE, FALSE},
    {PMF_S24_BE, PMF_BUFTYPE_LINEAR, 32, 24, TRUE, TRUE},
    {PMF_U24_LE, PMF_BUFTYPE_LINEAR, 32, 24, FALSE, FALSE},
    {PMF_U24_BE, PMF_BUFTYPE_LINEAR, 32, 24, FALSE, TRUE},
    {PMF_S32_LE, PMF_BUFTYPE_LINEAR, 32, 32, TRUE, FALSE},
    {PMF_S32_BE, PMF_BUFTYPE_LINEAR, 32, 32, TRUE, TRUE},
    {PMF_U32_LE, PMF_BUFTYPE_LINEAR, 32, 32, FALSE, FALSE},
    {PMF_U32_BE, PMF_BUFTYPE_LINEAR, 32, 32, FALSE, TRUE},
    {PMF_S24_3LE, PMF_BUFTYPE_LINEAR, 24, 24, TRUE, FALSE},
    {PMF_S24_3BE, PMF_BUFTYPE_LINEAR, 24, 24, TRUE, TRUE},
    {PMF_U24_3LE, PMF_BUFTYPE_LINEAR, 24, 24, FALSE, FALSE},
    {PMF_U24_3BE, PMF_BUFTYPE_LINEAR, 24, 24, FALSE, TRUE},
    {PMF_S20_3LE, PMF_BUFTYPE_LINEAR, 24, 20, TRUE, FALSE},
    {PMF_S20_3BE, PMF_BUFTYPE_LINEAR, 24, 20, TRUE, TRUE},
    {PMF_U20_3LE, PMF_BUFTYPE_LINEAR, 24, 20, FALSE, FALSE},
    {PMF_U20_3BE, PMF_BUFTYPE_LINEAR, 24, 20, FALSE, TRUE},
    {PMF_S18_3LE, PMF_BUFTYPE_LINEAR, 24, 18, TRUE, FALSE},
    {PMF_S18_3BE, PMF_BUFTYPE_LINEAR, 24, 18, TRUE, TRUE},
    {PMF_U18_3LE, PMF_BUFTYPE_LINEAR, 24, 18, FALSE, FALSE},
    {PMF_U18_3BE, PMF_BUFTYPE_LINEAR, 24, 18, FALSE, TRUE},
    {PMF_FLOAT32_LE, PMF_BUFTYPE_FLOAT, 32, 32, TRUE, FALSE},
    {PMF_FLOAT32_BE, PMF_BUFTYPE_FLOAT, 32, 32, TRUE, TRUE},
    {PMF_FLOAT64_LE, PMF_BUFTYPE_FLOAT, 64, 64, TRUE, FALSE},
    {PMF_FLOAT64_BE, PMF_BUFTYPE_FLOAT, 64, 64, TRUE, TRUE},
    {PMF_MU_LAW, PMF_BUFTYPE_MU_LAW, 8, 8, FALSE, FALSE},
    {PMF_A_LAW, PMF_BUFTYPE_A_LAW, 8, 8, FALSE, FALSE},
};

// At most one row can pass these checks, so the order of the table does not matter. A mix that is
// not listed, such as depth 20 in width 32, gives nullptr, which refuses the caps. The result
// points into the constant table and is not to be freed.
const FormatRow *find_format(PmfBufferFormatType type, gint width, gint depth, gboolean sign,
                             gboolean bigend) {
  for (const FormatRow &row : kFormats) {
    if (row.type != type || row.width != width || row.depth != depth)
      continue;
    // The sign decides only between integer rows; float and companded rows hold a fixed value that
    // is not compared.
    if (type == PMF_BUFTYPE_LINEAR && row.sign != sign)
      continue;
    // Single bytes and companded samples have no byte order.
    if (width > 8 && row.bigend != bigend)
      continue;
    return &row;
  }
  return nullptr;
}

// Reads "endianness"; single bytes need none.
bool read_byte_order(const PmfStructure *s, gint width, gboolean *bigend) {
  gint endianness = 0;
  if (!pmf_structure_get_int(s, "endianness", &endianness)) {
    *bigend = FALSE;
    return width == 8;
  }
  // A field that is present must hold one of the two known values, even for single bytes that
  // could have left it out.
  if (endianness != kLittleEndian && endianness != kBigEndian)
    return false;
  *bigend = endianness == kBigEndian;
  return true;
}

const FormatRow *format_of_structure(const PmfStructure *s) {
  gint width = 8, depth = 8;
  gboolean sign = FALSE, bigend = FALSE;
  if (pmf_structure_has_name(s, "audio/x-raw-int")) {
    if (!pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "depth", &depth) ||
        !pmf_structure_get_boolean(s, "signed", &sign) || !read_byte_order(s, width, &bigend))
      return nullptr;
    return find_format(PMF_BUFTYPE_LINEAR, width, depth, sign, bigend);
  }
  if (pmf_structure_has_name(s, "audio/x-raw-float")) {
    if (!pmf_structure_get_int(s, "width", &width) || !read_byte_order(s, width, &bigend))
      return nullptr;
    // Depth is not read from float caps; the width stands in for it, as the float rows have both
    // equal.
    return find_format(PMF_BUFTYPE_FLOAT, width, width, TRUE, bigend);
  }
  if (pmf_structure_has_name(s, "audio/x-mulaw"))
    return find_format(PMF_BUFTYPE_MU_LAW, 8, 8, FALSE, FALSE);
  if (pmf_structure_has_name(s, "audio/x-alaw"))
    return find_format(PMF_BUFTYPE_A_LAW, 8, 8, FALSE, FALSE);
  return nullptr;
}

// One sample of silence for |row|: zero for signed and float samples, the middle of the
// range for unsigned ones, the code of zero for companded ones.
void sample_silence(const FormatRow &row, std::span<guint8> out) {
  // Clearing first also zeroes the bytes around the one set below, including the padding of 24-bit
  // samples in 32-bit words.
  std::fill(out.begin(), out.end(), 0);
  if (row.type == PMF_BUFTYPE_MU_LAW) {
    out[0] = 0xff;
    return;
  }
  if (row.type == PMF_BUFTYPE_A_LAW) {
    out[0] = 0xd5;
    return;
  }
  if (row.type != PMF_BUFTYPE_LINEAR || row.sign)
    return;
  // The top bit of the value: bit (depth - 1), counted from the least significant byte.
  const gint bit = row.depth - 1;
  const std::size_t byte = static_cast<std::size_t>(bit / 8);
  // Big-endian samples count bytes from the other end. For PMF_U24_BE, bit 23 lies in byte 2, so
  // index 4 - 1 - 2 = 1 gets 0x80; for PMF_U18_3LE, bit 17 gives index 2 and the value 0x02.
  const std::size_t index = row.bigend ? out.size() - 1 - byte : byte;
  out[index] = static_cast<guint8>(1u << (bit % 8));
}

}  // namespace

gboolean pmf_ring_buffer_parse_caps(PmfRingBufferSpec *spec, PmfCaps *caps) {
  g_return_val_if_fail(spec != nullptr, FALSE);
  g_return_val_if_fail(caps != nullptr, FALSE);

  if (pmf_caps_get_size(caps) < 1)
    return FALSE;
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  const FormatRow *row = format_of_structure(s);
  gint rate = 0, channels = 0;
  if (row == nullptr || !pmf_structure_get_int(s, "rate", &rate) ||
      !pmf_structure_get_int(s, "channels", &channels) || rate <= 0 || channels <= 0)
    return FALSE;

  spec->type = row->type;
  spec->format = row->format;
  spec->sign = row->sign;
  spec->bigend = row->bigend;
  spec->width = row->width;
  spec->depth = row->depth;
  spec->rate = rate;
  spec->channels = channels;
  spec->bytes_per_sample = row->width / 8 * channels;

  // One frame of silence, as much of it as fits.
  const std::size_t sample_bytes = static_cast<std::size_t>(row->width / 8);
  guint8 one[8];
  sample_silence(*row, std::span<guint8>(one, sample_bytes));
  // The array is filled to its end whatever the channel count. With 3-byte samples the last one is
  // cut after two bytes, since 32 is not a multiple of 3.
  for (std::size_t i = 0; i < sizeof spec->silence_sample; i++)
    spec->silence_sample[i] = one[i % sample_bytes];

  const guint64 bps = static_cast<guint64>(spec->bytes_per_sample);
  guint64 segsize = static_cast<guint64>(rate) * bps * spec->latency_time / G_USEC_PER_SEC;
  // Rounds down to whole frames, with one frame as the minimum, which also covers a latency of 0.
  // For 16-bit stereo at 22050 Hz and 10000 microseconds, 882 bytes become 880, or 220 frames.
  segsize = std::max(segsize - segsize % bps, bps);
  // The upper limit is the largest multiple of the frame size that fits a gint, so capping keeps
  // whole frames too.
  spec->segsize = static_cast<gint>(std::min<guint64>(segsize, G_MAXINT - G_MAXINT % bps));
  // A latency of 0 would divide by zero; it yields 0 here and the clamp makes that two segments.
  const guint64 segtotal = spec->latency_time ? spec->buffer_time / spec->latency_time : 0;
  spec->segtotal = static_cast<gint>(std::clamp<guint64>(segtotal, 2, G_MAXINT));

  pmf_caps_replace(&spec->caps, caps);
  return TRUE;
}

void pmf_ring_buffer_spec_clear(PmfRingBufferSpec *spec) {
  g_return_if_fail(spec != nullptr);
  pmf_caps_replace(&spec->caps, nullptr);
}
