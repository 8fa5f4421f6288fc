// Programs of the tree run from tests (the tools, the registry scanner, probes), with what they
// print and how they ended.
#pragma once

#include <glib.h>

#include <map>
#include <string>
#include <vector>

namespace pmf::test {

struct ProgramRun {
  int exit_status = -1;  // -1 when the program did not exit by itself
  int term_signal = 0;   // the signal that ended it, else 0
  std::string out;
  std::string err;
};

// Changes to the test's environment for a program: a variable given an empty value is unset.
using EnvChanges = std::map<std::string, std::string>;

// Runs |argv| to its end with the test's environment changed by |env|.
ProgramRun run_program(const std::vector<std::string> &argv, const EnvChanges &env);

// Makes |env| have the program record full allocation stacks under AddressSanitizer (unless
// |env| sets ASAN_OPTIONS itself), for programs that load every module of the tree: that grows
// GLib's table of quarks, which leaves its first block behind on purpose (readers may still use
// it without a lock); allocated from GLib's constructor, it is told apart only on full stacks.
void record_full_allocation_stacks(EnvChanges *env);

// A program running beside the test, its standard output and error read through pipes. The
// destructor kills and reaps a program that is still running. The timeouts of its waits are
// bounds, scaled by bound_us() of pmf_test_bound.h.
class RunningProgram {
 public:
  RunningProgram(const std::vector<std::string> &argv, const EnvChanges &env);
  RunningProgram(const RunningProgram &) = delete;
  RunningProgram &operator=(const RunningProgram &) = delete;
  ~RunningProgram();

  bool started() const { return pid_ > 0; }
  // Reads the outputs until standard output holds |text| (|times| times over), for at most
  // |timeout_us| microseconds; FALSE when it does not by then or the program closed its output.
  bool wait_for_output(const std::string &text, gint64 timeout_us, std::size_t times = 1);
  // The same for standard error.
  bool wait_for_error_output(const std::string &text, gint64 timeout_us);
  // Reads the outputs for |duration_us| microseconds, a pause between looks at what the program
  // does (not a bound: not scaled); whether the program still has its outputs open then.
  bool read_for(gint64 duration_us);
  // Standard output as read so far.
  const std::string &output() const { return run_.out; }
  // Standard error as read so far.
  const std::string &error_output() const { return run_.err; }
  void send_signal(int signum);
  // Reads the rest of the outputs and reaps the program; one still running after
  // |timeout_us| microseconds is killed.
  ProgramRun finish(gint64 timeout_us);

 private:
  // Reads the outputs until |read| (one of them) holds |text| |times| times, for at most
  // |timeout_us|.
  bool wait_for(const std::string &read, const std::string &text, gint64 timeout_us,
                std::size_t times = 1);
  // Reads what is there, waiting until |end_time| (monotonic); FALSE once both are closed.
  bool read_some(gint64 end_time);

  GPid pid_ = 0;
  int out_fd_ = -1;
  int err_fd_ = -1;
  ProgramRun run_;
};

// The lines of |text|, without their line ends.
std::vector<std::string> lines_of(const std::string &text);

}  // namespace pmf::test
