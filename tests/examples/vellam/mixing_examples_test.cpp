// The Vellam set's mixing examples run as a user runs them: the sprinkle programs adding and
// removing tones on a playing mixer, and the trick-play check following its seeks and rates.

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_soundcard.h"
#include "tests/support/pmf_test_tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using pmf::test::lines_of;
using pmf::test::ProgramRun;
using pmf::test::RunningProgram;

std::string example(const std::string &name) {
  return std::string(PMF_EXAMPLES_DIR) + "/" + name;
}

// The added and removed lines a sprinkle program prints: source n is added at tick n and
// removed at tick n + 3, before that tick's addition.
std::vector<std::string> expected_sprinkle_lines(int total, bool panned) {
  auto line = [panned](const char *what, int n) {
    const double freq = 200.0 + 100.0 * n;
    gchar *text =
        panned ? g_strdup_printf("%s freq %5.0f, pos %3.1f", what[0] == 'a' ? "added " : "remove",
                                 freq, (n % 5) * 0.5 - 1.0)
               : g_strdup_printf("%s freq %f", what, freq);
    std::string s = text;
    g_free(text);
    return s;
  };
  std::vector<std::string> lines;
  for (int tick = 0; tick < total + 3; ++tick) {
    if (tick >= 3)
      lines.push_back(line("remove", tick - 3));
    if (tick < total)
      lines.push_back(line("added", tick));
  }
  return lines;
}

