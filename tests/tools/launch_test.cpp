// pmf-launch-0.10 run as a program over pipelines of the test module's elements and of the core
// elements: to the end of the stream, into errors, and stopped by an interrupt; and over the
// player bins, which play a file to its end.

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using pmf::test::ProgramRun;
using testing::HasSubstr;
using testing::Not;

// Runs the launch program as a child process and judges it by its exit status and by what it
// prints on the way through the pipeline's states. Runs that end by themselves go through
// launch(), which returns the finished result. Those that need a signal or a time limit use
// RunningProgram, which is started first, may be waited on for a line of output, and is then
// finished. Tables of cases cover pipelines that reach their end and pipelines that fail; the
// single tests after them cover options, player bins and interrupts.
constexpr gint64 kStartTimeoutUs = 30 * G_USEC_PER_SEC;

// Takes the arguments by value because the program's path is inserted in front of them. Each
// element stays a separate argument, with no shell in between, so "!" and spaces need no quoting.
std::vector<std::string> launch_command(std::vector<std::string> args) {
  args.insert(args.begin(), PMF_TEST_LAUNCH);
  return args;
}

ProgramRun launch(std::vector<std::string> args) {
  return pmf::test::run_program(launch_command(std::move(args)), {});
}

struct RunCase {
  const char *name;
  std::vector<std::string> args;
  const char *preroll_line;  // how the way to PAUSED went
};

void PrintTo(const RunCase &c, std::ostream *os) {
  *os << c.name;
}

class LaunchRunTest : public testing::TestWithParam<RunCase> {};

// The texts are looked for separately, so this shows that each step was reported but not in which
// order. Only the NULL and freeing lines are tied together, being one string.
TEST_P(LaunchRunTest, RunsToTheEndOfTheStreamAndExitsZero) {
  ProgramRun run = launch(GetParam().args);
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr(GetParam().preroll_line));
  EXPECT_THAT(run.out, HasSubstr("Setting pipeline to PLAYING ...\n"));
  // The pipeline has no name of its own in these cases, so it gets a numbered one; each run is a
  // new process, so the number starts at 0 again.
  EXPECT_THAT(run.out, HasSubstr("Got EOS from element \"pipeline0\".\n"));
  EXPECT_THAT(run.out, HasSubstr("Execution ended after "));
  EXPECT_THAT(run.out, HasSubstr("Setting pipeline to NULL ...\nFreeing pipeline ...\n"));
  // A run that succeeds must leave the standard error empty, so a mere warning there fails the
  // test as well.
  EXPECT_EQ(run.err, "");
}

// The cases differ in how PAUSED is reached: a plain sink gives PREROLLED, one with async=true
// gives PREROLLING, and a live source needs no preroll. The branched case names its tee "t", so
// that "t." can start the second branch from it.
INSTANTIATE_TEST_SUITE_P(
    Pipelines, LaunchRunTest,
    testing::Values(RunCase{"chain",
                            {"testsrc", "num-buffers=100", "!", "testfilter", "!", "checksink"},
                            "Pipeline is PREROLLED ...\n"},
                    RunCase{"asynchronous_sink",
                            {"testsrc", "num-buffers=10", "!", "checksink", "async=true"},
                            "Pipeline is PREROLLING ...\n"},
                    RunCase{"live_source",
                            {"testsrc", "num-buffers=10", "is-live=true", "!", "checksink"},
                            "Pipeline is live and does not need PREROLL ...\n"},
                    RunCase{"two_branches",
                            {"testsrc", "num-buffers=10", "!", "testtee", "name=t", "!",
                             "checksink", "t.", "!", "checksink"},
                            "Pipeline is PREROLLED ...\n"},
                    RunCase{"core_elements",
                            {"fakesrc", "num-buffers=100", "!", "identity", "!", "fakesink"},
                            "Pipeline is PREROLLED ...\n"}),
    pmf::test::CaseName());

struct ErrorCase {
  const char *name;
  std::vector<std::string> args;
  std::vector<const char *> error_texts;  // each on the standard error
};

void PrintTo(const ErrorCase &c, std::ostream *os) {
  *os << c.name;
}

class LaunchErrorTest : public testing::TestWithParam<ErrorCase> {};

