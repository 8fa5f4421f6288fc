// jpegdec on cjpeg's images of each chroma sampling and on grey ones: as RGB equal to djpeg's
// output at each DCT method, as planes in the format of the sampling within one step of ffmpeg;
// ffmpeg's motion JPEG as a byte stream cut anywhere, counted and timed as ffprobe does; damaged,
// foreign and truncated input; conversion and latency queries.
#include <gtest/gtest.h>
#include <pmf/video/video.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_decoder_queries.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::jpeg::test {
namespace {

using pmf::test::Bytes;

// Encodes a generated picture with cjpeg, runs it through jpegdec and holds the result against
// other decoders: exact equality with djpeg for RGB, a tolerance of one for ffmpeg's planes. The
// fixture makes a fresh source picture for each test in its own temporary directory. File-based
// cases run whole pipelines, while the query and damage cases push bytes into a single element to
// control how they are divided. The odd picture size makes subsampled planes round up and rows
// need padding, which the helpers strip before comparing.
constexpr int kWidth = 97, kHeight = 61;

// The pixels of a binary PPM or PGM file.
Bytes pnm_pixels(const Bytes &file) {
  // The header is four fields separated by white space. After the last number exactly one
  // white-space byte precedes the pixels, hence the 1 added to the position; skipping more could
  // swallow pixel bytes that look like spaces.
  std::istringstream in(std::string(file.begin(), file.end()));
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  const std::size_t at = std::size_t(in.tellg()) + 1;
  return Bytes(file.begin() + std::ptrdiff_t(at), file.end());
}

// The rows of component |c| of a frame of |format| without the layout's padding.
Bytes unpadded(const Bytes &frame, PmfVideoFormat format, int c, int width, int height) {
  // Offset, stride and visible width all come from the format's own layout, so the same loop
  // serves packed and planar frames.
  const int offset = pmf_video_format_get_component_offset(format, c, width, height);
  const int stride = pmf_video_format_get_row_stride(format, c, width);
  int row = pmf_video_format_get_component_width(format, c, width);
  // The component width counts pixels, but in packed RGB each takes three bytes. Called for
  // component 0, this yields the full RGB rows, 97 * 3 = 291 bytes each.
  if (format == PMF_VIDEO_FORMAT_RGB)
    row *= 3;
  Bytes out;
  for (int y = 0; y < pmf_video_format_get_component_height(format, c, height); y++)
    out.insert(out.end(), frame.begin() + offset + y * stride,
               frame.begin() + offset + y * stride + row);
  return out;
}

// Returns the largest difference between bytes at the same position. A size mismatch fails the
// test without stopping it, and only the common length is then compared, so neither array is
// overrun.
int max_difference(const Bytes &a, const Bytes &b) {
  EXPECT_EQ(a.size(), b.size());
  int most = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); i++)
    most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

class JpegDecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // PPM stores the pixels without loss, so the only loss in the tests comes from the JPEG step.
    source_ = dir_.path("src.ppm");
    pmf::test::run_ffmpeg_tool(
        {"-f", "lavfi", "-i",
         "testsrc=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight), "-frames:v", "1",
         source_});
  }
  // cjpeg's image of the test picture with |options|.
  std::string cjpeg(const std::string &name, const std::vector<std::string> &options) {
    // The options go before the input file, which cjpeg expects last. The returned path lies in
    // the fixture's directory and is gone once the test ends.
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-outfile", dir_.path(name), source_});
    pmf::test::run_tool(argv);
    return dir_.path(name);
  }

  pmf::test::TempDir dir_;
  std::string source_;
};

struct Sampling {
  const char *name;
  std::vector<std::string> cjpeg;
  PmfVideoFormat format;
  const char *ffmpeg_format;
};

// The cjpeg factors are those of luma relative to chroma, so 2x2 halves chroma both ways and gives
// I420. The yuvj formats are full range, as JPEG is, so ffmpeg does not rescale the reference
// values.
const Sampling kSamplings[] = {
    {"420", {"-sample", "2x2"}, PMF_VIDEO_FORMAT_I420, "yuvj420p"},
    {"422", {"-sample", "2x1"}, PMF_VIDEO_FORMAT_Y42B, "yuvj422p"},
    {"444", {"-sample", "1x1"}, PMF_VIDEO_FORMAT_Y444, "yuvj444p"},
    {"grey", {"-grayscale"}, PMF_VIDEO_FORMAT_GRAY8, "gray"},
};

