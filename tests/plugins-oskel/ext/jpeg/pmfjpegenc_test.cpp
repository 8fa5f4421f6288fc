// jpegenc on ffmpeg's test picture as I420, YUY2 and RGB: each image read back by djpeg close to
// the picture, "quality" changing the size, the picture's timestamps kept, and its caps.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::jpeg::test {
namespace {

using pmf::test::Bytes;

constexpr int kWidth = 96, kHeight = 64;

double psnr(const Bytes &a, const Bytes &b) {
  EXPECT_EQ(a.size(), b.size());
  double sum = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); i++)
    sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

class JpegEncTest : public ::testing::Test {
 protected:
  // The test picture, softened as photographs are, in ffmpeg's pixel format |pix_fmt| (YUV at
  // full range, as JPEG holds it), which for this size is the video library's layout.
  Bytes picture(const std::string &pix_fmt) {
    const std::string path = dir_.path(pix_fmt + ".raw");
    pmf::test::run_ffmpeg_tool(
        {"-f", "lavfi", "-i",
         "testsrc=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight), "-frames:v", "1",
         "-vf", "gblur=sigma=2,scale=out_range=full", "-f", "rawvideo", "-pix_fmt", pix_fmt, path});
    return pmf::test::read_file(path);
  }
  // djpeg's RGB pixels of |jpeg|.
  Bytes djpeg(const Bytes &jpeg) {
    const std::string in = dir_.write_file("out.jpg", std::string(jpeg.begin(), jpeg.end()));
    const std::string out = dir_.path("out.ppm");
    pmf::test::run_tool({"djpeg", "-ppm", "-outfile", out, in});
    const Bytes file = pmf::test::read_file(out);
    const std::size_t pixels = std::size_t(kWidth) * kHeight * 3;
    return file.size() >= pixels ? Bytes(file.end() - std::ptrdiff_t(pixels), file.end()) : Bytes{};
  }
  // jpegenc's image of |frame| in caps |caps| at |quality|.
  Bytes encode(const Bytes &frame, const std::string &caps, int quality) {
    pmf::test::CheckedElement enc("jpegenc");
    g_object_set(enc.element(), "quality", quality, nullptr);
    pmf::CapsRef in_caps(pmf::kAdopt, pmf_caps_from_string(caps.c_str()));
    EXPECT_EQ(enc.push(frame.data(), frame.size(), in_caps.get(), 2 * PMF_SECOND, 40 * PMF_MSECOND),
              PMF_FLOW_OK);
    const auto out = enc.output();
    if (out.size() != 1) {
      ADD_FAILURE() << out.size() << " images";
      return {};
    }
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 2 * PMF_SECOND);
    EXPECT_EQ(PMF_BUFFER_DURATION(out[0]), 40 * PMF_MSECOND);
    gchar *text = pmf_caps_to_string(PMF_BUFFER_CAPS(out[0]));
    EXPECT_STREQ(text, "image/jpeg, width=(int)96, height=(int)64, framerate=(fraction)25/1");
    g_free(text);
    return Bytes(PMF_BUFFER_DATA(out[0]), PMF_BUFFER_DATA(out[0]) + PMF_BUFFER_SIZE(out[0]));
  }

  pmf::test::TempDir dir_;
};

TEST_F(JpegEncTest, EncodesEachInputFormatCloseToThePicture) {
  const Bytes rgb = picture("rgb24");
  const std::string size = ", width=(int)96, height=(int)64, framerate=(fraction)25/1";
  const struct {
    const char *pix_fmt;
    std::string caps;
  } rows[] = {
      {"yuv420p", "video/x-raw-yuv, format=(fourcc)I420" + size},
      {"yuyv422", "video/x-raw-yuv, format=(fourcc)YUY2" + size},
      {"rgb24",
       "video/x-raw-rgb, bpp=(int)24, depth=(int)24, endianness=(int)4321, "
       "red_mask=(int)16711680, green_mask=(int)65280, blue_mask=(int)255" +
           size},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.pix_fmt);
    const Bytes frame = picture(row.pix_fmt);
    const Bytes good = encode(frame, row.caps, 90);
    EXPECT_GT(psnr(djpeg(good), rgb), 27.0);
    const Bytes poor = encode(frame, row.caps, 5);
    EXPECT_LT(poor.size(), good.size());
  }
}

TEST_F(JpegEncTest, RefusesAPictureSmallerThanItsCaps) {
  pmf::test::CheckedElement enc("jpegenc");
  pmf::CapsRef caps(pmf::kAdopt,
                    pmf_caps_from_string("video/x-raw-yuv, format=(fourcc)I420, width=(int)96, "
                                         "height=(int)64, framerate=(fraction)25/1"));
  const Bytes frame(100, 0);
  EXPECT_EQ(enc.push(frame.data(), frame.size(), caps.get()), PMF_FLOW_ERROR);
  EXPECT_EQ(enc.first_error().first, PMF_STREAM_ERROR);
}

}  // namespace
}  // namespace pmf::jpeg::test