TEST(MixingExamples, SprinkleProgramsAddAndRemoveTheirTonesOnAPlayingMixer) {
  struct Case {
    const char *program;
    int total;
    bool panned;
  };
  const Case cases[] = {
      {"sprinkle", 10, false},
      {"sprinkle-panned", 20, true},
      {"sprinkle-binned", 20, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    const pmf::test::TestSoundCard card;
    pmf::test::EnvChanges env = card.env();
    env["PMF_DEBUG_DUMP_DOT_DIR"] = card.dir().path();
    const std::vector<std::string> expected = expected_sprinkle_lines(c.total, c.panned);
    RunningProgram program({example(c.program)}, env);
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(program.wait_for_output(expected.back() + "\n", 30 * G_USEC_PER_SEC))
        << program.output();
    // Three ticks more: nothing is added once all have been.
    g_usleep(300 * 1000);
    program.send_signal(SIGINT);
    const ProgramRun run = program.finish(10 * G_USEC_PER_SEC);
    // The panned programs end each branch's stream in the mixer: once the last one has ended,
    // so has the mixer's, and the program with it.
    std::vector<std::string> lines;
    for (const std::string &line : lines_of(run.out)) {
      if (line == "message from \"pipeline\" (eos): no message details")
        EXPECT_TRUE(c.panned);
      else
        lines.push_back(line);
    }
    EXPECT_EQ(lines, expected) << run.err;
    // The mixer played the tones.
    const std::string played = pmf::test::without_silence(card.played());
    EXPECT_GT(played.size(), 44100u) << "at least half a second of sound";
    // Only the binned program writes the pipeline's graph, once a tick.
    int graphs = 0;
    GDir *dir = g_dir_open(card.dir().path().c_str(), 0, nullptr);
    for (const gchar *name; (name = g_dir_read_name(dir));)
      graphs += g_str_has_suffix(name, "sprinkle-binned.dot");
    g_dir_close(dir);
    if (std::string(c.program) == "sprinkle-binned")
      EXPECT_GE(graphs, c.total);
    else
      EXPECT_EQ(graphs, 0);
  }
}

guint64 time_of(const std::string &text) {
  unsigned h, m, s, ns;
  sscanf(text.c_str(), "%u:%u:%u.%u", &h, &m, &s, &ns);
  return ((h * 60ull + m) * 60ull + s) * 1000000000ull + ns;
}

// What audio-rate-seek-check logs: the positions it asks for by label, and the timestamps
// of the tone's buffers, each with the time it was logged.
struct TrickPlayLog {
  struct Stamp {
    double logged, timestamp;
  };
  std::map<std::string, Stamp> at;  // label: when and which position
  std::vector<Stamp> stamps;

  explicit TrickPlayLog(const std::string &err) {
    // Each log line starts with the time since start-up.
    const std::regex pos(R"(^(\d+:\d\d:\d\d\.\d{9}) .*pos : (\d+:\d\d:\d\d\.\d{9}) (.+)$)");
    const std::regex ts(R"(^(\d+:\d\d:\d\d\.\d{9}) .*  ts: (\d+:\d\d:\d\d\.\d{9})$)");
    for (const std::string &line : lines_of(err)) {
      std::smatch m;
      if (std::regex_search(line, m, pos))
        at[m[3]] = {time_of(m[1]) / 1e9, time_of(m[2]) / 1e9};
      else if (std::regex_search(line, m, ts))
        stamps.push_back({time_of(m[1]) / 1e9, time_of(m[2]) / 1e9});
    }
  }
  // How fast the timestamps went against the log's clock between |from| and |to|.
  double pace(double from, double to) const {
    const Stamp *first = nullptr, *last = nullptr;
    for (const Stamp &s : stamps) {
      if (s.logged < from || s.logged > to)
        continue;
      if (!first)
        first = &s;
      last = &s;
    }
    return first && last != first
               ? (last->timestamp - first->timestamp) / (last->logged - first->logged)
               : 0.0;
  }
};

// The program with flushing seeks and without, both at once: the position follows the seek
// and then rates 1, 0.5 and -1, and so do the tone's timestamps.
TEST(MixingExamples, AudioRateSeekCheckPositionsFollowTheSeekAndTheRates) {
  const pmf::test::EnvChanges env = {{"PMF_DEBUG", "default:4"}, {"PMF_DEBUG_NO_COLOR", "1"}};
  RunningProgram flushing({example("audio-rate-seek-check"), "-q", "-f"}, env);
  RunningProgram not_flushing({example("audio-rate-seek-check"), "-q"}, env);
  ASSERT_TRUE(flushing.started());
  ASSERT_TRUE(not_flushing.started());
  struct Case {
    const char *name;
    RunningProgram *program;
    bool flush;
  };
  for (const Case &c :
       {Case{"flushing", &flushing, true}, Case{"not flushing", &not_flushing, false}}) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = c.program->finish(60 * G_USEC_PER_SEC);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    TrickPlayLog log(run.err);
    auto &at = log.at;
    const auto &stamps = log.stamps;
    using Stamp = TrickPlayLog::Stamp;
    // 5 s of playing, then a seek to 3 s and 2 s more at rate 1, 4 s at rate 0.5, and 7 s at
    // rate -1, which reach the start of the segment at 3 s after about 4.
    const std::pair<const char *, double> wanted[] = {
        {"start", 0.0},
        {"before seek to new pos", 5.0},
        {"before slow down rate change", 5.0},
        {"before reverse rate change", 7.0},
        {"done", 3.0},
    };
    for (const auto &[label, seconds] : wanted) {
      SCOPED_TRACE(label);
      ASSERT_TRUE(at.count(label)) << run.err;
      EXPECT_NEAR(at[label].timestamp, seconds, 0.35);
    }
    for (const char *label : {"after slow down rate change", "after reverse rate change"})
      EXPECT_TRUE(at.count(label)) << label;
    // Right after the seek to 3 s: there with a flush, else there or still where the data
    // sent before it has got to.
    ASSERT_TRUE(at.count("after seek to new pos"));
    const double after_seek = at["after seek to new pos"].timestamp;
    if (c.flush || std::abs(after_seek - 5.0) > 0.35)
      EXPECT_NEAR(after_seek, 3.0, 0.35);
    EXPECT_EQ(run.err.find("failed"), std::string::npos) << "every seek was taken";
    // The tone's buffers of 4410 samples: from 0, then again from 3 s after the seek.
    ASSERT_FALSE(stamps.empty());
    EXPECT_EQ(stamps.front().timestamp, 0.0);
    auto restart = std::adjacent_find(
        stamps.begin(), stamps.end(),
        [](const Stamp &a, const Stamp &b) { return b.timestamp < a.timestamp; });
    ASSERT_NE(restart, stamps.end());
    ++restart;
    EXPECT_EQ(restart->timestamp, 3.0);
    EXPECT_NEAR((restart - 1)->timestamp, 5.0, 0.35) << "the seek came after 5 s";
    // Stream time passes as fast as the clock, then half as fast after the slow-down.
    EXPECT_NEAR(log.pace(at["start"].logged + 1, at["before seek to new pos"].logged), 1.0, 0.1);
    EXPECT_NEAR(log.pace(at["after slow down rate change"].logged + 1,
                         at["before reverse rate change"].logged),
                0.5, 0.1);
    // Backwards at the pace of the clock, each buffer before the one played last, down to the
    // start of the segment.
    const double reversed = at["after reverse rate change"].logged;
    EXPECT_NEAR(log.pace(reversed + 1, reversed + 3.5), -1.0, 0.1);
    std::vector<double> backwards;
    for (const Stamp &s : stamps) {
      if (s.logged > reversed)
        backwards.push_back(s.timestamp);
    }
    ASSERT_GT(backwards.size(), 30u);
    for (size_t i = 1; i < backwards.size(); ++i)
      EXPECT_NEAR(backwards[i], backwards[i - 1] - 0.1, 1e-6) << i;
    EXPECT_NEAR(backwards.front(), at["before reverse rate change"].timestamp, 0.35);
    EXPECT_EQ(backwards.back(), 3.0);
  }
}

}  // namespace
