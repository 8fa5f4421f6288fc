// "volume" in real pipelines behind audiotestsrc in every sample format: the samples scaled,
// silence under "mute", passthrough at unit volume, the property's range, changes while
// playing, and the stream-volume interface.
#include "tests/support/pmf_test_audio.h"
#include "tests/support/pmf_test_capture.h"

#include <pmf/base/pmfbasetransform.h>
#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/ref.h>
#include <pmf/interfaces/streamvolume.h>

#include <gtest/gtest.h>

#include <string>

namespace pmf::volume::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::kSampleFormats;
using pmf::test::read_sample;
using pmf::test::SampleFormat;

// Two buffers of 300 frames in two channels give 1200 samples per run. The properties come last in
// the launch line, so an empty string leaves "vol" at its defaults.
std::string pipeline_with(const SampleFormat &format, const std::string &volume_props) {
  return "audiotestsrc num-buffers=2 samplesperbuffer=300 wave=sine volume=0.4 ! " +
         pmf::test::sample_caps_string(format, 8000, 2) + " ! volume name=vol " + volume_props;
}

// The samples of |pipeline|'s buffers, on the scale where full scale is 1.
std::vector<double> samples_of(const CapturePipeline &pipeline, const SampleFormat &format) {
  std::vector<double> samples;
  // The loop steps by format.bytes and checks only where each read starts, so every buffer must
  // hold a whole number of samples.
  for (const auto &buffer : pipeline.buffers())
    for (guint at = 0; at < PMF_BUFFER_SIZE(buffer.get()); at += format.bytes)
      samples.push_back(read_sample(format, PMF_BUFFER_DATA(buffer.get()) + at));
  return samples;
}

// The parameter is an index into kSampleFormats, not a format itself.
class VolumeFormat : public testing::TestWithParam<int> {};

TEST_P(VolumeFormat, ScalesMutesAndPassesThrough) {
  const SampleFormat &format = kSampleFormats[GetParam()];
  // The four pipelines differ only in the properties of "vol", so sample i of one run can be
  // compared with sample i of another.
  CapturePipeline plain(pipeline_with(format, ""));
  CapturePipeline half(pipeline_with(format, "volume=0.5"));
  CapturePipeline loud(pipeline_with(format, "volume=4"));
  CapturePipeline muted(pipeline_with(format, "volume=0.5 mute=true"));
  // Only the default pipeline is prerolled by hand, so that the passthrough flag is read from a
  // running element before the stream ends.
  ASSERT_TRUE(plain.preroll());
  EXPECT_TRUE(pmf_base_transform_is_passthrough(PMF_BASE_TRANSFORM(plain.element("vol"))));
  for (CapturePipeline *p : {&plain, &half, &loud, &muted}) {
    ASSERT_EQ(p->play_to_end(), "");
  }
  // At unit volume the output is the input unchanged, which makes this run the reference for the
  // other three.
  const std::vector<double> in = samples_of(plain, format);
  const std::vector<double> halved = samples_of(half, format);
  const std::vector<double> clipped = samples_of(loud, format);
  const std::vector<double> silent = samples_of(muted, format);
  ASSERT_EQ(in.size(), 1200u);
  ASSERT_EQ(halved.size(), in.size());
  ASSERT_EQ(clipped.size(), in.size());
  ASSERT_EQ(silent.size(), in.size());
  // One integer unit on the scale where full scale is 1: the room that rounding to a whole sample
  // needs.
  const double step = 1.0 / pmf::test::full_scale(format);
  for (std::size_t i = 0; i < in.size(); ++i) {
    ASSERT_NEAR(halved[i], in[i] / 2, step) << i;
    // A 0.4 sine four times louder: floats go past full scale, integers stop at it.
    const double want = format.is_float ? in[i] * 4 : std::clamp(in[i] * 4, -1.0 - step, 1.0);
    // A reference sample of 0.4 asks for 1.6 from a float format but 1.0 from an integer one.
    ASSERT_NEAR(clipped[i], want, 4 * step) << i;
    // Mute wins over the 0.5 volume set beside it, and silence is compared exactly, with no
    // tolerance.
    ASSERT_EQ(silent[i], 0.0) << i;
  }
}

