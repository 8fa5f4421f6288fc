// "dtmfsrc": between a test pad, the tone of each key in 50 ms buffers that follow one another
// in time, started and stopped by requests, and the requests it refuses; in pipelines with a
// clock, keys pressed by the application heard by "dtmfdetect" and by multimon-ng's decoder.
#include "plugins-teskor/pmf/dtmf/dtmf_tone.h"
#include "tests/plugins-teskor/pmf/dtmf/dtmf_test_support.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace pmf::dtmf::test {
namespace {

using Buffers = std::vector<MiniObjectRef<PmfBuffer>>;

// Joins the 16-bit samples of the buffers from |from| up to, but not including, |to|, so that a
// tone spread over several buffers can be compared as one run. An 800-byte buffer adds 400
// samples.
std::vector<gint16> samples_of(const Buffers &buffers, std::size_t from, std::size_t to) {
  std::vector<gint16> out;
  for (std::size_t i = from; i < to; ++i) {
    const auto *data = reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(buffers[i].get()));
    out.insert(out.end(), data, data + PMF_BUFFER_SIZE(buffers[i].get()) / 2);
  }
  return out;
}

// Makes the whole tone in a single fill() at 8000 Hz. The source makes it in 50 ms pieces, so
// equality with this run also shows that the tone goes on without a jump between buffers.
std::vector<gint16> expected_tone(int number, int volume, std::size_t samples) {
  ToneGenerator generator;
  generator.start(number, volume, 8000);
  std::vector<gint16> out(samples);
  generator.fill(out);
  return out;
}

TEST(DtmfSrc, SendsEachKeysToneInFiftyMillisecondBuffersUntilStopped) {
  PlayingSource source("dtmfsrc");
  source.play();
  // Nothing is sent before a key.
  g_usleep(20000);
  EXPECT_TRUE(source.received().empty());

  ASSERT_TRUE(source.send(dtmf_request(true, 5, 10)));
  ASSERT_TRUE(source.wait_for([](const Buffers &b) { return b.size() >= 4; }));
  ASSERT_TRUE(source.send(dtmf_request(false)));
  // A stop with no key sounding changes nothing.
  ASSERT_TRUE(source.send(dtmf_request(false)));
  // This count is only a lower bound for the first key, since a buffer already being made may
  // still follow the stop. The true border between the keys is looked for in the samples below.
  const std::size_t first = source.received().size();
  ASSERT_TRUE(source.send(dtmf_request(true, 11, 0)));
  ASSERT_TRUE(source.wait_for([first](const Buffers &b) { return b.size() >= first + 3; }));
  ASSERT_TRUE(source.send(dtmf_request(false)));
  // The stop is taken before the source makes many more buffers.
  ASSERT_TRUE(source.wait_for([first](const Buffers &b) { return b.size() >= first + 3; }));
  pmf_element_set_state(source.element(), PMF_STATE_PAUSED);
  const Buffers buffers = source.received();

  // The first key's buffers end where it was stopped: more buffers after the first request's
  // count belong to the second key, whose samples start its own tone afresh.
  std::size_t split = 0;
  for (; split < buffers.size(); ++split) {
    const auto *data = reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(buffers[split].get()));
    // Both samples are needed: a tone begins at 0, but 0 can also turn up inside one, so the
    // second sample has to be that of key 11 too. Buffer 0 is passed over because it belongs to
    // the first key.
    if (split > 0 && data[1] == expected_tone(11, 0, 2)[1] && data[0] == 0)
      break;
  }
  ASSERT_GE(split, 4u);
  ASSERT_LT(split, buffers.size());
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    PmfBuffer *b = buffers[i].get();
    EXPECT_EQ(PMF_BUFFER_SIZE(b), 800u) << i;
    // The time depends on the index alone, so the second key must follow the first with no gap for
    // the stop: buffer 4 starts at 200 ms whichever key it carries.
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(b), i * 50 * PMF_MSECOND) << i;
    EXPECT_EQ(PMF_BUFFER_DURATION(b), 50 * PMF_MSECOND) << i;
    PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(b), 0);
    int rate = 0, channels = 0;
    EXPECT_TRUE(pmf_structure_get_int(s, "rate", &rate) && rate == 8000);
    EXPECT_TRUE(pmf_structure_get_int(s, "channels", &channels) && channels == 1);
  }
  EXPECT_EQ(samples_of(buffers, 0, split), expected_tone(5, 10, split * 400));
  EXPECT_EQ(samples_of(buffers, split, buffers.size()),
            expected_tone(11, 0, (buffers.size() - split) * 400));
}

