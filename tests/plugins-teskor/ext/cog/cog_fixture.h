// Helpers of the cog tests: frames owned by holders, planar 8-bit frames filled from tables,
// and reads of their samples.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "plugins-teskor/ext/cog/cogframe.h"
#include "plugins-teskor/ext/cog/cogvirtframe.h"

namespace pmf::cog::test {

struct FrameUnref {
  void operator()(CogFrame *frame) const {
    if (frame != nullptr)
      cog_frame_unref(frame);
  }
};
using FramePtr = std::unique_ptr<CogFrame, FrameUnref>;

// Samples of a line of an 8-bit component of a real frame.
inline std::vector<int> line_of(CogFrame *frame, int component, int i) {
  const CogFrameData &comp = frame->components[component];
  const auto *p =
      static_cast<const std::uint8_t *>(comp.data) + static_cast<size_t>(i) * comp.stride;
  return std::vector<int>(p, p + comp.width);
}

// Line i of a component of any frame (virtual ones through their cache).
inline std::vector<int> vline_of(CogFrame *frame, int component, int i) {
  const auto *p = static_cast<const std::uint8_t *>(cog_virt_frame_get_line(frame, component, i));
  return std::vector<int>(p, p + frame->components[component].width);
}

// Fills every sample of an 8-bit planar frame from f(component, x, y).
template <typename F>
void fill_planar(CogFrame *frame, F f) {
  for (int c = 0; c < 3; c++) {
    CogFrameData &comp = frame->components[c];
    for (int y = 0; y < comp.height; y++) {
      auto *p = static_cast<std::uint8_t *>(comp.data) + static_cast<size_t>(y) * comp.stride;
      for (int x = 0; x < comp.width; x++)
        p[x] = static_cast<std::uint8_t>(f(c, x, y));
    }
  }
}

// An 8-bit planar frame of its own memory filled from f.
template <typename F>
FramePtr planar_frame(CogFrameFormat format, int width, int height, F f) {
  FramePtr frame(cog_frame_new_and_alloc(nullptr, format, width, height));
  fill_planar(frame.get(), f);
  return frame;
}

// Renders a chain (taking it over) into a new real frame of its format and size.
inline FramePtr realize(CogFrame *chain) {
  FramePtr owned(chain);
  FramePtr dest(cog_frame_new_and_alloc(nullptr, chain->format, chain->width, chain->height));
  cog_virt_frame_render(chain, dest.get());
  return dest;
}

}  // namespace pmf::cog::test
