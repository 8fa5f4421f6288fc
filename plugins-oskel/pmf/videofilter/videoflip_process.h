// The pixel moves of videoflip, one component at a time.
//
// Each component is moved as a picture of its own, as the method says for its own size (so a
// subsampled plane is flipped or turned within its own samples). When a quarter turn meets a
// component subsampled across but not down (4:2:2, 4:1:1), the turned samples are one per
// |hsub| rows and one per row across; each output sample then takes the rounded mean of the
// |hsub| turned samples it spans across, and turned columns repeat down.
#pragma once

#include <pmf/video/videocomponent.h>

namespace pmf::videofilter {

// The values of the "method" property.
enum class FlipMethod {
  kNone,
  kClockwise,
  kRotate180,
  kCounterclockwise,
  kHorizontal,
  kVertical,
  kUpperLeftDiagonal,
  kUpperRightDiagonal,
};

// Whether |method| turns the picture a quarter, swapping its width and height.
bool flip_swaps_axes(FlipMethod method);

// Writes |out| from |in| by |method|; |out| has the size the method gives |in| (for a quarter
// turn of a component subsampled |hsub| times across only, the turned size with that
// subsampling). |hsub| is 1 for the others.
void flip_component(FlipMethod method, const PmfVideoComponent &in, const PmfVideoComponent &out,
                    int hsub);

}  // namespace pmf::videofilter
