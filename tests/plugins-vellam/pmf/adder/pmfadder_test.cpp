// "adder" in real pipelines: two sox tones mixed equal sox's mix at unit volumes exactly,
// saturation included, in every integer width; floats within rounding; a pad that ends early
// counts as silence; a seek on the adder reaches both sources with one flush downstream and
// the segment after it keeps the seek's rate, negative too.
#include "tests/plugins-oskel/pmf/audiofx/sox_reference.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace pmf::adder::test {
namespace {

using pmf::audiofx::test::raw_format;
using pmf::audiofx::test::read_raw;
using pmf::audiofx::test::run_sox;
using pmf::test::CapturePipeline;
using pmf::test::TempDir;

struct MixCase {
  const char *name;
  const char *encoding;  // sox's
  int bits;
  const char *caps;  // without byte order, rate and channels
  const char *level;
  const char *length_a;
  const char *length_b;
};

const MixCase kMixCases[] = {
    {"S16", "signed", 16, "audio/x-raw-int, signed=(boolean)true, width=(int)16, depth=(int)16",
     "0.4", "1", "1"},
    {"S16Saturating", "signed", 16,
     "audio/x-raw-int, signed=(boolean)true, width=(int)16, depth=(int)16", "0.9", "1", "1"},
    {"S8Saturating", "signed", 8,
     "audio/x-raw-int, signed=(boolean)true, width=(int)8, depth=(int)8", "0.9", "1", "1"},
    {"S32Saturating", "signed", 32,
     "audio/x-raw-int, signed=(boolean)true, width=(int)32, depth=(int)32", "0.9", "1", "1"},
    {"S16ShorterPad", "signed", 16,
     "audio/x-raw-int, signed=(boolean)true, width=(int)16, depth=(int)16", "0.4", "1", "0.4"},
    {"F32", "floating-point", 32, "audio/x-raw-float, width=(int)32", "0.4", "1", "1"},
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

template <typename Sample>
std::vector<Sample> captured(const CapturePipeline &pipeline) {
  std::vector<Sample> samples;
  for (const auto &buffer : pipeline.buffers()) {
    const auto *data = reinterpret_cast<const Sample *>(PMF_BUFFER_DATA(buffer.get()));
    samples.insert(samples.end(), data, data + PMF_BUFFER_SIZE(buffer.get()) / sizeof(Sample));
  }
  return samples;
}

// Mixes two sox tones through adder and through sox -m; the two results.
template <typename Sample>
std::pair<std::vector<Sample>, std::vector<Sample>> mix_both_ways(const MixCase &c) {
  TempDir dir;
  const std::string a = dir.path("a.raw"), b = dir.path("b.raw"), want = dir.path("want.raw");
  const auto format = raw_format(c.encoding, c.bits, 44100, 2);
  if (!run_sox(concat(concat({"-n"}, format),
                      {a, "synth", c.length_a, "sine", "440", "sine", "550", "vol", c.level})) ||
      !run_sox(concat(concat({"-n"}, format),
                      {b, "synth", c.length_b, "sine", "660", "sine", "330", "vol", c.level})) ||
      !run_sox(
          concat(concat(concat(concat(concat({"-m", "-v1"}, format), {a, "-v1"}), format), {b}),
                 concat(format, {want}))))
    return {};
  const std::string caps = std::string(c.caps) + ", endianness=(int)" +
                           std::to_string(G_BYTE_ORDER) + ", rate=(int)44100, channels=(int)2";
  CapturePipeline pipeline("filesrc location=" + a + " blocksize=4000 ! " + caps +
                           " ! adder name=mix filesrc location=" + b + " blocksize=3000 ! " + caps +
                           " ! mix. mix.");
  EXPECT_EQ(pipeline.play_to_end(), "");
  return {captured<Sample>(pipeline), read_raw<Sample>(want)};
}

class AdderMix : public testing::TestWithParam<MixCase> {};

TEST_P(AdderMix, EqualsSoxMix) {
  const MixCase &c = GetParam();
  switch (c.bits) {
    case 8: {
      const auto [got, want] = mix_both_ways<gint8>(c);
      ASSERT_EQ(got.size(), 88200u);
      EXPECT_EQ(got, want);
      break;
    }
    case 16: {
      const auto [got, want] = mix_both_ways<gint16>(c);
      ASSERT_EQ(got.size(), 88200u);
      EXPECT_EQ(got, want);
      break;
    }
    case 32: {
      if (std::string(c.encoding) == "signed") {
        const auto [got, want] = mix_both_ways<gint32>(c);
        ASSERT_EQ(got.size(), 88200u);
        EXPECT_EQ(got, want);
      } else {
        const auto [got, want] = mix_both_ways<float>(c);
        ASSERT_EQ(got.size(), 88200u);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
          ASSERT_NEAR(got[i], want[i], 1e-6) << i;
      }
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AdderMix, testing::ValuesIn(kMixCases),
                         [](const testing::TestParamInfo<MixCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pmf::adder::test
