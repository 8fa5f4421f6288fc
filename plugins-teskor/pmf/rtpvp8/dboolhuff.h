// The boolean entropy decoder of VP8 (RFC 6386, section 7) with a 64-bit window, as far as
// the payloader needs it to read a frame header: booleans of probability 128 and literals
// made of them.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>

namespace pmf::rtpvp8 {

// The window: the next bits of the input in its most significant end.
using VP8_BD_VALUE = std::uint64_t;
inline constexpr int kBdValueSize = 64;
// Added to |count| once the input is exhausted, so that fills stop.
inline constexpr int kLotsOfBits = 0x40000000;

struct BOOL_DECODER {
  const guint8 *user_buffer_end;  // end of the input
  const guint8 *user_buffer;      // next unread byte
  VP8_BD_VALUE value;             // the window
  int count;                      // buffered bits beyond the top 8 (-8 at start)
  unsigned int range;
};

// For each range value, the left shift that brings its top bit to bit 7.
extern const guint8 vp8_norm[256];

// Starts decoding |size| bytes at |source|; 1 when |source| is absent but |size| is not 0.
int vp8dx_start_decode(BOOL_DECODER *br, const guint8 *source, std::size_t size);
// Loads the window from the input as far as it goes.
void vp8dx_bool_decoder_fill(BOOL_DECODER *br);
// One boolean of probability 128.
int vp8dx_decode_bool_128(BOOL_DECODER *br);
// |bits| booleans of probability 128, most significant first.
int vp8_decode_value(BOOL_DECODER *br, int bits);
// Whether the decoder has read past the end of its input.
bool vp8dx_bool_error(const BOOL_DECODER *br);

}  // namespace pmf::rtpvp8
