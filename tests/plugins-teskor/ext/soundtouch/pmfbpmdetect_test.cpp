// "bpmdetect": sox-made click tracks at 120 and 90 beats a minute, mono and stereo, give a
// "beats-per-minute" tag within 1 of their tempo on the bus by end of stream, and the audio
// passes unchanged.
#include "tests/plugins-oskel/pmf/audiofx/sox_reference.h"
#include "tests/support/pmf_test_audio.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace pmf::soundtouch::test {
namespace {

using pmf::audiofx::test::raw_format;
using pmf::audiofx::test::read_raw;
using pmf::audiofx::test::run_sox;
using pmf::test::CheckedElement;
using pmf::test::TempDir;

constexpr int kRate = 44100;

struct TempoCase {
  // Becomes the test's suffix through the name generator below, so it has to be unique and hold
  // only characters gtest accepts in a test name.
  const char *name;
  double bpm;
  int channels;
};

const TempoCase kTempoCases[] = {
    {"Mono120", 120.0, 1},
    {"Stereo90", 90.0, 2},
};

class BpmDetect : public testing::TestWithParam<TempoCase> {};

TEST_P(BpmDetect, ClickTrackTempoWithinOne) {
  const TempoCase &c = GetParam();
  TempDir dir;
  const std::string clicks = dir.path("clicks.raw");
  // Seconds from one click to the next: 0.5 at 120 beats a minute, about 0.667 at 90.
  const double period = 60.0 / c.bpm;
  std::vector<std::string> make{"-n"};
  // sox applies format options to the file named after them, so these must come before the output
  // path.
  for (const std::string &arg : raw_format("floating-point", 32, kRate, c.channels))
    make.push_back(arg);
  // One beat is a 0.02 s click padded with silence to the full period, 0.48 s at 120. Repeating it
  // 80 more times gives 81 beats, 40.5 s.
  make.insert(make.end(),
              {clicks, "synth", "0.02", "sine", "1000", "pad", "0", std::to_string(period - 0.02),
               "repeat", std::to_string(static_cast<int>(40 / period))});
  ASSERT_TRUE(run_sox(make));
  const std::vector<float> input = read_raw<float>(clicks);
  // Counts interleaved values, not frames, hence the factor for channels.
  ASSERT_GT(input.size(), static_cast<std::size_t>(30 * kRate * c.channels));

  CheckedElement detector("bpmdetect");
  CapsRef caps = pmf::test::sample_caps(pmf::test::kSampleFormats[2], kRate, c.channels);
  // Whole frames in each buffer, whatever the channel count; the last buffer takes what remains.
  const std::size_t block = 4096 * static_cast<std::size_t>(c.channels);
  for (std::size_t start = 0; start < input.size(); start += block) {
    const std::size_t count = std::min(block, input.size() - start);
    ASSERT_EQ(detector.push(reinterpret_cast<const guint8 *>(input.data() + start),
                            count * sizeof(float), caps.get()),
              PMF_FLOW_OK);
  }
  // Sent before the messages are read, so that a tempo posted only at end of stream counts too.
  ASSERT_TRUE(pmf_pad_push_event(detector.src(), pmf_event_new_eos()));

  std::vector<float> output;
  for (PmfBuffer *buffer : detector.output()) {
    const auto *data = reinterpret_cast<const float *>(PMF_BUFFER_DATA(buffer));
    output.insert(output.end(), data, data + PMF_BUFFER_SIZE(buffer) / sizeof(float));
  }
  // Exact equality, which also catches lost or added samples.
  EXPECT_EQ(output, input);

  double last = 0.0;
  int tags = 0;
  // Tag messages without a tempo are skipped, and of several tempos the last is judged.
  for (PmfMessage *message : detector.pop_messages(PMF_MESSAGE_TAG)) {
    PmfTagList *list = nullptr;
    pmf_message_parse_tag(message, &list);
    double bpm = 0.0;
    if (pmf_tag_list_get_double(list, "beats-per-minute", &bpm)) {
      last = bpm;
      ++tags;
    }
    pmf_tag_list_free(list);
    pmf_message_unref(message);
  }
  EXPECT_GE(tags, 1);
  EXPECT_NEAR(last, c.bpm, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Tempos, BpmDetect, testing::ValuesIn(kTempoCases),
                         [](const testing::TestParamInfo<TempoCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace pmf::soundtouch::test