// Every text must appear on the standard error; what the standard output holds is shown only when
// the exit status is wrong.
TEST_P(LaunchErrorTest, SaysWhatWentWrongAndExitsOne) {
  ProgramRun run = launch(GetParam().args);
  EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
  for (const char *text : GetParam().error_texts) {
    EXPECT_THAT(run.err, HasSubstr(text));
  }
}

// All but the last case fail while the pipeline is being built, among them the one without any
// arguments. In the last, a source with nothing linked to it can be built, and the error comes
// only once data flows, so the message names the element by its path.
INSTANTIATE_TEST_SUITE_P(
    Failures, LaunchErrorTest,
    testing::Values(ErrorCase{"unknown_element",
                              {"testsrc", "!", "nosuchelement", "!", "checksink"},
                              {"ERROR: pipeline could not be constructed: ", "nosuchelement"}},
                    ErrorCase{"unknown_property",
                              {"testsrc", "no-such-property=3", "!", "checksink"},
                              {"ERROR: pipeline could not be constructed: ", "no-such-property"}},
                    ErrorCase{"bad_property_value",
                              {"testsrc", "num-buffers=many", "!", "checksink"},
                              {"ERROR: pipeline could not be constructed: ", "num-buffers"}},
                    ErrorCase{"bad_syntax",
                              {"testsrc", "!", "!", "checksink"},
                              {"ERROR: pipeline could not be constructed: "}},
                    ErrorCase{"no_description", {}, {"ERROR: pipeline could not be constructed: "}},
                    ErrorCase{
                        "error_while_running",
                        {"testsrc", "num-buffers=5"},
                        {"ERROR: from element /pipeline0/testsrc0: Internal data stream error.\n",
                         "Additional debug info:\n"}}),
    pmf::test::CaseName());

TEST(LaunchOptionsTest, MessagesAreShownOnRequestAndProgressIsNotWhenQuiet) {
  ProgramRun run = launch({"-m", "testsrc", "num-buffers=3", "!", "checksink"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Got message #"));
  EXPECT_THAT(run.out, HasSubstr("from element \"pipeline0\" (state-changed): "));
  EXPECT_THAT(run.out, HasSubstr("from element \"pipeline0\" (eos): no message details\n"));

  // Quiet means no output at all for a good run, not just fewer lines.
  run = launch({"-q", "testsrc", "num-buffers=3", "!", "checksink"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "");

  // The control for the first run: without -m the same pipeline must show no messages, or finding
  // them there would prove nothing.
  run = launch({"testsrc", "num-buffers=3", "!", "checksink"});
  EXPECT_THAT(run.out, Not(HasSubstr("Got message #")));
}

// What negotiation settled and which clock the pipeline took, in words rather than addresses.
TEST(LaunchOptionsTest, VerboseAndMessageOutputShowCapsAndObjectsAsText) {
  // A single buffer is enough, as caps are settled by the time it reaches the sink.
  ProgramRun run =
      launch({"-v", "-m", "videotestsrc", "num-buffers=1", "!", "colorspace", "!", "fakesink"});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  // Ends after the height with a comma, so the fields that follow may vary. The same text is
  // expected at the source's pad and at the sink's, which shows that the caps came through the
  // converter.
  const char *caps = "caps = video/x-raw-yuv, width=(int)320, height=(int)240, ";
  EXPECT_THAT(run.out, HasSubstr(std::string("/pipeline0/videotestsrc0/src: ") + caps));
  EXPECT_THAT(run.out, HasSubstr(std::string("/pipeline0/fakesink0/sink: ") + caps));
  EXPECT_THAT(run.out,
              HasSubstr("(new-clock): PmfMessageNewClock, clock=(PmfObject)/PmfSystemClock\n"));
  // A type name with a star would be the sign of a pointer printed in place of the caps' text.
  EXPECT_THAT(run.out, Not(HasSubstr("PmfCaps*")));
  EXPECT_THAT(run.out, Not(HasSubstr("(PmfObject)NULL")));
}

// A description typed whole in quotes is one argument; an argument of its own stays one word.
TEST(LaunchOptionsTest, TakesTheDescriptionWholeOrArgumentByArgument) {
  ProgramRun run = launch({"fakesrc num-buffers=3 ! fakesink"});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("Got EOS from element \"pipeline0\".\n"));

  // The space in "my source" tells the two forms apart: split at spaces, the name would be cut to
  // "my" and "source" would be taken for something else in the description.
  run = launch({"-v", "fakesrc", "num-buffers=1", "name=my source", "!", "fakesink"});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("/pipeline0/my source: last-message = "));
}

TEST(LaunchOptionsTest, PrintsItsVersionAndRefusesUnknownOptions) {
  ProgramRun run = launch({"--version"});
  EXPECT_EQ(run.exit_status, 0);
  // Only the start is fixed, so further lines may follow.
  EXPECT_THAT(run.out, testing::StartsWith("pmf-launch-0.10 version 0.10.35\nPlumora 0.10.35\n"));

  run = launch({"--no-such-option", "testsrc", "!", "checksink"});
  EXPECT_EQ(run.exit_status, 1);
  // This message is expected on the standard output, unlike the pipeline errors above, which go to
  // the standard error.
  EXPECT_THAT(run.out, testing::StartsWith("Error initializing: "));
}

// The player bins with the sinks a user gets without setting any, on a machine without a sound
// server: the automatic sinks inside them choose, and the stream ends at the end of the file.
TEST(LaunchPlayerTest, PlayerBinsEndWithTheirDefaultSinks) {
  // The macro is a string literal joined to its neighbours at compile time, so it must be an
  // absolute path for the URI to have its three slashes.
  const std::string uri = "file://" PMF_PLAYBACK_MEDIA_DIR "/cbr.mp3";
  for (const char *factory : {"playbin2", "playbin"}) {
    SCOPED_TRACE(factory);
    // The address names a socket that should not exist, so a sound server running on the machine
    // cannot change which sink is chosen.
    pmf::test::RunningProgram program(launch_command({"-m", factory, "uri=" + uri}),
                                      {{"PULSE_SERVER", "unix:/nonexistent/pmf-sound-server"}});
    // Limits the wait to 30 seconds, so that a player that never ends cannot hold up the tests.
    ProgramRun run = program.finish(kStartTimeoutUs);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("from element \"autoaudiosink0\" (state-changed): "));
    // The bin is the top element here, so the end of the stream is reported under its own numbered
    // name, such as "playbin20" for playbin2.
    EXPECT_THAT(run.out, HasSubstr("Got EOS from element \"" + std::string(factory) + "0\".\n"));
  }
}

