// "scaletempo" between test pads: a segment of rate 2 or 0.5 halves or doubles a tone's
// length at its pitch and leaves as rate 1 with that applied rate; a segment of rate -2 fed
// backwards halves it the same way and keeps it backwards, also behind wavparse playing a WAV
// file ffmpeg made backwards at rate -2; at rate 1 the samples pass unchanged; the properties
// the tempo demo reads and writes.
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"
#include "tests/support/pmf_test_tone.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pmf::scaletempo::test {
namespace {

using pmf::test::CheckedElement;

constexpr int kRate = 44100;

std::string mono_f32_caps() {
  return "audio/x-raw-float, width=(int)32, endianness=(int)" + std::to_string(G_BYTE_ORDER) +
         ", rate=(int)" + std::to_string(kRate) + ", channels=(int)1";
}

// Two seconds of a 440 Hz tone at half scale.
std::vector<float> tone() {
  std::vector<float> samples(2 * kRate);
  for (std::size_t n = 0; n < samples.size(); ++n)
    samples[n] = 0.5f * static_cast<float>(std::sin(2 * G_PI * 440 * n / kRate));
  return samples;
}

struct SegmentSeen {
  double rate = 0;
  double applied_rate = 0;
};

gboolean on_event(PmfPad *, PmfEvent *event, gpointer data) noexcept {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
    auto *seen = static_cast<SegmentSeen *>(data);
    pmf_event_parse_new_segment_full(event, nullptr, &seen->rate, &seen->applied_rate, nullptr,
                                     nullptr, nullptr, nullptr);
  }
  return TRUE;
}

