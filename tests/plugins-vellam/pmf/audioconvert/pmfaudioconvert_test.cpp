// "audioconvert" in real pipelines behind audiotestsrc: what it negotiates (the input's own
// format when downstream takes it, passing buffers through; else the nearest format
// downstream takes), the samples it writes, channel mixing through caps, its module.
#include "tests/support/pmf_test_audio.h"
#include "tests/support/pmf_test_capture.h"

#include <pmf/base/pmfbasetransform.h>
#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace pmf::audioconvert::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::kSampleFormats;
using pmf::test::read_sample;
using pmf::test::SampleFormat;

CapsRef caps_of(const std::string &text) {
  return CapsRef(kAdopt, pmf_caps_from_string(text.c_str()));
}

std::string source(const SampleFormat &format, int channels, int buffers = 3) {
  return "audiotestsrc num-buffers=" + std::to_string(buffers) +
         " samplesperbuffer=441 wave=sine volume=0.5 ! " +
         pmf::test::sample_caps_string(format, 44100, channels) + " ! audioconvert name=conv";
}

// Every sample format into every other: the sine arrives within the smaller format's step.
class FormatPair : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(FormatPair, ConvertsTheSine) {
  const SampleFormat &in = kSampleFormats[std::get<0>(GetParam())];
  const SampleFormat &out = kSampleFormats[std::get<1>(GetParam())];
  CapsRef out_caps = caps_of(pmf::test::sample_caps_string(out, 44100, 1));
  CapturePipeline reference(source(in, 1), nullptr);
  CapturePipeline converted(source(in, 1), out_caps.get());
  ASSERT_EQ(reference.play_to_end(), "");
  ASSERT_EQ(converted.play_to_end(), "");
  const auto ref_buffers = reference.buffers();
  const auto buffers = converted.buffers();
  ASSERT_EQ(buffers.size(), 3u);
  ASSERT_EQ(ref_buffers.size(), 3u);
  const double step = 1.0 / std::min(pmf::test::full_scale(in), pmf::test::full_scale(out)) +
                      (in.is_float && out.is_float ? 1e-6 : 0.0);
  for (std::size_t b = 0; b < buffers.size(); ++b) {
    ASSERT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(buffers[b].get()), out_caps.get()));
    ASSERT_EQ(PMF_BUFFER_SIZE(buffers[b].get()), 441u * out.bytes);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[b].get()), PMF_BUFFER_TIMESTAMP(ref_buffers[b].get()));
    for (int i = 0; i < 441; ++i) {
      const double want = read_sample(in, PMF_BUFFER_DATA(ref_buffers[b].get()) + i * in.bytes);
      const double got = read_sample(out, PMF_BUFFER_DATA(buffers[b].get()) + i * out.bytes);
      // The reading scales by the largest sample, the conversion by a power of two.
      ASSERT_NEAR(got, want, step * 1.01 + std::abs(want) * step)
          << "buffer " << b << " sample " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatPair,
                         testing::Combine(testing::Range(0, 4), testing::Range(0, 4)),
                         [](const testing::TestParamInfo<std::tuple<int, int>> &pair) {
                           return std::string(kSampleFormats[std::get<0>(pair.param)].name) +
                                  "_to_" + kSampleFormats[std::get<1>(pair.param)].name;
                         });

// With nothing asked downstream the input's format goes on unchanged, in passthrough.
TEST(AudioConvert, KeepsTheFormatDownstreamTakes) {
  const SampleFormat &s16 = kSampleFormats[0];
  CapturePipeline pipeline(source(s16, 2), nullptr);
  ASSERT_TRUE(pipeline.preroll());
  EXPECT_TRUE(pmf_base_transform_is_passthrough(PMF_BASE_TRANSFORM(pipeline.element("conv"))));
  ASSERT_EQ(pipeline.play_to_end(), "");
  CapsRef want = caps_of(pmf::test::sample_caps_string(s16, 44100, 2));
  for (const auto &buffer : pipeline.buffers()) {
    EXPECT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(buffer.get()), want.get()));
  }
}

// Downstream taking only layouts other than the input's gets the nearest: an integer one,
// unsigned 24 bits in three big-endian bytes, still holding the 16 significant bits.
TEST(AudioConvert, PicksTheNearestFormatDownstreamTakes) {
  CapsRef downstream = caps_of(
      "audio/x-raw-int, width=(int)24, depth=(int)[ 1, 24 ], signed=(boolean)false, "
      "endianness=(int)4321; audio/x-raw-float, width=(int)64");
  CapturePipeline pipeline(source(kSampleFormats[0], 1, 1), downstream.get());
  ASSERT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  ASSERT_EQ(buffers.size(), 1u);
  CapsRef want = caps_of(
      "audio/x-raw-int, width=(int)24, depth=(int)16, signed=(boolean)false, "
      "endianness=(int)4321, rate=(int)44100, channels=(int)1");
  EXPECT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(buffers[0].get()), want.get()))
      << pmf_caps_to_string(PMF_BUFFER_CAPS(buffers[0].get()));
  EXPECT_EQ(PMF_BUFFER_SIZE(buffers[0].get()), 441u * 3);
}

// Channels follow the caps downstream asks for: mono spread to both sides at its level,
// stereo folded back to mono.
TEST(AudioConvert, MixesChannelsByCaps) {
  const SampleFormat &f32 = kSampleFormats[2];
  CapsRef stereo = caps_of(pmf::test::sample_caps_string(f32, 44100, 2));
  CapturePipeline mono_source(source(f32, 1, 1), nullptr);
  CapturePipeline spread(source(f32, 1, 1), stereo.get());
  CapturePipeline folded(
      source(f32, 1, 1) + " ! " + pmf::test::sample_caps_string(f32, 44100, 2) + " ! audioconvert",
      caps_of(pmf::test::sample_caps_string(f32, 44100, 1)).get());
  for (CapturePipeline *p : {&mono_source, &spread, &folded}) {
    ASSERT_EQ(p->play_to_end(), "");
  }
  const float *mono =
      reinterpret_cast<const float *>(PMF_BUFFER_DATA(mono_source.buffers()[0].get()));
  const float *both = reinterpret_cast<const float *>(PMF_BUFFER_DATA(spread.buffers()[0].get()));
  const float *back = reinterpret_cast<const float *>(PMF_BUFFER_DATA(folded.buffers()[0].get()));
  ASSERT_EQ(PMF_BUFFER_SIZE(spread.buffers()[0].get()), 441u * 8);
  for (int i = 0; i < 441; ++i) {
    EXPECT_EQ(both[2 * i], mono[i]);
    EXPECT_EQ(both[2 * i + 1], mono[i]);
    EXPECT_EQ(back[i], mono[i]);
  }
}

// Caps whose rates differ cannot be converted: the pipeline fails to negotiate.
TEST(AudioConvert, RefusesToChangeTheRate) {
  CapsRef other_rate = caps_of(pmf::test::sample_caps_string(kSampleFormats[0], 48000, 1));
  CapturePipeline pipeline(source(kSampleFormats[0], 1, 1), other_rate.get());
  EXPECT_NE(pipeline.play_to_end(), "");
}

TEST(AudioConvert, ModuleRegistersThePrimaryFactory) {
  ObjectRef<PmfElementFactory> factory(kAdopt, pmf_element_factory_find("audioconvert"));
  ASSERT_TRUE(factory);
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory.get())),
            static_cast<guint>(PMF_RANK_PRIMARY));
  EXPECT_STREQ(pmf_element_factory_get_klass(factory.get()), "Filter/Converter/Audio");
}

}  // namespace
}  // namespace pmf::audioconvert::test
