// PipeWire with its PulseAudio server for tests.
#include "tests/support/pmf_test_sound_server.h"

#include "tests/support/pmf_test_bound.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace pmf::test {

namespace {

// Generous bounds for a loaded machine; each only ends a wait that failed anyway.
constexpr gint64 kStartTimeoutUs = 30 * G_USEC_PER_SEC;
// The time a program gets after SIGTERM before stop() kills it. It counts for each program anew,
// not for the whole shutdown.
constexpr gint64 kStopTimeoutUs = 10 * G_USEC_PER_SEC;
constexpr gulong kPollIntervalUs = 20000;

// Holds the program's one server; the pointer is null until sound_server() fills it and again
// after TearDown() empties it.
std::unique_ptr<SoundServer> &server_slot() {
  static std::unique_ptr<SoundServer> server;
  return server;
}

// Polls without blocking, and reaps the child when it has ended. A pid of 0 or less means that
// nothing was started and counts as exited.
bool exited(pid_t pid) {
  return pid <= 0 || waitpid(pid, nullptr, WNOHANG) == pid;
}

}  // namespace

// Every step that fails stores its reason in skip_reason_ and returns, which is what makes
// running() false. Programs started before the failure are left to the destructor.
SoundServer::SoundServer() {
  for (const char *name : {"pipewire", "dbus-daemon", "wireplumber", "pipewire-pulse", "pactl"}) {
    if (program(name).empty()) {
      skip_reason_ = std::string(name) + " is not installed";
      return;
    }
  }
  if (dir_.path().empty()) {
    skip_reason_ = "no temporary directory";
    return;
  }
  runtime_dir_ = dir_.make_dir("run");
  home_ = dir_.make_dir("home");
  // libpulse and pipewire refuse a runtime directory that others may enter.
  g_chmod(runtime_dir_.c_str(), 0700);
  // pipewire-pulse makes its socket at pulse/native below XDG_RUNTIME_DIR, so the address is known
  // before the server runs.
  server_ = "unix:" + runtime_dir_ + "/pulse/native";
  if (!start())
    return;
  // Set only after a successful start; otherwise the test process keeps the PULSE_SERVER it had.
  g_setenv("PULSE_SERVER", server_.c_str(), TRUE);
}

// Stops the programs before those they connect to, so pipewire goes last. The member dir_ is
// destroyed after this body, so sockets and logs are still there while the programs shut down.
SoundServer::~SoundServer() {
  stop(pipewire_pulse_);
  stop(wireplumber_);
  bus_.reset();
  stop(pipewire_);
}

// While pipewire itself is started, bus_address_ is still empty; spawn() turns an empty value into
// an unset variable.
EnvChanges SoundServer::client_env() const {
  return {{"XDG_RUNTIME_DIR", runtime_dir_},
          {"HOME", home_},
          {"PULSE_SERVER", server_},
          {"DBUS_SESSION_BUS_ADDRESS", bus_address_}};
}

// Layers the child's environment: the test process's own, then client_env(), then |extra|, where
// the later one wins. Returns a pid that has to be reaped, or -1 with skip_reason_ set.
pid_t SoundServer::spawn(const std::vector<std::string> &argv, const EnvChanges &extra,
                         const std::string &log) {
  std::vector<const gchar *> args;
  for (const std::string &arg : argv)
    args.push_back(arg.c_str());
  args.push_back(nullptr);
  gchar **envp = g_get_environ();
  for (const auto &[name, value] : client_env())
    envp = value.empty() ? g_environ_unsetenv(envp, name.c_str())
                         : g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
  for (const auto &[name, value] : extra)
    envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
  // The child gets this descriptor as both standard output and standard error; O_CLOEXEC keeps the
  // original from leaking into it. If the open fails, -1 lets the child inherit the test's own
  // output.
  const int log_fd = open(dir_.path(log).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  GPid pid = 0;
  GError *error = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD keeps the program a direct child of the test, which waitpid() in
  // exited() and stop() depends on.
  const gboolean spawned = g_spawn_async_with_pipes_and_fds(
      nullptr, args.data(), envp, GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH),
      nullptr, nullptr, -1, log_fd, log_fd, nullptr, nullptr, 0, &pid, nullptr, nullptr, nullptr,
      &error);
  g_strfreev(envp);
  if (log_fd >= 0)
    close(log_fd);
  if (!spawned) {
    skip_reason_ = "cannot start " + argv.front() + ": " + error->message;
    g_error_free(error);
    return -1;
  }
  return pid;
}

