// The shaders, pixel by pixel, against their table: where each destination pixel comes from
// (or that it is left alone), the fading of bytes 0 to 2 and the clearing of byte 3, on even
// and odd sizes.
#include "plugins-teskor/pmf/audiovisualizers/shaders.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pmf::audiovisualizers::test {
namespace {

using Source = std::optional<std::pair<int, int>>;  // the (x, y) a pixel is written from
using Rule = std::function<Source(int x, int y, int w, int h)>;

// The type is the number given to shader_for, and the rule says which source pixel each
// destination pixel must show; an empty result means the shader must not write it.
struct ShaderCase {
  const char *name;
  int type;
  Rule rule;
};

// Returning Source and not a plain pair lets the rules use it opposite an empty Source() in a
// conditional expression.
Source from(int x, int y) {
  return std::make_pair(x, y);
}

const ShaderCase kCases[] = {
    {"fade", 1, [](int x, int y, int, int) { return from(x, y); }},
    {"up", 2, [](int x, int y, int, int h) { return y <= h - 2 ? from(x, y + 1) : Source(); }},
    {"down", 3, [](int x, int y, int, int) { return y >= 1 ? from(x, y - 1) : Source(); }},
    {"left", 4, [](int x, int y, int w, int) { return x <= w - 2 ? from(x + 1, y) : Source(); }},
    {"right", 5, [](int x, int y, int, int) { return x >= 1 ? from(x - 1, y) : Source(); }},
    {"horiz-out", 6,
     [](int x, int y, int, int h) {
       // With 5 rows m is 2: row 0 comes from row 1, rows 3 and 4 from the row above each, and
       // rows 1 and 2 are left alone.
       const int m = h / 2;
       if (y <= m - 2)
         return from(x, y + 1);
       if (y >= m + 1)
         return from(x, y - 1);
       return Source();
     }},
    {"horiz-in", 7,
     [](int x, int y, int, int h) {
       // With 5 rows m is 2: rows 2 and 3 come from the row below, row 1 from row 0, and the outer
       // rows 0 and 4 are left alone.
       const int m = h / 2;
       if (y >= m && y <= h - 2)
         return from(x, y + 1);  // the lower half's pass comes last and wins row M
       if (y >= 1 && y <= m)
         return from(x, y - 1);
       return Source();
     }},
    {"vert-out", 8,
     [](int x, int y, int w, int) {
       // Only the centre column is left alone here, whereas the horizontal counterpart skips two
       // rows: with 6 columns, c is 3 and column 3 keeps its old content.
       const int c = w / 2;
       if (x <= c - 1)
         return from(x + 1, y);
       if (x >= c + 1)
         return from(x - 1, y);
       return Source();
     }},
    {"vert-in", 9,
     [](int x, int y, int w, int) {
       // At width 2 c is 1 and the first condition cannot hold, so column 1 comes from column 0;
       // that is why the second range includes c.
       const int c = w / 2;
       if (x >= c && x <= w - 2)
         return from(x + 1, y);
       if (x >= 1 && x <= c)
         return from(x - 1, y);
       return Source();
     }},
};

TEST(Shaders, EveryPixelAsTheTableSays) {
  const guint32 shade = 0x00102030;  // bytes 0, 1, 2: 0x30, 0x20, 0x10
  // At 1x1 only the fade has a source pixel, so every other shader must leave the destination
  // untouched.
  for (const auto &[w, h] : {std::pair{6, 4}, std::pair{7, 5}, std::pair{1, 1}, std::pair{2, 3}}) {
    std::vector<guint8> source(static_cast<std::size_t>(w * h * 4));
    // Pixels next to each other in a row differ by 28 in each byte, modulo 256, so reading from
    // the wrong neighbour shows up.
    for (std::size_t i = 0; i < source.size(); ++i)
      source[i] = static_cast<guint8>(7 * i + 40);
    source[0] = 0x05;  // below the shade: stays at 0
    for (const ShaderCase &c : kCases) {
      ShaderFunc shader = shader_for(c.type);
      ASSERT_NE(shader, nullptr) << c.name;
      // A fresh fill for each shader makes unwritten pixels recognisable by 0xEE.
      std::vector<guint8> dest(source.size(), 0xEE);
      shader(source.data(), dest.data(), w, h, shade);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const guint8 *out = &dest[static_cast<std::size_t>((y * w + x) * 4)];
          const Source at = c.rule(x, y, w, h);
          if (!at) {
            for (int b = 0; b < 4; ++b)
              ASSERT_EQ(out[b], 0xEE)
                  << c.name << " " << w << "x" << h << " (" << x << "," << y << ")";
            continue;
          }
          const guint8 *in = &source[static_cast<std::size_t>((at->second * w + at->first) * 4)];
          for (int b = 0; b < 3; ++b) {
            // The subtraction is done in int and clamped: 0x05 less 0x30 must give 0 and not wrap
            // around.
            const int want = std::max(0, in[b] - static_cast<int>((shade >> (8 * b)) & 0xFF));
            ASSERT_EQ(out[b], want)
                << c.name << " " << w << "x" << h << " (" << x << "," << y << ") byte " << b;
          }
          ASSERT_EQ(out[3], 0) << c.name;
        }
      }
    }
  }
  // The valid types run from 1 to 9; the numbers just outside give no function, so callers have to
  // check for null.
  EXPECT_EQ(shader_for(0), nullptr);
  EXPECT_EQ(shader_for(10), nullptr);
}

}  // namespace
}  // namespace pmf::audiovisualizers::test
