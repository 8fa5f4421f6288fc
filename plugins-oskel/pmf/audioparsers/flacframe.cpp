// FLAC STREAMINFO, frame headers and checksums, read through the bit reader.
#include "plugins-oskel/pmf/audioparsers/flacframe.h"

#include <pmf/base/pmfbitreader.h>

#include <array>

namespace pmf::audioparsers {

namespace {

// Decodes FLAC's STREAMINFO block and frame headers and computes the format's two checksums from
// tables built at compile time. A frame header goes through the fixed codes, the coded number, the
// optional extra bytes and last the CRC-8; the caller's struct is written only after all of them
// pass. Input that ends too early gives kNeedMore, so the caller can try again with more bytes. No
// state is kept between calls: flac_crc16 takes its running value from the caller. In this table 0
// leaves the rate to STREAMINFO.
constexpr gint kRates[12] = {0,     88200, 176400, 192000, 8000,  16000,
                             22050, 24000, 32000,  44100,  48000, 96000};
// Indexed by the 3-bit size code: -1 marks the reserved code 3, and 0 leaves the size to
// STREAMINFO.
constexpr gint kSampleSizes[8] = {0, 8, 12, -1, 16, 20, 24, 32};

// Entry i is the CRC of the single byte i, highest bit first. For i = 1 seven shifts give 0x80,
// and the eighth gives 0x100 ^ 0x07 = 0x107, which the cast cuts to 0x07.
constexpr std::array<guint8, 256> make_crc8_table() {
  std::array<guint8, 256> table{};
  for (guint i = 0; i < 256; ++i) {
    guint crc = i;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) : (crc << 1);
    table[i] = guint8(crc);
  }
  return table;
}

constexpr std::array<guint16, 256> make_crc16_table() {
  std::array<guint16, 256> table{};
  for (guint i = 0; i < 256; ++i) {
    // The byte starts in the top half of the 16-bit register, so that bit 15 is the one tested.
    guint crc = i << 8;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) : (crc << 1);
    table[i] = guint16(crc);
  }
  return table;
}

constexpr std::array<guint8, 256> kCrc8 = make_crc8_table();
constexpr std::array<guint16, 256> kCrc16 = make_crc16_table();

guint8 crc8(const guint8 *data, guint size) {
  guint8 crc = 0;
  for (guint i = 0; i < size; ++i)
    crc = kCrc8[crc ^ data[i]];
  return crc;
}

// The UTF-8-like coded number at |data| in |*value|: its length in bytes, 0 when invalid,
// or more than |size| when cut short.
guint read_coded_number(const guint8 *data, guint size, guint64 *value) {
  // Reads a byte before looking at |size|, so the caller must have at least one.
  const guint8 first = data[0];
  guint length = 1;
  if (first >= 0x80) {
    if ((first & 0xC0) == 0x80 || first == 0xFF)
      return 0;
    // The leading one bits give the length: 0xC2 gives 2 and 0xFE gives 7. The loop would count
    // 0xFF as 8, hence its rejection above.
    while (first & (0x80 >> length))
      ++length;
  }
  if (length > size)
    return length;
  // Keeps the first byte's bits below the length marker; each later byte adds six. For 0xC2 0x80
  // that is 2, then 2 << 6 | 0 = 128.
  guint64 number = length == 1 ? first : first & (0xFF >> (length + 1));
  for (guint i = 1; i < length; ++i) {
    if ((data[i] & 0xC0) != 0x80)
      return 0;
    number = (number << 6) | (data[i] & 0x3F);
  }
  *value = number;
  return length;
}

}  // namespace

