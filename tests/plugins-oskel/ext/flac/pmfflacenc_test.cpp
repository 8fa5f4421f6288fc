// flacenc at each depth and at 1, 2 and 6 channels into a file: flac -d gives back the input
// samples exactly, and the STREAMINFO rewritten at the end has the sample count and the MD5 sum
// of the samples. Into a pad that cannot seek: the metadata first and in the caps, the tags set,
// frames of the block size with their sample numbers and times, the stream as streamed.
#include <gtest/gtest.h>
#include <pmf/pmftagsetter.h>

#include <cmath>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::flac::test {
namespace {

using pmf::test::Bytes;

// |frames| frames of |channels| samples of |depth| bits: a tone under noise, each channel its
// own, starting with the extremes of the depth; stored in |width| bits, native order.
Bytes make_samples(int depth, int width, int channels, int frames) {
  const gint64 max = (gint64(1) << (depth - 1)) - 1, min = -max - 1;
  Bytes out(std::size_t(frames) * std::size_t(channels) * std::size_t(width / 8));
  guint32 noise = 12345;
  for (int i = 0; i < frames * channels; i++) {
    noise = noise * 1103515245u + 12345u;
    const int c = i % channels;
    gint64 v = i < channels ? max
               : i < 2 * channels
                   ? min
                   : gint64(0.6 * double(max) *
                            std::sin(2 * G_PI * (300 + 110 * c) * (i / channels) / 44100.0)) +
                         gint64(noise >> 24) - 128;
    v = std::clamp(v, min, max);
    const gint32 s = gint32(v);
    memcpy(out.data() + std::size_t(i) * std::size_t(width / 8), &s, std::size_t(width / 8));
  }
  return out;
}

// The samples of |input| as flac -d writes them raw: little-endian, in whole bytes of depth.
Bytes packed(const Bytes &input, int depth, int width) {
  Bytes out;
  for (std::size_t at = 0; at < input.size(); at += std::size_t(width / 8))
    out.insert(out.end(), input.begin() + std::ptrdiff_t(at),
               input.begin() + std::ptrdiff_t(at) + depth / 8);
  return out;
}

std::string md5_of(const Bytes &bytes) {
  gchar *sum = g_compute_checksum_for_data(G_CHECKSUM_MD5, bytes.data(), bytes.size());
  std::string out = sum;
  g_free(sum);
  return out;
}

std::string raw_caps(int depth, int width, int channels) {
  return "audio/x-raw-int, endianness=(int)1234, signed=(boolean)true, width=(int)" +
         std::to_string(width) + ", depth=(int)" + std::to_string(depth) +
         ", rate=(int)44100, channels=(int)" + std::to_string(channels);
}

std::string flac_decode(pmf::test::TempDir &dir, const std::string &flac) {
  const std::string raw = dir.path("decoded.raw");
  pmf::test::run_tool({"flac", "-s", "-f", "-d", "--force-raw-format", "--endian=little",
                       "--sign=signed", "-o", raw, flac});
  return raw;
}

struct Format {
  const char *name;
  int depth, width, channels;
};

// Cases print by their name.
void PrintTo(const Format &row, std::ostream *os) {
  *os << row.name;
}

class FlacEncFormats : public ::testing::TestWithParam<Format> {};

TEST_P(FlacEncFormats, FlacDecodesTheInputAndTheStreamInfoIsRewritten) {
  const Format &f = GetParam();
  constexpr int kFrames = 30011;  // not a whole number of blocks
  pmf::test::TempDir dir;
  const Bytes input = make_samples(f.depth, f.width, f.channels, kFrames);
  const std::string in = dir.write_file("in.raw", std::string(input.begin(), input.end()));
  const std::string flac = dir.path("out.flac");
  // Blocks of 1000 bytes cut sample frames in two.
  pmf::test::LaunchPipeline pipeline("filesrc location=" + in +
                                     " blocksize=1000 ! capsfilter caps=\"" +
                                     raw_caps(f.depth, f.width, f.channels) +
                                     "\" ! flacenc ! filesink name=sink location=" + flac);
  ASSERT_EQ(pipeline.play_to_end(), "");
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);

