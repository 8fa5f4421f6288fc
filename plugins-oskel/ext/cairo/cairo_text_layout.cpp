// cairotextoverlay's font and placement.

#include "plugins-oskel/ext/cairo/cairo_text_layout.h"

#include <glib.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace pmf::cairo {

// Reads a font description and places text on a frame. parse_font_desc sorts word by word, in any
// order, so "Sans Mono Bold 12" gives the family "Sans Mono", bold, size 12. place_text aligns the
// box first and adds the deltas last.
FontSpec parse_font_desc(const std::string &desc) {
  FontSpec spec;
  std::istringstream words(desc);
  std::vector<std::string> family;
  std::string word;
  while (words >> word) {
    gchar *lower = g_ascii_strdown(word.c_str(), -1);
    const std::string w = lower;
    g_free(lower);
    char *end = nullptr;
    const double size = g_ascii_strtod(word.c_str(), &end);
    // A number is a size only between 0 and 1000, both excluded; 1000 itself would join the family
    // name.
    if (end && *end == '\0' && size > 0 && size < 1000)
      spec.size = size;
    else if (w == "bold")
      spec.weight = CAIRO_FONT_WEIGHT_BOLD;
    else if (w == "italic" || w == "oblique")
      spec.slant = w == "italic" ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_OBLIQUE;
    else
      family.push_back(word);
  }
  if (!family.empty()) {
    spec.family.clear();
    for (const std::string &f : family)
      spec.family += (spec.family.empty() ? "" : " ") + f;
  }
  return spec;
}

TextBox place_text(const Placement &p, int frame_width, int frame_height, double text_width,
                   double ascent, double descent) {
  const int width = static_cast<int>(std::ceil(text_width));
  const int height = static_cast<int>(std::ceil(ascent + descent));
  int x = 0;
  switch (p.halign) {
    case HAlign::kLeft:
      x = p.xpad;
      break;
    case HAlign::kCenter:
      x = (frame_width - width) / 2;
      break;
    case HAlign::kRight:
      x = frame_width - width - p.xpad;
      break;
  }
  int y = 0;
  switch (p.valign) {
    case VAlign::kTop:
      y = p.ypad;
      break;
    case VAlign::kBottom:
      y = frame_height - height - p.ypad;
      break;
    case VAlign::kBaseline:
      // With 480 rows, padding 25, ascent 18.5 and no delta, the top is 480 - 25 - 19 = 436 and
      // the baseline 454.5, less than a pixel above the padding line.
      y = frame_height - p.ypad - static_cast<int>(std::ceil(ascent));
      break;
  }
  x += p.deltax;
  y += p.deltay;
  return {x, y, width, height, y + ascent};
}

}  // namespace pmf::cairo
