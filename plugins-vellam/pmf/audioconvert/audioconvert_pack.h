// Unpacking samples of any format into one of two working forms, and packing them back:
// integers in the top bits of a 32-bit word (exact for every integer layout), or doubles in
// [-1, 1). The functions are picked once for a format and called per run of samples.
#pragma once

#include "plugins-vellam/pmf/audioconvert/audioconvert_format.h"

#include <cstddef>
#include <cstdint>

namespace pmf::audioconvert {

using UnpackIntFunc = void (*)(const AudioFormat &format, const std::uint8_t *src,
                               std::int32_t *dst, std::size_t count);
using PackIntFunc = void (*)(const AudioFormat &format, const std::int32_t *src, std::uint8_t *dst,
                             std::size_t count);
using UnpackDoubleFunc = void (*)(const AudioFormat &format, const std::uint8_t *src, double *dst,
                                  std::size_t count);
using PackDoubleFunc = void (*)(const AudioFormat &format, const double *src, std::uint8_t *dst,
                                std::size_t count);

// For integer formats only.
UnpackIntFunc unpack_int_for(const AudioFormat &format);
PackIntFunc pack_int_for(const AudioFormat &format);
// For every format. Integers map 2^(depth-1) to 1; packing rounds to the nearest value (ties
// to even) and clips.
UnpackDoubleFunc unpack_double_for(const AudioFormat &format);
PackDoubleFunc pack_double_for(const AudioFormat &format);

}  // namespace pmf::audioconvert