TEST(DtmfSrc, RefusesRequestsItCannotSound) {
  PlayingSource source("dtmfsrc");
  source.play();
  // The "no ..." rows pass -1 to have a field left out, which is why the row for a negative number
  // uses -2.
  const struct {
    const char *name;
    PmfEvent *request;
  } refused[] = {
      {"type 2", dtmf_request(true, 1, 10, 2)},
      {"no type", dtmf_request(true, 1, 10, -1)},
      {"number 16", dtmf_request(true, 16, 10)},
      {"number below 0", dtmf_request(true, -2, 10)},
      {"no number", dtmf_request(true, -1, 10)},
      {"volume 64", dtmf_request(true, 1, 64)},
      {"no volume", dtmf_request(true, 1, -1)},
      {"another event",
       pmf_event_new_custom(PMF_EVENT_CUSTOM_UPSTREAM, pmf_structure_new_empty("other"))},
  };
  for (const auto &row : refused)
    EXPECT_FALSE(source.send(row.request)) << row.name;
  g_usleep(20000);
  EXPECT_TRUE(source.received().empty());
}

TEST(DtmfSrc, KeysPressedInAPipelineAreHeardByDtmfdetect) {
  pmf::test::LaunchPipeline pipeline("dtmfsrc name=src ! dtmfdetect ! fakesink name=sink");
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  press(pipeline.element("src"), "159#", 100, 60);
  EXPECT_EQ(detected_keys(pipeline.bus(), 4), "159#");
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
}

TEST(DtmfSrc, KeysWrittenAt22050HzAreHeardByMultimon) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("keys.raw");
  // The decoder reads raw samples at 22050 Hz and the file has no header to say otherwise, so the
  // caps fix the rate and the byte order (1234 is little-endian). Written at 8000 Hz, the 770 Hz
  // row tone of key 5 would be read as about 2122 Hz.
  pmf::test::LaunchPipeline pipeline(
      "dtmfsrc name=src ! audio/x-raw-int, rate=(int)22050, endianness=(int)1234 ! "
      "filesink name=sink location=" +
      file);
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  press(pipeline.element("src"), "159#", 100, 100);
  ASSERT_TRUE(pmf_element_send_event(pipeline.element("src"), pmf_event_new_eos()));
  // Waiting for errors as well ends the wait early when the pipeline fails, and the type check
  // below tells the two apart. Null means that neither came in time.
  PmfMessage *message =
      pmf_bus_timed_pop_filtered(pipeline.bus(), pmf::test::bound(5 * PMF_SECOND),
                                 static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(PMF_MESSAGE_TYPE(message), PMF_MESSAGE_EOS);
  pmf_message_unref(message);
  // Going to NULL closes the file, which has to be complete before the decoder opens it.
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);

  pmf::test::ProgramRun run =
      pmf::test::run_program({PMF_TEST_MULTIMON, "-q", "-a", "DTMF", "-t", "raw", file}, {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string keys;
  // A key is reported as a line such as "DTMF: 5", with the key at index 6. rfind() at position 0
  // tests for the prefix, and other lines are skipped.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("DTMF: ", 0) == 0)
      keys += line.substr(6, 1);
  EXPECT_EQ(keys, "159#") << run.out;
}

}  // namespace
}  // namespace pmf::dtmf::test