TEST_F(JpegDecTest, DecodesEachSamplingIntoItsOwnFormat) {
  for (const Sampling &s : kSamplings) {
    SCOPED_TRACE(s.name);
    const std::string jpg = cjpeg(std::string(s.name) + ".jpg", s.cjpeg);
    const auto got = pmf::test::decode_with("filesrc location=" + jpg + " ! jpegdec");
    EXPECT_EQ(got.error, "");
    ASSERT_EQ(got.buffers.size(), 1u);
    PmfVideoFormat format;
    int width, height;
    pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string(got.caps.c_str()));
    ASSERT_TRUE(pmf_video_format_parse_caps(caps.get(), &format, &width, &height)) << got.caps;
    EXPECT_EQ(format, s.format);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    // The padded size is checked before the planes are cut out, as the copying below trusts the
    // layout's offsets.
    ASSERT_EQ(got.buffers[0].size(),
              std::size_t(pmf_video_format_get_size(format, kWidth, kHeight)));

    // ffmpeg's decoder has an inverse DCT of its own: planes within one step of it.
    const std::string reference = dir_.path("ref.yuv");
    pmf::test::run_ffmpeg_tool(
        {"-i", jpg, "-f", "rawvideo", "-pix_fmt", s.ffmpeg_format, reference});
    const Bytes want = pmf::test::read_file(reference);
    Bytes planes;
    // A grey frame has a single plane. The others are joined in component order without padding,
    // which is how ffmpeg writes raw video.
    for (int c = 0; c < (format == PMF_VIDEO_FORMAT_GRAY8 ? 1 : 3); c++) {
      const Bytes plane = unpadded(got.buffers[0], format, c, kWidth, kHeight);
      planes.insert(planes.end(), plane.begin(), plane.end());
    }
    EXPECT_LE(max_difference(planes, want), 1);
  }
}

TEST_F(JpegDecTest, DecodesToRgbAsDjpegDoesAtEachDctMethod) {
  const struct {
    const char *property, *djpeg;
  } methods[] = {{"islow", "int"}, {"ifast", "fast"}, {"float", "float"}};
  for (const Sampling &s : kSamplings) {
    // Grey images decode to a grey format, so the RGB comparison covers the colour samplings only.
    if (s.format == PMF_VIDEO_FORMAT_GRAY8)
      continue;
    const std::string jpg = cjpeg(std::string(s.name) + ".jpg", s.cjpeg);
    for (const auto &method : methods) {
      SCOPED_TRACE(std::string(s.name) + " " + method.property);
      const std::string reference = dir_.path("ref.ppm");
      pmf::test::run_tool({"djpeg", "-dct", method.djpeg, "-ppm", "-outfile", reference, jpg});
      // The caps after the decoder allow nothing but RGB, which makes it convert instead of giving
      // the planes of the sampling.
      const auto got = pmf::test::decode_with("filesrc location=" + jpg +
                                              " ! jpegdec idct-method=" + method.property +
                                              " ! video/x-raw-rgb");
      EXPECT_EQ(got.error, "");
      ASSERT_EQ(got.buffers.size(), 1u);
      // Equality must be exact for each method. Comparing inside EXPECT_TRUE also keeps a failure
      // from printing thousands of bytes.
      EXPECT_TRUE(unpadded(got.buffers[0], PMF_VIDEO_FORMAT_RGB, 0, kWidth, kHeight) ==
                  pnm_pixels(pmf::test::read_file(reference)));
    }
  }
}

TEST_F(JpegDecTest, CutsMotionJpegIntoPicturesAsFfprobeCountsThem) {
  const std::string mjpeg = dir_.path("stream.mjpeg");
  pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "12",
                              "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-f", "mjpeg", mjpeg});
  const std::string reference = dir_.path("ref.yuv");
  pmf::test::run_ffmpeg_tool({"-i", mjpeg, "-f", "rawvideo", "-pix_fmt", "yuvj420p", reference});
  // One 64x48 I420 picture has 64 * 48 * 3 / 2 = 4608 bytes. Widths of 64 and 32 need no row
  // padding, so the decoder's buffers can be compared whole.
  const auto want = pmf::test::cut_frames(pmf::test::read_file(reference), 64 * 48 * 3 / 2);

  // Blocks of 1000 bytes cut the images anywhere.
  const auto got = pmf::test::decode_with("filesrc location=" + mjpeg +
                                          " blocksize=1000 ! image/jpeg, framerate=25/1 ! jpegdec");
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(std::to_string(got.buffers.size()),
            pmf::test::ffprobe_entry(mjpeg, "v", "stream=nb_read_frames"));
  ASSERT_EQ(got.buffers.size(), want.size());
  for (std::size_t i = 0; i < got.buffers.size(); i++) {
    // The times come from the frame rate in the caps alone: at 25 pictures a second each lasts 40
    // ms, so picture 3 starts at 120 ms.
    EXPECT_EQ(got.times[i], i * 40 * PMF_MSECOND) << i;
    EXPECT_EQ(got.durations[i], 40 * PMF_MSECOND) << i;
    EXPECT_LE(max_difference(got.buffers[i], want[i]), 1) << i;
  }
}

