// vmncdec on generated VMnc recordings in AVI files, against ffmpeg's VMnc decoder: raw, copy
// and hextile recordings in 32- and 16-bit pixel formats of either byte order decode, framed
// (one AVI frame per buffer, caps from the stream header) and unframed (the frames as one
// byte stream cut anywhere), to ffmpeg's frames byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/plugins-teskor/pmf/vmnc/vmnc_recording.h"
#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_avi.h"
#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::vmnc::test {
namespace {

using pmf::test::CheckedElement;

struct Recording {
  const char *name;
  Painting painting;
  PixelFormat format;
};

const Recording kRecordings[] = {
    {"raw_32_little", Painting::kRaw, {32, false}},
    {"raw_16_little", Painting::kRaw, {16, false}},
    {"copy_32_little", Painting::kCopy, {32, false}},
    {"copy_16_big", Painting::kCopy, {16, true}},
    {"hextile_32_little", Painting::kHextile, {32, false}},
    {"hextile_32_big", Painting::kHextile, {32, true}},
    {"hextile_16_little", Painting::kHextile, {16, false}},
};

// A screen whose width and height are no multiples of the 16-pixel hextile tiles.
constexpr int kWidth = 100, kHeight = 75, kFrames = 16;

// ffmpeg gives 32-bit screens as native 0RGB words and 16-bit ones as native 5:5:5 words; on
// a little-endian machine those are the bytes of a little-endian stream. Frames of a
// big-endian stream are compared with their pixels' bytes reversed.
const char *ffmpeg_pixel_format(PixelFormat format) {
  return format.bpp == 32 ? "bgr0" : "rgb555le";
}

Bytes as_little_endian(const guint8 *data, std::size_t size, PixelFormat format) {
  Bytes out(data, data + size);
  if (format.big_endian) {
    const std::size_t bytes = std::size_t(format.bpp / 8);
    for (std::size_t i = 0; i + bytes <= size; i += bytes)
      std::reverse(out.begin() + std::ptrdiff_t(i), out.begin() + std::ptrdiff_t(i + bytes));
  }
  return out;
}

class VmncDecAviTest : public ::testing::TestWithParam<Recording> {
 protected:
  // Compares what |dec| pushed with ffmpeg's frames.
  void expect_ffmpeg_frames(const CheckedElement &dec) {
    const PixelFormat format = GetParam().format;
    const std::size_t frame_size = std::size_t(kWidth * kHeight * format.bpp / 8);
    const auto out = dec.output();
    ASSERT_EQ(out.size(), expected_.size() / frame_size);
    const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(out[0]), 0);
    gint width = 0, height = 0, bpp = 0;
    ASSERT_TRUE(pmf_structure_get_int(s, "width", &width));
    ASSERT_TRUE(pmf_structure_get_int(s, "height", &height));
    ASSERT_TRUE(pmf_structure_get_int(s, "bpp", &bpp));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(bpp, format.bpp);
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(PMF_BUFFER_SIZE(out[i]), frame_size) << "frame " << i;
      const Bytes ours = as_little_endian(PMF_BUFFER_DATA(out[i]), frame_size, format);
      const auto theirs = expected_.begin() + std::ptrdiff_t(i * frame_size);
      const auto differs = std::mismatch(ours.begin(), ours.end(), theirs);
      ASSERT_TRUE(differs.first == ours.end())
          << "frame " << i << " differs first at byte " << (differs.first - ours.begin());
    }
  }

  std::vector<Bytes> packets_;
  pmf::test::AviVideo avi_;  // the file as read back
  Bytes expected_;           // ffmpeg's frames
};

TEST_P(VmncDecAviTest, DecodesToFfmpegsFramesFramedAndUnframed) {
  const Recording &kind = GetParam();
  // ffmpeg's decoder has no copy rectangles: it gets the copy recording with each copy
  // restated as the raw rectangle of what it leaves on the screen.
  std::vector<Bytes> without_copies;
  packets_ = recording(kind.painting, kind.format, kWidth, kHeight, kFrames, 0x5EED,
                       kind.painting == Painting::kCopy ? &without_copies : nullptr);
  pmf::test::TempDir dir;
  const std::string avi = dir.path("screen.avi"), ffmpeg_avi = dir.path("ffmpeg.avi"),
                    raw = dir.path("screen.raw");
  for (const auto &[name, packets] :
       {std::pair{"screen.avi", &packets_},
        std::pair{"ffmpeg.avi", without_copies.empty() ? &packets_ : &without_copies}}) {
    pmf::test::AviVideo video{"VMnc", kWidth, kHeight, kind.format.bpp, 10, 1, *packets};
    const Bytes file = pmf::test::write_avi(video);
    dir.write_file(name, std::string(file.begin(), file.end()));
  }
  const pmf::test::ProgramRun run =
      pmf::test::run_program({PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-c:v", "vmnc",
                              "-i", ffmpeg_avi, "-fps_mode", "passthrough", "-f", "rawvideo",
                              "-pix_fmt", ffmpeg_pixel_format(kind.format), raw},
                             {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  expected_ = pmf::test::read_file(raw);
  ASSERT_EQ(expected_.size(),
            std::size_t(kFrames) * std::size_t(kWidth * kHeight * kind.format.bpp / 8));

  const auto read_back = pmf::test::read_avi(pmf::test::read_file(avi));
  ASSERT_TRUE(read_back.has_value());
  avi_ = *read_back;
  ASSERT_EQ(avi_.fourcc, "VMnc");
  ASSERT_EQ(avi_.frames, packets_);

  {
    SCOPED_TRACE("framed");
    CheckedElement dec("vmncdec");
    PmfCaps *caps = pmf_caps_new_simple(
        "video/x-vmnc", "version", G_TYPE_INT, 1, "framerate", PMF_TYPE_FRACTION, gint(avi_.rate),
        gint(avi_.scale), "width", G_TYPE_INT, avi_.width, "height", G_TYPE_INT, avi_.height, NULL);
    for (const Bytes &frame : avi_.frames) {
      ASSERT_EQ(dec.push(frame.data(), frame.size(), caps), PMF_FLOW_OK);
    }
    pmf_caps_unref(caps);
    expect_ffmpeg_frames(dec);
  }

  Bytes stream;
  for (const Bytes &frame : avi_.frames)
    stream.insert(stream.end(), frame.begin(), frame.end());
  for (std::size_t piece : {std::size_t(997), stream.size()}) {
    SCOPED_TRACE("unframed in pieces of " + std::to_string(piece));
    CheckedElement dec("vmncdec");
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      ASSERT_EQ(dec.push(stream.data() + at, std::min(piece, stream.size() - at)), PMF_FLOW_OK);
    }
    expect_ffmpeg_frames(dec);
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, VmncDecAviTest, ::testing::ValuesIn(kRecordings),
                         pmf::test::CaseName());

}  // namespace
}  // namespace pmf::vmnc::test
