// The playback and player-probe programs run as a user runs them,
// on media that ffmpeg writes and ffprobe reads back: what they print, how they end, and that
// the caps, durations and positions they report are those of the files.

#include "tests/examples/example_runs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pmf::test::example;
using pmf::test::lines_of;
using pmf::test::make_media;
using pmf::test::ProgramRun;
using pmf::test::run_example;
using pmf::test::run_until;
using pmf::test::TempDir;

// What ffprobe reads of the first audio stream of |path|.
struct Probed {
  int rate = 0;
  int channels = 0;
  double duration = 0;
};

Probed ffprobe(const std::string &path) {
  const ProgramRun run = pmf::test::run_program(
      {"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
       "stream=sample_rate,channels,duration", "-of", "default=noprint_wrappers=1", path},
      {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  Probed probed;
  for (const std::string &line : lines_of(run.out)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "sample_rate")
      probed.rate = std::stoi(value);
    else if (key == "channels")
      probed.channels = std::stoi(value);
    else if (key == "duration")
      probed.duration = std::stod(value);
  }
  return probed;
}

// "H:MM:SS.NNNNNNNNN" in seconds; -1 for anything else.
double seconds_of(const std::string &text) {
  unsigned h, m, s, ns;
  if (sscanf(text.c_str(), "%u:%u:%u.%u", &h, &m, &s, &ns) != 4)
    return -1;
  return (h * 60.0 + m) * 60.0 + s + ns / 1e9;
}

// A stream of the stream report.
struct Stream {
  std::string name;
  std::string caps;
  std::string duration;
};

std::vector<Stream> stream_report(const std::string &out) {
  std::vector<Stream> streams;
  const std::regex stream(R"(stream (\S+):)"), caps(R"( caps: (.*))"),
      duration(R"( duration: (.*))");
  for (const std::string &line : lines_of(out)) {
    std::smatch m;
    if (std::regex_match(line, m, stream))
      streams.push_back({m[1], "", ""});
    else if (std::regex_match(line, m, caps) && !streams.empty())
      streams.back().caps = m[1];
    else if (std::regex_match(line, m, duration) && !streams.empty())
      streams.back().duration = m[1];
  }
  return streams;
}

int caps_int(const std::string &caps, const std::string &field) {
  std::smatch m;
  const std::regex re(field + R"(=\(int\)(\d+))");
  return std::regex_search(caps, m, re) ? std::stoi(m[1]) : -1;
}

// The "position / duration" lines of the position printer, in seconds (-1 for dashes).
std::vector<std::pair<double, double>> positions(const std::string &out) {
  std::vector<std::pair<double, double>> result;
  const std::regex line_re(R"((\S+) / (\S+))");
  for (const std::string &line : lines_of(out)) {
    std::smatch m;
    if (std::regex_match(line, m, line_re)) {
      const std::string position = m[1], duration = m[2];
      EXPECT_TRUE(seconds_of(position) >= 0 || position == "-:--:--.---------") << line;
      EXPECT_TRUE(seconds_of(duration) >= 0 || duration == "-:--:--.---------") << line;
      result.emplace_back(seconds_of(position), seconds_of(duration));
    }
  }
  return result;
}

class PlayerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    wav_ = make_media(dir_, "tone.wav", "sine=f=440:d=1.5:r=44100", {"-ac", "2"});
    flac_ = make_media(dir_, "tone.flac", "sine=f=660:d=1.25:r=22050", {"-ac", "2"});
    mp3_ = make_media(dir_, "tone.mp3", "sine=d=2:r=44100", {"-b:a", "64k"});
  }

  TempDir dir_;
  std::string wav_, flac_, mp3_;
};

