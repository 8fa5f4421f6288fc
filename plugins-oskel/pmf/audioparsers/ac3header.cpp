// AC-3 (ATSC A/52 clause 5.4) and E-AC-3 (annex E) sync frame headers, read by shifts: the
// parser reads several for every frame.
#include "plugins-oskel/pmf/audioparsers/ac3header.h"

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

bool parse_ac3(const guint8 *data, guint bsid, Ac3Header *header) {
  const guint fscod = data[4] >> 6;
  const guint frmsizecod = data[4] & 0x3F;
  if (fscod == 3 || frmsizecod >= 38)
    return false;
  // After acmod, the mix levels and surround mode that acmod calls for, then lfeon.
  const guint word = (guint(data[6]) << 8) | data[7];
  const guint acmod = word >> 13;
  guint at = 3;
  if ((acmod & 1) && acmod != 1)
    at += 2;  // cmixlev
  if (acmod & 4)
    at += 2;  // surmixlev
  if (acmod == 2)
    at += 2;  // dsurmod
  const guint lfeon = (word >> (15 - at)) & 1;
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

bool parse_eac3(const guint8 *data, Ac3Header *header) {
  const guint strmtyp = data[2] >> 6;
  const guint frmsiz = (guint(data[2] & 7) << 8) | data[3];
  const guint fscod = data[4] >> 6, code2 = (data[4] >> 4) & 3;  // fscod2 or numblkscod
  if (strmtyp == 3 || (fscod == 3 && code2 == 3))
    return false;
  const guint acmod = (data[4] >> 1) & 7;
  header->eac3 = true;
  header->frame_size = (frmsiz + 1) * 2;
  header->rate = fscod == 3 ? kReducedRates[code2] : kRates[fscod];
  header->channels = kChannels[acmod] + gint(data[4] & 1);
  header->samples = 256 * (fscod == 3 ? 6 : kBlocks[code2]);
  header->stream_type = gint(strmtyp);
  header->substream_id = gint((data[2] >> 3) & 7);
  return header->frame_size >= kAc3HeaderSize;
}

}  // namespace

bool ac3_header_parse(const guint8 *data, guint size, Ac3Header *header) {
  if (size < kAc3HeaderSize || data[0] != 0x0B || data[1] != 0x77)
    return false;
  const guint bsid = data[5] >> 3;
  if (bsid <= 10)
    return parse_ac3(data, bsid, header);
  if (bsid <= 16)
    return parse_eac3(data, header);
  return false;
}

}  // namespace pmf::audioparsers
