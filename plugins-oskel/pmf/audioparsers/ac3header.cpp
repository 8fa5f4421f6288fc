// AC-3 (ATSC A/52 clause 5.4) and E-AC-3 (annex E) sync frame headers, read through the bit
// reader.
#include "plugins-oskel/pmf/audioparsers/ac3header.h"

#include <pmf/base/pmfbitreader.h>

namespace pmf::audioparsers {

namespace {

// Frame sizes in 16-bit words by frmsizecod / 2 and fscod (48, 44.1, 32 kHz); 44.1 kHz frames
// of odd frmsizecod are a word longer.
constexpr guint16 kFrameWords[19][3] = {
    {64, 69, 96},     {80, 87, 120},      {96, 104, 144},     {112, 121, 168},   {128, 139, 192},
    {160, 174, 240},  {192, 208, 288},    {224, 243, 336},    {256, 278, 384},   {320, 348, 480},
    {384, 417, 576},  {448, 487, 672},    {512, 557, 768},    {640, 696, 960},   {768, 835, 1152},
    {896, 975, 1344}, {1024, 1114, 1536}, {1152, 1253, 1728}, {1280, 1393, 1920}};
constexpr gint kRates[3] = {48000, 44100, 32000};
constexpr gint kReducedRates[3] = {24000, 22050, 16000};
// Full-bandwidth channels by acmod.
constexpr gint kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
constexpr guint kBlocks[4] = {1, 2, 3, 6};

guint32 bits(PmfBitReader *reader, guint n) {
  guint32 value = 0;
  pmf_bit_reader_get_bits_uint32(reader, &value, n);  // the header's bytes are all there
  return value;
}

bool parse_ac3(PmfBitReader *reader, guint bsid, Ac3Header *header) {
  pmf_bit_reader_skip(reader, 16);  // crc1
  const guint32 fscod = bits(reader, 2);
  const guint32 frmsizecod = bits(reader, 6);
  if (fscod == 3 || frmsizecod >= 38)
    return false;
  pmf_bit_reader_skip(reader, 5 + 3);  // bsid, bsmod
  const guint32 acmod = bits(reader, 3);
  if ((acmod & 1) && acmod != 1)
    pmf_bit_reader_skip(reader, 2);  // cmixlev
  if (acmod & 4)
    pmf_bit_reader_skip(reader, 2);  // surmixlev
  if (acmod == 2)
    pmf_bit_reader_skip(reader, 2);  // dsurmod
  const guint32 lfeon = bits(reader, 1);
  guint words = kFrameWords[frmsizecod / 2][fscod];
  if (fscod == 1 && (frmsizecod & 1))
    words++;
  header->eac3 = false;
  header->frame_size = words * 2;
  // bsid 9 and 10 halve and quarter the rate.
  header->rate = kRates[fscod] >> (bsid > 8 ? bsid - 8 : 0);
  header->channels = kChannels[acmod] + gint(lfeon);
  header->samples = 1536;
  header->stream_type = 0;
  header->substream_id = 0;
  return true;
}

bool parse_eac3(PmfBitReader *reader, Ac3Header *header) {
  const guint32 strmtyp = bits(reader, 2);
  const guint32 substreamid = bits(reader, 3);
  const guint32 frmsiz = bits(reader, 11);
  const guint32 fscod = bits(reader, 2);
  guint blocks = 6;
  gint rate;
  if (fscod == 3) {
    const guint32 fscod2 = bits(reader, 2);
    if (fscod2 == 3)
      return false;
    rate = kReducedRates[fscod2];
  } else {
    blocks = kBlocks[bits(reader, 2)];
    rate = kRates[fscod];
  }
  const guint32 acmod = bits(reader, 3);
  const guint32 lfeon = bits(reader, 1);
  if (strmtyp == 3)
    return false;
  header->eac3 = true;
  header->frame_size = (frmsiz + 1) * 2;
  header->rate = rate;
  header->channels = kChannels[acmod] + gint(lfeon);
  header->samples = 256 * blocks;
  header->stream_type = gint(strmtyp);
  header->substream_id = gint(substreamid);
  return header->frame_size >= kAc3HeaderSize;
}

}  // namespace

bool ac3_header_parse(const guint8 *data, guint size, Ac3Header *header) {
  if (size < kAc3HeaderSize || data[0] != 0x0B || data[1] != 0x77)
    return false;
  PmfBitReader reader;
  pmf_bit_reader_init(&reader, data + 2, kAc3HeaderSize - 2);
  const guint bsid = data[5] >> 3;
  if (bsid <= 10)
    return parse_ac3(&reader, bsid, header);
  if (bsid <= 16)
    return parse_eac3(&reader, header);
  return false;
}

}  // namespace pmf::audioparsers