  const Bytes want = packed(input, f.depth, f.width);
  EXPECT_TRUE(pmf::test::read_file(flac_decode(dir, flac)) == want);
  const std::string info = pmf::test::run_tool(
      {"metaflac", "--show-total-samples", "--show-md5sum", "--show-bps", "--show-channels", flac});
  EXPECT_EQ(info, std::to_string(kFrames) + "\n" + md5_of(want) + "\n" + std::to_string(f.depth) +
                      "\n" + std::to_string(f.channels) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, FlacEncFormats,
                         ::testing::Values(Format{"Mono8", 8, 8, 1}, Format{"Six8", 8, 8, 6},
                                           Format{"Stereo16", 16, 16, 2},
                                           Format{"Six16", 16, 16, 6}, Format{"Mono24", 24, 32, 1},
                                           Format{"Stereo24", 24, 32, 2},
                                           Format{"Stereo32", 32, 32, 2},
                                           Format{"Six32", 32, 32, 6}),
                         pmf::test::CaseName());

TEST(FlacEnc, StreamsHeadersFramesAndTagsIntoAPadThatCannotSeek) {
  constexpr int kFrames = 10000, kBlock = 1152;
  pmf::test::TempDir dir;
  pmf::test::CheckedElement enc("flacenc");
  g_object_set(enc.element(), "blocksize", guint(kBlock), nullptr);
  pmf_tag_setter_add_tags(PMF_TAG_SETTER(enc.element()), PMF_TAG_MERGE_REPLACE, PMF_TAG_TITLE,
                          "Encoded Title", nullptr);
  const Bytes input = make_samples(16, 16, 2, kFrames);
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string(raw_caps(16, 16, 2).c_str()));
  constexpr std::size_t kChunk = 4000 * 4;
  for (std::size_t at = 0; at < input.size(); at += kChunk)
    ASSERT_EQ(enc.push(input.data() + at, std::min(kChunk, input.size() - at), caps.get(),
                       3 * PMF_SECOND + pmf_util_uint64_scale_int(at / 4, PMF_SECOND, 44100)),
              PMF_FLOW_OK);
  ASSERT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_eos()));
  const auto out = enc.output();
  ASSERT_GT(out.size(), 3u);

  // The marker, STREAMINFO (its sample count unknown while streaming) and the comments, as in
  // the caps.
  EXPECT_EQ(Bytes(PMF_BUFFER_DATA(out[0]), PMF_BUFFER_DATA(out[0]) + PMF_BUFFER_SIZE(out[0])),
            Bytes({'f', 'L', 'a', 'C'}));
  EXPECT_EQ(PMF_BUFFER_DATA(out[1])[0] & 0x7F, 0);
  EXPECT_EQ(PMF_BUFFER_DATA(out[1])[4 + 13] & 0x0F, 0);  // total samples, upper bits
  EXPECT_EQ(PMF_BUFFER_DATA(out[2])[0] & 0x7F, 4);
  const GValue *headers =
      pmf_structure_get_value(pmf_caps_get_structure(PMF_BUFFER_CAPS(out[3]), 0), "streamheader");
  ASSERT_NE(headers, nullptr);
  EXPECT_EQ(pmf_value_array_get_size(headers), 3u);
  std::size_t first_frame = 3;
  for (std::size_t i = 0; i < first_frame; i++)
    EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(out[i], PMF_BUFFER_FLAG_IN_CAPS)) << i;

  // Frames of the block size, numbered and timed from the first input's time.
  guint64 at = 0;
  for (std::size_t i = first_frame; i < out.size(); i++) {
    EXPECT_EQ(PMF_BUFFER_OFFSET(out[i]), at) << i;
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]),
              3 * PMF_SECOND + pmf_util_uint64_scale_int(at, PMF_SECOND, 44100))
        << i;
    const guint64 samples = PMF_BUFFER_OFFSET_END(out[i]) - at;
    if (i + 1 < out.size()) {
      EXPECT_EQ(samples, guint64(kBlock)) << i;
    }
    at += samples;
  }
  EXPECT_EQ(at, guint64(kFrames));

  Bytes stream;
  for (PmfBuffer *b : out)
    stream.insert(stream.end(), PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b));
  const std::string flac =
      dir.write_file("streamed.flac", std::string(stream.begin(), stream.end()));
  EXPECT_TRUE(pmf::test::read_file(flac_decode(dir, flac)) == input);
  const std::string tags = pmf::test::run_tool(
      {"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", flac});
  EXPECT_NE(tags.find("TAG:TITLE=Encoded Title"), std::string::npos) << tags;
}

// A sink that hands a position query in bytes upstream must not find the file source's.
TEST(FlacEnc, ASinkThatAsksUpstreamStaysStreamed) {
  pmf::test::TempDir dir;
  const Bytes input = make_samples(16, 16, 1, 20000);
  const std::string in = dir.write_file("in.raw", std::string(input.begin(), input.end()));
  const auto got = pmf::test::decode_with("filesrc location=" + in + " ! capsfilter caps=\"" +
                                          raw_caps(16, 16, 1) + "\" ! flacenc");
  ASSERT_EQ(got.error, "");
  const Bytes stream = pmf::test::joined(got);
  const std::string flac = dir.write_file("out.flac", std::string(stream.begin(), stream.end()));
  EXPECT_TRUE(pmf::test::read_file(flac_decode(dir, flac)) == input);
  EXPECT_EQ(pmf::test::run_tool({"metaflac", "--show-total-samples", flac}), "0\n");
}

TEST(FlacEnc, RefusesInputWithoutCaps) {
  pmf::test::CheckedElement enc("flacenc");
  const guint8 samples[4] = {};
  EXPECT_EQ(enc.push(samples, sizeof samples), PMF_FLOW_NOT_NEGOTIATED);
  EXPECT_EQ(enc.first_error().first, PMF_CORE_ERROR);
}

}  // namespace
}  // namespace pmf::flac::test
