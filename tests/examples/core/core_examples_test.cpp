// The core tree's examples run as a user runs them: the snippets' output and statuses, each
// program's usage line, type finding on a file, frame stepping's sequence of lines, the adapter
// timings' report and the tag reader going past a file it cannot read.

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_soundcard.h"
#include "tests/support/pmf_test_tempdir.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pmf::test::lines_of;
using pmf::test::ProgramRun;
using pmf::test::RunningProgram;

std::string example(const std::string &name) {
  return std::string(PMF_EXAMPLES_DIR) + "/" + name;
}

// The full path is passed as the program's own name, which is why the usage lines checked below
// contain that path.
ProgramRun run_example(const std::string &name, const std::vector<std::string> &args = {}) {
  std::vector<std::string> argv{example(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  return pmf::test::run_program(argv, {});
}

// A mono 16-bit WAV file of |samples| silent samples at 8000 Hz.
std::string wav_bytes(guint32 samples) {
  // The bytes are put in order by hand, so the file is little-endian whatever the machine.
  auto le32 = [](guint32 v) {
    return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
                       char((v >> 24) & 0xff)};
  };
  auto le16 = [](guint16 v) { return std::string{char(v & 0xff), char(v >> 8)}; };
  // Two bytes per sample. The RIFF size counts everything after its own field: 4 for "WAVE", 24
  // for the format chunk and 8 for the data chunk's header make 36, plus the data. For 8000
  // samples that is 16000 bytes of data and a RIFF size of 16036.
  const guint32 data_size = samples * 2;
  return "RIFF" + le32(36 + data_size) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) +
         le32(8000) + le32(16000) + le16(2) + le16(16) + "data" + le32(data_size) +
         std::string(data_size, '\0');
}

// The text of each GLib message line of |err|, without the domain and the time of day.
std::vector<std::string> logged_messages(const std::string &err) {
  std::vector<std::string> messages;
  for (const std::string &line : lines_of(err)) {
    // "program-Message: HH:MM:SS.mmm: text"
    const auto prefix = line.find("Message: ");
    // Lines without this marker, such as warnings and errors, are left out.
    if (prefix == std::string::npos)
      continue;
    // "Message: " is 9 characters long, so the search starts at the time of day. The colons inside
    // the time have no space after them, so the first ": " found is the one before the text:
    // "x-Message: 12:00:00.123: got EOS" gives "got EOS".
    const auto at = line.find(": ", prefix + 9);
    if (at != std::string::npos)
      messages.push_back(line.substr(at + 2));
  }
  return messages;
}

// A one-second 440 Hz mono MP3 at 44100 Hz, made by ffmpeg in |dir|.
std::string make_mp3(const pmf::test::TempDir &dir) {
  const std::string mp3 = dir.path("tone.mp3");
  const ProgramRun made = pmf::test::run_program(
      {"/usr/bin/ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
       "sine=frequency=440:duration=1:sample_rate=44100", "-ac", "1", "-c:a", "libmp3lame", mp3},
      {});
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot be
  // used in a function that returns one.
  EXPECT_EQ(made.exit_status, 0) << made.err;
  return mp3;
}

// The length in seconds and the strongest frequency of mono samples of |dtype| (a numpy type)
// at 44100 Hz in |path|, less |bias|, without the silence before and after.
std::pair<double, double> length_and_pitch(const std::string &path, const std::string &dtype,
                                           int bias = 0) {
  // The bias is subtracted first, so that silence is 0 and can be trimmed from both ends. The
  // pitch comes from at most the first 32768 samples that remain, which gives steps of 44100 /
  // 32768, about 1.35 Hz, well inside the 5 Hz the tests allow. The length is that of the trimmed
  // samples.
  const ProgramRun measured = pmf::test::run_program(
      {"/usr/bin/python3", "-c",
       "import numpy as np, sys\n"
       "a = np.fromfile(sys.argv[1], dtype=sys.argv[2]).astype(float) - int(sys.argv[3])\n"
       "nz = np.nonzero(a)[0]\n"
       "a = a[nz[0]:nz[-1] + 1] if len(nz) else a\n"
       "w = a[:32768] if len(a) >= 32768 else a\n"
       "f = np.fft.rfftfreq(len(w), 1 / 44100)[np.argmax(np.abs(np.fft.rfft(w)))]\n"
       "print(len(a) / 44100, f)\n",
       path, dtype, std::to_string(bias)},
      {});
  EXPECT_EQ(measured.exit_status, 0) << measured.err;
  // Both stay 0 if the script printed nothing usable, so the callers' comparisons then fail.
  double length = 0, pitch = 0;
  sscanf(measured.out.c_str(), "%lf %lf", &length, &pitch);
  return {length, pitch};
}