// An endless stream, interrupted once it plays.
ProgramRun interrupt_endless_stream(std::vector<std::string> options) {
  // The options go before the description, and num-buffers=-1 makes the source run without end, so
  // only the signal can stop the program.
  options.insert(options.end(), {"testsrc", "num-buffers=-1", "!", "checksink"});
  pmf::test::RunningProgram program(launch_command(options), {});
  // The signal has to wait for this line: sent earlier, it could reach the program before the
  // pipeline plays and test something else. If the line does not come, the failure is noted and
  // the program is still interrupted and finished.
  EXPECT_TRUE(program.wait_for_output("Setting pipeline to PLAYING ...\n", kStartTimeoutUs));
  program.send_signal(SIGINT);
  return program.finish(kStartTimeoutUs);
}

TEST(LaunchInterruptTest, StopsThePipelineOnAnInterrupt) {
  ProgramRun run = interrupt_endless_stream({});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("Interrupt: Stopping pipeline ...\n"));
  // A plain interrupt takes the pipeline down directly, so no end of stream may be reported.
  EXPECT_THAT(run.out, Not(HasSubstr("Got EOS")));
  EXPECT_THAT(run.out, HasSubstr("Setting pipeline to NULL ...\n"));
}

// With -e the interrupt sends an end of stream through the pipeline instead, and the program exits
// after it has arrived. The last check keeps the two ways apart: the message of the direct stop
// must be missing.
TEST(LaunchInterruptTest, EndsTheStreamOnAnInterruptWhenAsked) {
  ProgramRun run = interrupt_endless_stream({"-e"});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("EOS on shutdown enabled -- Forcing EOS on the pipeline\n"
                                 "Waiting for EOS...\n"));
  EXPECT_THAT(run.out, HasSubstr("Got EOS from element \"pipeline0\".\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("Interrupt: Stopping pipeline")));
}

}  // namespace
