// Reading and writing motioncells' list properties.

#include "plugins-teskor/ext/opencv/motioncells_lists.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace pmf::opencv {
namespace {

// Turns the comma-separated texts of the list properties into vectors of structs and back. A text
// is split into a GLib string vector held by a smart pointer, its entries are read as arrays of
// two or four numbers, and the public functions copy those arrays into rectangles or cells. The
// colour goes its own way, with stricter rules on the entry count. Nothing is kept between calls.
struct StrvFree {
  void operator()(gchar **v) const noexcept { g_strfreev(v); }
};
using Entries = std::unique_ptr<gchar *, StrvFree>;

Entries split(const char *text) {
  // A null text counts as empty, for which g_strsplit gives a vector without entries. Past the
  // limit the rest of the text stays unsplit in the last entry, where sscanf reads just the
  // leading numbers.
  return Entries(g_strsplit(text ? text : "", ",", kMaxEntries));
}

// Reads up to N numbers "%d:%d..." of |entry| over |values| (unread ones keep theirs); whether
// all N read.
template <std::size_t N>
bool read_numbers(const char *entry, std::array<int, N> &values) {
  int read = 0;
  if constexpr (N == 4)
    read = std::sscanf(entry, "%d:%d:%d:%d", &values[0], &values[1], &values[2], &values[3]);
  else
    read = std::sscanf(entry, "%d:%d", &values[0], &values[1]);
  return read == static_cast<int>(N);
}

template <std::size_t N>
std::vector<std::array<int, N>> parse_entries(const char *text) {
  std::vector<std::array<int, N>> out;
  Entries entries = split(text);
  gchar **e = entries.get();
  if (!e || !e[0])
    return out;
  std::array<int, N> values{};
  // The first entry has no predecessor to fill its gaps from, so it must read completely.
  if (!read_numbers(e[0], values) ||
      std::any_of(values.begin(), values.end(), [](int v) { return v < 0; }))
    return out;
  out.push_back(values);
  for (int i = 1; e[i]; i++) {
    // The result is ignored on purpose, as unread numbers carry over: "1:2,7,x:9" gives 1:2, then
    // 7:2, then 7:2 again.
    read_numbers(e[i], values);
    out.push_back(values);
  }
  return out;
}

}  // namespace

std::vector<motionmaskcoordrect> parse_mask_rects(const char *text) {
  std::vector<motionmaskcoordrect> rects;
  for (const auto &v : parse_entries<4>(text))
    rects.push_back({v[0], v[1], v[2], v[3]});
  return rects;
}

std::vector<motioncellidx> parse_cells(const char *text) {
  std::vector<motioncellidx> cells;
  for (const auto &v : parse_entries<2>(text))
    cells.push_back({v[0], v[1]});
  return cells;
}

std::optional<cellscolor> parse_color(const char *text) {
  Entries entries = split(text);
  gchar **e = entries.get();
  if (!e || g_strv_length(e) != 3)
    return std::nullopt;
  int channel[3];
  for (int i = 0; i < 3; i++) {
    const long v = std::strtol(e[i], nullptr, 10);
    // Clamping while still a long keeps a huge number from wrapping when narrowed to int.
    // "0,300,x" becomes 1, 255, 1.
    channel[i] = static_cast<int>(std::clamp(v, 1L, 255L));
  }
  return cellscolor{channel[0], channel[1], channel[2]};
}

void clamp_mask_rects(std::vector<motionmaskcoordrect> &rects, int width, int height) {
  // std::clamp needs an upper bound not below the lower one, hence the inner max for a size of 0.
  // With width 640, x 700 becomes 639.
  const auto cx = [&](int v) { return std::clamp(v, 0, std::max(width - 1, 0)); };
  const auto cy = [&](int v) { return std::clamp(v, 0, std::max(height - 1, 0)); };
  for (motionmaskcoordrect &r : rects) {
    r = {cx(r.upper_left_x), cy(r.upper_left_y), cx(r.lower_right_x), cy(r.lower_right_y)};
  }
}

std::string format_mask_rects(const std::vector<motionmaskcoordrect> &rects) {
  std::string text;
  for (const motionmaskcoordrect &r : rects) {
    if (!text.empty())
      text += ',';
    text += std::to_string(r.upper_left_x) + ':' + std::to_string(r.upper_left_y) + ':' +
            std::to_string(r.lower_right_x) + ':' + std::to_string(r.lower_right_y);
  }
  return text;
}

std::string format_cells(const std::vector<motioncellidx> &cells) {
  std::string text;
  for (const motioncellidx &c : cells) {
    if (!text.empty())
      text += ',';
    text += std::to_string(c.lineidx) + ':' + std::to_string(c.columnidx);
  }
  return text;
}

std::string format_color(const cellscolor &color) {
  return std::to_string(color.R_channel_value) + ',' + std::to_string(color.G_channel_value) + ',' +
         std::to_string(color.B_channel_value);
}

}  // namespace pmf::opencv
