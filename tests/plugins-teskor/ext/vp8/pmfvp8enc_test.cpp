// vp8enc on a moving picture, in IVF through vpxdec: every picture once, close to the input,
// with the input's times; key frames flagged as the frames say, at most the distance set apart;
// at a constant quantizer, a bit rate in CBR and VBR, with error resilience and threads.
#include <gtest/gtest.h>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_ivf.h"
#include "tests/support/pmf_test_psnr.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::vp8::test {
namespace {

using pmf::test::Bytes;

// Pushes forty generated pictures through vp8enc for each settings row and checks the result in
// two stages. The buffers are first checked for count, times, key-frame flags and caps, then their
// frames are wrapped in IVF, decoded by vpxdec and compared with the input by PSNR. That
// comparison pairs pictures by index, so the input is kept and the counts are asserted before it.
// A separate test pushes input that must be refused.
constexpr int kWidth = 320, kHeight = 240, kFrames = 40, kKeyDistance = 12;
constexpr std::size_t kPictureSize = kWidth * kHeight * 3 / 2;

// Picture |n| of a pattern that moves: I420, rows packed (the width is a multiple of 8).
Bytes picture(int n) {
  Bytes out(kPictureSize);
  // The checkerboard of 8-pixel squares shifts 3 pixels left and 1 up with each picture, under a
  // diagonal ramp. Luma runs from 16 to 16 + 160 + 31 = 207, so the cast to guint8 never wraps.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      out[std::size_t(y * kWidth + x)] =
          guint8(16 + ((x + 3 * n) / 8 + (y + n) / 8) % 2 * 160 + (x + y) % 32);
  // Both chroma planes are filled in one run with values from 96 to 159; the start of the ramp
  // moves with n.
  for (std::size_t i = kWidth * kHeight; i < kPictureSize; ++i)
    out[i] = guint8(96 + (i + std::size_t(n)) % 64);
  return out;
}

struct Settings {
  const char *name;
  const char *properties;  // "name=value" pairs for g_object_set from strings
  // Floor in dB that each decoded picture must exceed on its own, over luma and chroma together; a
  // good average cannot hide one bad picture.
  double min_psnr;
};

// Cases print by their name.
void PrintTo(const Settings &row, std::ostream *os) {
  *os << row.name;
}

// An empty string splits into no pairs, so such a row keeps the defaults. An empty token ends the
// loop, so pairs must be parted by exactly one space.
void apply(PmfElement *element, const std::string &properties) {
  gchar **pairs = g_strsplit(properties.c_str(), " ", -1);
  for (gchar **pair = pairs; *pair && **pair; pair++) {
    gchar **kv = g_strsplit(*pair, "=", 2);
    pmf_util_set_object_arg(G_OBJECT(element), kv[0], kv[1]);
    g_strfreev(kv);
  }
  g_strfreev(pairs);
}

class VP8EncSettings : public ::testing::TestWithParam<Settings> {};

TEST_P(VP8EncSettings, VpxdecDecodesEveryPictureOnceWithItsTime) {
  const Settings &s = GetParam();
  pmf::test::TempDir dir;
  pmf::test::CheckedElement enc("vp8enc");
  g_object_set(enc.element(), "speed", 2, "max-keyframe-distance", kKeyDistance, nullptr);
  // Applied after the common settings, so a row could override the speed or the key-frame
  // distance.
  apply(enc.element(), s.properties);
  pmf::CapsRef caps(pmf::kAdopt,
                    pmf_caps_from_string("video/x-raw-yuv, format=(fourcc)I420, width=(int)320, "
                                         "height=(int)240, framerate=(fraction)25/1"));
  std::vector<Bytes> input;
  for (int n = 0; n < kFrames; n++) {
    input.push_back(picture(n));
    ASSERT_EQ(enc.push(input.back().data(), kPictureSize, caps.get(),
                       PMF_SECOND + PmfClockTime(n) * 40 * PMF_MSECOND),
              PMF_FLOW_OK);
  }
  // The output is read after the end of stream, so pictures an encoder may hold back are counted
  // too.
  ASSERT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_eos()));
  const auto out = enc.output();
  ASSERT_EQ(out.size(), std::size_t(kFrames));

  std::vector<Bytes> frames;
  int since_key = 0;
  for (std::size_t i = 0; i < out.size(); i++) {
    // Times start at 1 s rather than 0, which would expose an encoder that counts from zero:
    // picture 39 must carry 2.56 s.
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), PMF_SECOND + i * 40 * PMF_MSECOND) << i;
    EXPECT_EQ(PMF_BUFFER_DURATION(out[i]), 40 * PMF_MSECOND) << i;
    frames.emplace_back(PMF_BUFFER_DATA(out[i]), PMF_BUFFER_DATA(out[i]) + PMF_BUFFER_SIZE(out[i]));
    // Bit 0 of a VP8 frame is 0 on key frames.
    const bool key = (frames.back()[0] & 1) == 0;
    EXPECT_EQ(!PMF_BUFFER_FLAG_IS_SET(out[i], PMF_BUFFER_FLAG_DELTA_UNIT), key) << i;
    if (i == 0) {
      EXPECT_TRUE(key);
    }
    // Counts the delta frames since the last key frame. With a distance of 12 it may reach 11, so
    // after a key frame at 0 the next comes at 12 or earlier.
    since_key = key ? 0 : since_key + 1;
    EXPECT_LT(since_key, kKeyDistance) << i;
  }
  gchar *caps_text = pmf_caps_to_string(PMF_BUFFER_CAPS(out[0]));
  EXPECT_STREQ(caps_text,
               "video/x-vp8, width=(int)320, height=(int)240, framerate=(fraction)25/1, "
               "pixel-aspect-ratio=(fraction)1/1");
  g_free(caps_text);

  const Bytes ivf = pmf::test::ivf_file("VP80", kWidth, kHeight, 25, 1, frames);
  const std::string in = dir.write_file("enc.ivf", std::string(ivf.begin(), ivf.end()));
  const std::string yuv = dir.path("dec.yuv");
  pmf::test::run_tool({"vpxdec", "--i420", "-o", yuv, in});
  const Bytes decoded = pmf::test::read_file(yuv);
  // 40 pictures of 115200 bytes; without this check the loop below could read past a short decode.
  ASSERT_EQ(decoded.size(), kPictureSize * kFrames);
  for (int n = 0; n < kFrames; n++)
    EXPECT_GT(pmf::test::psnr8(decoded.data() + std::size_t(n) * kPictureSize,
                               input[std::size_t(n)].data(), kPictureSize),
              s.min_psnr)
        << n;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VP8EncSettings,
    ::testing::Values(Settings{"Quality", "", 30}, Settings{"HighQuality", "quality=9", 40},
                      Settings{"ConstantBitRate", "bitrate=800000 mode=cbr", 25},
                      Settings{"VariableBitRate", "bitrate=800000 mode=vbr", 25},
                      Settings{"ResilientThreaded", "error-resilient=true threads=2", 30}),
    pmf::test::CaseName());

// One element gets both pushes. The second has caps but 100 bytes where 115200 are due, and must
// report a stream error rather than the earlier core error again.
TEST(VP8Enc, RefusesPicturesWithoutCapsOrCutShort) {
  pmf::test::CheckedElement enc("vp8enc");
  const Bytes data(100);
  EXPECT_EQ(enc.push(data.data(), data.size()), PMF_FLOW_NOT_NEGOTIATED);
  EXPECT_EQ(enc.first_error().first, PMF_CORE_ERROR);
  pmf::CapsRef caps(pmf::kAdopt,
                    pmf_caps_from_string("video/x-raw-yuv, format=(fourcc)I420, width=(int)320, "
                                         "height=(int)240, framerate=(fraction)25/1"));
  EXPECT_EQ(enc.push(data.data(), data.size(), caps.get(), 0), PMF_FLOW_ERROR);
  EXPECT_EQ(enc.first_error().first, PMF_STREAM_ERROR);
}

}  // namespace
}  // namespace pmf::vp8::test
