// Our conversions against libswscale's for the formats both know, on test cards of an even
// and an odd size; each comparison prints the pair and its largest differences. libswscale
// runs with its default BT.601 limited-range matrix (our BT470_6), point sampling, accurate
// rounding, bit-exact arithmetic, full-resolution chroma and no dithering; both outputs are
// read back through our unpack routines and compared pixel by pixel.
//
// What is comparable:
// - 4:4:4 YUV and packed 24- and 32-bit RGB (a card with different chroma on every pixel):
//   every component within 1 level.
// - Subsampled YUV (4:2:0, 4:2:2, 4:1:1, 4:1:0, packed, planar or semi-planar) and 15- and
//   16-bit RGB, for which libswscale too shares chroma between neighbouring pixels: the two
//   libraries derive shared chroma differently (we average pairs and groups and take the later
//   line of a 4:2:0 pair, libswscale filters), so these run on cards whose chroma is flat over
//   the frame. Luma and chroma stay within 1 level, except chroma made from RGB: the RGB card
//   carries the flat chroma only to within its rounding, and the two reductions of those
//   nearly-equal samples may land 1 further apart (tolerance 2).
// - 15- and 16-bit RGB as destinations: within 1 level of their 5- or 6-bit fields. As
//   sources they are not compared: we widen a field by shifting, libswscale replicates its
//   top bits into the low ones.
// - Alpha between formats that both carry it: within 1 level (libswscale rounds alpha through
//   its wider intermediate samples).
// - The deep formats libswscale has in the same precision: AYUV64 (its AYUV64LE), ARGB64 (its
//   RGBA64LE, the samples moved to our A R G B order) and r210 (its X2RGB10LE, each word's
//   bytes reversed to our big-endian order), read back at 8 bits and within 1 level as above,
//   except chroma made from deep RGB (tolerance 2): we narrow the 16-bit result of the matrix
//   by dropping its low byte where libswscale rounds. r210 is compared as a source only:
//   libswscale writes X2RGB10 without full-resolution chroma, so its r210 output is no
//   reference (its r210 cards still are valid input).
// - GRAY8 and GRAY16 (full-range luma in both libraries) against every format, within 1
//   level as above, but for GRAY8 made from deep formats, which libswscale dithers (within 2);
//   between themselves they are repacks, compared byte for byte below (but
//   for GRAY16 to GRAY8, which libswscale dithers: within 1 level).
// YV12 and YVU9 are libswscale's 4:2:0 and 4:1:0 planar formats with the chroma planes handed
// over in U, V order. Not compared: AYUV, v308, IYU1, Y800, Y16 and RGB8_PALETTED, which
// libswscale lacks or reads differently (its gray is full range, Y800 and Y16 are limited
// range luma here), and v210, v216 and UYVP:
// libswscale 6.7 has no v210 or UYVP layout, and its 16-bit 4:2:2 packed format (Y210) orders
// the samples Y U Y V and is only read, never written.

#include "tests/libs/pmf/colorspace/colorspace_fixture.h"
#include "tests/libs/pmf/colorspace/swscale_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>

namespace pmf::colorspace::test {
namespace {

// The master card as libswscale sees it: YUVA 4:4:4 planes with random luma and alpha, and
// chroma random per pixel or one pair for the whole frame. A flat card keeps its colours
// inside the RGB cube (luma 50 to 205, chroma within 18 of neutral), so that an RGB copy of
// it still carries the flat chroma up to rounding.
struct Master {
  std::vector<std::uint8_t> planes[4];
  const std::uint8_t *data[4];
  int linesize[4];

