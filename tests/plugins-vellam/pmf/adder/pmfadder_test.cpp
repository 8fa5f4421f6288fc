// "adder" in real pipelines: two sox tones mixed equal sox's mix at unit volumes exactly,
// saturation included, in every integer width; floats within rounding; a pad that ends early
// counts as silence; a seek on the adder reaches both sources with one flush downstream and
// the segment after it keeps the seek's rate, negative too.
#include "tests/plugins-oskel/pmf/audiofx/sox_reference.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <algorithm>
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
                         [](const testing::TestParamInfo<MixCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

// What reaches the sink after a seek: the flushes and the rates of the new segments.
struct Downstream {
  int flush_starts = 0;
  int flush_stops = 0;
  std::vector<double> segment_rates;
};

gboolean watch_downstream(PmfPad *, PmfEvent *event, gpointer data) noexcept {
  auto *seen = static_cast<Downstream *>(data);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START:
      ++seen->flush_starts;
      break;
    case PMF_EVENT_FLUSH_STOP:
      ++seen->flush_stops;
      break;
    case PMF_EVENT_NEWSEGMENT: {
      gdouble rate = 0;
      pmf_event_parse_new_segment(event, nullptr, &rate, nullptr, nullptr, nullptr, nullptr);
      seen->segment_rates.push_back(rate);
      break;
    }
    default:
      break;
  }
  return TRUE;
}

struct SeekCase {
  const char *name;
  double rate;
  PmfSeekFlags flags;
  bool accepted;  // as the test source alone answers
};

const SeekCase kSeekCases[] = {
    {"SlowDownFlushing", 0.5,
     static_cast<PmfSeekFlags>(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_ACCURATE), true},
    {"Reverse", -1.0, PMF_SEEK_FLAG_FLUSH, true},
};

constexpr const char *kToneCaps =
    "audio/x-raw-int, signed=(boolean)true, width=(int)16, depth=(int)16, rate=(int)44100, "
    "channels=(int)1";

class AdderSeek : public testing::TestWithParam<SeekCase> {};

