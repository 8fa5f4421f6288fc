// The test pictures: each pattern paints a frame row by row as colours, whatever the pixel
// format the frame is written in.
#pragma once

#include "plugins-vellam/pmf/videotestsrc/pmfvideotestsrc.h"
#include "plugins-vellam/pmf/videotestsrc/videocolor.h"

#include <cstdint>
#include <optional>
#include <span>

namespace pmf::videotestsrc {

struct PaintContext {
  int width = 0;
  int height = 0;
  guint64 frame = 0;  // number of the frame in the stream: moving patterns follow it
  Color foreground = colors::kWhite;
  Color background = colors::kBlack;
  std::uint32_t random = 1;  // state of the noise generator (never 0)
};

// Paints row |y| (0 <= y < height) of |pattern| into |line|, which holds |width| colours.
void paint_row(PmfVideoTestSrcPattern pattern, PaintContext &context, int y, std::span<Color> line);

// The one colour of the whole frame for the solid patterns (black, white, red, green, blue,
// blink and solid colour), none for the others.
std::optional<Color> solid_color(PmfVideoTestSrcPattern pattern, const PaintContext &context);

}  // namespace pmf::videotestsrc