TEST(PlayerExamples, UsageLinesAndStatuses) {
  struct Case {
    const char *program;
    std::vector<std::string> args;
    std::string out;  // %s is the program
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"play-state-cycle", {}, "usage: %s <uri>\n", "", 255},
      {"decode-pad-report", {}, "usage: %s <uri>\n", "", 255},
      {"gapless-playlist", {}, "usage: %s <uri> [<uri> ... ]\n", "", 255},
      {"decode-stream-report", {}, "usage: %s <filenames>\n", "", 255},
      {"decode-to-end", {}, "", "Decode file from start to end.\nUsage: %s URI\n\n", 1},
      {"decode-to-end", {"a", "b"}, "", "Decode file from start to end.\nUsage: %s URI\n\n", 1},
      {"subtitle-sink-print", {}, "usage: %s <filename>\n", "", 255},
      {"position-format-report", {}, "Usage: %s <uri>\n", "", 1},
      {"playlist-stress",
       {"--bin=decodebin"},
       "Please provide a valid playbin argument; playbin | playbin2",
       "",
       1},
      {"playlist-stress", {}, "Please provide one or more directories with audio files\n\n", "", 1},
      {"playlist-stress", {"--runtime=x"}, "", "", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program + std::string(" ") + (c.args.empty() ? "" : c.args[0]));
    const ProgramRun run = run_example(c.program, c.args);
    EXPECT_EQ(run.exit_status, c.status) << run.err;
    auto fill = [&](std::string text) {
      if (const auto at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, example(c.program));
      return text;
    };
    if (c.out.empty() && c.err.empty()) {
      EXPECT_EQ(run.out.rfind("Error initializing: ", 0), 0u) << run.out;
      continue;
    }
    EXPECT_EQ(run.out, fill(c.out));
    if (!c.err.empty())
      EXPECT_EQ(run.err, fill(c.err));
  }
}

TEST_F(PlayerFiles, DecodeStreamReportGivesWhatFfprobeReads) {
  struct Case {
    std::string path;
    double tolerance;  // seconds; MP3's length is the decoder's, without the encoder's padding
  };
  for (const Case &c : {Case{flac_, 1e-6}, Case{mp3_, 0.05}}) {
    const std::string &path = c.path;
    const Probed probed = ffprobe(path);
    // A plain path and the same path as a "file" URI open the same file.
    for (const std::string &arg : {path, "file://" + path}) {
      SCOPED_TRACE(arg);
      const ProgramRun run = run_example("decode-stream-report", {arg});
      ASSERT_EQ(run.exit_status, 0) << run.err;
      const std::vector<std::string> lines = lines_of(run.out);
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(lines[0], "pause..");
      EXPECT_EQ(lines[1], "waiting..");
      EXPECT_EQ(lines[2], "stats..");
      const std::vector<Stream> streams = stream_report(run.out);
      ASSERT_EQ(streams.size(), 1u) << run.out;
      EXPECT_EQ(streams[0].caps.rfind("audio/x-raw-", 0), 0u) << streams[0].caps;
      EXPECT_EQ(caps_int(streams[0].caps, "rate"), probed.rate);
      EXPECT_EQ(caps_int(streams[0].caps, "channels"), probed.channels);
      EXPECT_NEAR(seconds_of(streams[0].duration), probed.duration, c.tolerance) << run.out;
    }
  }
}

TEST_F(PlayerFiles, DecodePadReportWaitsForTheLastPad) {
  const ProgramRun run = run_example("decode-pad-report", {flac_});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0], "finding caps...");
  EXPECT_EQ(lines[1], "New pad...");
  EXPECT_EQ(lines[2], "No more pads...");
  const std::vector<Stream> streams = stream_report(run.out);
  ASSERT_EQ(streams.size(), 1u) << run.out;
  const Probed probed = ffprobe(flac_);
  EXPECT_EQ(caps_int(streams[0].caps, "rate"), probed.rate);
  EXPECT_NEAR(seconds_of(streams[0].duration), probed.duration, 1e-6);
}