// The seeks of the audio trick-play test act through the adder as on the source alone; a
// flushing one sends one flush downstream, and the segment after it has the seek's rate.
TEST_P(AdderSeek, ActsAsOnTheSourceAlone) {
  const SeekCase &c = GetParam();
  for (bool with_adder : {false, true}) {
    SCOPED_TRACE(with_adder ? "with adder" : "source alone");
    const std::string source = std::string("audiotestsrc samplesperbuffer=4410 ! ") + kToneCaps;
    CapturePipeline pipeline(with_adder ? source + " ! adder name=mix " + source + " ! mix. mix."
                                        : source);
    ASSERT_TRUE(pipeline.preroll());
    Downstream seen;
    PmfPad *sinkpad = pmf_element_get_static_pad(pipeline.sink(), "sink");
    pmf_pad_add_event_probe(sinkpad, G_CALLBACK(watch_downstream), &seen);
    pmf_object_unref(sinkpad);
    const gboolean accepted = pmf_element_send_event(
        pipeline.pipeline(), pmf_event_new_seek(c.rate, PMF_FORMAT_TIME, c.flags, PMF_SEEK_TYPE_SET,
                                                PMF_SECOND, PMF_SEEK_TYPE_SET, 2 * PMF_SECOND));
    EXPECT_EQ(static_cast<bool>(accepted), c.accepted);
    if (!c.accepted)
      continue;
    ASSERT_EQ(pipeline.play_to_end(), "");
    const int flushes = (c.flags & PMF_SEEK_FLAG_FLUSH) ? 1 : 0;
    EXPECT_EQ(seen.flush_starts, flushes);
    EXPECT_EQ(seen.flush_stops, flushes);
    ASSERT_FALSE(seen.segment_rates.empty());
    EXPECT_DOUBLE_EQ(seen.segment_rates.back(), c.rate);
    if (c.flags & PMF_SEEK_FLAG_FLUSH) {
      // After a flush only the seek's second of audio arrives, from one second on (played
      // backwards, to one second).
      const auto buffers = pipeline.buffers();
      guint64 bytes = 0;
      for (const auto &buffer : buffers)
        bytes += PMF_BUFFER_SIZE(buffer.get());
      EXPECT_EQ(bytes, 44100u * 2);
      ASSERT_FALSE(buffers.empty());
      const auto &one_second = c.rate > 0 ? buffers.front() : buffers.back();
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(one_second.get()), PMF_SECOND);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeks, AdderSeek, testing::ValuesIn(kSeekCases),
                         [](const testing::TestParamInfo<SeekCase> &param_info) {
                           return std::string(param_info.param.name);
                         });

// A source linked to a pad requested while the adder plays joins the mix at the output's
// position: what came out before is the first source alone, what follows has the second mixed
// in, and the stream, as long as the first source, ends once both have ended.
TEST(Adder, PadRequestedWhilePlayingJoins) {
  const std::string first =
      std::string("audiotestsrc samplesperbuffer=441 num-buffers=60 volume=0.25 ! ") + kToneCaps;
  CapturePipeline alone(first);
  ASSERT_EQ(alone.play_to_end(), "");
  const std::vector<gint16> reference = captured<gint16>(alone);
  ASSERT_EQ(reference.size(), 60u * 441);

  CapturePipeline pipeline(first + " ! adder name=mix");
  g_object_set(pipeline.sink(), "sync", TRUE, nullptr);
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  for (int wait = 0; wait < pmf::test::bound_count(200) && pipeline.buffers().size() < 10; ++wait)
    g_usleep(10 * 1000);
  const std::vector<gint16> before = captured<gint16>(pipeline);
  ASSERT_GE(before.size(), 10u * 441);

  // The adder's pads take the format it has: the new source negotiates to it.
  PmfElement *joiner = pmf_element_factory_make("audiotestsrc", nullptr);
  g_object_set(joiner, "samplesperbuffer", 441, "num-buffers", 20, "freq", 1000.0, "volume", 0.25,
               nullptr);
  ASSERT_NE(joiner, nullptr);
  pmf_bin_add(PMF_BIN(pipeline.pipeline()), joiner);
  PmfPad *request = pmf_element_get_request_pad(pipeline.element("mix"), "sink%d");
  ASSERT_NE(request, nullptr);
  PmfPad *joiner_src = pmf_element_get_static_pad(joiner, "src");
  ASSERT_EQ(pmf_pad_link(joiner_src, request), PMF_PAD_LINK_OK);
  pmf_object_unref(joiner_src);
  pmf_object_unref(request);
  ASSERT_TRUE(pmf_element_sync_state_with_parent(joiner));

  pmf::test::MessageRef message = pmf::test::pop_message(
      pipeline.bus(), static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR),
      10 * PMF_SECOND);
  ASSERT_TRUE(message);
  EXPECT_EQ(PMF_MESSAGE_TYPE(message.get()), PMF_MESSAGE_EOS);
  const std::vector<gint16> mixed = captured<gint16>(pipeline);
  ASSERT_GE(mixed.size(), reference.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), reference.begin()));
  // The second tone starts from a zero sample where it joined: the mix differs from the first
  // source alone one sample later. On a loaded machine the join can come late, and the second
  // tone then outlasts the first source, or follows it where the first had played out.
  const auto differs = std::mismatch(reference.begin(), reference.end(), mixed.begin());
  const std::size_t joined = differs.first == reference.end()
                                 ? reference.size()
                                 : std::size_t(differs.first - reference.begin()) - 1;
  EXPECT_GE(joined, before.size());
  EXPECT_EQ(mixed.size(), std::max(reference.size(), joined + 20u * 441));
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
}

}  // namespace
}  // namespace pmf::adder::test