bool flac_stream_info_parse(const guint8 *data, guint size, FlacStreamInfo *info) {
  if (size < kFlacStreamInfoSize)
    return false;
  PmfBitReader reader;
  pmf_bit_reader_init(&reader, data, kFlacStreamInfoSize);
  guint32 min_block = 0, max_block = 0, max_frame = 0, rate = 0, channels = 0, bps = 0;
  guint64 total = 0;
  pmf_bit_reader_get_bits_uint32(&reader, &min_block, 16);
  pmf_bit_reader_get_bits_uint32(&reader, &max_block, 16);
  pmf_bit_reader_skip(&reader, 24);  // minimum frame size
  pmf_bit_reader_get_bits_uint32(&reader, &max_frame, 24);
  pmf_bit_reader_get_bits_uint32(&reader, &rate, 20);
  pmf_bit_reader_get_bits_uint32(&reader, &channels, 3);
  pmf_bit_reader_get_bits_uint32(&reader, &bps, 5);
  pmf_bit_reader_get_bits_uint64(&reader, &total, 36);
  // Checked before |info| is touched, so a failed parse leaves the caller's values as they were.
  if (rate == 0 || min_block < 16 || max_block < min_block)
    return false;
  info->min_blocksize = min_block;
  info->max_blocksize = max_block;
  info->max_framesize = max_frame;
  info->rate = gint(rate);
  info->channels = gint(channels) + 1;
  info->bits_per_sample = gint(bps) + 1;
  info->total_samples = total;
  return true;
}

FlacHeaderResult flac_frame_header_parse(const guint8 *data, guint size, FlacFrameHeader *header) {
  // The codes, and the first byte of the number.
  if (size < 5)
    return FlacHeaderResult::kNeedMore;
  // The lowest bit of the second byte is left out of the sync test, as it tells fixed from
  // variable block size.
  if (data[0] != 0xFF || (data[1] & 0xFE) != 0xF8)
    return FlacHeaderResult::kInvalid;
  const guint block_code = data[2] >> 4, rate_code = data[2] & 0xF;
  const guint channel_code = data[3] >> 4, size_code = (data[3] >> 1) & 7;
  if (block_code == 0 || rate_code == 15 || channel_code > 10 || kSampleSizes[size_code] < 0 ||
      (data[3] & 1))
    return FlacHeaderResult::kInvalid;
  guint at = 4;
  guint64 number = 0;
  const guint coded = read_coded_number(data + at, size - at, &number);
  if (coded == 0)
    return FlacHeaderResult::kInvalid;
  if (at + coded > size)
    return FlacHeaderResult::kNeedMore;
  at += coded;
  // Block size codes 6 and 7 and rate codes 12 to 14 put their values after the number, in 1 or 2
  // bytes each.
  const guint extra = (block_code == 6   ? 1
                       : block_code == 7 ? 2
                                         : 0) +
                      (rate_code == 12   ? 1
                       : rate_code >= 13 ? 2
                                         : 0);
  if (at + extra + 1 > size)
    return FlacHeaderResult::kNeedMore;
  PmfBitReader reader;
  pmf_bit_reader_init(&reader, data + at, extra);
  guint32 value = 0;
  guint blocksize;
  if (block_code == 1)
    blocksize = 192;
  else if (block_code <= 5)
    blocksize = 576u << (block_code - 2);
  else if (block_code <= 7) {
    // The block size comes before the rate in the extra bytes, so it has to be read first.
    pmf_bit_reader_get_bits_uint32(&reader, &value, block_code == 6 ? 8 : 16);
    blocksize = value + 1;
  } else
    blocksize = 256u << (block_code - 8);
  gint rate = kRates[rate_code < 12 ? rate_code : 0];
  if (rate_code >= 12) {
    pmf_bit_reader_get_bits_uint32(&reader, &value, rate_code == 12 ? 8 : 16);
    // Code 12 counts kHz, 13 Hz and 14 tens of Hz: 4410 under code 14 is 44100 Hz.
    rate = gint(rate_code == 12 ? value * 1000 : rate_code == 13 ? value : value * 10);
  }
  at += extra;
  // The CRC-8 covers every header byte before it, sync included.
  if (crc8(data, at) != data[at])
    return FlacHeaderResult::kInvalid;
  header->header_size = at + 1;
  header->variable = (data[1] & 1) != 0;
  header->number = number;
  header->blocksize = blocksize;
  header->rate = rate;
  // Codes 8 to 10 are the stereo modes that store a difference channel, so they still mean two
  // channels.
  header->channels = channel_code < 8 ? gint(channel_code) + 1 : 2;
  header->bits_per_sample = kSampleSizes[size_code];
  return FlacHeaderResult::kValid;
}

guint16 flac_crc16(guint16 crc, const guint8 *data, guint size) {
  for (guint i = 0; i < size; ++i)
    crc = guint16((crc << 8) ^ kCrc16[(crc >> 8) ^ data[i]]);
  return crc;
}

}  // namespace pmf::audioparsers
