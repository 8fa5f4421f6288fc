// Fuzz target: motioncells' list properties over hostile texts. Every text reads as a list of
// at most 255 entries (or a colour of channels 1 to 255), which writes back as a text that
// reads as the same list; clamped rectangles lie inside the frame.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/ext/opencv/motioncells_lists.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  const std::string text(reinterpret_cast<const char *>(data), size);
  const char *c = text.c_str();  // up to the first NUL, as a property string is

  auto rects = pmf::opencv::parse_mask_rects(c);
  PMF_FUZZ_CHECK(rects.size() <= static_cast<std::size_t>(pmf::opencv::kMaxEntries));
  const std::string written = pmf::opencv::format_mask_rects(rects);
  PMF_FUZZ_CHECK(pmf::opencv::format_mask_rects(pmf::opencv::parse_mask_rects(written.c_str())) ==
                 written);
  pmf::opencv::clamp_mask_rects(rects, 64, 48);
  for (const auto &r : rects) {
    PMF_FUZZ_CHECK(r.upper_left_x >= 0 && r.upper_left_x < 64 && r.lower_right_x >= 0 &&
                   r.lower_right_x < 64);
    PMF_FUZZ_CHECK(r.upper_left_y >= 0 && r.upper_left_y < 48 && r.lower_right_y >= 0 &&
                   r.lower_right_y < 48);
  }

  const auto cells = pmf::opencv::parse_cells(c);
  PMF_FUZZ_CHECK(cells.size() <= static_cast<std::size_t>(pmf::opencv::kMaxEntries));
  if (!cells.empty())
    PMF_FUZZ_CHECK(cells[0].lineidx >= 0 && cells[0].columnidx >= 0);

  if (const auto color = pmf::opencv::parse_color(c)) {
    for (int v : {color->R_channel_value, color->G_channel_value, color->B_channel_value})
      PMF_FUZZ_CHECK(v >= 1 && v <= 255);
  }
  return 0;
}