  Master(int width, int height, bool flat_chroma, unsigned seed) {
    std::mt19937 random(seed);
    const auto flat_u = static_cast<std::uint8_t>(110 + random() % 16);
    const auto flat_v = static_cast<std::uint8_t>(131 + random() % 16);
    auto sample = [&](int low, int high) {
      return static_cast<std::uint8_t>(low + random() % (high - low + 1));
    };
    for (int p = 0; p < 4; ++p) {
      planes[p].resize(static_cast<std::size_t>(width) * height + kSlack);
      data[p] = planes[p].data();
      linesize[p] = width;
    }
    for (int k = 0; k < width * height; ++k) {
      planes[0][k] = flat_chroma ? sample(50, 205) : sample(16, 235);
      planes[1][k] = flat_chroma ? flat_u : sample(16, 240);
      planes[2][k] = flat_chroma ? flat_v : sample(16, 240);
      planes[3][k] = sample(0, 255);
    }
  }
};

// The card in format |m|, made by libswscale from the master.
AvFrame source_card(const Mapping &m, const Master &master, int width, int height) {
  AvFrame src(m, width, height);
  std::unique_ptr<SwsContext, SwsDeleter> context(sws_getContext(
      width, height, AV_PIX_FMT_YUVA444P, width, height, m.av_format,
      SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT | (m.full_chroma_output ? SWS_FULL_CHR_H_INT : 0),
      nullptr, nullptr, nullptr));
  EXPECT_NE(context, nullptr);
  if (context)
    sws_scale(context.get(), master.data, master.linesize, 0, height, src.data, src.linesize);
  return src;
}

// Largest difference per working-line component (A, C1, C2, C3) between two read-backs.
std::array<int, 4> max_difference(const std::vector<std::uint8_t> &a,
                                  const std::vector<std::uint8_t> &b, int width, int height) {
  std::array<int, 4> worst{};
  for (int k = 0; k < width * height * 4; ++k)
    worst[k % 4] = std::max(worst[k % 4], std::abs(int(a[k]) - int(b[k])));
  return worst;
}

// libswscale's direct converters from NV12, NV21, YUY2 and UYVY into planar 4:2:0 fail on
// frames of odd width and height: the semi-planar ones crash, the packed ones leave the last
// chroma row unwritten. Those pairs compare at the even size only.
bool libswscale_fails_at_odd_sizes(const Mapping &from, const Mapping &to) {
  const bool direct_source =
      from.av_format == AV_PIX_FMT_NV12 || from.av_format == AV_PIX_FMT_NV21 ||
      from.av_format == AV_PIX_FMT_YUYV422 || from.av_format == AV_PIX_FMT_UYVY422;
  return direct_source &&
         (to.av_format == AV_PIX_FMT_YUV420P || to.av_format == AV_PIX_FMT_YUVA420P);
}

// Converts a card from |from| into |to| with both libraries at an even and an odd size and
// compares the results.
void compare_with_libswscale(const Mapping &from, const Mapping &to) {
  const bool flat_chroma = from.shares_chroma || to.shares_chroma;
  for (auto [width, height] : {std::pair{32, 16}, std::pair{37, 19}}) {
    if (width % 2 && height % 2 && libswscale_fails_at_odd_sizes(from, to))
      continue;
    SCOPED_TRACE(format_name(from.format) + " -> " + format_name(to.format) + " " +
                 std::to_string(width) + "x" + std::to_string(height));
    const Master master(width, height, flat_chroma, static_cast<unsigned>(width));
    AvFrame src = source_card(from, master, width, height);
    AvFrame theirs(to, width, height);
    sws_convert(to, theirs, from, src, width, height);

    auto convert = make_convert(to.format, from.format, width, height);
    ASSERT_TRUE(colorspace_convert_can_convert(convert.get()));
    const std::vector<std::uint8_t> src_frame = src.frame();
    std::vector<std::uint8_t> ours = make_frame(to.format, width, height);
    colorspace_convert_convert(convert.get(), ours.data(), src_frame.data());

    const std::array<int, 4> worst =
        max_difference(read_back(to.format, ours, width, height, nullptr),
                       read_back(to.format, theirs.frame(), width, height, nullptr), width, height);
    const bool rgb_to_yuv =
        pmf_video_format_is_rgb(from.format) && pmf_video_format_is_yuv(to.format);
    const bool deep_source = pmf_video_format_get_component_depth(from.format, 0) > 8;
    // libswscale dithers deep samples into GRAY8.
    const int tolerance = is_rgb_word(to.format)                               ? 8
                          : deep_source && to.format == PMF_VIDEO_FORMAT_GRAY8 ? 2
                                                                               : 1;
    const int chroma_tolerance = rgb_to_yuv && (to.shares_chroma || deep_source) ? 2 : tolerance;
    std::cout << "compared with libswscale: " << format_name(from.format) << " -> "
              << format_name(to.format) << " " << width << "x" << height << ", largest difference "
              << worst[1] << " " << worst[2] << " " << worst[3]
              << (from.alpha && to.alpha ? " alpha " + std::to_string(worst[0]) : "") << "\n";
    EXPECT_LE(worst[1], tolerance);
    EXPECT_LE(worst[2], chroma_tolerance);
    EXPECT_LE(worst[3], chroma_tolerance);
    if (from.alpha && to.alpha) {
      EXPECT_LE(worst[0], 1);
    }
  }
}

// Sources: every shared format but the 15- and 16-bit RGB words; destinations: every shared
// format libswscale writes with full-resolution chroma (see above).
std::vector<const Mapping *> sources() {
  std::vector<const Mapping *> sources;
  for (const Mapping &from : kMappings) {
    if (!is_rgb_word(from.format))
      sources.push_back(&from);
  }
  return sources;
}

class SwscaleTest : public testing::TestWithParam<const Mapping *> {};

TEST_P(SwscaleTest, EveryDestinationMatchesLibswscale) {
  const Mapping &from = *GetParam();
  for (const Mapping &to : kMappings) {
    if (&from != &to && to.full_chroma_output)
      compare_with_libswscale(from, to);
  }
}

// The gray repacks: the same luma in another width or byte order, byte for byte what
// libswscale writes (GRAY16 to GRAY8 within 1 level: libswscale dithers the narrowing).
TEST(SwscaleGray, RepacksMatchByteForByte) {
  const Mapping *gray[3];
  for (const Mapping &m : kMappings) {
    if (pmf_video_format_is_gray(m.format))
      gray[m.format == PMF_VIDEO_FORMAT_GRAY8       ? 0
           : m.format == PMF_VIDEO_FORMAT_GRAY16_BE ? 1
                                                    : 2] = &m;
  }
  for (const Mapping *from : gray) {
    for (const Mapping *to : gray) {
      if (from == to)
        continue;
      for (auto [width, height] : {std::pair{32, 16}, std::pair{37, 19}}) {
        SCOPED_TRACE(format_name(from->format) + " -> " + format_name(to->format) + " " +
                     std::to_string(width) + "x" + std::to_string(height));
        const Master master(width, height, false, static_cast<unsigned>(width + height));
        AvFrame src = source_card(*from, master, width, height);
        AvFrame theirs(*to, width, height);
        sws_convert(*to, theirs, *from, src, width, height);
        auto convert = make_convert(to->format, from->format, width, height);
        const std::vector<std::uint8_t> src_frame = src.frame();
        std::vector<std::uint8_t> ours = make_frame(to->format, width, height);
        colorspace_convert_convert(convert.get(), ours.data(), src_frame.data());
        const std::vector<std::uint8_t> reference = theirs.frame();
        if (to->format != PMF_VIDEO_FORMAT_GRAY8) {
          EXPECT_EQ(ours, reference);
          continue;
        }
        int worst = 0;
        for (std::size_t k = 0; k < ours.size(); ++k)
          worst = std::max(worst, std::abs(int(ours[k]) - int(reference[k])));
        EXPECT_LE(worst, 1);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SwscaleTest, testing::ValuesIn(sources()),
                         [](const testing::TestParamInfo<const Mapping *> &param) {
                           return format_name(param.param->format);
                         });

}  // namespace
}  // namespace pmf::colorspace::test
