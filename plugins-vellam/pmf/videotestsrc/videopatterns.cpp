// The test pictures, row by row.

#include "plugins-vellam/pmf/videotestsrc/videopatterns.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace pmf::videotestsrc {
namespace {

using Bars = std::array<Color, 7>;

constexpr Bars kBars75{colors::kWhite75,   colors::kYellow75, colors::kCyan75, colors::kGreen75,
                       colors::kMagenta75, colors::kRed75,    colors::kBlue75};
constexpr Bars kBars100{colors::kWhite,   colors::kYellow, colors::kCyan, colors::kGreen,
                        colors::kMagenta, colors::kRed,    colors::kBlue};
// The row under the bars of the SMPTE picture, each bar's colour mirrored.
constexpr Bars kCastellations{colors::kBlue75, colors::kBlack, colors::kMagenta75, colors::kBlack,
                              colors::kCyan75, colors::kBlack, colors::kWhite75};

// The bottom quarter of the SMPTE picture, in twelfths of a bar: -I, white, +Q and black
// under the first four bars, then the three PLUGE steps under the fifth bar.
struct Step {
  int end;  // twelfths of a bar from the left edge
  Color color;
};
constexpr std::array<Step, 8> kPlugeRow{{{15, colors::kMinusI},
                                         {30, colors::kWhite},
                                         {45, colors::kPlusQ},
                                         {60, colors::kBlack},
                                         {64, colors::kSuperBlack},
                                         {68, colors::kBlack},
                                         {72, colors::kDarkGray},
                                         {84, colors::kBlack}}};

void fill(std::span<Color> line, const Color &color) {
  std::fill(line.begin(), line.end(), color);
}

void paint_bars(const Bars &bars, std::span<Color> line) {
  const auto width = static_cast<gint64>(line.size());
  for (gint64 x = 0; x < width; ++x)
    line[x] = bars[x * 7 / width];
}

void paint_smpte(const PaintContext &c, int y, std::span<Color> line) {
  const gint64 row = y;
  if (row * 3 < gint64{c.height} * 2) {
    paint_bars(kBars75, line);
  } else if (row * 4 < gint64{c.height} * 3) {
    paint_bars(kCastellations, line);
  } else {
    const auto width = static_cast<gint64>(line.size());
    for (gint64 x = 0; x < width; ++x) {
      const gint64 twelfths = x * 84 / width;
      line[x] = std::find_if(kPlugeRow.begin(), kPlugeRow.end(), [twelfths](const Step &s) {
                  return twelfths < s.end;
                })->color;
    }
  }
}

Color gray(double level) {
  const int value = static_cast<int>(std::lround(std::clamp(level, 0.0, 1.0) * 255.0));
  return Color::from_rgb(value, value, value);
}

void paint_snow(PaintContext &c, std::span<Color> line) {
  for (Color &pixel : line) {
    // xorshift32: fast, and good enough for noise on a screen.
    c.random ^= c.random << 13;
    c.random ^= c.random >> 17;
    c.random ^= c.random << 5;
    const int level = static_cast<int>(c.random & 0xff);
    pixel = Color::from_rgb(level, level, level);
  }
}

void paint_checkers(int size, int y, std::span<Color> line) {
  const gint64 width = static_cast<gint64>(line.size());
  for (gint64 x = 0; x < width; ++x)
    line[x] = ((x / size + y / size) & 1) ? colors::kRed : colors::kGreen;
}

// The offset of pixel |index|'s centre from the middle of a row or column of |size| pixels.
double from_middle(gint64 index, int size) {
  return static_cast<double>(index) + 0.5 - size / 2.0;
}

// Gray rings around the middle, in eight bands; each band holds one more ring than the one
// inside it, so that the rings get finer towards the edges.
void paint_circular(const PaintContext &c, int y, std::span<Color> line) {
  constexpr int kBands = 8;
  const double scale = std::max(std::min(c.width, c.height) / 2.0, 0.5);
  const double dy = from_middle(y, c.height);
  for (gint64 x = 0; x < gint64(line.size()); ++x) {
    const double position = std::hypot(from_middle(x, c.width), dy) / scale * kBands;
    const double band = std::floor(position);
    const double phase = 2.0 * std::numbers::pi * (band + 1.0) * (position - band);
    line[x] = gray(0.5 + 0.5 * std::sin(phase));
  }
}

// Luma in cosine rings whose frequency grows with the distance from the middle, reaching
// half the sampling rate at the left and right edges.
void paint_zone_plate(const PaintContext &c, int y, std::span<Color> line) {
  const double dy = from_middle(y, c.height);
  for (gint64 x = 0; x < gint64(line.size()); ++x) {
    const double dx = from_middle(x, c.width);
    const double phase = std::numbers::pi * (dx * dx + dy * dy) / c.width;
    line[x] =
        Color::from_yuv(static_cast<int>(std::lround(125.5 + 109.5 * std::cos(phase))), 128, 128);
  }
}

// The same sweep in chroma: U across, V down, on mid gray.
void paint_chroma_zone_plate(const PaintContext &c, int y, std::span<Color> line) {
  const double dy = from_middle(y, c.height);
  const int v = static_cast<int>(
      std::lround(128.0 + 112.0 * std::cos(std::numbers::pi * dy * dy / c.height)));
  for (gint64 x = 0; x < gint64(line.size()); ++x) {
    const double dx = from_middle(x, c.width);
    const int u = static_cast<int>(
        std::lround(128.0 + 112.0 * std::cos(std::numbers::pi * dx * dx / c.width)));
    line[x] = Color::from_yuv(126, u, v);
  }
}

// A colour just outside what RGB can show: chroma a quarter further from gray, luma 8 steps
// further from mid gray. An RGB picture shows it as its in-gamut twin.
Color out_of_gamut(const Color &color) {
  auto push = [](int value, int middle, int num, int den, int extra) {
    return middle + (value - middle) * num / den + (value >= middle ? extra : -extra);
  };
  return Color::from_yuv(push(color.y, 126, 1, 1, 8), push(color.u, 128, 5, 4, 0),
                         push(color.v, 128, 5, 4, 0));
}

// Eight columns (the bar colours and black), each a checkerboard of 16-pixel squares that
// alternate the colour with its out-of-gamut twin: a display or converter that clips right
// shows plain columns.
void paint_gamut(int y, std::span<Color> line) {
  constexpr std::array<Color, 8> kColumns{colors::kWhite, colors::kYellow,  colors::kCyan,
                                          colors::kGreen, colors::kMagenta, colors::kRed,
                                          colors::kBlue,  colors::kBlack};
  constexpr int kSquare = 16;
  const gint64 width = static_cast<gint64>(line.size());
  for (gint64 x = 0; x < width; ++x) {
    const Color &color = kColumns[x * 8 / width];
    line[x] = ((x / kSquare + y / kSquare) & 1) ? out_of_gamut(color) : color;
  }
}

std::uint8_t mix(std::uint8_t from, std::uint8_t to, double amount) {
  return static_cast<std::uint8_t>(std::lround(from + (to - from) * amount));
}

Color mix(const Color &from, const Color &to, double amount) {
  return {mix(from.y, to.y, amount), mix(from.u, to.u, amount), mix(from.v, to.v, amount),
          mix(from.r, to.r, amount), mix(from.g, to.g, amount), mix(from.b, to.b, amount),
          mix(from.a, to.a, amount)};
}

// A ball of the foreground colour bouncing across the background, its edge smoothed; it
// starts in the top left corner and crosses the picture in 45 frames across and 30 down.
void paint_ball(const PaintContext &c, int y, std::span<Color> line) {
  const double radius = std::max(std::min(c.width, c.height) / 10.0, 1.0);
  auto travel = [radius](int size, guint64 frame, int period) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(frame % period) / period;
    return radius + (size - 2.0 * radius) * (1.0 - std::cos(angle)) / 2.0;
  };
  const double cx = travel(c.width, c.frame, 90);
  const double cy = travel(c.height, c.frame, 60);
  const double dy = y + 0.5 - cy;
  for (gint64 x = 0; x < gint64(line.size()); ++x) {
    const double distance = std::hypot(static_cast<double>(x) + 0.5 - cx, dy);
    const double cover = std::clamp(radius + 0.5 - distance, 0.0, 1.0);
    line[x] = mix(c.background, c.foreground, cover);
  }
}