// A restart from READY negotiates again and scales the second run too.
TEST(Volume, ScalesAgainAfterARestartFromReady) {
  const SampleFormat &format = kSampleFormats[0];
  CapturePipeline plain(pipeline_with(format, ""));
  CapturePipeline half(pipeline_with(format, "volume=0.5"));
  ASSERT_EQ(plain.play_to_end(), "");
  ASSERT_EQ(half.play_to_end(), "");
  // The capture keeps the buffers of the first run across this state change, so the next run adds
  // to them.
  ASSERT_EQ(pmf_element_set_state(half.pipeline(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_EQ(half.play_to_end(), "");
  const std::vector<double> in = samples_of(plain, format);
  const std::vector<double> halved = samples_of(half, format);
  // Both runs are in here: 2400 samples against the 1200 of the single reference run.
  ASSERT_EQ(halved.size(), 2 * in.size());
  const double step = 1.0 / pmf::test::full_scale(format);
  for (std::size_t i = 0; i < halved.size(); ++i) {
    // The index wraps, so sample 1200, the first of the second run, is compared with reference
    // sample 0.
    ASSERT_NEAR(halved[i], in[i % in.size()] / 2, step) << i;
  }
}

// The range excludes its end, giving indices 0 to 3. A format added to the table is not tested
// until this bound grows.
INSTANTIATE_TEST_SUITE_P(Formats, VolumeFormat, testing::Range(0, 4),
                         [](const testing::TestParamInfo<int> &format) {
                           // The name becomes part of the test's name, so googletest needs it
                           // unique and made of letters, digits and underscores.
                           return std::string(kSampleFormats[format.param].name);
                         });

// A controller drives "volume" at each buffer's stream time: held steps silence the first half
// second and leave the rest as it is; a line fades ten 100 ms buffers in from silence.
TEST(Volume, FollowsItsController) {
  const SampleFormat &format = kSampleFormats[0];
  const std::string upstream =
      "audiotestsrc num-buffers=10 samplesperbuffer=800 wave=sine volume=0.4 ! " +
      pmf::test::sample_caps_string(format, 8000, 1) + " ! volume name=vol";
  CapturePipeline plain(upstream);
  ASSERT_EQ(plain.play_to_end(), "");
  const std::vector<double> in = samples_of(plain, format);
  ASSERT_EQ(in.size(), 8000u);

  for (const PmfInterpolateMode mode : {PMF_INTERPOLATE_NONE, PMF_INTERPOLATE_LINEAR}) {
    CapturePipeline driven(upstream);
    // The controller and its source are declared after the pipeline, so they stay alive through
    // playback and are released before it.
    ObjectRef<PmfController> controller(
        kAdopt, pmf_controller_new(G_OBJECT(driven.element("vol")), "volume", nullptr));
    ASSERT_TRUE(controller);
    ObjectRef<PmfInterpolationControlSource> source(kAdopt, pmf_interpolation_control_source_new());
    ASSERT_TRUE(pmf_interpolation_control_source_set_interpolation_mode(source.get(), mode));
    ASSERT_TRUE(pmf_controller_set_control_source(controller.get(), "volume",
                                                  PMF_CONTROL_SOURCE(source.get())));
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_DOUBLE);
    const bool step = mode == PMF_INTERPOLATE_NONE;
    g_value_set_double(&value, 0.0);
    ASSERT_TRUE(pmf_interpolation_control_source_set(source.get(), 0, &value));
    g_value_set_double(&value, 1.0);
    // Stepped mode jumps to 1.0 at 0.5 s, while linear mode reaches 1.0 only at 1 s, where the
    // stream ends.
    ASSERT_TRUE(pmf_interpolation_control_source_set(source.get(),
                                                     step ? PMF_SECOND / 2 : PMF_SECOND, &value));
    ASSERT_EQ(driven.play_to_end(), "");
    const std::vector<double> out = samples_of(driven, format);
    ASSERT_EQ(out.size(), in.size());
    const double tolerance = 1.0 / pmf::test::full_scale(format);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::size_t buffer = i / 800;
      // The gain holds for a whole buffer, taken at its start. Sample 2400 is in buffer 3, at 300
      // ms: 0.0 when stepped, 0.3 when linear. The last linear gain is 0.9.
      const double gain = step ? (buffer < 5 ? 0.0 : 1.0) : buffer / 10.0;
      ASSERT_NEAR(out[i], in[i] * gain, tolerance) << "mode " << mode << " sample " << i;
    }
  }
}

TEST(Volume, PropertiesAndStreamVolume) {
  ObjectRef<PmfElement> volume(kAdopt, pmf_element_factory_make("volume", nullptr));
  ASSERT_TRUE(volume);
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(volume.get()), "volume");
  ASSERT_NE(pspec, nullptr);
  EXPECT_DOUBLE_EQ(G_PARAM_SPEC_DOUBLE(pspec)->maximum, 10.0);
  EXPECT_DOUBLE_EQ(G_PARAM_SPEC_DOUBLE(pspec)->default_value, 1.0);
  EXPECT_TRUE(pspec->flags & PMF_PARAM_CONTROLLABLE);

  ASSERT_TRUE(PMF_IS_STREAM_VOLUME(volume.get()));
  PmfStreamVolume *stream = PMF_STREAM_VOLUME(volume.get());
  // The cubic scale is the cube root of the linear one, so 0.5 is stored as 0.5 * 0.5 * 0.5 =
  // 0.125, which a double holds exactly.
  pmf_stream_volume_set_volume(stream, PMF_STREAM_VOLUME_FORMAT_CUBIC, 0.5);
  gdouble linear = 0;
  g_object_get(volume.get(), "volume", &linear, nullptr);
  EXPECT_DOUBLE_EQ(linear, 0.125);
  EXPECT_FALSE(pmf_base_transform_is_passthrough(PMF_BASE_TRANSFORM(volume.get())));
  pmf_stream_volume_set_mute(stream, TRUE);
  gboolean mute = FALSE;
  g_object_get(volume.get(), "mute", &mute, nullptr);
  EXPECT_TRUE(mute);
  // The arguments are variadic, so the volume must be written as a double: a plain 1 would be
  // passed as an int and misread.
  g_object_set(volume.get(), "mute", FALSE, "volume", 1.0, nullptr);
  EXPECT_TRUE(pmf_base_transform_is_passthrough(PMF_BASE_TRANSFORM(volume.get())));
}

}  // namespace
}  // namespace pmf::volume::test
