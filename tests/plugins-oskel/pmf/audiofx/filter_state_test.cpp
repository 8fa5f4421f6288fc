// What the stateful effects carry from one stream to the next: after new caps mid-stream
// (another rate, another channel count) and after a flush, each element's output equals a
// fresh element's on the same input.
#include "tests/plugins-oskel/pmf/audiofx/filter_fixture.h"
#include "tests/support/pmf_test_audio.h"
#include "tests/support/pmf_test_harness.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pmf::audiofx::test {
namespace {

using pmf::test::CheckedElement;

// Runs an element through two streams and compares the second output with a reference, so samples
// or filter memory left over from the first show up as a difference. Each table row gives a
// factory and its settings; apply_settings configures the element before the first push, signal_of
// makes the input and push_stream returns only what its own pushes brought out. The caps test
// takes its reference from a second element built by fresh_output, while the flush test uses the
// element's own first output.
struct StateCase {
  const char *name;
  const char *factory;
  const char *settings;  // "name=value" pairs, space-separated
};

const StateCase kStateCases[] = {
    {"Echo", "audioecho", "max-delay=5000000 delay=3000000 intensity=0.6 feedback=0.5"},
    {"Karaoke", "audiokaraoke", ""},
    {"ChebLimit", "audiocheblimit", "cutoff=1000 poles=8"},
    {"ChebBand", "audiochebband", "lower-frequency=500 upper-frequency=2000 poles=8"},
    {"WsincLimit", "audiowsinclimit", "cutoff=1000 length=301"},
    {"WsincBand", "audiowsincband", "lower-frequency=500 upper-frequency=2000 length=101"},
    {"Dynamic", "audiodynamic", "threshold=0.3 ratio=0.5"},
};

// Splits at spaces, then at the first '=' of each piece, so a value may itself contain '='. A
// piece without '=' has no second part and is skipped silently, leaving that property as it was.
void apply_settings(PmfElement *element, const std::string &settings) {
  gchar **pairs = g_strsplit(settings.c_str(), " ", -1);
  for (gchar **pair = pairs; *pair; ++pair) {
    gchar **kv = g_strsplit(*pair, "=", 2);
    if (kv[0] && kv[1])
      pmf_util_set_object_arg(G_OBJECT(element), kv[0], kv[1]);
    g_strfreev(kv);
  }
  g_strfreev(pairs);
}

// |frames| frames of |channels| float noise-like samples.
std::vector<float> signal_of(std::size_t frames, int channels, double seed) {
  std::vector<float> x(frames * static_cast<std::size_t>(channels));
  // The i * i term makes the phase step grow along the signal, so it sweeps through frequencies
  // instead of repeating. The peak of 0.4 lies above the 0.3 threshold of the Dynamic row, so that
  // row's level curve has something to act on.
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(0.4 * std::sin(seed + 0.37 * double(i) + 0.001 * double(i * i)));
  return x;
}

std::vector<float> floats_from(const std::vector<PmfBuffer *> &buffers, std::size_t first) {
  std::vector<float> out;
  for (std::size_t i = first; i < buffers.size(); ++i) {
    const auto *data = reinterpret_cast<const float *>(PMF_BUFFER_DATA(buffers[i]));
    out.insert(out.end(), data, data + PMF_BUFFER_SIZE(buffers[i]) / sizeof(float));
  }
  return out;
}

// Pushes |x| (F32 at |rate| with |channels|) in two buffers; what came out of them.
std::vector<float> push_stream(CheckedElement &element, const std::vector<float> &x, int rate,
                               int channels) {
  // The output list keeps growing from stream to stream, so the count before the push marks where
  // this stream's buffers begin.
  const std::size_t first = element.output().size();
  CapsRef caps = pmf::test::sample_caps(pmf::test::kSampleFormats[2], rate, channels);
  // Counts samples, not frames, so the halves hold whole frames only if half of x is a multiple of
  // the channel count: 4000 stereo frames are 8000 samples, split at 4000, which is frame 2000.
  const std::size_t half = x.size() / 2;
  EXPECT_EQ(
      element.push(reinterpret_cast<const guint8 *>(x.data()), half * sizeof(float), caps.get()),
      PMF_FLOW_OK);
  EXPECT_EQ(element.push(reinterpret_cast<const guint8 *>(x.data() + half),
                         (x.size() - half) * sizeof(float), caps.get()),
            PMF_FLOW_OK);
  return floats_from(element.output(), first);
}

std::vector<float> fresh_output(const StateCase &c, const std::vector<float> &x, int rate,
                                int channels) {
  CheckedElement fresh(c.factory);
  apply_settings(fresh.element(), c.settings);
  return push_stream(fresh, x, rate, channels);
}

class StateAcrossStreams : public testing::TestWithParam<StateCase> {};

TEST_P(StateAcrossStreams, NewCapsStartFromSilence) {
  const StateCase &c = GetParam();
  const std::vector<float> first = signal_of(4000, 2, 0.0);
  struct Change {
    int rate;
    int channels;
  };
  // Karaoke is stereo only.
  const bool stereo_only = std::string(c.factory) == "audiokaraoke";
  for (const Change change : {Change{22050, 2}, Change{44100, stereo_only ? 2 : 1}}) {
    // For audiokaraoke the second change becomes 44100 Hz stereo, the same as the first stream, so
    // it is skipped and that element sees the rate change alone.
    if (change.rate == 44100 && change.channels == 2)
      continue;
    CheckedElement element(c.factory);
    apply_settings(element.element(), c.settings);
    push_stream(element, first, 44100, 2);
    const std::vector<float> second = signal_of(3000, change.channels, 1.0);
    const std::vector<float> got = push_stream(element, second, change.rate, change.channels);
    const std::vector<float> want = fresh_output(c, second, change.rate, change.channels);
    // Two empty outputs would compare equal and prove nothing.
    ASSERT_FALSE(want.empty());
    // No end of stream is sent, so samples a filter still holds are missing on both sides. Samples
    // of the first stream coming out during the second push would make got longer than want.
    ASSERT_EQ(got.size(), want.size()) << change.rate << " " << change.channels;
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_FLOAT_EQ(got[i], want[i]) << change.rate << " " << change.channels << " " << i;
  }
}

TEST_P(StateAcrossStreams, FlushStartsFromSilence) {
  const StateCase &c = GetParam();
  const std::vector<float> x = signal_of(4000, 2, 0.0);
  CheckedElement element(c.factory);
  apply_settings(element.element(), c.settings);
  const std::vector<float> before = push_stream(element, x, 44100, 2);
  ASSERT_TRUE(pmf_pad_push_event(element.src(), pmf_event_new_flush_start()));
  ASSERT_TRUE(pmf_pad_push_event(element.src(), pmf_event_new_flush_stop()));
  // Rate, channels and input match the first run, so no change of caps can account for cleared
  // state, only the flush.
  const std::vector<float> after = push_stream(element, x, 44100, 2);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Elements, StateAcrossStreams, testing::ValuesIn(kStateCases),
                         [](const testing::TestParamInfo<StateCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace pmf::audiofx::test