TEST(CoreExamples, LaunchMp3DecodePlaysTheFileToTheOssDevice) {
  pmf::test::TempDir dir;
  const std::string mp3 = make_mp3(dir);
  const std::string record = dir.path("dsp.raw");
  // The preloaded device lives as long as the process, which the leak checker would count.
  const ProgramRun run =
      pmf::test::run_program({example("launch-mp3-decode"), mp3},
                             {{"LD_PRELOAD", PMF_OSSSIM_LIBRARY},
                              {"PMF_OSSSIM_DSP", "/dev/dsp"},
                              {"PMF_OSSSIM_OUT", record},
                              {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // One run of 16-bit little-endian samples, signed (OSS code 16) or unsigned (128), mono, at
  // 44100 Hz.
  gchar *formats = nullptr;
  // The device's record of formats is needed by everything below, so the test stops here if it is
  // missing.
  ASSERT_TRUE(g_file_get_contents((record + ".format").c_str(), &formats, nullptr, nullptr))
      << "the device never played";
  // Copied and freed before the next ASSERT, which may leave the function early.
  const std::string format = formats;
  g_free(formats);
  ASSERT_TRUE(format == "0 16 1 44100\n" || format == "0 128 1 44100\n") << format;
  // Unsigned samples are silent at 32768, so that bias is taken off before the silence is trimmed;
  // signed ones are silent at 0 already.
  const auto [length, pitch] = format == "0 16 1 44100\n" ? length_and_pitch(record, "<i2")
                                                          : length_and_pitch(record, "<u2", 32768);
  // MP3 codes sound in whole frames, so the decoded tone is not exactly one second long.
  EXPECT_NEAR(length, 1.0, 0.1);
  EXPECT_NEAR(pitch, 440.0, 5.0);
}

TEST(CoreExamples, QueueExampleAndFirstPlayerPlayTheFileThroughAlsa) {
  pmf::test::TempDir dir;
  const std::string mp3 = make_mp3(dir);
  struct Case {
    const char *program;
    const char *card_format;  // queue-example's sink takes the decoder's samples unconverted
    const char *dtype;
  };
  // The numpy type has to match the card's format: S32_LE is read as four-byte and S16_LE as
  // two-byte little-endian integers. A wrong pairing would distort both length and pitch.
  const Case cases[] = {{"queue-example", "S32_LE", "<i4"}, {"first-player", "S16_LE", "<i2"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    // Each program gets a card of its own, made inside the loop, so the samples measured come from
    // that program alone.
    const pmf::test::TestSoundCard card(c.card_format);
    const ProgramRun run = pmf::test::run_program({example(c.program), mp3}, card.env());
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const auto [length, pitch] = length_and_pitch(card.played_path(), c.dtype);
    EXPECT_NEAR(length, 1.0, 0.1);
    EXPECT_NEAR(pitch, 440.0, 5.0);
  }
}

// The scheduling policy and real-time priority of each thread of the child |name| of this
// process: fields 41 and 40 of /proc/PID/task/TID/stat.
std::vector<std::pair<int, int>> thread_scheduling(const std::string &name) {
  std::vector<std::pair<int, int>> found;
  GDir *proc = g_dir_open("/proc", 0, nullptr);
  for (const gchar *entry; (entry = g_dir_read_name(proc));) {
    gchar *text = nullptr;
    const std::string dir = std::string("/proc/") + entry;
    // Entries of /proc that are no processes have no such file, and a process may end between the
    // listing and the read. Both are passed over.
    if (!g_file_get_contents((dir + "/stat").c_str(), &text, nullptr, nullptr))
      continue;
    const std::string stat = text;
    g_free(text);
    // The command stands in parentheses and may itself contain spaces or parentheses, so the last
    // one marks its end.
    const auto close = stat.rfind(')');
    // The kernel keeps only 15 characters of the command, so "realtime-pool-demo" is looked for as
    // "(realtime-pool-d)".
    if (stat.find("(" + name.substr(0, 15) + ")") == std::string::npos ||
        close == std::string::npos)
      continue;
    int ppid = 0;
    // Skips the parenthesis and the space after it, then the one-letter state; the number that
    // follows is the parent's process ID.
    sscanf(stat.c_str() + close + 2, "%*c %d", &ppid);
    // Only children of this test count, so a program of the same name started elsewhere does not
    // disturb the result.
    if (ppid != getpid())
      continue;
    GDir *tasks = g_dir_open((dir + "/task").c_str(), 0, nullptr);
    // The process may have ended by now, leaving no task directory to open.
    for (const gchar *tid; tasks && (tid = g_dir_read_name(tasks));) {
      gchar *task_text = nullptr;
      // A single thread can end at any moment as well; the others are still read.
      if (!g_file_get_contents((dir + "/task/" + tid + "/stat").c_str(), &task_text, nullptr,
                               nullptr))
        continue;
      const std::string task = task_text;
      g_free(task_text);
      // Fields after the command: from field 3 on.
      gchar **fields = g_strsplit(task.substr(task.rfind(')') + 2).c_str(), " ", -1);
      // The split starts at field 3, so field N is at index N - 3: the policy, field 41, is at 38
      // and the priority, field 40, at 37. More than 38 fields are needed for index 38 to exist.
      if (g_strv_length(fields) > 38)
        found.emplace_back(atoi(fields[38]), atoi(fields[37]));
      g_strfreev(fields);
    }
    if (tasks)
      g_dir_close(tasks);
  }
  g_dir_close(proc);
  return found;
}

// Stereo 16-bit frames that are never silent and never repeat within |frames|.
std::string capture_samples(size_t frames) {
  std::string bytes;
  for (size_t i = 0; i < frames * 2; ++i) {
    // The values run from 1 to 30000, so they fit a signed 16-bit sample and are never 0. A zero
    // sample in what was played therefore cannot come from the recording.
    const auto v = static_cast<gint16>(1 + i % 30000);
    bytes.push_back(static_cast<char>(v & 0xff));
    bytes.push_back(static_cast<char>(v >> 8));
  }
  return bytes;
}

TEST(CoreExamples, RealtimePoolDemoRunsItsThreadsRoundRobinOrSaysWhyNot) {
  pmf::test::TempDir dir;
  // Ten seconds at 44100 frames a second.
  const std::string recording = capture_samples(10 * 44100);
  const std::string captured = dir.write_file("in.raw", recording);
  // "hw:0" is the tests' paced card here, recording the file above and playing into a file.
  dir.write_file(
      ".asoundrc",
      std::string("pcm_type.pmfpaced { lib \"") + PMF_ALSA_TEST_PLUGINS +
          "\" }\npcm.!hw { @args [ CARD DEV SUBDEV ] @args.CARD { type string } "
          "@args.DEV { type integer default 0 } @args.SUBDEV { type integer default -1 } "
          "type asym playback.pcm { type pmfpaced file \"" +
          dir.path("played.raw") +
          "\" format \"S16_LE\" channels 2 rate 44100 } capture.pcm { type pmfpaced "
          "infile \"" +
          captured + "\" format \"S16_LE\" channels 2 rate 44100 } }\n");
  // Reads the whole file anew at each call, as the card may still be writing it. Before the file
  // exists the result is empty, and g_free accepts the null text left by the failed read.
  const auto played = [&] {
    gchar *text = nullptr;
    gsize length = 0;
    std::string bytes;
    if (g_file_get_contents(dir.path("played.raw").c_str(), &text, &length, nullptr))
      bytes.assign(text, length);
    g_free(text);
    return pmf::test::without_silence(bytes);
  };
  // 4410 frames of 4 bytes each, two channels of two bytes: 17640 bytes.
  constexpr size_t kTenthOfASecond = 4410 * 4;
  // HOME points at the directory with the .asoundrc written above, which is where ALSA looks for
  // the user's configuration.
  RunningProgram program({example("realtime-pool-demo")}, {{"HOME", dir.path()}});
  ASSERT_TRUE(program.started());
  // Until a thread runs round-robin (SCHED_RR, policy 2) and a tenth of a second was played,
  // or for 20 s where neither comes.
  std::vector<std::pair<int, int>> threads;
  bool round_robin_seen = false;
  for (int tries = 0; tries < pmf::test::bound_count(40); ++tries) {
    program.read_for(G_USEC_PER_SEC / 2);
    // Each pass replaces the list, so the checks after the loop see the last look taken.
    // round_robin_seen remembers an earlier sighting, because the sound may reach the wanted
    // length in a later pass than the thread's first appearance.
    threads = thread_scheduling("realtime-pool-demo");
    round_robin_seen = round_robin_seen || std::any_of(threads.begin(), threads.end(),
                                                       [](const auto &t) { return t.first == 2; });
    if (round_robin_seen && played().size() >= kTenthOfASecond)
      break;
    // An empty list means the program has ended, but not in the first five passes, when it may not
    // have shown its threads yet.
    if (threads.empty() && tries > 4)
      break;  // it ended
  }
  // The demo is stopped from outside, and a later check expects exactly this signal as the cause
  // of its end. If it has already ended by itself, its exit status is checked instead.
  program.send_signal(SIGINT);
  const ProgramRun run = program.finish(10 * G_USEC_PER_SEC);
  const std::vector<std::string> messages = logged_messages(run.err);
  // Expected in either outcome, so it is checked before the two cases part.
  EXPECT_NE(std::find(messages.begin(), messages.end(), "set policy"), messages.end()) << run.err;
  // Whether real-time threads are allowed depends on the machine running the test, so both
  // outcomes are accepted, each with its own checks.
  if (run.err.find("Error creating thread: ") != std::string::npos) {
    // Not allowed here: the failure reached the bus and the pipeline did not play.
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.err.find("ERROR: from element /pipeline/alsasrc: Error creating thread: "),
              std::string::npos)
        << run.err;
    return;
  }
  // Ending by the signal, and not by an exit of its own, shows that the program was still running
  // when it was stopped.
  EXPECT_EQ(run.term_signal, SIGINT) << run.err;
  // SCHED_RR is policy 2.
  int round_robin = 0;
  for (const auto &[policy, priority] : threads) {
    if (policy == 2) {
      // Every round-robin thread seen must have the priority 50; threads under other policies are
      // not looked at.
      EXPECT_EQ(priority, 50);
      ++round_robin;
    }
  }
  EXPECT_GE(round_robin, 1) << "the source's streaming thread";
  // The card played what it recorded: a tenth of a second played in one piece is a run of
  // the recording. (With buffers of 2 ms the first ones, recorded while the sink starts, come
  // too late to be played.)
  const std::string heard = played();
  // The loop above may have run out of tries with too little sound, so the length is checked again
  // before windows are cut from it.
  ASSERT_GE(heard.size(), kTenthOfASecond) << run.err;
  bool found = false;
  // Tries windows of a tenth of a second, each a quarter of that further on: at bytes 0, 4410,
  // 8820 and so on. The bound lets only full windows through. One window found whole in the
  // recording is enough, so a gap elsewhere in the sound does not fail the test.
  for (size_t at = 0; at + kTenthOfASecond <= heard.size() && !found; at += kTenthOfASecond / 4)
    found = recording.find(heard.substr(at, kTenthOfASecond)) != std::string::npos;
  EXPECT_TRUE(found) << "what was played is no run of what was recorded";
}

// Without the right to real-time scheduling (no CAP_SYS_NICE, no real-time priority allowed
// by the limits) the pool gives the source's task no thread: the pool's reason reaches the
// bus, and the program, whose pipeline does not play, reports it and ends at once with status 0.
TEST(CoreExamples, RealtimePoolDemoWithoutRealTimeRightsReportsWhy) {
  // Without both tools the rights cannot be taken away, and the outcome would depend on the
  // machine, so the test is skipped and not failed.
  if (!g_file_test("/usr/bin/setpriv", G_FILE_TEST_IS_EXECUTABLE) ||
      !g_file_test("/usr/bin/prlimit", G_FILE_TEST_IS_EXECUTABLE))
    GTEST_SKIP() << "setpriv and prlimit (util-linux) take the rights away";
  pmf::test::TempDir dir;
  // Silence from /dev/zero will do as the recording, because this test looks only at messages and
  // status, not at the sound.
  dir.write_file(".asoundrc", std::string("pcm_type.pmfpaced { lib \"") + PMF_ALSA_TEST_PLUGINS +
                                  "\" }\npcm.!hw { @args [ CARD ] @args.CARD { type string } "
                                  "type pmfpaced infile \"/dev/zero\" file \"" +
                                  dir.path("played.raw") + "\" }\n");
  // Either right alone would allow real-time threads, so both are removed: prlimit sets the
  // real-time priority limit to 0, and setpriv drops the capability from the bounding set, so that
  // even a demo run as root does not get it back when it is started. Each tool starts the next
  // command in the list.
  const ProgramRun run =
      pmf::test::run_program({"/usr/bin/prlimit", "--rtprio=0:0", "/usr/bin/setpriv",
                              "--bounding-set", "-sys_nice", example("realtime-pool-demo")},
                             {{"HOME", dir.path()}});
  // The refusal is reported as a message and does not change the exit status, so the texts below
  // are what proves it.
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> messages = logged_messages(run.err);
  // The program gets as far as setting the policy; the failure comes later, when the thread is to
  // be made.
  EXPECT_NE(std::find(messages.begin(), messages.end(), "set policy"), messages.end()) << run.err;
  EXPECT_NE(run.err.find("ERROR: from element /pipeline/alsasrc: Error creating thread: "),
            std::string::npos)
      << run.err;
}

TEST(CoreExamples, SnippetsPrintWhatTheyMadeAndSucceed) {
  struct Case {
    const char *program;
    const char *out;
  };
  // An empty text is a check as well: those snippets must print nothing to standard output, and
  // success shows only in their status.
  const Case cases[] = {
      {"manual-bin", ""},
      {"link-three-elements", ""},
      {"read-element-name", "The name of the element is 'source'.\n"},
      {"factory-create", ""},
      {"make-one-element", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    const ProgramRun run = run_example(c.program);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
}

TEST(CoreExamples, WrongArgumentCountsPrintTheUsageLine) {
  struct Case {
    const char *program;
    std::vector<std::string> args;
    std::string out;  // %s is the program
    int status;
  };
  // A status of 255 is what a program's return of -1 looks like from outside, because only the low
  // eight bits of an exit status are kept.
  const Case cases[] = {
      {"manual-playbin", {}, "Usage: %s <URI>\n", 255},
      {"manual-playbin", {"a", "b"}, "Usage: %s <URI>\n", 255},
      {"first-player", {}, "usage: %s <media file or uri>\n", 1},
      {"launch-mp3-decode", {}, "usage: %s <mp3 file>\n", 255},
      {"queue-example", {"a", "b"}, "usage: %s <filename>\n", 255},
      {"typefind-example", {}, "usage: %s <filename>\n", 255},
      {"tag-reader", {}, "Please give filenames to read metadata from\n\n", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    const ProgramRun run = run_example(c.program, c.args);
    EXPECT_EQ(run.exit_status, c.status);
    std::string expected = c.out;
    // The program prints the path it was started by, so %s is replaced with that same path. The
    // tag reader's text has no %s and is compared as it stands.
    if (const auto at = expected.find("%s"); at != std::string::npos)
      expected.replace(at, 2, example(c.program));
    // Usage lines are expected on standard output, with nothing before or after them.
    EXPECT_EQ(run.out, expected);
  }
}

TEST(CoreExamples, TypefindPrintsTheCapsOfAKnownFileAndNothingForAnUnknownOne) {
  pmf::test::TempDir dir;
  // One second of silence; the header is what identifies the file, not the sound.
  const std::string wav = dir.write_file("tone.wav", wav_bytes(8000));
  const std::string noise = dir.write_file("noise.bin", std::string(64, '\x01'));

  const ProgramRun known = run_example("typefind-example", {wav});
  EXPECT_EQ(known.exit_status, 0) << known.err;
  // Compared as a whole, so the layout of the XML is checked together with the caps inside it.
  EXPECT_EQ(known.out,
            "<?xml version=\"1.0\"?>\n<Capabilities>\n <Caps1>audio/x-wav</Caps1>\n"
            "</Capabilities>\n");

  const ProgramRun unknown = run_example("typefind-example", {noise});
  // A file of unknown type is no failure of the program: its status is still 0, and the difference
  // shows only in the empty output and the text on standard error.
  EXPECT_EQ(unknown.exit_status, 0);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err, "") << "the type finder's error is printed";
}

TEST(CoreExamples, FrameStepDemoStepsTwoFramesThen120MillisecondsThenPlaysToTheEnd) {
  const ProgramRun run = run_example("frame-step-demo");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> messages = logged_messages(run.err);
  std::vector<std::string> without_pointers;
  // Taken by value because the text is changed below.
  for (std::string m : messages) {
    // The buffer's address stands between "buffer " and the comma and differs from run to run.
    // Cutting it out leaves "have new-preroll buffer, timestamp" and the time, which can be
    // compared.
    if (m.rfind("have new-preroll buffer ", 0) == 0)
      m = "have new-preroll buffer" + m.substr(m.find(','));
    without_pointers.push_back(m);
  }
  // Two frames take 0.066666666 s, so one lasts a thirtieth of a second. The step of 120 ms from
  // there would reach about 0.187 s, inside a frame, and ends at the next frame's start, 0.2 s:
  // 0.066666666 + 0.133333334. The wording, "three frames" included, is the program's own and is
  // compared as printed.
  EXPECT_EQ(without_pointers, (std::vector<std::string>{
                                  "prerolling first frame",
                                  "have new-preroll buffer, timestamp 0:00:00.000000000",
                                  "stepping three frames",
                                  "step done: 0:00:00.066666666 skipped",
                                  "have new-preroll buffer, timestamp 0:00:00.066666666",
                                  "stepped two frames, now at 0:00:00.066666666",
                                  "stepping 120 milliseconds ",
                                  "step done: 0:00:00.133333334 skipped",
                                  "have new-preroll buffer, timestamp 0:00:00.200000000",
                                  "stepped 120ms frames, now at 0:00:00.200000000",
                                  "playing until EOS",
                                  "got EOS",
                                  "finished",
                              }));
}

TEST(CoreExamples, TaskStatusWatchSeesTheSourceTaskMadeEnteredLeftAndReleased) {
  const ProgramRun run = run_example("task-status-watch");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  std::vector<std::string> types, sources, tasks;
  bool eos = false;
  for (const std::string &m : logged_messages(run.err)) {
    // The numbers passed to substr are the lengths of the prefixes, padding spaces included, so
    // only the value after each prefix is kept.
    if (m.rfind("type:   ", 0) == 0)
      types.push_back(m.substr(8));
    else if (m.rfind("source: ", 0) == 0)
      sources.push_back(m.substr(8));
    else if (m.rfind("created task ", 0) == 0)
      tasks.push_back(m.substr(13));
    else if (m.rfind("raising task priority for ", 0) == 0)
      tasks.push_back(m.substr(26));
    else if (m == "received EOS")
      eos = true;
  }
  // The four kinds of status must each come once and in this order, from the task's making to its
  // release.
  EXPECT_EQ(types, (std::vector<std::string>{"0", "1", "2", "3"}));
  // All four messages must name the same source pad.
  EXPECT_EQ(sources, std::vector<std::string>(4, "/pipeline/fakesrc/src"));
  // The size is asserted first because the next check reads both elements.
  ASSERT_EQ(tasks.size(), 2u) << run.err;
  EXPECT_EQ(tasks[0], tasks[1]) << "the task entered is the one created";
  EXPECT_TRUE(eos);
}

TEST(CoreExamples, ControllerBenchmarkTimesEachStepAndPlaysToTheEnd) {
  const ProgramRun run = run_example("controller-benchmark");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  // The time, with nine digits after the point, differs on each run, so only its form is checked
  // and the text before it is captured.
  const std::regex timed(R"((.+): \d+:\d\d:\d\d\.\d{9})");
  std::vector<std::string> what;
  for (const std::string &line : lines) {
    std::smatch m;
    // The whole line has to match, so any other output fails the test at once.
    ASSERT_TRUE(std::regex_match(line, m, timed)) << line;
    what.push_back(m[1]);
  }
  // The order is that of the program's steps. The two spaces at the end of the last text are part
  // of what it prints before the colon.
  EXPECT_EQ(what, (std::vector<std::string>{
                      "linear insert of control-points", "random insert of control-points",
                      "linear array for control-points", "linear read of control-points  "}));
}

TEST(CoreExamples, ControlledToneFadesInAndSweepsItsFrequency) {
  // Heard through the tests' sound card as the default device.
  const pmf::test::TestSoundCard card;
  const ProgramRun run = pmf::test::run_program({example("controlled-tone")}, card.env());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // Per window of the recording (start, seconds): its level and its strongest frequency.
  const ProgramRun measured =
      pmf::test::run_program({"/usr/bin/python3", "-c",
                              "import numpy as np, sys\n"
                              "a = np.fromfile(sys.argv[1], dtype='<i2').astype(float) / 32768\n"
                              "for t in (0.2, 1.0, 2.0, 4.8, 5.5):\n"
                              "    w = a[int(t * 44100):int(t * 44100) + 2048]\n"
                              "    f = np.fft.rfftfreq(len(w), 1 / "
                              "44100)[np.argmax(np.abs(np.fft.rfft(w * np.hanning(len(w)))))]\n"
                              "    print(t, np.sqrt(np.mean(w * w)) * np.sqrt(2), f)\n",
                              card.played_path()},
                             {});
  // Without the measurements there is nothing to compare, so the test stops here and shows the
  // script's error.
  ASSERT_EQ(measured.exit_status, 0) << measured.err;
  std::istringstream in(measured.out);
  // The expected values follow the two ramps. At 0.2 s the level is 0.2 / 5 = 0.04 and the
  // frequency 220 + 3300 * 0.2 / 3 = 440 Hz. At 4.8 s the frequency has been falling for 1.8 s,
  // giving 3520 - 3080 * 1.8 / 3 = 1672 Hz. At 5.5 s the volume has ended its rise and stays at 1.
  struct Want {
    double at, level, freq;
  };
  // The volume rises from 0 to 1 over 5 s; the frequency from 220 Hz to 3520 Hz over 3 s,
  // then down to 440 Hz at 6 s.
  const Want wants[] = {{0.2, 0.2 / 5, 220 + 3300 * 0.2 / 3},
                        {1.0, 1.0 / 5, 220 + 3300 * 1.0 / 3},
                        {2.0, 2.0 / 5, 220 + 3300 * 2.0 / 3},
                        {4.8, 4.8 / 5, 3520 - 3080 * 1.8 / 3},
                        {5.5, 1.0, 3520 - 3080 * 2.5 / 3}};
  // The script prints its rows for the same times in the same order, so row and expectation are
  // paired by position alone; a change to one list needs the same change in the other.
  for (const Want &want : wants) {
    double at, level, freq;
    ASSERT_TRUE(in >> at >> level >> freq) << measured.out;
    // The script multiplies the root mean square by the square root of 2, which turns it into the
    // peak level of a sine, so it can be compared with the volume directly.
    EXPECT_NEAR(level, want.level, 0.05) << "at " << at;
    // A window of 2048 samples separates frequencies only in steps of about 21.5 Hz, and the tone
    // moves by up to 1100 Hz a second while it is measured. The fixed 25 Hz covers this for low
    // tones, where 5 percent is little: at 440 Hz the margin is 22 + 25 = 47 Hz.
    EXPECT_NEAR(freq, want.freq, want.freq * 0.05 + 25) << "at " << at;
  }
}

TEST(CoreExamples, AdapterTimingReportsEachParameterSet) {
  const ProgramRun run = run_example("adapter-timing");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  // Three parameter sets of four lines each: a heading, two timings and an empty line. The exact
  // count also makes the indexes below valid.
  ASSERT_EQ(lines.size(), 12u) << run.out;
  const char *headings[] = {
      "Running on 1000000 bytes, writing 1000000 bytes/buf, reading 250000 bytes/buf",
      "Running on 25600000 bytes, writing 1000 bytes/buf, reading 200 bytes/buf",
      "Running on 25600000 bytes, writing 200 bytes/buf, reading 1000 bytes/buf",
  };
  for (int set = 0; set < 3; ++set) {
    EXPECT_EQ(lines[set * 4], headings[set]);
    // The seconds differ on each run, so only the text around the number is compared.
    EXPECT_TRUE(g_str_has_prefix(lines[set * 4 + 1].c_str(), "Time for take test: "));
    EXPECT_TRUE(g_str_has_suffix(lines[set * 4 + 1].c_str(), " secs"));
    EXPECT_TRUE(g_str_has_prefix(lines[set * 4 + 2].c_str(), "Time for TakeBuffer test: "));
    EXPECT_EQ(lines[set * 4 + 3], "");
  }
}

TEST(CoreExamples, TagReaderPrintsTheTagsOfTaggedFlacAndWavFiles) {
  pmf::test::TempDir dir;
  // The same three tags are written into two kinds of file, so the reader must give the same
  // result for both formats.
  for (const char *name : {"tagged.flac", "tagged.wav"}) {
    const ProgramRun made =
        pmf::test::run_program({"/usr/bin/ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                                "sine=d=0.5", "-metadata", "title=Song A", "-metadata",
                                "artist=Band B", "-metadata", "genre=Test Tone", dir.path(name)},
                               {});
    // The reader's output means nothing without its input files, so a failed ffmpeg run ends the
    // test here.
    ASSERT_EQ(made.exit_status, 0) << made.err;
  }
  // Both files go to one run, which also shows that the reader starts a new heading for each of
  // them.
  const ProgramRun run =
      run_example("tag-reader", {dir.path("tagged.flac"), dir.path("tagged.wav")});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  for (const char *name : {"tagged.flac", "tagged.wav"}) {
    SCOPED_TRACE(name);
    const std::string heading = "Metadata for " + dir.path(name) + ":\n";
    const auto at = run.out.find(heading);
    ASSERT_NE(at, std::string::npos) << run.out;
    // The search for the next heading starts one character after this one, so it does not find the
    // same heading again. After the last file there is none, and npos makes the block run to the
    // end of the output.
    const std::string block =
        run.out.substr(at + heading.size(), run.out.find("Metadata for", at + 1) - at);
    // The names are set to the right so that they end in the same column: 12 spaces before "title"
    // and "genre", 11 before the longer "artist". The check covers this layout as well as the
    // text.
    EXPECT_NE(block.find("            title: Song A\n"), std::string::npos) << block;
    EXPECT_NE(block.find("           artist: Band B\n"), std::string::npos) << block;
    EXPECT_NE(block.find("            genre: Test Tone\n"), std::string::npos) << block;
  }
}

TEST(CoreExamples, TagReaderGoesOnPastAFileItCannotRead) {
  pmf::test::TempDir dir;
  const std::string noise = dir.write_file("noise.bin", std::string(4096, '\x01'));
  const std::string wav = dir.write_file("tone.wav", wav_bytes(8000));
  // The unreadable file comes first, so the second one can be reported only if the reader goes on
  // after the failure.
  const ProgramRun run = run_example("tag-reader", {noise, wav});
  // A file that cannot be read is reported in the output and does not change the exit status.
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  // Asserted because the next checks read the first two lines.
  ASSERT_GE(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[0], noise + " - Could not read file");
  EXPECT_NE(lines[1].find(wav), std::string::npos) << "the next file is still read";
}

}  // namespace