// Pictures of the image's size and format at the caps' rate; without a rate, no time.
TEST_F(JpegDecTest, ConvertsBetweenPicturesBytesAndTime) {
  const Bytes image = pmf::test::read_file(cjpeg("a.jpg", {}));
  // Without options cjpeg halves chroma both ways, so the byte counts are those of an I420
  // picture.
  const gint64 picture = pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, kWidth, kHeight);
  {
    pmf::test::CheckedElement dec("jpegdec");
    pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string("image/jpeg, framerate=(fraction)25/1"));
    // The image is pushed before any query, because the picture size is known only from its
    // header. The rate comes from the caps.
    ASSERT_EQ(dec.push(image.data(), image.size(), caps.get()), PMF_FLOW_OK);
    // At 25 pictures a second, 5 pictures last 200 ms, 3 pictures' worth of bytes last 120 ms, and
    // 80 ms hold 2 pictures.
    pmf::test::expect_conversions(
        dec.element(), {
                           {PMF_FORMAT_DEFAULT, 5, PMF_FORMAT_TIME, 200 * PMF_MSECOND},
                           {PMF_FORMAT_BYTES, 3 * picture, PMF_FORMAT_TIME, 120 * PMF_MSECOND},
                           {PMF_FORMAT_TIME, 80 * PMF_MSECOND, PMF_FORMAT_BYTES, 2 * picture},
                       });
    pmf::test::expect_latency_of_upstream(dec.element(), dec.src());
  }
  pmf::test::CheckedElement dec("jpegdec");
  // Pushed without caps, the image still gives the size, so pictures convert to bytes; with no
  // rate, a conversion to time must be refused.
  ASSERT_EQ(dec.push(image.data(), image.size()), PMF_FLOW_OK);
  pmf::test::expect_conversions(dec.element(),
                                {{PMF_FORMAT_DEFAULT, 2, PMF_FORMAT_BYTES, 2 * picture}});
  EXPECT_EQ(pmf::test::query_convert(dec.element(), PMF_FORMAT_DEFAULT, 2, PMF_FORMAT_TIME),
            std::nullopt);
}

TEST_F(JpegDecTest, SkipsForeignBytesAndWarnsOfDamagedImages) {
  const Bytes image = pmf::test::read_file(cjpeg("a.jpg", {}));
  pmf::test::CheckedElement dec("jpegdec");
  // The junk ends in FF, directly before the image's own FF D8. A search that paired the first FF
  // with the next byte and then skipped both would miss the start.
  Bytes stream = {'j', 'u', 'n', 'k', 0xFF};
  stream.insert(stream.end(), image.begin(), image.end());
  stream.insert(stream.end(), {0x00, 0xFF, 0xD8, 0x12, 0x34});  // a start with no markers after it
  stream.insert(stream.end(), image.begin(), image.end());
  // Pushed in pieces of 7 bytes.
  for (std::size_t at = 0; at < stream.size(); at += 7)
    ASSERT_EQ(dec.push(stream.data() + at, std::min<std::size_t>(7, stream.size() - at)),
              PMF_FLOW_OK);
  const auto out = dec.output();
  // Both good images come out, so decoding resumes after the damaged one.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out[1]));  // after the damaged image
  const auto warnings = dec.pop_messages(PMF_MESSAGE_WARNING);
  // One warning for the damaged image; the leading junk is skipped without any.
  EXPECT_EQ(warnings.size(), 1u);
  // The popped messages belong to the caller.
  for (PmfMessage *m : warnings)
    pmf_message_unref(m);
}

TEST_F(JpegDecTest, FailsOnATruncatedImage) {
  const Bytes image = pmf::test::read_file(cjpeg("a.jpg", {}));
  const struct {
    const char *name;
    // The cuts end the file in the header, in the middle of the image data and just before the
    // two-byte end marker. Even the last, which loses no picture data, must fail.
    std::size_t keep;
  } cuts[] = {{"header", 100}, {"scan", image.size() / 2}, {"EOI", image.size() - 2}};
  for (const auto &cut : cuts) {
    SCOPED_TRACE(cut.name);
    const std::string path =
        dir_.write_file(std::string("cut-") + cut.name + ".jpg",
                        std::string(image.begin(), image.begin() + std::ptrdiff_t(cut.keep)));
    const auto got = pmf::test::decode_with("filesrc location=" + path + " ! jpegdec");
    // Here the input ends with an image still open, which is an error and not the warning given
    // for damage in mid-stream, and no partial picture may be sent on.
    EXPECT_NE(got.error.find("Failed to decode JPEG image"), std::string::npos) << got.error;
    EXPECT_TRUE(got.buffers.empty());
  }
}

}  // namespace
}  // namespace pmf::jpeg::test
