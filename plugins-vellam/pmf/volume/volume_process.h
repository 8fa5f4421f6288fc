// Scaling runs of samples by a volume factor, per sample format: integers rounded to the
// nearest value and clipped to their range, floats multiplied.
#pragma once

#include <pmf/audio/pmfringbuffer.h>

#include <cstddef>
#include <cstdint>

namespace pmf::volume {

using ScaleFunc = void (*)(std::uint8_t *data, std::size_t samples, double factor);

// The function for |format| (host byte order, depth equal to width), or nullptr when the
// format is not one the element takes.
ScaleFunc scale_func_for(PmfBufferFormat format);

}  // namespace pmf::volume
