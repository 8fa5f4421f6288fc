// The pixel moves of videoflip: every method is an affine walk over the input component, so an
// output row is read from one start sample in one step.

#include "plugins-oskel/pmf/videofilter/videoflip_process.h"

#include <algorithm>
#include <cstddef>

namespace pmf::videofilter {
namespace {

// Where output sample (i, j) is read: at origin + i * step_i + j * step_j bytes.
struct Walk {
  std::ptrdiff_t origin, step_i, step_j;
};

Walk walk_of(FlipMethod method, const PmfVideoComponent &in) {
  const std::ptrdiff_t ps = in.pixel_stride, rs = in.row_stride;
  const std::ptrdiff_t right = (in.width - 1) * ps, bottom = (in.height - 1) * rs;
  switch (method) {
    case FlipMethod::kClockwise:
      return {bottom, -rs, ps};
    case FlipMethod::kRotate180:
      return {right + bottom, -ps, -rs};
    case FlipMethod::kCounterclockwise:
      return {right, rs, -ps};
    case FlipMethod::kHorizontal:
      return {right, -ps, rs};
    case FlipMethod::kVertical:
      return {bottom, ps, -rs};
    case FlipMethod::kUpperLeftDiagonal:
      return {0, rs, ps};
    case FlipMethod::kUpperRightDiagonal:
      return {right + bottom, -rs, -ps};
    case FlipMethod::kNone:
      break;
  }
  return {0, ps, rs};
}

void move_samples(const Walk &walk, const PmfVideoComponent &in, const PmfVideoComponent &out) {
  for (int j = 0; j < out.height; ++j) {
    const guint8 *source = in.data + walk.origin + j * walk.step_j;
    guint8 *target = out.data + std::size_t(j) * std::size_t(out.row_stride);
    for (int i = 0; i < out.width; ++i, source += walk.step_i, target += out.pixel_stride)
      *target = *source;
  }
}

// A quarter turn of a component subsampled |hsub| times across only: the turned picture has
// in.height columns and in.width rows; output (i, j) is the mean of turned columns
// hsub * i .. hsub * i + hsub - 1 (those that exist) in turned row j / hsub.
void turn_resampled(const Walk &walk, const PmfVideoComponent &in, const PmfVideoComponent &out,
                    int hsub) {
  for (int j = 0; j < out.height; ++j) {
    const guint8 *row = in.data + walk.origin + (j / hsub) * walk.step_j;
    guint8 *target = out.data + std::size_t(j) * std::size_t(out.row_stride);
    for (int i = 0; i < out.width; ++i, target += out.pixel_stride) {
      const int first = i * hsub, count = std::min(hsub, in.height - first);
      int sum = 0;
      for (int k = 0; k < count; ++k)
        sum += row[(first + k) * walk.step_i];
      *target = guint8((sum + count / 2) / std::max(count, 1));
    }
  }
}

}  // namespace

bool flip_swaps_axes(FlipMethod method) {
  switch (method) {
    case FlipMethod::kClockwise:
    case FlipMethod::kCounterclockwise:
    case FlipMethod::kUpperLeftDiagonal:
    case FlipMethod::kUpperRightDiagonal:
      return true;
    default:
      return false;
  }
}

void flip_component(FlipMethod method, const PmfVideoComponent &in, const PmfVideoComponent &out,
                    int hsub) {
  const Walk walk = walk_of(method, in);
  if (hsub > 1 && flip_swaps_axes(method))
    turn_resampled(walk, in, out, hsub);
  else
    move_samples(walk, in, out);
}

}  // namespace pmf::videofilter