// A vertical bar of the foreground colour, an eighth of the picture wide, at the left edge of
// the background.
void paint_bar(const PaintContext &c, std::span<Color> line) {
  const auto bar = static_cast<std::size_t>(std::max(c.width / 8, 1));
  for (std::size_t x = 0; x < line.size(); ++x)
    line[x] = x < bar ? c.foreground : c.background;
}

}  // namespace

std::optional<Color> solid_color(PmfVideoTestSrcPattern pattern, const PaintContext &context) {
  switch (pattern) {
    case PMF_VIDEO_TEST_SRC_BLACK:
      return colors::kBlack;
    case PMF_VIDEO_TEST_SRC_WHITE:
      return colors::kWhite;
    case PMF_VIDEO_TEST_SRC_RED:
      return colors::kRed;
    case PMF_VIDEO_TEST_SRC_GREEN:
      return colors::kGreen;
    case PMF_VIDEO_TEST_SRC_BLUE:
      return colors::kBlue;
    case PMF_VIDEO_TEST_SRC_BLINK:
      return context.frame % 2 ? colors::kBlack : colors::kWhite;
    case PMF_VIDEO_TEST_SRC_SOLID:
      return context.foreground;
    default:
      return std::nullopt;
  }
}

void paint_row(PmfVideoTestSrcPattern pattern, PaintContext &context, int y,
               std::span<Color> line) {
  switch (pattern) {
    case PMF_VIDEO_TEST_SRC_SMPTE:
      paint_smpte(context, y, line);
      break;
    case PMF_VIDEO_TEST_SRC_SNOW:
      paint_snow(context, line);
      break;
    case PMF_VIDEO_TEST_SRC_BLACK:
      fill(line, colors::kBlack);
      break;
    case PMF_VIDEO_TEST_SRC_WHITE:
      fill(line, colors::kWhite);
      break;
    case PMF_VIDEO_TEST_SRC_RED:
      fill(line, colors::kRed);
      break;
    case PMF_VIDEO_TEST_SRC_GREEN:
      fill(line, colors::kGreen);
      break;
    case PMF_VIDEO_TEST_SRC_BLUE:
      fill(line, colors::kBlue);
      break;
    case PMF_VIDEO_TEST_SRC_CHECKERS1:
      paint_checkers(1, y, line);
      break;
    case PMF_VIDEO_TEST_SRC_CHECKERS2:
      paint_checkers(2, y, line);
      break;
    case PMF_VIDEO_TEST_SRC_CHECKERS4:
      paint_checkers(4, y, line);
      break;
    case PMF_VIDEO_TEST_SRC_CHECKERS8:
      paint_checkers(8, y, line);
      break;
    case PMF_VIDEO_TEST_SRC_CIRCULAR:
      paint_circular(context, y, line);
      break;
    case PMF_VIDEO_TEST_SRC_BLINK:
      fill(line, context.frame % 2 ? colors::kBlack : colors::kWhite);
      break;
    case PMF_VIDEO_TEST_SRC_SMPTE75:
      paint_bars(kBars75, line);
      break;
    case PMF_VIDEO_TEST_SRC_ZONE_PLATE:
      paint_zone_plate(context, y, line);
      break;
    case PMF_VIDEO_TEST_SRC_GAMUT:
      paint_gamut(y, line);
      break;
    case PMF_VIDEO_TEST_SRC_CHROMA_ZONE_PLATE:
      paint_chroma_zone_plate(context, y, line);
      break;
    case PMF_VIDEO_TEST_SRC_SOLID:
      fill(line, context.foreground);
      break;
    case PMF_VIDEO_TEST_SRC_BALL:
      paint_ball(context, y, line);
      break;
    case PMF_VIDEO_TEST_SRC_SMPTE100:
      paint_bars(kBars100, line);
      break;
    case PMF_VIDEO_TEST_SRC_BAR:
      paint_bar(context, line);
      break;
  }
}

}  // namespace pmf::videotestsrc