bool SoundServer::start() {
  pipewire_ = spawn({"pipewire"}, {}, "pipewire.log");
  if (pipewire_ < 0)
    return false;
  // wireplumber started before pipewire's socket exists leaves at once.
  const std::string socket = runtime_dir_ + "/pipewire-0";
  // One deadline covers both waits in this method: with a bound of 30 s and a socket that takes 5
  // s, at most 25 s are left for the sink to appear.
  const gint64 end = g_get_monotonic_time() + bound_us(kStartTimeoutUs);
  while (!g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) {
    // A pipewire that has ended will make no socket, so the wait stops without using up its time.
    if (exited(pipewire_) || g_get_monotonic_time() >= end) {
      skip_reason_ = "pipewire did not make its socket (see " + dir_.path("pipewire.log") + ")";
      return false;
    }
    g_usleep(kPollIntervalUs);
  }

  bus_ = std::make_unique<SessionBus>();
  // Has to be stored before the next two programs are spawned, as client_env() hands it to them.
  bus_address_ = bus_->address();
  if (bus_address_.empty()) {
    skip_reason_ = "dbus-daemon told no address";
    return false;
  }

  wireplumber_ = spawn({"wireplumber"}, {}, "wireplumber.log");
  pipewire_pulse_ = spawn({"pipewire-pulse"}, {}, "pipewire-pulse.log");
  if (wireplumber_ < 0 || pipewire_pulse_ < 0)
    return false;
  // Ready once the server answers and offers a sink: clients that open the default devices
  // at once (libpulsedsp's mixer asks for the default sink's volume) fail before that.
  for (;;) {
    if (pactl({"info"}).exit_status == 0 &&
        !lines_of(pactl({"list", "short", "sinks"}).out).empty())
      return true;
    // Checked after the query, so the server is asked at least once even when the first wait used
    // up the time.
    if (exited(pipewire_pulse_) || g_get_monotonic_time() >= end) {
      skip_reason_ = "pipewire-pulse offers no sink (see " + dir_.path("pipewire-pulse.log") + ")";
      return false;
    }
    g_usleep(kPollIntervalUs);
  }
}

// Returns with the child reaped and |pid| at -1, so that a second call does nothing. Values of 0
// or less must not reach kill(), which would signal a whole group of processes.
void SoundServer::stop(pid_t &pid) {
  if (pid <= 0)
    return;
  kill(pid, SIGTERM);
  const gint64 end = g_get_monotonic_time() + bound_us(kStopTimeoutUs);
  while (!exited(pid)) {
    if (g_get_monotonic_time() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    g_usleep(kPollIntervalUs);
  }
  pid = -1;
}

std::string SoundServer::program(const std::string &name) {
  gchar *found = g_find_program_in_path(name.c_str());
  std::string path = found ? found : "";
  g_free(found);
  return path;
}

ProgramRun SoundServer::pactl(const std::vector<std::string> &args) const {
  std::vector<std::string> argv = {program("pactl")};
  argv.insert(argv.end(), args.begin(), args.end());
  // client_env() directs pactl to this server and not to one the machine may already run.
  return run_program(argv, client_env());
}

// pactl prints the index of the module it loaded, so an output of "23" gives 23, the number
// unload_module() takes.
int SoundServer::add_null_sink(const std::string &name, const std::string &description) const {
  const ProgramRun run = pactl({"load-module", "module-null-sink", "sink_name=" + name,
                                "sink_properties=device.description=" + description});
  return run.exit_status == 0 ? std::atoi(run.out.c_str()) : -1;
}

// Loads the null sink module as well; media.class makes PipeWire offer the node as a source
// instead of a sink.
int SoundServer::add_virtual_source(const std::string &name, const std::string &description) const {
  const ProgramRun run =
      pactl({"load-module", "module-null-sink", "media.class=Audio/Source/Virtual",
             "sink_name=" + name, "sink_properties=device.description=" + description});
  return run.exit_status == 0 ? std::atoi(run.out.c_str()) : -1;
}

// Accepts the -1 of a failed add and does nothing then, so callers need not check first.
void SoundServer::unload_module(int index) const {
  if (index >= 0)
    pactl({"unload-module", std::to_string(index)});
}

// Starts the server on the first call, which SetUp() makes before the first case. The check takes
// no lock, so the first call must not race with another.
SoundServer &sound_server() {
  std::unique_ptr<SoundServer> &server = server_slot();
  if (!server)
    server = std::make_unique<SoundServer>();
  return *server;
}

namespace detail {

// A server that cannot start is no failure here; the object keeps the reason for the cases to skip
// with.
void SoundServerEnvironment::SetUp() {
  sound_server();
}

void SoundServerEnvironment::TearDown() {
  server_slot().reset();
}

}  // namespace detail

}  // namespace pmf::test