// Runs the tone through scaletempo in a segment of |rate| in buffers of 4410 frames; the
// output samples and the segment that came out.
std::pair<std::vector<float>, SegmentSeen> scale(double rate, CheckedElement &element) {
  SegmentSeen seen;
  pmf_pad_add_event_probe(element.sink(), G_CALLBACK(on_event), &seen);
  EXPECT_TRUE(pmf_pad_push_event(
      element.src(), pmf_event_new_new_segment_full(FALSE, rate, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  CapsRef caps(kAdopt, pmf_caps_from_string(mono_f32_caps().c_str()));
  const std::vector<float> input = tone();
  for (std::size_t at = 0; at < input.size(); at += 4410) {
    const PmfClockTime timestamp = pmf_util_uint64_scale_int(at, PMF_SECOND, kRate);
    EXPECT_EQ(element.push(reinterpret_cast<const guint8 *>(input.data() + at),
                           4410 * sizeof(float), caps.get(), timestamp, PMF_SECOND / 10),
              PMF_FLOW_OK);
  }
  EXPECT_TRUE(pmf_pad_push_event(element.src(), pmf_event_new_eos()));
  std::vector<float> output;
  for (PmfBuffer *buffer : element.output()) {
    const auto *data = reinterpret_cast<const float *>(PMF_BUFFER_DATA(buffer));
    output.insert(output.end(), data, data + PMF_BUFFER_SIZE(buffer) / sizeof(float));
  }
  return {output, seen};
}

struct TempoCase {
  const char *name;
  double rate;
};

class TempoRate : public testing::TestWithParam<TempoCase> {};

TEST_P(TempoRate, LengthScalesPitchStays) {
  const double rate = GetParam().rate;
  CheckedElement element("scaletempo");
  const auto [output, segment] = scale(rate, element);
  EXPECT_DOUBLE_EQ(segment.rate, 1.0);
  EXPECT_DOUBLE_EQ(segment.applied_rate, rate);
  const auto frames = static_cast<std::size_t>(std::llround(2 * kRate / rate));
  ASSERT_EQ(output.size(), frames);
  EXPECT_NEAR(pmf::test::tone_frequency(output, kRate, frames / 4, 3 * frames / 4), 440, 1.0);
  EXPECT_NEAR(pmf::test::rms_level(output, frames / 4, 3 * frames / 4), 0.5 / std::sqrt(2.0), 0.05);
  double rate_property = 0;
  g_object_get(element.element(), "rate", &rate_property, nullptr);
  EXPECT_DOUBLE_EQ(rate_property, rate);

  // The output runs from the segment's start without gaps.
  PmfClockTime next = 0;
  for (PmfBuffer *buffer : element.output()) {
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer), next);
    next = PMF_BUFFER_TIMESTAMP(buffer) + PMF_BUFFER_DURATION(buffer);
  }
  EXPECT_EQ(next, pmf_util_uint64_scale_int(frames, PMF_SECOND, kRate));
}

const TempoCase kTempoCases[] = {{"Double", 2.0}, {"Half", 0.5}, {"OneAndAHalf", 1.5}};

INSTANTIATE_TEST_SUITE_P(Rates, TempoRate, testing::ValuesIn(kTempoCases),
                         [](const testing::TestParamInfo<TempoCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

// Reverse playback as the base classes deliver it: the buffers from the end backwards, each in
// forward order. A tone whose level rises over the two seconds shows where each output frame
// came from.
TEST(Scaletempo, NegativeRateScalesBackwards) {
  CheckedElement element("scaletempo");
  SegmentSeen seen;
  pmf_pad_add_event_probe(element.sink(), G_CALLBACK(on_event), &seen);
  ASSERT_TRUE(pmf_pad_push_event(
      element.src(),
      pmf_event_new_new_segment_full(FALSE, -2.0, 1.0, PMF_FORMAT_TIME, 0, 2 * PMF_SECOND, 0)));
  auto level_at = [](double seconds) { return 0.1 + 0.4 * seconds; };
  std::vector<float> input = tone();
  for (std::size_t n = 0; n < input.size(); ++n)
    input[n] *= static_cast<float>(2 * level_at(static_cast<double>(n) / kRate));
  CapsRef caps(kAdopt, pmf_caps_from_string(mono_f32_caps().c_str()));
  for (std::size_t at = input.size(); at > 0; at -= 4410) {
    const PmfClockTime timestamp = pmf_util_uint64_scale_int(at - 4410, PMF_SECOND, kRate);
    ASSERT_EQ(element.push(reinterpret_cast<const guint8 *>(input.data() + at - 4410),
                           4410 * sizeof(float), caps.get(), timestamp, PMF_SECOND / 10),
              PMF_FLOW_OK);
  }
  ASSERT_TRUE(pmf_pad_push_event(element.src(), pmf_event_new_eos()));
  EXPECT_DOUBLE_EQ(seen.rate, -1.0);
  EXPECT_DOUBLE_EQ(seen.applied_rate, 2.0);

  // One second in all, each buffer ending where the one after it in time begins, from 1 s down
  // to 0; its samples at the level of the input at twice its time, at the tone's pitch.
  std::size_t frames = 0;
  PmfClockTime end = PMF_SECOND;
  for (PmfBuffer *buffer : element.output()) {
    const auto *data = reinterpret_cast<const float *>(PMF_BUFFER_DATA(buffer));
    const std::vector<float> samples(data, data + PMF_BUFFER_SIZE(buffer) / sizeof(float));
    frames += samples.size();
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer) + PMF_BUFFER_DURATION(buffer), end);
    end = PMF_BUFFER_TIMESTAMP(buffer);
    const double middle =
        static_cast<double>(PMF_BUFFER_TIMESTAMP(buffer) + PMF_BUFFER_DURATION(buffer) / 2) /
        PMF_SECOND;
    if (samples.size() < 1000)
      continue;
    EXPECT_NEAR(pmf::test::rms_level(samples, 0, samples.size()),
                level_at(2 * middle) / std::sqrt(2.0), 0.05)
        << "at " << middle << " s";
    EXPECT_NEAR(pmf::test::tone_frequency(samples, kRate, 0, samples.size()), 440, 5)
        << "at " << middle << " s";
  }
  EXPECT_EQ(end, 0u);
  EXPECT_EQ(frames, static_cast<std::size_t>(kRate));
  double rate_property = 0;
  g_object_get(element.element(), "rate", &rate_property, nullptr);
  EXPECT_DOUBLE_EQ(rate_property, 2.0);
}

// A two-second WAV file played from its end at rate -2: one second of audio comes out, its
// buffers running back from 1 s to 0, then the end of stream.
TEST(Scaletempo, WavFileAtRateMinusTwoLastsHalfItsLength) {
  pmf::test::TempDir dir;
  const std::string path = dir.path("tone.wav");
  pmf::test::make_test_audio(path, kRate, 2.0, 1);
  pmf::test::CapturePipeline pipeline("filesrc location=" + path +
                                      " ! wavparse ! audioconvert ! scaletempo");
  ASSERT_TRUE(pipeline.preroll());
  ASSERT_TRUE(pmf_element_send_event(
      pipeline.pipeline(),
      pmf_event_new_seek(-2.0, PMF_FORMAT_TIME,
                         PmfSeekFlags(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_ACCURATE),
                         PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, -1)));
  ASSERT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  ASSERT_FALSE(buffers.empty());
  PmfClockTime end = PMF_SECOND;
  guint64 bytes = 0;
  for (const auto &buffer : buffers) {
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer.get()) + PMF_BUFFER_DURATION(buffer.get()), end);
    end = PMF_BUFFER_TIMESTAMP(buffer.get());
    bytes += PMF_BUFFER_SIZE(buffer.get());
  }
  EXPECT_EQ(end, 0u);
  EXPECT_NEAR(static_cast<double>(bytes / sizeof(float)) / kRate, 1.0, 0.01);
}

TEST(Scaletempo, RateOnePassesSamplesUnchanged) {
  CheckedElement element("scaletempo");
  const auto [output, segment] = scale(1.0, element);
  EXPECT_DOUBLE_EQ(segment.rate, 1.0);
  EXPECT_DOUBLE_EQ(segment.applied_rate, 1.0);
  EXPECT_EQ(output, tone());
}

TEST(Scaletempo, Properties) {
  ObjectRef<PmfElement> element(kAdopt, pmf_element_factory_make("scaletempo", nullptr));
  ASSERT_TRUE(element);
  guint stride = 0, search = 0;
  double overlap = 0, rate = 0;
  g_object_get(element.get(), "stride", &stride, "overlap", &overlap, "search", &search, "rate",
               &rate, nullptr);
  EXPECT_EQ(stride, 60u);
  EXPECT_DOUBLE_EQ(overlap, 0.2);
  EXPECT_EQ(search, 14u);
  EXPECT_DOUBLE_EQ(rate, 1.0);
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(element.get()), "rate");
  ASSERT_NE(pspec, nullptr);
  EXPECT_FALSE(pspec->flags & G_PARAM_WRITABLE);
  pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(element.get()), "stride");
  EXPECT_EQ(G_PARAM_SPEC_UINT(pspec)->minimum, 1u);
  EXPECT_EQ(G_PARAM_SPEC_UINT(pspec)->maximum, 10000u);
}

}  // namespace
}  // namespace pmf::scaletempo::test
