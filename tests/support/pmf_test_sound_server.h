// A real sound server for tests: PipeWire with its PulseAudio server, started once per test
// program in a fresh temporary runtime directory and home, and stopped at its end.
//
// pipewire starts first; once its socket is there, a session bus (dbus-daemon) and, on it,
// wireplumber, which links the streams to the devices; then pipewire-pulse, which is ready when
// `pactl info` answers. The test process gets PULSE_SERVER, so that libpulse clients without a
// server of their own connect to it. Tests make the devices they need (null sinks, virtual
// sources) through pactl. The four programs are stopped by their process ids.
//
// A test program includes this header and calls sound_server(); its cases skip, with the
// reason, when the server cannot run here.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_session_bus.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::test {

class SoundServer {
 public:
  SoundServer();
  ~SoundServer();
  SoundServer(const SoundServer &) = delete;
  SoundServer &operator=(const SoundServer &) = delete;

  // Whether the server answers; otherwise skip_reason() says why not.
  bool running() const { return skip_reason_.empty(); }
  const std::string &skip_reason() const { return skip_reason_; }
  // The server address libpulse takes ("unix:PATH").
  const std::string &server() const { return server_; }
  // The environment of the server's own client programs (pactl, paplay, parec).
  EnvChanges client_env() const;
  // A file below the server's temporary directory.
  std::string path(const std::string &relative) const { return dir_.path(relative); }

  // The full path of the installed program |name| (spawning does not search PATH), or "".
  static std::string program(const std::string &name);

  // Runs pactl with |args|.
  ProgramRun pactl(const std::vector<std::string> &args) const;
  // Loads a null sink |name| (its monitor source is "NAME.monitor") described as
  // |description| (one word); the module's index, or -1.
  int add_null_sink(const std::string &name, const std::string &description) const;
  // Loads a virtual source |name| described as |description|; the module's index, or -1.
  int add_virtual_source(const std::string &name, const std::string &description) const;
  void unload_module(int index) const;

 private:
  // Starts |argv| with the server's environment plus |extra|, its output into LOG.
  pid_t spawn(const std::vector<std::string> &argv, const EnvChanges &extra,
              const std::string &log);
  bool start();
  void stop(pid_t &pid);

  TempDir dir_;
  std::string runtime_dir_;
  std::string home_;
  std::string server_;
  std::string bus_address_;
  std::string skip_reason_;
  pid_t pipewire_ = -1;
  std::unique_ptr<SessionBus> bus_;
  pid_t wireplumber_ = -1;
  pid_t pipewire_pulse_ = -1;
};

// The test program's server, started before its first case and stopped after its last.
SoundServer &sound_server();

namespace detail {
class SoundServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};
// Registers the environment once in every program that includes this header.
inline ::testing::Environment *const kSoundServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new SoundServerEnvironment);
}  // namespace detail

}  // namespace pmf::test

// Skips the case, with the reason, when the program's sound server cannot run here.
#define PMF_REQUIRE_SOUND_SERVER()                               \
  do {                                                           \
    if (!::pmf::test::sound_server().running())                  \
      GTEST_SKIP() << ::pmf::test::sound_server().skip_reason(); \
  } while (0)