// A WAV file whose format chunk claims no channels: it starts, then fails in the stream.
std::string damaged_wav(const TempDir &dir) {
  auto le32 = [](guint32 v) {
    return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
                       char((v >> 24) & 0xff)};
  };
  auto le16 = [](guint16 v) { return std::string{char(v & 0xff), char(v >> 8)}; };
  const std::string data(8000, '\0');
  return dir.write_file("damaged.wav", "RIFF" + le32(36 + data.size()) + "WAVE" + "fmt " +
                                           le32(16) + le16(1) + le16(0) + le32(8000) + le32(16000) +
                                           le16(2) + le16(16) + "data" + le32(data.size()) + data);
}

TEST_F(PlayerFiles, MissingAndDamagedFilesFail) {
  const std::string missing = dir_.path("missing.wav");
  const ProgramRun report = run_example("decode-stream-report", {missing});
  EXPECT_EQ(report.exit_status, 255);
  EXPECT_NE(report.out.find("ERROR: Could not go to PAUSED state\n"), std::string::npos)
      << report.out;

  const std::string damaged = damaged_wav(dir_);
  for (const char *program : {"play-position", "gapless-playlist"}) {
    SCOPED_TRACE(program);
    // The state change fails at once.
    const ProgramRun gone = run_example(program, {"file://" + missing});
    EXPECT_EQ(gone.exit_status, 255);
    EXPECT_EQ(gone.out, "could not play\n");
    // The error comes later, on the bus: it is printed and the run fails.
    const ProgramRun run = run_example(program, {"file://" + damaged});
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_NE(run.err.find("ERROR: Could not demultiplex stream. ("), std::string::npos) << run.err;
  }
}

TEST_F(PlayerFiles, PlayPositionRisesToTheDurationThenEnds) {
  const std::string long_flac = make_media(dir_, "long.flac", "sine=d=2.2:r=8000");
  const ProgramRun run = run_example("play-position", {"file://" + long_flac});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(g_str_has_suffix(run.out.c_str(), "EOS\n")) << run.out;
  const auto seen = positions(run.out);
  ASSERT_GE(seen.size(), 3u) << run.out;
  const double duration = ffprobe(long_flac).duration;
  // The positions lie within the file and rise to its end. (On a loaded machine one early
  // answer can run ahead of the later ones, so only the overall rise is required.)
  double first = -1, last = 0;
  for (const auto &[position, length] : seen) {
    if (position < 0)
      continue;
    EXPECT_LE(position, duration + 0.05);
    EXPECT_NEAR(length, duration, 1e-6);
    if (first < 0)
      first = position;
    last = position;
  }
  EXPECT_GT(last, 0.5);
  EXPECT_GT(last, first) << run.out;
}

TEST_F(PlayerFiles, GaplessPlaylistSetsTheNextUriWhenAboutToFinish) {
  const std::string second = make_media(dir_, "second.flac", "sine=d=2.5:r=8000");
  const ProgramRun run = run_example("gapless-playlist", {"file://" + flac_, "file://" + second});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(g_str_has_suffix(run.out.c_str(), "EOS\n")) << run.out;
  EXPECT_NE(run.out.find("NEW CLOCK: "), std::string::npos) << run.out;
  // The duration becomes the second file's once it follows; the position, a place in the file
  // playing, rises within each file and starts again with the second.
  const double first = ffprobe(flac_).duration, next = ffprobe(second).duration;
  double last = 0;
  std::vector<double> durations;
  for (const auto &[position, length] : positions(run.out)) {
    if (position < 0)
      continue;
    if (durations.empty() || durations.back() != length) {
      durations.push_back(length);
      last = 0;
    }
    EXPECT_GE(position, last) << run.out;
    EXPECT_LE(position, length + 0.05) << run.out;
    last = position;
  }
  ASSERT_EQ(durations.size(), 2u) << run.out;
  EXPECT_NEAR(durations[0], first, 1e-6);
  EXPECT_NEAR(durations[1], next, 1e-6);
}

