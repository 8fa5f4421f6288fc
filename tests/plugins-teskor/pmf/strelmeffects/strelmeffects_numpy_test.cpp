// The strelmeffects effects on frames of ffmpeg's testsrc2, each against numpy computing its
// formula on the same frame: the colour effects and dilate exactly, on BGRx and RGBx (R, G, B
// changed, the fourth byte kept); gaussianblur within 1 on AYUV (luma only).

#include "tests/support/pmf_test_rawvideo.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace pmf::strelmeffects::test {
namespace {

using pmf::test::Bytes;

// A testsrc2 frame is written to a file that the script reads, while the same bytes go through the
// element with filter_frame; the script's output file is then read back and compared with the
// element's. cases pairs the properties set on an element with the numbers the script needs for
// the same result, and script_args puts those after the fixed arguments. The script chooses the
// blur by the format ayuv and otherwise goes by the effect's name. Both tests skip without ffmpeg
// or a python with numpy.
constexpr int kWidth = 64, kHeight = 48;

// argv: effect, format (bgrx, rgbx or ayuv), width, height, in, out, parameters...
constexpr const char kScript[] = R"(
import sys
import numpy as np
effect, fmt, w, h, src, dst, *p = sys.argv[1:]
w, h, p = int(w), int(h), [float(x) for x in p]
px = np.fromfile(src, dtype=np.uint8).reshape(h, w, 4)
out = px.copy()
if fmt == 'ayuv':
    y = px[:, :, 1].astype(np.float64)
    sigma = p[0]
    r = int(np.ceil(3 * abs(sigma)))
    k = np.arange(-r, r + 1)
    g = np.exp(-k * k / (2 * sigma * sigma)) if r > 0 else np.ones(1)
    g /= g.sum()
    pad = np.pad(y, r, mode='edge')
    across = sum(g[i] * pad[:, i:i + w] for i in range(2 * r + 1))
    blur = sum(g[i] * across[i:i + h, :] for i in range(2 * r + 1))
    res = 2 * y - blur if sigma < 0 else blur
    out[:, :, 1] = np.clip(np.round(res), 0, 255).astype(np.uint8)
else:
    rgb = [2, 1, 0] if fmt == 'bgrx' else [0, 1, 2]
    c = px[:, :, rgb].astype(np.int64)
    if effect == 'burn':
        a = int(p[0])
        s = c + a
        v = np.where(s == 0, 0, 256 - (256 * (255 - c)) // np.maximum(s, 1))
        res = np.clip(v, 0, 255)
    elif effect == 'dodge':
        res = np.minimum(255, (256 * c) // (256 - c))
    elif effect == 'exclusion':
        f = int(p[0])
        res = np.minimum(255, c + f - (2 * c * f) // 255)
    elif effect == 'solarize':
        res = np.where(c >= int(p[0]), 255 - c, c)
    elif effect == 'chromium':
        a, b = p
        res = np.round(255 * np.abs(np.cos(np.pi * b * (c + a) / 255)))
    elif effect == 'dilate':
        lum = 299 * c[:, :, 0] + 587 * c[:, :, 1] + 114 * c[:, :, 2]
        erode = p[0] != 0
        best = lum.copy()
        by, bx = np.mgrid[0:h, 0:w]
        for dy, dx in ((-1, 0), (0, -1), (0, 1), (1, 0)):
            ny, nx = by * 0 + np.arange(h)[:, None] + dy, bx * 0 + np.arange(w)[None, :] + dx
            inside = (ny >= 0) & (ny < h) & (nx >= 0) & (nx < w)
            nyc, nxc = np.clip(ny, 0, h - 1), np.clip(nx, 0, w - 1)
            cand = lum[nyc, nxc]
            better = inside & ((cand < best) if erode else (cand > best))
            best = np.where(better, cand, best)
            by = np.where(better, nyc, by)
            bx = np.where(better, nxc, bx)
        res = c[by, bx]
    for i, ch in enumerate(rgb):
        out[:, :, ch] = res[:, :, i].astype(np.uint8)
out.tofile(dst)
)";

// An empty properties list tests the element's defaults, so parameters must then spell those
// defaults out; they are positional, and the script reads them as floats p[0], p[1].
struct Case {
  const char *effect;
  std::vector<std::string> properties;  // as set on the element
  std::vector<std::string> parameters;  // the same values for the script
};

// Worked on a colour value of 100, with divisions floored: burn with 175 gives 256 - 39680 / 275 =
// 112, dodge 25600 / 156 = 164, exclusion with 40 gives 140 - 31 = 109, and solarize with 30 gives
// 155. With an adjustment of 0 a black value makes burn's divisor 0, a case the script defines as
// 0. For chromium the order is edge-a, then edge-b.
const std::vector<Case> &cases() {
  static const std::vector<Case> all = {
      {"burn", {}, {"175"}},
      {"burn", {"adjustment=0"}, {"0"}},
      {"burn", {"adjustment=256"}, {"256"}},
      {"dodge", {}, {}},
      {"exclusion", {}, {"175"}},
      {"exclusion", {"factor=40"}, {"40"}},
      {"solarize", {}, {"128"}},
      {"solarize", {"threshold=30"}, {"30"}},
      {"chromium", {}, {"200", "1"}},
      {"chromium", {"edge-a=17", "edge-b=5"}, {"17", "5"}},
      {"dilate", {}, {"0"}},
      {"dilate", {"erode=true"}, {"1"}},
  };
  return all;
}

// The order must match the unpacking of sys.argv at the top of the script; an effect without
// parameters, such as dodge, leaves p empty.
std::vector<std::string> script_args(const std::string &effect, const std::string &format,
                                     const std::string &in, const std::string &out,
                                     const std::vector<std::string> &parameters) {
  std::vector<std::string> args = {effect, format, std::to_string(kWidth), std::to_string(kHeight),
                                   in,     out};
  args.insert(args.end(), parameters.begin(), parameters.end());
  return args;
}

TEST(StrelmEffects, ColourEffectsAndDilateEqualNumpyOnBgrxAndRgbx) {
  std::string why;
  const std::string python = pmf::test::numpy_python(&why);
  if (pmf::test::ffmpeg_program().empty() || python.empty())
    GTEST_SKIP() << "no ffmpeg or no numpy: " << why;
  pmf::test::TempDir dir;
  struct Format {
    const char *name, *pix_fmt;
    PmfVideoFormat format;
  };
  for (const Format &f : {Format{"bgrx", "bgr0", PMF_VIDEO_FORMAT_BGRx},
                          Format{"rgbx", "rgb0", PMF_VIDEO_FORMAT_RGBx}}) {
    Bytes frame = pmf::test::ffmpeg_testsrc2(dir, kWidth, kHeight, 1, f.pix_fmt);
    // Four bytes a pixel, 12288 in all; the loop below and the script's reshape rely on it.
    ASSERT_EQ(frame.size(), std::size_t(kWidth) * kHeight * 4);
    // A fourth byte of its own, which the effects must keep.
    for (std::size_t i = 3; i < frame.size(); i += 4)
      frame[i] = std::uint8_t(i * 7);
    const std::string in = dir.path(std::string(f.name) + ".raw");
    ASSERT_TRUE(pmf::test::write_bytes(in, frame));
    const CapsRef caps(kAdopt, pmf_video_format_new_caps(f.format, kWidth, kHeight, 10, 1, 1, 1));
    for (const Case &c : cases()) {
      SCOPED_TRACE(std::string(f.name) + " " + c.effect + " " +
                   (c.parameters.empty() ? "" : c.parameters[0]));
      const Bytes ours = pmf::test::filter_frame(c.effect, c.properties, caps.get(), frame).data;
      const std::string out = dir.path("expected.raw");
      // expected.raw is overwritten by each case, so a failed run must end the test here, before
      // the previous case's output is read as this one's.
      ASSERT_TRUE(pmf::test::run_numpy(dir, python, kScript,
                                       script_args(c.effect, f.name, in, out, c.parameters)));
      const Bytes expected = pmf::test::read_bytes(out);
      ASSERT_EQ(ours.size(), expected.size());
      // Catches an element that passes the frame through untouched.
      EXPECT_NE(ours, frame);
      // For dilate this also fixes ties: the script tries the pixels above, left, right and below
      // and moves only to a strictly better luminance, so among equals the pixel itself or the
      // earlier neighbour wins.
      EXPECT_TRUE(ours == expected);
    }
  }
}

TEST(StrelmEffects, GaussianBlurIsWithinOneOfNumpyOnAyuvLuma) {
  std::string why;
  const std::string python = pmf::test::numpy_python(&why);
  if (pmf::test::ffmpeg_program().empty() || python.empty())
    GTEST_SKIP() << "no ffmpeg or no numpy: " << why;
  pmf::test::TempDir dir;
  // yuva444p planes interleaved into AYUV.
  const Bytes planar = pmf::test::ffmpeg_testsrc2(dir, kWidth, kHeight, 1, "yuva444p");
  const std::size_t n = std::size_t(kWidth) * kHeight;
  // With full-size chroma and alpha the four planes have one byte for each pixel, so Y, U, V and A
  // start at 0, n, 2n and 3n.
  ASSERT_EQ(planar.size(), 4 * n);
  Bytes frame(4 * n);
  for (std::size_t i = 0; i < n; ++i) {
    frame[4 * i] = std::uint8_t(planar[3 * n + i] - i % 5);  // alpha, not all opaque
    frame[4 * i + 1] = planar[i];
    frame[4 * i + 2] = planar[n + i];
    frame[4 * i + 3] = planar[2 * n + i];
  }
  const std::string in = dir.path("ayuv.raw");
  ASSERT_TRUE(pmf::test::write_bytes(in, frame));
  const CapsRef caps(
      kAdopt, pmf_video_format_new_caps(PMF_VIDEO_FORMAT_AYUV, kWidth, kHeight, 10, 1, 1, 1));
  // A negative sigma sharpens: the script takes twice the luma minus the blur. The radius is three
  // sigma rounded up, so 0.4 gives 2 and 3.5 gives 11, a kernel of 23 weights.
  for (const char *sigma : {"1.2", "0.4", "3.5", "-1.2", "-4"}) {
    SCOPED_TRACE(sigma);
    const Bytes ours =
        pmf::test::filter_frame("gaussianblur", {std::string("sigma=") + sigma}, caps.get(), frame)
            .data;
    const std::string out = dir.path("expected.raw");
    ASSERT_TRUE(pmf::test::run_numpy(dir, python, kScript,
                                     script_args("gaussianblur", "ayuv", in, out, {sigma})));
    const Bytes expected = pmf::test::read_bytes(out);
    ASSERT_EQ(ours.size(), expected.size());
    int worst = 0, luma_changed = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      // Byte 1 of each pixel is luma; alpha and both chroma bytes must come through exactly.
      if (i % 4 == 1) {
        worst = std::max(worst, std::abs(int(ours[i]) - int(expected[i])));
        luma_changed += ours[i] != frame[i];
      } else {
        ASSERT_EQ(ours[i], frame[i]) << "byte " << i;
      }
    }
    EXPECT_LE(worst, 1);
    // The tolerance of 1 alone would let through an element that did nothing wherever the true
    // blur moves samples by at most 1.
    EXPECT_GT(luma_changed, 0);
  }
}

}  // namespace
}  // namespace pmf::strelmeffects::test
