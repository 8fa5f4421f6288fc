// The sndfile module as it registers: sfsink writing the containers and codings its
// properties choose, read back by sfsrc and by sox, pushed or pulling from upstream; sfsrc's
// byte ranges at the end of a file and at odd offsets; the refusals before caps and without a
// file name; the enumerations built from the library's lists.
#include <gtest/gtest.h>
#include <pmf/base/pmfbasesink.h>
#include <pmf/check/pmfcheck.h>

#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plugins-teskor/ext/sndfile/pmfsndfile.h"
#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_range.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::sndfile::test {
namespace {

using Bytes = std::vector<guint8>;
using pmf::test::read_file;
using pmf::test::run_program;

// The path of the program |name|, found on PATH.
std::string program(const char *name) {
  pmf::GCharPtr path(g_find_program_in_path(name));
  return path ? path.get() : name;
}

// Runs sox with |args|; fails the test when it does not succeed.
void sox(const std::vector<std::string> &args) {
  std::vector<std::string> argv{program("sox")};
  argv.insert(argv.end(), args.begin(), args.end());
  pmf::test::ProgramRun run = run_program(argv, {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
}

// The samples of |file| as 16-bit little-endian integers, as sox reads them.
Bytes sox_samples(const std::string &file, const std::string &raw) {
  sox({file, "-D", "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw});
  return read_file(raw);
}

std::vector<int> samples_of_s16(const Bytes &bytes) {
  std::vector<int> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = gint16(guint16(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  return out;
}

std::vector<int> samples_of_float(const Bytes &bytes) {
  std::vector<int> out(bytes.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    float value;
    memcpy(&value, &bytes[4 * i], 4);
    out[i] = int(lrintf(value * 32768.0f));
  }
  return out;
}

// |actual| holds as many samples as |reference| (16-bit little-endian), each within
// |tolerance|.
void expect_samples_near(const std::vector<int> &actual, const Bytes &reference, int tolerance) {
  const std::vector<int> expected = samples_of_s16(reference);
  ASSERT_EQ(actual.size(), expected.size());
  int worst = 0;
  std::size_t where = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (std::abs(actual[i] - expected[i]) > worst) {
      worst = std::abs(actual[i] - expected[i]);
      where = i;
    }
  }
  EXPECT_LE(worst, tolerance) << "sample " << where;
}

// The error's domain and code of the first error message on |bus|; domain 0 when none.
std::pair<GQuark, gint> first_error(PmfBus *bus) {
  std::pair<GQuark, gint> result{0, -1};
  while (PmfMessage *message = pmf_bus_pop(bus)) {
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR && result.first == 0) {
      GError *error = nullptr;
      pmf_message_parse_error(message, &error, nullptr);
      result = {error->domain, error->code};
      g_error_free(error);
    }
    pmf_message_unref(message);
  }
  return result;
}

TEST(SndfileModule, RegistersSinkAndSource) {
  pmf::test::expect_factory_details("sfsink", PMF_RANK_NONE, "sndfile", "Sndfile sink",
                                    "Sink/Audio", "Write audio streams to disk using libsndfile");
  pmf::test::expect_factory_details("sfsrc", PMF_RANK_NONE, "sndfile", "Sndfile source",
                                    "Source/Audio",
                                    "Read audio streams from disk using libsndfile");
}

TEST(SndfileEnums, NicksAreDistinctAndFollowTheLibraryNames) {
  EXPECT_EQ(major_nick("wav", "aiff", "WAV (Microsoft)"), "wav");
  // A second format with the extension of the one before it.
  EXPECT_EQ(major_nick("wav", "wav", "WAVEX (Microsoft)"), "wav-WAVEX--Microsoft-");
  EXPECT_EQ(minor_nick("Signed 16 bit PCM"), "signed-16-bit-pcm");
  EXPECT_EQ(minor_nick("32 bit float"), "32-bit-float");

  // Every sample coding the library lists, each its own nick.
  GEnumClass *codings = G_ENUM_CLASS(g_type_class_ref(pmf_sf_minor_types_get_type()));
  ASSERT_GT(codings->n_values, 10u);
  std::set<std::string> nicks;
  for (guint i = 0; i < codings->n_values; ++i)
    EXPECT_TRUE(nicks.insert(codings->values[i].value_nick).second)
        << codings->values[i].value_nick;
  g_type_class_unref(codings);
  GEnumClass *major = G_ENUM_CLASS(g_type_class_ref(pmf_sf_major_types_get_type()));
  ASSERT_NE(g_enum_get_value(major, SF_FORMAT_WAV), nullptr);
  EXPECT_STREQ(g_enum_get_value(major, SF_FORMAT_WAV)->value_nick, "wav");
  g_type_class_unref(major);
  GEnumClass *minor = G_ENUM_CLASS(g_type_class_ref(pmf_sf_minor_types_get_type()));
  ASSERT_NE(g_enum_get_value(minor, SF_FORMAT_FLOAT), nullptr);
  EXPECT_STREQ(g_enum_get_value(minor, SF_FORMAT_FLOAT)->value_nick, "32-bit-float");
  g_type_class_unref(minor);
}

TEST(SfSink, PropertiesDefaultToAFloatWaveFile) {
  PmfElement *sink = pmf_element_factory_make("sfsink", nullptr);
  ASSERT_NE(sink, nullptr);
  gint major = 0, minor = 0, frames = 0;
  g_object_get(sink, "major-type", &major, "minor-type", &minor, "buffer-frames", &frames, nullptr);
  EXPECT_EQ(major, 0x10000);
  EXPECT_EQ(minor, 6);
  EXPECT_EQ(frames, 256);
  pmf_object_unref(sink);
}

struct FormatCase {
  const char *name;
  const char *extension;
  gint major, minor;
  const char *sox_type;  // what sox must find the file to be
};

class SfRoundTrip : public ::testing::TestWithParam<std::tuple<FormatCase, bool>> {
 protected:
  void SetUp() override {
    // 44.1 kHz stereo: what the sink's fixation gives when it pulls from a source that has
    // not opened its file yet. 0.3 s is no whole number of 256-frame pulls.
    input_ = dir_.path("in.wav");
    sox({"-n", "-r", "44100", "-c", "2", "-b", "16", input_, "synth", "0.3", "sine", "440", "sine",
         "660", "vol", "0.5"});
    reference_ = sox_samples(input_, dir_.path("ref.raw"));
    ASSERT_EQ(reference_.size(), 13230u * 4);
  }

  pmf::test::TempDir dir_;
  std::string input_;
  Bytes reference_;
};

TEST_P(SfRoundTrip, WrittenFileReadsBackBySoxAndBySfsrc) {
  const auto &[format, pull] = GetParam();
  const std::string out = dir_.path(std::string("out.") + format.extension);
  {
    // sfsrc ! sfsink pulls; the caps filter between them makes the sink take pushed buffers.
    pmf::test::LaunchPipeline pipeline(
        "sfsrc location=" + input_ + (pull ? " ! " : " ! audio/x-raw-int, width=16 ! ") +
        "sfsink name=sink location=" + out + " major-type=" + std::to_string(format.major) +
        " minor-type=" + std::to_string(format.minor));
    ASSERT_EQ(pipeline.play_to_end(), "");
    // The pull-mode sink reads its blocks through sfsrc's ranges.
    if (pull) {
      EXPECT_EQ(PMF_BASE_SINK(pipeline.sink())->pad_mode, PMF_ACTIVATE_PULL);
    }
  }
  pmf::test::ProgramRun info = run_program({program("soxi"), "-t", out}, {});
  EXPECT_EQ(info.out, std::string(format.sox_type) + "\n");
  // Pushed 16-bit samples go into the file as they are; pulled ones pass through floats, which
  // the library turns back into 16 bits with a scale one step short of 2^15.
  expect_samples_near(samples_of_s16(sox_samples(out, dir_.path("sox.raw"))), reference_,
                      pull ? 1 : 0);

  // sfsrc reads any coding back as floats.
  const std::string back = dir_.path("back.raw");
  pmf::test::LaunchPipeline read("sfsrc location=" + out +
                                 " ! audio/x-raw-float ! filesink name=sink location=" + back);
  ASSERT_EQ(read.play_to_end(), "");
  expect_samples_near(samples_of_float(read_file(back)), reference_, pull ? 1 : 0);

  // ... and as 16-bit integers at their own scale: the samples of a float file are neither
  // truncated to -1, 0 and 1 nor scaled to the file's peak.
  const std::string ints = dir_.path("ints.raw");
  pmf::test::LaunchPipeline read_ints("sfsrc location=" + out +
                                      " ! audio/x-raw-int, width=16, depth=16 ! filesink "
                                      "name=sink location=" +
                                      ints);
  ASSERT_EQ(read_ints.play_to_end(), "");
  expect_samples_near(samples_of_s16(read_file(ints)), reference_, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, SfRoundTrip,
    ::testing::Combine(
        ::testing::Values(FormatCase{"float_wav", "wav", SF_FORMAT_WAV, SF_FORMAT_FLOAT, "wav"},
                          FormatCase{"pcm16_wav", "wav", SF_FORMAT_WAV, SF_FORMAT_PCM_16, "wav"},
                          FormatCase{"flac", "flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_16, "flac"},
                          FormatCase{"aiff", "aiff", SF_FORMAT_AIFF, SF_FORMAT_PCM_24, "aiff"}),
        ::testing::Bool()),
    [](const auto &param_info) {
      return std::string(std::get<0>(param_info.param).name) +
             (std::get<1>(param_info.param) ? "_pull" : "_push");
    });

// The pull task reads "buffer-frames" for every block while the application sets it: both
// under the object lock (the ThreadSanitizer build finds a race otherwise).
TEST(SfSinkPull, BufferFramesSetWhileTheTaskPulls) {
  pmf::test::TempDir dir;
  const std::string input = dir.path("in.wav");
  sox({"-n", "-r", "44100", "-c", "2", "-b", "16", input, "synth", "1", "sine", "440"});
  pmf::test::LaunchPipeline pipeline("sfsrc location=" + input +
                                     " ! sfsink name=sink location=" + dir.path("out.wav"));
  std::atomic<bool> done{false};
  std::thread setter([&] {
    for (gint frames = 256; !done.load(); frames = frames == 256 ? 512 : 256)
      g_object_set(pipeline.sink(), "buffer-frames", frames, nullptr);
  });
  EXPECT_EQ(pipeline.play_to_end(), "");
  done = true;
  setter.join();
  EXPECT_EQ(PMF_BASE_SINK(pipeline.sink())->pad_mode, PMF_ACTIVATE_PULL);
}

// sfsink fed by a test pad: caps, buffers and the messages it posts.
class SfSinkPush : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_ = pmf_check_setup_element("sfsink");
    bus_ = pmf_bus_new();
    pmf_element_set_bus(sink_, bus_);
    src_ = pmf_check_setup_src_pad(sink_, &src_template_, nullptr);
    pmf_pad_set_active(src_, TRUE);
  }
  void TearDown() override {
    pmf_element_set_state(sink_, PMF_STATE_NULL);
    pmf_pad_set_active(src_, FALSE);
    pmf_check_teardown_src_pad(sink_);
    pmf_element_set_bus(sink_, nullptr);
    while (PmfMessage *message = pmf_bus_pop(bus_))
      pmf_message_unref(message);
    pmf_check_teardown_element(sink_);
    pmf_object_unref(bus_);
  }
  void play() {
    g_object_set(sink_, "async", FALSE, nullptr);
    ASSERT_NE(pmf_element_set_state(sink_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  }
  PmfFlowReturn push(guint size, PmfCaps *caps) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
    memset(PMF_BUFFER_DATA(buffer), 0, size);
    pmf_buffer_set_caps(buffer, caps);
    return pmf_pad_push(src_, buffer);
  }

  static inline PmfStaticPadTemplate src_template_ =
      PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
  pmf::test::TempDir dir_;
  PmfElement *sink_ = nullptr;
  PmfBus *bus_ = nullptr;
  PmfPad *src_ = nullptr;
};

constexpr const char *kStereo16 =
    "audio/x-raw-int, rate = (int) 8000, channels = (int) 2, endianness = (int) 1234, "
    "width = (int) 16, depth = (int) 16, signed = (boolean) true";

TEST_F(SfSinkPush, BuffersAreWrittenInWholeFramesOnly) {
  const std::string out = dir_.path("out.wav");
  g_object_set(sink_, "location", out.c_str(), "minor-type", SF_FORMAT_PCM_16, nullptr);
  play();
  pmf::CapsRef caps = pmf::test::caps(kStereo16);
  ASSERT_EQ(push(1024, caps.get()), PMF_FLOW_OK);
  // 10 bytes are two and a half frames of 16-bit stereo.
  EXPECT_EQ(push(10, caps.get()), PMF_FLOW_ERROR);
  EXPECT_EQ(first_error(bus_), std::make_pair(PMF_RESOURCE_ERROR, gint(PMF_RESOURCE_ERROR_WRITE)));
  pmf_element_set_state(sink_, PMF_STATE_NULL);
  pmf::test::ProgramRun samples = run_program({program("soxi"), "-s", out}, {});
  EXPECT_EQ(samples.out, "256\n");
}

TEST_F(SfSinkPush, DataBeforeCapsIsNotNegotiated) {
  g_object_set(sink_, "location", dir_.path("out.wav").c_str(), nullptr);
  play();
  EXPECT_EQ(push(1024, nullptr), PMF_FLOW_NOT_NEGOTIATED);
  EXPECT_EQ(first_error(bus_), std::make_pair(PMF_CORE_ERROR, gint(PMF_CORE_ERROR_NEGOTIATION)));
}

TEST_F(SfSinkPush, CapsAreRefusedWithoutAFileName) {
  play();
  pmf::CapsRef caps = pmf::test::caps(kStereo16);
  EXPECT_NE(push(1024, caps.get()), PMF_FLOW_OK);
  EXPECT_EQ(first_error(bus_),
            std::make_pair(PMF_RESOURCE_ERROR, gint(PMF_RESOURCE_ERROR_NOT_FOUND)));
}

TEST_F(SfSinkPush, ParametersTheContainerCannotHoldAreAnEncodeError) {
  g_object_set(sink_, "location", dir_.path("out.flac").c_str(), "major-type", SF_FORMAT_FLAC,
               "minor-type", SF_FORMAT_FLOAT, nullptr);
  play();
  pmf::CapsRef caps = pmf::test::caps(kStereo16);
  EXPECT_NE(push(1024, caps.get()), PMF_FLOW_OK);
  EXPECT_EQ(first_error(bus_), std::make_pair(PMF_STREAM_ERROR, gint(PMF_STREAM_ERROR_ENCODE)));
}

// sfsrc pulled by a test pad.
class SfSrcRanges : public ::testing::Test {
 protected:
  void SetUp() override {
    // 1000 frames of 16-bit mono at 8000 Hz.
    file_ = dir_.path("short.wav");
    sox({"-n", "-r", "8000", "-c", "1", "-b", "16", file_, "synth", "0.125", "sine", "300"});
    samples_ = sox_samples(file_, dir_.path("short.raw"));
    src_ = pmf_element_factory_make("sfsrc", nullptr);
    bus_ = pmf_bus_new();
    pmf_element_set_bus(src_, bus_);
    g_object_set(src_, "location", file_.c_str(), nullptr);
    // A peer taking 16-bit integers only: the source's own first choice is floats.
    downstream_ = pmf::test::make_pad_from_template(
        "sink", PMF_PAD_SINK, "audio/x-raw-int, width = (int) 16, depth = (int) 16");
    PmfPad *srcpad = pmf_element_get_static_pad(src_, "src");
    ASSERT_EQ(pmf_pad_link(srcpad, downstream_.get()), PMF_PAD_LINK_OK);
    pmf_object_unref(srcpad);
    ASSERT_EQ(pmf_element_set_state(src_, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  }
  void TearDown() override {
    if (!src_)
      return;
    pmf_pad_activate_pull(downstream_.get(), FALSE);
    pmf_element_set_state(src_, PMF_STATE_NULL);
    pmf_element_set_bus(src_, nullptr);
    while (PmfMessage *message = pmf_bus_pop(bus_))
      pmf_message_unref(message);
    pmf_object_unref(bus_);
    pmf_object_unref(src_);
  }

  pmf::test::TempDir dir_;
  std::string file_;
  Bytes samples_;
  PmfElement *src_ = nullptr;
  PmfBus *bus_ = nullptr;
  pmf::test::PadRef downstream_;
};

TEST_F(SfSrcRanges, TheLastRangeIsShortAndAnythingPastItIsTheEnd) {
  ASSERT_EQ(samples_.size(), 2000u);
  ASSERT_TRUE(pmf_pad_check_pull_range(downstream_.get()));
  ASSERT_TRUE(pmf_pad_activate_pull(downstream_.get(), TRUE));
  PmfCaps *caps = pmf_pad_get_negotiated_caps(PMF_PAD_PEER(downstream_.get()));
  ASSERT_NE(caps, nullptr);
  gint rate = 0, channels = 0, width = 0;
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  pmf_structure_get_int(s, "rate", &rate);
  pmf_structure_get_int(s, "channels", &channels);
  pmf_structure_get_int(s, "width", &width);
  EXPECT_EQ(rate, 8000);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(width, 16);
  pmf_caps_unref(caps);

  PmfBuffer *buffer = nullptr;
  ASSERT_EQ(pmf_pad_pull_range(downstream_.get(), 0, 4096, &buffer), PMF_FLOW_OK);
  EXPECT_EQ(PMF_BUFFER_SIZE(buffer), 2000u);
  EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), 0u);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(buffer), 2048u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer), 0u);
  EXPECT_EQ(PMF_BUFFER_DURATION(buffer), 256 * PMF_MSECOND);
  EXPECT_EQ(Bytes(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + 2000), samples_);
  pmf_buffer_unref(buffer);
  buffer = nullptr;
  EXPECT_EQ(pmf_pad_pull_range(downstream_.get(), 4096, 4096, &buffer), PMF_FLOW_UNEXPECTED);
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(SfSrcRanges, RandomRangesReadTheirFramesAndOddOnesAreRefused) {
  ASSERT_EQ(samples_.size(), 2000u);
  ASSERT_TRUE(pmf_pad_activate_pull(downstream_.get(), TRUE));
  // Backwards and forwards through the file: each range its own frames and time.
  for (guint64 offset : {1200u, 400u, 402u, 0u, 1998u}) {
    PmfBuffer *buffer = nullptr;
    ASSERT_EQ(pmf_pad_pull_range(downstream_.get(), offset, 100, &buffer), PMF_FLOW_OK);
    const guint size = guint(MIN(100u, 2000 - offset));
    ASSERT_EQ(PMF_BUFFER_SIZE(buffer), size) << offset;
    EXPECT_EQ(Bytes(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + size),
              Bytes(samples_.begin() + offset, samples_.begin() + offset + size))
        << offset;
    EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), offset / 2);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer), offset / 2 * PMF_SECOND / 8000);
    pmf_buffer_unref(buffer);
  }
  PmfBuffer *buffer = nullptr;
  EXPECT_EQ(pmf_pad_pull_range(downstream_.get(), 3, 100, &buffer), PMF_FLOW_ERROR);
  EXPECT_EQ(first_error(bus_), std::make_pair(PMF_RESOURCE_ERROR, gint(PMF_RESOURCE_ERROR_SEEK)));
  EXPECT_EQ(pmf_pad_pull_range(downstream_.get(), 0, 101, &buffer), PMF_FLOW_ERROR);
  EXPECT_EQ(first_error(bus_), std::make_pair(PMF_RESOURCE_ERROR, gint(PMF_RESOURCE_ERROR_SEEK)));
}

TEST(SfSrc, FailsToStartWithoutAFileOrAFileName) {
  for (const char *location : {static_cast<const char *>(nullptr), "/nonexistent/x.wav"}) {
    PmfElement *src = pmf_element_factory_make("sfsrc", nullptr);
    PmfBus *bus = pmf_bus_new();
    pmf_element_set_bus(src, bus);
    if (location)
      g_object_set(src, "location", location, nullptr);
    EXPECT_EQ(pmf_element_set_state(src, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
    EXPECT_EQ(first_error(bus),
              std::make_pair(PMF_RESOURCE_ERROR, gint(location ? PMF_RESOURCE_ERROR_OPEN_READ
                                                               : PMF_RESOURCE_ERROR_NOT_FOUND)));
    pmf_element_set_state(src, PMF_STATE_NULL);
    pmf_element_set_bus(src, nullptr);
    pmf_object_unref(bus);
    pmf_object_unref(src);
  }
}

}  // namespace
}  // namespace pmf::sndfile::test
