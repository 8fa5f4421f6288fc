// The VP8 boolean decoder.

#include "plugins-teskor/pmf/rtpvp8/dboolhuff.h"

#include <array>

namespace pmf::rtpvp8 {

namespace {

// Decodes boolean-coded bits from a byte buffer through a 64-bit window. vp8dx_start_decode has to
// run first: it sets the state and loads the window. Each boolean then compares the window's top
// with a split of the range, refilling when |count| is negative, and shifts range and window by
// the vp8_norm entry built here at compile time. Running out of input does not stop decoding, so
// callers ask vp8dx_bool_error afterwards.
constexpr std::array<guint8, 256> make_norm() {
  std::array<guint8, 256> norm{};
  for (int range = 1; range < 256; ++range) {
    int shift = 0;
    while ((range << shift) < 128)
      ++shift;
    norm[range] = guint8(shift);
  }
  return norm;
}

constexpr std::array<guint8, 256> kNorm = make_norm();
static_assert(kNorm[0] == 0 && kNorm[1] == 7 && kNorm[127] == 1 && kNorm[128] == 0);

}  // namespace

const guint8 vp8_norm[256] = {
#define N(i) kNorm[i]
#define N8(i) N(i), N(i + 1), N(i + 2), N(i + 3), N(i + 4), N(i + 5), N(i + 6), N(i + 7)
#define N64(i) \
  N8(i), N8(i + 8), N8(i + 16), N8(i + 24), N8(i + 32), N8(i + 40), N8(i + 48), N8(i + 56)
    N64(0), N64(64), N64(128), N64(192)
#undef N64
#undef N8
#undef N
};

int vp8dx_start_decode(BOOL_DECODER *br, const guint8 *source, std::size_t size) {
  if (size && !source)
    return 1;
  br->user_buffer_end = source + size;
  br->user_buffer = source;
  br->value = 0;
  // With -8 the first fill computes a shift of 56, which puts the first byte at the very top of
  // the window.
  br->count = -8;
  br->range = 255;
  vp8dx_bool_decoder_fill(br);
  return 0;
}

void vp8dx_bool_decoder_fill(BOOL_DECODER *br) {
  int shift = kBdValueSize - 8 - (br->count + 8);
  const std::size_t bytes_left = std::size_t(br->user_buffer_end - br->user_buffer);
  // Bits the input still holds, capped: more than a window's worth changes nothing.
  const int bits_left = bytes_left > 16 ? 128 : int(bytes_left * 8);
  int loop_end = 0;
  // Not negative when the input ends before the window is full. At the start with 2 bytes left, x
  // is 56 + 8 - 16 = 48, so the loop loads at shifts 56 and 48 and stops.
  const int x = shift + 8 - bits_left;
  if (x >= 0) {
    br->count += kLotsOfBits;
    loop_end = x;
    if (bits_left == 0)
      return;
  }
  while (shift >= loop_end) {
    br->count += 8;
    br->value |= VP8_BD_VALUE(*br->user_buffer) << shift;
    ++br->user_buffer;
    shift -= 8;
  }
}

int vp8dx_decode_bool_128(BOOL_DECODER *br) {
  // A range of 255 gives a split of 128. A 1 bit then leaves 127, which the shift of 1 below
  // brings back to 254.
  const unsigned int split = 1 + (((br->range - 1) * 128) >> 8);
  if (br->count < 0)
    vp8dx_bool_decoder_fill(br);
  const VP8_BD_VALUE bigsplit = VP8_BD_VALUE(split) << (kBdValueSize - 8);
  int bit = 0;
  if (br->value >= bigsplit) {
    br->range -= split;
    br->value -= bigsplit;
    bit = 1;
  } else {
    br->range = split;
  }
  const int shift = vp8_norm[br->range];
  br->range <<= shift;
  br->value <<= shift;
  br->count -= shift;
  return bit;
}

int vp8_decode_value(BOOL_DECODER *br, int bits) {
  int value = 0;
  for (int bit = bits - 1; bit >= 0; --bit)
    value |= vp8dx_decode_bool_128(br) << bit;
  return value;
}

bool vp8dx_bool_error(const BOOL_DECODER *br) {
  // Ordinary counts stay below 64. Once kLotsOfBits has been added, a count under it means that
  // more was shifted out than the input had beyond the top 8 bits; an empty input is there from
  // the start.
  return br->count > kBdValueSize && br->count < kLotsOfBits;
}

}  // namespace pmf::rtpvp8
