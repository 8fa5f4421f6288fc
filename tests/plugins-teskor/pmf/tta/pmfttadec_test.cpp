// ttadec behind ttaparse in real pipelines over files ffmpeg writes: the PCM is ffmpeg's own
// decoding of each file, frame by frame with the frames' times; and the decoder over damaged
// frames between test pads.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <cstring>

#include "plugins-teskor/pmf/tta/ttadecoder.h"
#include "tests/plugins-teskor/pmf/tta/tta_files.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::tta::test {
namespace {

// The parameterised test encodes a file, lets ffmpeg decode it, runs it through ttaparse and
// ttadec, and joins the output buffers to compare them with ffmpeg's bytes. The other tests take
// the first frame out of an encoded file, or make up bytes, and hand them to decode_frame or to a
// ttadec element. decode_frame is told how many samples to produce and returns how many it really
// decoded, which is how the tests find where silence begins.
class TtaPipelineTest : public ::testing::TestWithParam<TtaFormat> {};

TEST_P(TtaPipelineTest, DecodesWhatFfmpegDecodes) {
  const TtaFormat &format = GetParam();
  pmf::test::TempDir dir;
  const std::string file = dir.path("in.tta");
  encode_tta(format, file);
  const Bytes expected = ffmpeg_decode(file, format.bits);
  const std::size_t group = std::size_t(format.channels) * (format.bits / 8);
  ASSERT_EQ(expected.size(), std::size_t(format.samples) * group);

  pmf::test::CapturePipeline pipeline("filesrc location=" + file + " ! ttaparse ! ttadec");
  ASSERT_EQ(pipeline.play_to_end(), "");
  Bytes decoded;
  guint64 next_time = 0;
  const guint32 frame = frame_length(guint32(format.rate));
  const auto buffers = pipeline.buffers();
  // Rounds up for a short last frame: 100000 samples in frames of 46080 make 3 buffers, while an
  // exact multiple adds no empty one.
  ASSERT_EQ(buffers.size(), std::size_t((format.samples + frame - 1) / frame));
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    PmfBuffer *buffer = buffers[i].get();
    SCOPED_TRACE(i);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer), frame_time(guint32(i)));
    const bool last = i + 1 == buffers.size();
    // The last frame holds what is left, such as 100000 - 2 * 46080 = 7840 samples, or a full
    // frame when the count is a multiple.
    const long samples = last ? format.samples - long(frame) * long(i) : long(frame);
    EXPECT_EQ(PMF_BUFFER_SIZE(buffer), std::size_t(samples) * group);
    // Full frames have the fixed kFrameDuration, but the last one's duration is computed from its
    // samples, even when it is full.
    EXPECT_EQ(PMF_BUFFER_DURATION(buffer),
              last ? guint64(samples) * 1000000000 / guint64(format.rate) : kFrameDuration);
    // A buffer may not start before the previous one ends, so rounding must not make times and
    // durations overlap.
    EXPECT_GE(PMF_BUFFER_TIMESTAMP(buffer), next_time);
    next_time = PMF_BUFFER_TIMESTAMP(buffer) + PMF_BUFFER_DURATION(buffer);
    decoded.insert(decoded.end(), PMF_BUFFER_DATA(buffer),
                   PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  }
  ASSERT_EQ(decoded.size(), expected.size());
  EXPECT_TRUE(decoded == expected);
  PmfCaps *caps = PMF_BUFFER_CAPS(buffers[0].get());
  ASSERT_NE(caps, nullptr);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint width = 0, depth = 0, rate = 0, channels = 0, endianness = 0;
  gboolean is_signed = FALSE;
  EXPECT_TRUE(pmf_structure_get_int(s, "width", &width) && width == format.bits);
  EXPECT_TRUE(pmf_structure_get_int(s, "depth", &depth) && depth == format.bits);
  EXPECT_TRUE(pmf_structure_get_int(s, "rate", &rate) && rate == format.rate);
  EXPECT_TRUE(pmf_structure_get_int(s, "channels", &channels) && channels == format.channels);
  // 1234 is GLib's value for little-endian, expected whatever the host.
  EXPECT_TRUE(pmf_structure_get_int(s, "endianness", &endianness) && endianness == 1234);
  EXPECT_TRUE(pmf_structure_get_boolean(s, "signed", &is_signed) && is_signed);
}

// Sample counts that are multiples of the frame length, 50155 at 48000 Hz and 11520 at 11025 Hz,
// cover a last frame that is full. The 24-bit files go through ffmpeg's s32 sample format. The
// name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, TtaPipelineTest,
    ::testing::Values(TtaFormat{"u8_mono_8k", "u8", 8, 1, 8000, 20000},
                      TtaFormat{"u8_stereo_22k", "u8", 8, 2, 22050, 50000},
                      TtaFormat{"s16_stereo_44k", "s16", 16, 2, 44100, 100000},
                      TtaFormat{"s16_mono_48k_whole_frames", "s16", 16, 1, 48000, 2 * 50155},
                      TtaFormat{"s24_mono_11k_whole_frames", "s32", 24, 1, 11025, 3 * 11520},
                      TtaFormat{"s24_stereo_96k", "s32", 24, 2, 96000, 150000}),
    [](const ::testing::TestParamInfo<TtaFormat> &param) { return param.param.name; });