TEST_F(PlayerFiles, PlayOnceAndStateCycleTakeOnlyAnImmediateSuccess) {
  // A playback bin prerolls asynchronously: its first change answers ASYNC, which these two
  // take for a failure; under the timeout they would otherwise play for ever.
  const std::string uri = "file://" + wav_;
  auto run_bounded = [&](const char *name) {
    const pmf::test::NullSinks sinks;
    pmf::test::RunningProgram program({example(name), uri}, sinks.env());
    return program.finish(20 * G_USEC_PER_SEC);
  };
  const ProgramRun once = run_bounded("play-once");
  EXPECT_EQ(once.exit_status, 255);
  EXPECT_EQ(once.out, "could not play\n");
  const ProgramRun cycle = run_bounded("play-state-cycle");
  EXPECT_EQ(cycle.exit_status, 255);
  EXPECT_EQ(cycle.out, "play...\ncould not play\n");
}

TEST_F(PlayerFiles, DecodeToEndTakesRelativeAndSpecialNames) {
  // The GIO-backed "gnomevfssrc" may be missing from this tree: the program then stops at its
  // failed check.
  const bool have_source =
      pmf::test::run_program({example("pmf-inspect-0.10"), "gnomevfssrc"}, {}).exit_status == 0;
  if (!have_source) {
    const ProgramRun run = run_example("decode-to-end", {wav_});
    EXPECT_NE(run.exit_status, 0);
    EXPECT_NE(run.err.find("source"), std::string::npos) << run.err;
    GTEST_SKIP() << "no gnomevfssrc";
  }
  // A name with a blank and a '#', given relative to the working directory: made absolute
  // and escaped, it is the file; written "file://%s" it would be a URI that names no file.
  make_media(dir_, "a #1.wav", "sine=d=0.5:r=8000");
  gchar *old_dir = g_get_current_dir();
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  const ProgramRun relative = run_example("decode-to-end", {"a #1.wav"});
  ASSERT_EQ(chdir(old_dir), 0);
  g_free(old_dir);
  EXPECT_EQ(relative.exit_status, 0) << relative.err;
  EXPECT_TRUE(g_str_has_suffix(relative.out.c_str(), "EOS\n")) << relative.out;
  EXPECT_NE(relative.err.find("Linked decoder:src0 to fakesink"), std::string::npos)
      << relative.err;

  // An argument with "://" is taken as it is; a missing file fails the first state change.
  const ProgramRun uri = run_example("decode-to-end", {"file://" + flac_});
  EXPECT_EQ(uri.exit_status, 0) << uri.err;
  EXPECT_TRUE(g_str_has_suffix(uri.out.c_str(), "EOS\n")) << uri.out;
  const ProgramRun missing = run_example("decode-to-end", {dir_.path("missing.wav")});
  EXPECT_EQ(missing.exit_status, 255);
  EXPECT_EQ(missing.out, "could not play\n");
}

TEST(PlayerExamples, SubtitleSinkPrintDumpsEachCue) {
  TempDir dir;
  const std::string srt = dir.write_file("cues.srt",
                                         "1\n00:00:00,100 --> 00:00:00,400\nFirst cue\n\n"
                                         "2\n00:00:00,500 --> 00:00:00,900\nSecond <i>cue</i>\n\n");
  const ProgramRun run = run_example("subtitle-sink-print", {"file://" + srt});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::regex received(R"(received a subtitle at position (\S+), running_time (\S+))");
  std::vector<double> at;
  for (const std::string &line : lines_of(run.err)) {
    std::smatch m;
    if (std::regex_search(line, m, received))
      at.push_back(seconds_of(m[1]));
  }
  ASSERT_EQ(at.size(), 2u) << run.err;
  // The dump holds each cue's bytes: "OFFSET: xx xx ...  text".
  std::string bytes;
  const std::regex dump_line(R"([0-9a-f]{8}: ((?:[0-9a-f]{2} )+).*)");
  for (const std::string &line : lines_of(run.out)) {
    std::smatch m;
    if (!std::regex_match(line, m, dump_line))
      continue;
    std::istringstream hex(m[1]);
    unsigned byte;
    while (hex >> std::hex >> byte)
      bytes += static_cast<char>(byte);
  }
  EXPECT_EQ(bytes, "First cueSecond <i>cue</i>") << run.out;
  EXPECT_NE(run.err.find("received EOS"), std::string::npos);
}

