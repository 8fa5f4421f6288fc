/* motioncells' list properties: mask rectangles "x0:y0:x1:y1", cells "line:column" (entries
 * joined by ",", at most kMaxEntries) and the cell colour "R,G,B", read from and written back
 * to their texts.
 *
 * A list whose first entry does not read as non-negative numbers is empty; a number of a later
 * entry that does not read keeps the value of the entry before. */
#pragma once

#include "plugins-teskor/ext/opencv/motioncells_core.h"

#include <optional>
#include <string>
#include <vector>

namespace pmf::opencv {

inline constexpr int kMaxEntries = 255;

std::vector<motionmaskcoordrect> parse_mask_rects(const char *text);
std::vector<motioncellidx> parse_cells(const char *text);
// The colour of a text of exactly three entries, each clamped into 1 to 255 (an entry that
// does not read as a number counts as 0); none otherwise.
std::optional<cellscolor> parse_color(const char *text);

// x clamped into 0 to width - 1, y into 0 to height - 1.
void clamp_mask_rects(std::vector<motionmaskcoordrect> &rects, int width, int height);

std::string format_mask_rects(const std::vector<motionmaskcoordrect> &rects);
std::string format_cells(const std::vector<motioncellidx> &cells);
std::string format_color(const cellscolor &color);

}  // namespace pmf::opencv