// The first frame of a 16-bit stereo file at 44100 Hz, with its sample count.
Bytes first_frame(const pmf::test::TempDir &dir, guint32 *samples) {
  const std::string file = dir.path("frame.tta");
  encode_tta({"", "s16", 16, 2, 44100, 50000}, file);
  const Bytes bytes = read_file(file);
  // 50000 samples are 46080 and 3920, so the frame table has two entries.
  const guint32 frames = 2;
  const std::size_t start = table_end(frames);
  // The header takes 22 bytes and the table of frame sizes follows, so its first entry is this
  // frame's length.
  const guint32 size = pmf::load_le<guint32>(bytes.data() + 22);
  *samples = frame_length(44100);
  return Bytes(bytes.begin() + long(start), bytes.begin() + long(start + size));
}

// decode_frame must carry nothing over from one call to the next, or the second output would
// differ.
TEST(TtaDecoder, DecodingRestartsAtEveryFrame) {
  pmf::test::TempDir dir;
  guint32 samples = 0;
  const Bytes frame = first_frame(dir, &samples);
  Bytes once(std::size_t(samples) * 4), twice(std::size_t(samples) * 4);
  EXPECT_EQ(decode_frame(frame.data(), frame.size(), 2, 2, samples, once.data()), samples);
  EXPECT_EQ(decode_frame(frame.data(), frame.size(), 2, 2, samples, twice.data()), samples);
  EXPECT_TRUE(once == twice);
}

TEST(TtaDecoder, AFrameThatEndsEarlyIsFilledWithSilence) {
  pmf::test::TempDir dir;
  guint32 samples = 0;
  const Bytes frame = first_frame(dir, &samples);
  Bytes whole(std::size_t(samples) * 4);
  decode_frame(frame.data(), frame.size(), 2, 2, samples, whole.data());
  // Filled with 0xAA so that zeros found later must have been written by the decoder.
  Bytes cut(whole.size(), 0xAA);
  const std::size_t groups =
      decode_frame(frame.data(), frame.size() / 2, 2, 2, samples, cut.data());
  ASSERT_GT(groups, 0u);
  ASSERT_LT(groups, samples);
  // A group is four bytes, two channels of 16 bits. What was decoded before the cut must equal the
  // start of the whole frame.
  EXPECT_EQ(memcmp(cut.data(), whole.data(), groups * 4), 0);
  for (std::size_t i = groups * 4; i < cut.size(); ++i) {
    ASSERT_EQ(cut[i], 0) << i;
  }
}

TEST(TtaDecoder, HostileFramesEndWithTheirBytes) {
  // All ones: the unary code never ends inside the frame. All zeros and alternating bits
  // drive the Rice parameters to their ends.
  for (guint8 fill : {0xFF, 0x00, 0x55, 0xFE}) {
    for (guint bytes = 1; bytes <= 3; ++bytes) {
      const Bytes frame(3000, fill);
      Bytes out(46080 * 2 * bytes);
      const std::size_t groups =
          decode_frame(frame.data(), frame.size(), 2, bytes, 46080, out.data());
      EXPECT_LE(groups, 46080u);
    }
  }
  Bytes out(16, 0xAA);
  // An empty frame decodes no group, and the 8 mono 16-bit samples asked for still come out as 16
  // zero bytes.
  EXPECT_EQ(decode_frame(nullptr, 0, 1, 2, 8, out.data()), 0u);
  EXPECT_EQ(out, Bytes(16, 0));
}

// ttadec between test pads: a frame cut short still gives a whole frame of samples, with a
// decode warning on the bus.
TEST(TtaDecElement, CutFrameGivesSilenceAndAWarning) {
  pmf::test::TempDir dir;
  guint32 samples = 0;
  const Bytes frame = first_frame(dir, &samples);
  pmf::test::CheckedElement dec("ttadec");

  PmfCaps *caps = pmf_caps_from_string("audio/x-tta, width=16, channels=2, rate=44100");
  EXPECT_EQ(dec.push(frame.data(), frame.size() / 3, caps, 0, kFrameDuration), PMF_FLOW_OK);
  pmf_caps_unref(caps);
  ASSERT_EQ(dec.output().size(), 1u);
  // The output is sized by the frame length at this rate, 46080 * 4 = 184320 bytes, not by the
  // input.
  EXPECT_EQ(PMF_BUFFER_SIZE(dec.output()[0]), samples * 4);

  bool warned = false;
  for (PmfMessage *message : dec.pop_messages(PMF_MESSAGE_WARNING)) {
    GError *error = nullptr;
    pmf_message_parse_warning(message, &error, NULL);
    warned = error->domain == PMF_STREAM_ERROR && error->code == PMF_STREAM_ERROR_DECODE;
    g_error_free(error);
    pmf_message_unref(message);
  }
  EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace pmf::tta::test
