// DTS core frame headers: the stream's form from its sync word, the header bits gathered
// into 16-bit big-endian form, then read through the bit reader.
#include "plugins-oskel/pmf/audioparsers/dcaheader.h"

#include <pmf/base/pmfbitreader.h>

namespace pmf::audioparsers {

namespace {

constexpr gint kRates[16] = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                             44100, 0,    0,     12000, 24000, 48000, 0,     0};
// Channels by audio channel arrangement (AMODE) 0 to 15.
constexpr gint kChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};

// The stream's form from the sync word at |data| (six bytes); false for none.
bool stream_form(const guint8 *d, gint *depth, gint *endianness) {
  if (d[0] == 0x7F && d[1] == 0xFE && d[2] == 0x80 && d[3] == 0x01) {
    *depth = 16;
    *endianness = G_BIG_ENDIAN;
  } else if (d[0] == 0xFE && d[1] == 0x7F && d[2] == 0x01 && d[3] == 0x80) {
    *depth = 16;
    *endianness = G_LITTLE_ENDIAN;
  } else if (d[0] == 0x1F && d[1] == 0xFF && d[2] == 0xE8 && d[3] == 0x00 && d[4] == 0x07 &&
             (d[5] & 0xF0) == 0xF0) {
    *depth = 14;
    *endianness = G_BIG_ENDIAN;
  } else if (d[0] == 0xFF && d[1] == 0x1F && d[2] == 0x00 && d[3] == 0xE8 &&
             (d[4] & 0xF0) == 0xF0 && d[5] == 0x07) {
    *depth = 14;
    *endianness = G_LITTLE_ENDIAN;
  } else {
    return false;
  }
  return true;
}

// The header's bits in 16-bit big-endian form: the words in the stream's byte order, each
// giving its low |depth| bits. |out| takes 14 bytes (what 8 words of 14 bits hold).
void gather_bits(const guint8 *data, gint depth, gint endianness, guint8 out[14]) {
  guint64 acc = 0;
  guint acc_bits = 0, written = 0;
  for (guint word = 0; word < kDcaHeaderSize / 2 && written < 14; ++word) {
    const guint8 hi = data[2 * word + (endianness == G_BIG_ENDIAN ? 0 : 1)];
    const guint8 lo = data[2 * word + (endianness == G_BIG_ENDIAN ? 1 : 0)];
    const guint value = ((guint(hi) << 8) | lo) & ((1u << depth) - 1);
    acc = (acc << depth) | value;
    acc_bits += guint(depth);
    while (acc_bits >= 8 && written < 14) {
      out[written++] = guint8(acc >> (acc_bits - 8));
      acc_bits -= 8;
    }
  }
}

guint32 bits(PmfBitReader *reader, guint n) {
  guint32 value = 0;
  pmf_bit_reader_get_bits_uint32(reader, &value, n);  // the gathered bytes hold the header
  return value;
}

}  // namespace

bool dca_header_parse(const guint8 *data, guint size, DcaHeader *header) {
  if (size < kDcaHeaderSize || !stream_form(data, &header->depth, &header->endianness))
    return false;
  guint8 gathered[14];
  gather_bits(data, header->depth, header->endianness, gathered);
  PmfBitReader reader;
  pmf_bit_reader_init(&reader, gathered, sizeof gathered);
  pmf_bit_reader_skip(&reader, 32 + 1 + 5 + 1);  // sync, frame type, deficit count, CRC flag
  const guint32 blocks = bits(&reader, 7);
  const guint32 fsize = bits(&reader, 14);
  const guint32 amode = bits(&reader, 6);
  const guint32 sfreq = bits(&reader, 4);
  // rate, fixed bit, dynamic range, time stamp, auxiliary data, HDCD flags, extension
  // audio descriptor and flag, audio sync word insertion flag
  pmf_bit_reader_skip(&reader, 5 + 1 + 1 + 1 + 1 + 1 + 3 + 1 + 1);
  const guint32 lff = bits(&reader, 2);
  // Fewer than 6 blocks and frames under 96 bytes are invalid; so are reserved values.
  if (blocks < 5 || fsize < 95 || kRates[sfreq] == 0 || lff == 3)
    return false;
  header->samples = (blocks + 1) * 32;
  header->frame_size = fsize + 1;
  if (header->depth == 14)
    header->frame_size = header->frame_size * 8 / 14 * 2;
  header->rate = kRates[sfreq];
  header->channels = (amode < 16 ? kChannels[amode] : 2) + (lff ? 1 : 0);
  return true;
}

bool dca_same_stream(const DcaHeader &a, const DcaHeader &b) {
  return a.depth == b.depth && a.endianness == b.endianness && a.rate == b.rate &&
         a.channels == b.channels;
}

}  // namespace pmf::audioparsers