TEST_F(PlayerFiles, PositionFormatReportPrintsATableOfFiveFormats) {
  const std::string long_wav = make_media(dir_, "long.wav", "sine=d=2.5:r=8000");
  const ProgramRun run = run_example("position-format-report", {"file://" + long_wav});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 6u) << run.out;
  const std::regex row(R"((default |bytes   |time    |buffers |percent ) : (.+) / (.+))");
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(std::regex_match(lines[i], row)) << lines[i];
  EXPECT_EQ(lines[5], "");
  // Time answers a position; buffers nothing; percent prints the percent scale with four
  // decimals.
  std::smatch m;
  const std::regex time(R"(time     : (\d:\d\d:\d\d\.\d{9}) / .*)");
  ASSERT_TRUE(std::regex_match(lines[2], m, time)) << lines[2];
  EXPECT_GT(seconds_of(m[1]), 0.0);
  EXPECT_LT(seconds_of(m[1]), 2.5);
  EXPECT_EQ(lines[3], "buffers  : - / -");
  const std::regex percent(R"(percent  : ( *\d+\.\d{4}%|-) / ( *\d+\.\d{4}%|-))");
  EXPECT_TRUE(std::regex_match(lines[4], percent)) << lines[4];
  // A table a second until the end of the file.
  EXPECT_GE(lines.size(), 12u) << run.out;
}

TEST_F(PlayerFiles, PlaylistStressPlaysFilesFoundBelowItsDirectoriesOnly) {
  // A tree with a file whose name needs escaping, a nested file, a symbolic-link loop and a
  // link to a file.
  const std::string top = dir_.make_dir("tree");
  make_media(dir_, "tree/a #1.wav", "sine=d=0.2:r=8000");
  dir_.make_dir("tree/sub/deeper");
  make_media(dir_, "tree/sub/deeper/b.wav", "sine=d=0.2:r=8000");
  ASSERT_EQ(symlink(top.c_str(), dir_.path("tree/sub/loop").c_str()), 0);
  ASSERT_EQ(symlink(wav_.c_str(), dir_.path("tree/link.wav").c_str()), 0);

  // A relative argument is only warned about.
  const ProgramRun nothing = run_example("playlist-stress", {"relative/dir"});
  EXPECT_EQ(nothing.exit_status, 1);
  EXPECT_EQ(nothing.out, "Did not find any files\n\n");
  EXPECT_NE(nothing.err.find("Argument 'relative/dir' is not an absolute file path"),
            std::string::npos)
      << nothing.err;

  const ProgramRun run = run_until("playlist-stress", {"--runtime=500", top}, "", /*seconds=*/4);
  EXPECT_EQ(run.term_signal, SIGINT) << "it plays for two minutes unless stopped";
  std::set<std::string> played;
  const std::regex playing(R"(Playing (.*))");
  for (const std::string &line : lines_of(run.err)) {
    std::smatch m;
    if (std::regex_match(line, m, playing))
      played.insert(m[1]);
    EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
  }
  EXPECT_GE(played.size(), 2u) << run.err;
  const std::set<std::string> files = {"file://" + top + "/a%20%231.wav",
                                       "file://" + top + "/sub/deeper/b.wav",
                                       "file://" + top + "/link.wav"};
  for (const std::string &uri : played)
    EXPECT_TRUE(files.count(uri)) << uri;
}

}  // namespace
