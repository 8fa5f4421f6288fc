// Window programs on Xvfb: keys and clicks through xdotool, the screen read back through xwd.
#pragma once

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_program.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pmf::test {

// The screen as 0xRRGGBB pixels, row by row.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  static int red(uint32_t p) { return (p >> 16) & 0xff; }
  static int green(uint32_t p) { return (p >> 8) & 0xff; }
  static int blue(uint32_t p) { return p & 0xff; }
};

// The XWD dump of a TrueColor screen in |bytes|; an empty screenshot when it is none.
inline Screenshot parse_xwd(const std::string &bytes) {
  auto be32 = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
  };
  Screenshot shot;
  if (bytes.size() < 100)
    return shot;
  const uint32_t header_size = be32(0), width = be32(16), height = be32(20), byte_order = be32(28),
                 bits_per_pixel = be32(44), bytes_per_line = be32(48), red_mask = be32(56),
                 green_mask = be32(60), blue_mask = be32(64), ncolors = be32(76);
  const size_t data = header_size + static_cast<size_t>(ncolors) * 12;
  if (bits_per_pixel != 32 || bytes.size() < data + static_cast<size_t>(bytes_per_line) * height)
    return shot;
  const auto shift_of = [](uint32_t mask) { return mask ? __builtin_ctz(mask) : 0; };
  const int red_shift = shift_of(red_mask), green_shift = shift_of(green_mask),
            blue_shift = shift_of(blue_mask);
  shot.width = static_cast<int>(width);
  shot.height = static_cast<int>(height);
  shot.pixels.resize(static_cast<size_t>(width) * height);
  const auto *rows = reinterpret_cast<const unsigned char *>(bytes.data()) + data;
  uint32_t *out = shot.pixels.data();
  for (uint32_t y = 0; y < height; ++y) {
    const unsigned char *p = rows + static_cast<size_t>(y) * bytes_per_line;
    for (uint32_t x = 0; x < width; ++x, p += 4) {
      const uint32_t pixel =
          byte_order == 0
              ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
              : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
      *out++ = (((pixel & red_mask) >> red_shift) & 0xff) << 16 |
               (((pixel & green_mask) >> green_shift) & 0xff) << 8 |
               (((pixel & blue_mask) >> blue_shift) & 0xff);
    }
  }
  return shot;
}

// The whole screen of |display|.
inline Screenshot screenshot(const std::string &display) {
  const ProgramRun run = run_program({"/usr/bin/xwd", "-silent", "-root", "-display", display}, {});
  return run.exit_status == 0 ? parse_xwd(run.out) : Screenshot{};
}

// The screen of |display| once |shows| holds for it, taken every tenth of a second for up to
// |seconds| (a bound, scaled by bound_us()); the last one taken when it never does.
template <typename Shows>
Screenshot wait_for_screen(const std::string &display, Shows shows, int seconds = 20) {
  const gint64 end = g_get_monotonic_time() + bound_us(seconds * G_USEC_PER_SEC);
  Screenshot shot = screenshot(display);
  while (!shows(shot) && g_get_monotonic_time() < end) {
    g_usleep(G_USEC_PER_SEC / 10);
    shot = screenshot(display);
  }
  return shot;
}

// Runs xdotool on |display|, ended after 20 s (a bound, scaled by bound_us()); its standard
// output.
inline ProgramRun xdotool(const std::string &display, const std::vector<std::string> &args) {
  std::vector<std::string> argv{"/usr/bin/timeout",
                                std::to_string(bound_us(20 * G_USEC_PER_SEC) / G_USEC_PER_SEC),
                                "/usr/bin/xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, {{"DISPLAY", display}});
}

// The first visible window named |name| on |display|, waiting up to 20 s (scaled) for it; ""
// if none.
inline std::string find_window(const std::string &display, const std::string &name) {
  const ProgramRun run = xdotool(display, {"search", "--sync", "--onlyvisible", "--name", name});
  const std::vector<std::string> ids = lines_of(run.out);
  return ids.empty() ? std::string() : ids.front();
}

}  // namespace pmf::test
