// The Dirac (VC-2) stream layout.
#include "plugins-teskor/pmf/videoparsers/diracheader.h"

#include <pmf/base/pmfbitreader.h>

#include <cstring>

namespace pmf::videoparsers {
namespace {

// Reads Dirac headers out of plain memory and keeps no state between calls. A caller finds a unit
// with the prefix search, decodes its parse info header, and passes the payload of a sequence
// header unit to the sequence parser. That parser starts from the defaults of a base video format
// and lets custom fields in the stream override them one after another. The fields have variable
// length, so each must be read, even an unused one, to reach the next.
constexpr guint8 kParseInfoPrefix[4] = {'B', 'B', 'C', 'D'};

// The defaults of the base video formats: size, frame rate index, aspect ratio index, fields.
struct BaseFormat {
  // The rate and aspect ratio are indexes into kFrameRates and kAspectRatios. Entry 7, for
  // example, is 720x480 with rate 4 (30000/1001) and ratio 2 (10/11), interlaced.
  gint width, height;
  guint frame_rate, aspect_ratio;
  bool interlaced;
};
// The base format code in the stream is the position in this table, so the order must not change.
// No entry uses index 0 for its rate or ratio.
constexpr BaseFormat kBaseFormats[] = {
    {640, 480, 1, 1, false},   {176, 120, 9, 2, false},   {176, 144, 10, 3, false},
    {352, 240, 9, 2, false},   {352, 288, 10, 3, false},  {704, 480, 9, 2, false},
    {704, 576, 10, 3, false},  {720, 480, 4, 2, true},    {720, 576, 3, 3, true},
    {1280, 720, 7, 1, false},  {1280, 720, 6, 1, false},  {1920, 1080, 4, 1, true},
    {1920, 1080, 3, 1, true},  {1920, 1080, 7, 1, false}, {1920, 1080, 6, 1, false},
    {2048, 1080, 2, 1, false}, {4096, 2160, 2, 1, false}, {3840, 2160, 7, 1, false},
    {3840, 2160, 6, 1, false}, {7680, 4320, 7, 1, false}, {7680, 4320, 6, 1, false},
    {1920, 1080, 2, 1, false}, {720, 486, 4, 2, true},
};

// Entry 0 is a placeholder: index 0 in the stream means that a numerator and a denominator follow.
// The same holds for kAspectRatios.
constexpr gint kFrameRates[12][2] = {{0, 1},        {24000, 1001}, {24, 1}, {25, 1},
                                     {30000, 1001}, {30, 1},       {50, 1}, {60000, 1001},
                                     {60, 1},       {15000, 1001}, {25, 2}, {48, 1}};
constexpr gint kAspectRatios[7][2] = {{0, 1},   {1, 1},   {10, 11}, {12, 11},
                                      {40, 33}, {16, 11}, {4, 3}};

// An interleaved exp-Golomb code.
bool read_uint(PmfBitReader *reader, guint *value) {
  // The leading 1 marks the top of the number and is taken off again by the final v - 1. Each 0
  // bit announces one data bit and a 1 bit ends the code: 0 1 0 0 1 takes v from 1 to 3 to 6,
  // which gives 5.
  guint64 v = 1;
  for (;;) {
    guint8 stop = 0, data = 0;
    if (!pmf_bit_reader_get_bits_uint8(reader, &stop, 1))
      return false;
    if (stop)
      break;
    if (!pmf_bit_reader_get_bits_uint8(reader, &data, 1))
      return false;
    v = (v << 1) | data;
    // Checked after every shift, so v has at most 32 bits before the next one and the 64-bit value
    // cannot overflow.
    if (v > G_MAXUINT32)
      return false;
  }
  *value = guint(v - 1);
  return true;
}

bool read_flag(PmfBitReader *reader, bool *flag) {
  guint8 v = 0;
  if (!pmf_bit_reader_get_bits_uint8(reader, &v, 1))
    return false;
  *flag = v != 0;
  return true;
}

// A flag, and when it is set, |count| codes into |values|.
bool read_custom(PmfBitReader *reader, bool *custom, guint *values, guint count) {
  if (!read_flag(reader, custom))
    return false;
  // With the flag clear nothing is read and |values| keeps what the caller put there.
  for (guint i = 0; *custom && i < count; i++)
    if (!read_uint(reader, &values[i]))
      return false;
  return true;
}

}  // namespace

bool dirac_read_parse_info(DiracParseInfo *info, const guint8 *data) {
  if (memcmp(data, kParseInfoPrefix, 4) != 0)
    return false;
  info->parse_code = data[4];
  info->next_offset =
      guint32(data[5]) << 24 | guint32(data[6]) << 16 | guint32(data[7]) << 8 | guint32(data[8]);
  // A nonzero offset counts from the start of this header, so one below 13 would point back into
  // the header itself.
  return info->next_offset == 0 || info->next_offset >= kDiracParseInfoSize;
}

gint dirac_find_parse_info(const guint8 *data, guint size, guint from) {
  // memchr jumps to the next 'B', and a failed comparison moves on by one byte only. In "BBBCD"
  // the match at 0 fails and the one at 1 succeeds.
  for (guint i = from; i + 4 <= size; i++) {
    const void *b = memchr(data + i, 'B', size - i);
    if (!b)
      return -1;
    i = guint(static_cast<const guint8 *>(b) - data);
    // The jump may land in the last three bytes, so the bound is tested again before four bytes
    // are compared.
    if (i + 4 <= size && memcmp(data + i, kParseInfoPrefix, 4) == 0)
      return gint(i);
  }
  return -1;
}

bool dirac_parse_sequence_header(DiracSequence *sequence, const guint8 *data, guint size) {
  PmfBitReader reader;
  pmf_bit_reader_init(&reader, data, size);
  guint major = 0, minor = 0, base = 0;
  // Filled locally and copied out at the end, so a failed parse leaves the caller's sequence as it
  // was.
  DiracSequence s;
  if (!read_uint(&reader, &major) || !read_uint(&reader, &minor) ||
      !read_uint(&reader, &s.profile) || !read_uint(&reader, &s.level) ||
      !read_uint(&reader, &base) || base >= G_N_ELEMENTS(kBaseFormats))
    return false;
  const BaseFormat &format = kBaseFormats[base];
  s.width = format.width;
  s.height = format.height;
  guint frame_rate = format.frame_rate, aspect_ratio = format.aspect_ratio;
  s.interlaced = format.interlaced;

  bool custom = false;
  guint size_values[2] = {};
  if (!read_custom(&reader, &custom, size_values, 2))
    return false;
  if (custom) {
    // The codes are unsigned but the fields are gint, hence the upper limit as well as the test
    // for zero.
    if (size_values[0] == 0 || size_values[1] == 0 || size_values[0] > G_MAXINT ||
        size_values[1] > G_MAXINT)
      return false;
    s.width = gint(size_values[0]);
    s.height = gint(size_values[1]);
  }
  guint chroma = 0, scan = 0;
  // The chroma code is read only to get past it. The second call overwrites |custom|, so the test
  // below concerns the scan code alone.
  if (!read_custom(&reader, &custom, &chroma, 1) || !read_custom(&reader, &custom, &scan, 1))
    return false;
  if (custom)
    s.interlaced = scan != 0;

  guint rate[3] = {};
  if (!read_flag(&reader, &custom))
    return false;
  if (custom) {
    if (!read_uint(&reader, &rate[0]))
      return false;
    // Index 0 brings its own fraction. Both parts must be positive and fit a gint.
    if (rate[0] == 0) {
      if (!read_uint(&reader, &rate[1]) || !read_uint(&reader, &rate[2]) || rate[1] == 0 ||
          rate[2] == 0 || rate[1] > G_MAXINT || rate[2] > G_MAXINT)
        return false;
    } else if (rate[0] >= G_N_ELEMENTS(kFrameRates)) {
      return false;
    }
    frame_rate = rate[0];
  }
  // |frame_rate| is 0 only when the stream chose its own fraction, as no base format has index 0;
  // rate[1] and rate[2] have then been read and checked.
  s.fps_n = frame_rate ? kFrameRates[frame_rate][0] : gint(rate[1]);
  s.fps_d = frame_rate ? kFrameRates[frame_rate][1] : gint(rate[2]);

  guint par[3] = {};
  if (!read_flag(&reader, &custom))
    return false;
  if (custom) {
    if (!read_uint(&reader, &par[0]))
      return false;
    if (par[0] == 0) {
      if (!read_uint(&reader, &par[1]) || !read_uint(&reader, &par[2]) || par[1] == 0 ||
          par[2] == 0 || par[1] > G_MAXINT || par[2] > G_MAXINT)
        return false;
    } else if (par[0] >= G_N_ELEMENTS(kAspectRatios)) {
      return false;
    }
    aspect_ratio = par[0];
  }
  // Works like the frame rate: a nonzero index selects a table entry, and 0 takes the fraction
  // just read.
  s.par_n = aspect_ratio ? kAspectRatios[aspect_ratio][0] : gint(par[1]);
  s.par_d = aspect_ratio ? kAspectRatios[aspect_ratio][1] : gint(par[2]);
  *sequence = s;
  return true;
}

}  // namespace pmf::videoparsers
