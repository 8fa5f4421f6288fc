// Running programs from tests: spawning with a changed environment, reading both outputs
// without letting either pipe fill up, and reaping.

#include "tests/support/pmf_test_program.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <sstream>

#include "tests/support/pmf_test_bound.h"

namespace pmf::test {

namespace {

// Long enough for any program of the tests; a program still running then is hanging.
constexpr gint64 kRunTimeoutUs = 90 * G_USEC_PER_SEC;

// Each GLib call consumes the array and returns the one to use next, hence the reassignment. With
// {A: "1", B: ""} the copy gains A=1 and loses B, while the test's own environment stays as it
// was. The caller frees the result with g_strfreev().
gchar **environment_with(const EnvChanges &env) {
  gchar **envp = g_get_environ();
  for (const auto &[name, value] : env)
    envp = value.empty() ? g_environ_unsetenv(envp, name.c_str())
                         : g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
  return envp;
}

// Resets the caller's variable to -1, which makes a second close harmless and tells read_some()
// that this stream has ended.
void close_fd(int &fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

}  // namespace

RunningProgram::RunningProgram(const std::vector<std::string> &argv, const EnvChanges &env) {
  std::vector<gchar *> args;
  // The pointers borrow from |argv|, which outlives the spawn call.
  for (const std::string &arg : argv)
    args.push_back(const_cast<gchar *>(arg.c_str()));
  args.push_back(nullptr);
  gchar **envp = environment_with(env);
  GError *error = nullptr;
  // Without G_SPAWN_SEARCH_PATH the program is not looked up in PATH. G_SPAWN_DO_NOT_REAP_CHILD
  // leaves the exit status for waitpid() and keeps the pid from being reused before then.
  if (!g_spawn_async_with_pipes(nullptr, args.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                nullptr, &pid_, nullptr, &out_fd_, &err_fd_, &error)) {
    ADD_FAILURE() << "cannot start " << argv.front() << ": " << error->message;
    g_error_free(error);
    // Keeps later calls from signalling or waiting for a program that never started.
    pid_ = 0;
  }
  g_strfreev(envp);
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close_fd(out_fd_);
  close_fd(err_fd_);
}

// Does one poll and at most one read per stream. A timeout or an interrupted poll also returns
// true while a pipe is open, so callers check the time themselves.
bool RunningProgram::read_some(gint64 end_time) {
  struct pollfd fds[2];
  std::string *sinks[2];
  nfds_t count = 0;
  // Closed streams are left out, so standard error may land in slot 0; |sinks| keeps each slot
  // paired with its string.
  for (auto [fd, sink] : {std::pair{out_fd_, &run_.out}, std::pair{err_fd_, &run_.err}}) {
    if (fd < 0)
      continue;
    fds[count] = {fd, POLLIN, 0};
    sinks[count++] = sink;
  }
  if (count == 0)
    return false;
  // Rounds down to milliseconds: 2500 us left gives 2. The floor of 0 matters because a negative
  // timeout would make poll() wait forever.
  gint64 wait_ms = std::max<gint64>(0, (end_time - g_get_monotonic_time()) / 1000);
  int ready = poll(fds, count, static_cast<int>(std::min<gint64>(wait_ms, G_MAXINT)));
  if (ready < 0 && errno != EINTR) {
    ADD_FAILURE() << "poll: " << g_strerror(errno);
    close_fd(out_fd_);
    close_fd(err_fd_);
    return false;
  }
  for (nfds_t i = 0; ready > 0 && i < count; ++i) {
    // A hangup without data also sets revents; the read then returns 0 and the stream is closed
    // below.
    if (!fds[i].revents)
      continue;
    // A pipe's worth at a time: a program writing much (a screenshot) is read in few turns.
    static thread_local char buffer[65536];
    ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      sinks[i]->append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      close_fd(fds[i].fd == out_fd_ ? out_fd_ : err_fd_);
    }
  }
  return out_fd_ >= 0 || err_fd_ >= 0;
}

namespace {

// Whether |read| holds |text| |times| times (not overlapping).
bool holds(const std::string &read, const std::string &text, std::size_t times) {
  std::size_t at = 0;
  // The search resumes after each match: "aaa" holds "aa" once, not twice, as the second search
  // starts at 2.
  for (std::size_t seen = 0; seen < times; ++seen, at += text.size())
    if ((at = read.find(text, at)) == std::string::npos)
      return false;
  return true;
}

}  // namespace

// |read| refers to a string in run_ that read_some() appends to, so each check sees the new data.
// Text read earlier counts too.
bool RunningProgram::wait_for(const std::string &read, const std::string &text, gint64 timeout_us,
                              std::size_t times) {
  const gint64 end_time = g_get_monotonic_time() + bound_us(timeout_us);
  while (!holds(read, text, times)) {
    if (g_get_monotonic_time() >= end_time || !read_some(end_time))
      return holds(read, text, times);
  }
  return true;
}

bool RunningProgram::wait_for_output(const std::string &text, gint64 timeout_us,
                                     std::size_t times) {
  return wait_for(run_.out, text, timeout_us, times);
}

bool RunningProgram::wait_for_error_output(const std::string &text, gint64 timeout_us) {
  return wait_for(run_.err, text, timeout_us);
}

bool RunningProgram::read_for(gint64 duration_us) {
  const gint64 end_time = g_get_monotonic_time() + duration_us;
  while (g_get_monotonic_time() < end_time) {
    if (!read_some(end_time))
      return false;
  }
  return out_fd_ >= 0 || err_fd_ >= 0;
}

void RunningProgram::send_signal(int signum) {
  if (pid_ > 0)
    kill(pid_, signum);
}

ProgramRun RunningProgram::finish(gint64 timeout_us) {
  const gint64 end_time = g_get_monotonic_time() + bound_us(timeout_us);
  // Draining comes before waitpid(), since a program blocked on a full pipe could not exit.
  while (read_some(end_time) && g_get_monotonic_time() < end_time) {
  }
  // Covers a failed start, and a second call, which returns the stored result again.
  if (pid_ <= 0)
    return run_;
  // A pipe still open here means the time ran out.
  if (out_fd_ >= 0 || err_fd_ >= 0) {
    ADD_FAILURE() << "the program did not end in time; its output so far:\n" << run_.out;
    kill(pid_, SIGKILL);
  }
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_) {
    // After the kill above, exit_status stays -1 and term_signal is SIGKILL.
    if (WIFEXITED(status))
      run_.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
      run_.term_signal = WTERMSIG(status);
  }
  pid_ = 0;
  close_fd(out_fd_);
  close_fd(err_fd_);
  return run_;
}

ProgramRun run_program(const std::vector<std::string> &argv, const EnvChanges &env) {
  RunningProgram program(argv, env);
  return program.finish(kRunTimeoutUs);
}

// "a\n\nb\n" gives "a", "" and "b": empty lines are kept, and the final line end adds none.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

void record_full_allocation_stacks(EnvChanges *env) {
  // Appends to the inherited options, so "x=1" becomes "x=1:fast_unwind_on_malloc=0"; when the
  // test has no ASAN_OPTIONS, |env| is left alone.
  if (const char *asan = g_getenv("ASAN_OPTIONS"); asan && !env->contains("ASAN_OPTIONS"))
    (*env)["ASAN_OPTIONS"] = std::string(asan) + ":fast_unwind_on_malloc=0";
}

}  // namespace pmf::test
