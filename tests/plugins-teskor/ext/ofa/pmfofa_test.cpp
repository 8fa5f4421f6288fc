// "ofa" in pipelines on music-like audio that sox writes: the fingerprint at end of stream of a
// short stream, at 135 s of a long one (once), again after a seek, each equal to libofa's print
// of the same samples; and streams too short or too slow for libofa give none, without harm.
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <gtest/gtest.h>

#include <ofa1/ofa.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace pmf::ofa::test {
namespace {

constexpr int kRate = 44100;
constexpr std::size_t kBytesPerSecond = kRate * 4;  // stereo 16-bit
// A tenth of a second per buffer, so that 135 s is a whole number of buffers.
constexpr std::size_t kBlock = kBytesPerSecond / 10;

// |seconds| of sweeping, beating chords, stereo at 44100 Hz, little-endian 16-bit.
std::string write_music(const pmf::test::TempDir &dir, const std::string &seconds,
                        int rate = kRate) {
  const std::string file = dir.path("music" + seconds + "-" + std::to_string(rate) + ".raw");
  // sox refuses to synthesise above half the rate: slow audio gets plain low tones.
  const std::vector<std::string> chord =
      rate >= 8000 ? std::vector<std::string>{"sine", "200-900", "sine",   "310-470",
                                              "sine", "523",     "square", "110"}
                   : std::vector<std::string>{"sine", "10", "sine", "17"};
  std::vector<std::string> argv = {PMF_TEST_SOX, "-n",     "-r",    std::to_string(rate),
                                   "-c",         "2",      "-b",    "16",
                                   "-e",         "signed", "-L",    "-t",
                                   "raw",        file,     "synth", seconds};
  argv.insert(argv.end(), chord.begin(), chord.end());
  if (rate >= 8000)
    argv.insert(argv.end(), {"vol", "0.2", "tremolo", "3", "60", "chorus", "0.6", "0.9", "50",
                             "0.4", "0.25", "2", "-t"});
  pmf::test::ProgramRun run = pmf::test::run_program(argv, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return file;
}

std::vector<guint8> read_bytes(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<guint8>((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
}

// libofa's print of |bytes| [from, to).
std::string print_of(const std::vector<guint8> &bytes, std::size_t from, std::size_t to) {
  std::vector<guint8> part(bytes.begin() + static_cast<long>(from),
                           bytes.begin() + static_cast<long>(to));
  const char *print = ofa_create_print(part.data(), OFA_LITTLE_ENDIAN,
                                       static_cast<long>(part.size() / 2), kRate, 1);
  return print ? print : "";
}

std::string pipeline_for(const std::string &file, int rate = kRate) {
  return "filesrc location=" + file + " blocksize=" + std::to_string(kBlock) +
         " ! audioparse rate=" + std::to_string(rate) +
         " channels=2 endianness=little ! ofa name=ofa ! fakesink sync=false";
}

// The fingerprints of the tag messages until end of stream; |on_first| runs after the first.
std::vector<std::string> fingerprints(pmf::test::LaunchPipeline &pipeline,
                                      const std::function<void()> &on_first = {}) {
  std::vector<std::string> prints;
  EXPECT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  for (;;) {
    PmfMessage *message = pmf_bus_timed_pop_filtered(
        pipeline.bus(), pmf::test::bound(60 * PMF_SECOND),
        static_cast<PmfMessageType>(PMF_MESSAGE_TAG | PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
    if (!message) {
      ADD_FAILURE() << "no end of stream";
      break;
    }
    const PmfMessageType type = PMF_MESSAGE_TYPE(message);
    if (type == PMF_MESSAGE_TAG) {
      PmfTagList *tags = nullptr;
      pmf_message_parse_tag(message, &tags);
      gchar *print = nullptr;
      if (pmf_tag_list_get_string(tags, "ofa-fingerprint", &print)) {
        prints.emplace_back(print);
        g_free(print);
        if (prints.size() == 1 && on_first)
          on_first();
      }
      pmf_tag_list_free(tags);
    }
    pmf_message_unref(message);
    EXPECT_NE(type, PMF_MESSAGE_ERROR);
    if (type != PMF_MESSAGE_TAG)
      break;
  }
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  return prints;
}

TEST(Ofa, ShortStreamPrintsAtItsEnd) {
  pmf::test::TempDir dir;
  const std::string file = write_music(dir, "60");
  const std::vector<guint8> bytes = read_bytes(file);
  const std::string want = print_of(bytes, 0, bytes.size());
  ASSERT_FALSE(want.empty());
  pmf::test::LaunchPipeline pipeline(pipeline_for(file));
  EXPECT_EQ(fingerprints(pipeline), std::vector<std::string>{want});
  gchar *property = nullptr;
  g_object_get(pipeline.element("ofa"), "fingerprint", &property, nullptr);
  EXPECT_STREQ(property, want.c_str());
  g_free(property);
}

TEST(Ofa, LongStreamPrintsItsFirst135SecondsOnceAndAgainAfterASeek) {
  pmf::test::TempDir dir;
  const std::string file = write_music(dir, "200");
  const std::vector<guint8> bytes = read_bytes(file);
  {
    pmf::test::LaunchPipeline pipeline(pipeline_for(file));
    EXPECT_EQ(fingerprints(pipeline),
              std::vector<std::string>{print_of(bytes, 0, 135 * kBytesPerSecond)});
  }
  {
    // A seek to 10 s after the first print: collecting starts again there.
    pmf::test::LaunchPipeline pipeline(pipeline_for(file));
    const std::vector<std::string> prints = fingerprints(pipeline, [&pipeline] {
      EXPECT_TRUE(pipeline.seek(10 * PMF_SECOND, PMF_CLOCK_TIME_NONE));
    });
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[1], print_of(bytes, 10 * kBytesPerSecond, 145 * kBytesPerSecond));
    EXPECT_NE(prints[1], prints[0]);
  }
}

TEST(Ofa, TooLittleAudioForLibofaGivesNoPrint) {
  pmf::test::TempDir dir;
  const std::string empty = dir.path("empty.raw");
  std::ofstream(empty).close();
  const struct {
    std::string file;
    int rate;
  } cases[] = {
      {empty, kRate},
      {write_music(dir, "0.5"), kRate},
      // libofa would never return on audio this slow.
      {write_music(dir, "3", 100), 100},
  };
  for (const auto &c : cases) {
    pmf::test::LaunchPipeline pipeline(pipeline_for(c.file, c.rate));
    EXPECT_TRUE(fingerprints(pipeline).empty()) << c.file;
  }
}

}  // namespace
}  // namespace pmf::ofa::test
