/* Where cairotextoverlay puts its text: the font of a "font-desc" text ("Family [Bold]
 * [Italic] SIZE", cairo's toy font faces) and the box of the text on a frame. */
#pragma once

#include <cairo.h>

#include <string>

namespace pmf::cairo {

struct FontSpec {
  std::string family = "sans";
  cairo_font_slant_t slant = CAIRO_FONT_SLANT_NORMAL;
  cairo_font_weight_t weight = CAIRO_FONT_WEIGHT_NORMAL;
  double size = 20;
};

// An empty or unreadable description gives the default "sans 20".
FontSpec parse_font_desc(const std::string &desc);

enum class VAlign { kBaseline = 0, kBottom = 1, kTop = 2 };
enum class HAlign { kLeft = 0, kCenter = 1, kRight = 2 };

struct Placement {
  VAlign valign = VAlign::kBaseline;
  HAlign halign = HAlign::kCenter;
  int xpad = 25, ypad = 25, deltax = 0, deltay = 0;
};

struct TextBox {
  int x, y, width, height;  // the box the text is drawn in (may reach past the frame)
  double baseline;          // y of the text's baseline, within the frame
};

// The box of text |text_width| wide whose font rises |ascent| and falls |descent| on a frame
// of |frame_width| x |frame_height|. Top and bottom put the box's edge |ypad| from the frame's;
// baseline puts the baseline there.
TextBox place_text(const Placement &p, int frame_width, int frame_height, double text_width,
                   double ascent, double descent);

}  // namespace pmf::cairo
