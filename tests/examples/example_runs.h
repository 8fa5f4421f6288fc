// Running the demonstration programs as a user runs them: from the build tree's bin/, with
// the automatic sinks falling back to their synchronised null sinks, on media that ffmpeg
// writes. The test program defines PMF_EXAMPLES_DIR.
#pragma once

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace pmf::test {

inline std::string example(const std::string &name) {
  return std::string(PMF_EXAMPLES_DIR) + "/" + name;
}

// The automatic sinks find no device and take their synchronised null sinks: no X display,
// no sound server, and an ALSA default device on a card that does not exist.
class NullSinks {
 public:
  NullSinks() { dir_.write_file(".asoundrc", "pcm.!default { type hw card 63 }\n"); }
  EnvChanges env() const {
    return {{"HOME", dir_.path()},
            {"DISPLAY", ""},
            {"PULSE_SERVER", "unix:/nonexistent"},
            {"SDL_AUDIODRIVER", "none"}};
  }

 private:
  TempDir dir_;
};

inline ProgramRun run_example(const std::string &name, const std::vector<std::string> &args = {},
                              const EnvChanges &more_env = {}) {
  const NullSinks sinks;
  std::vector<std::string> argv{example(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  EnvChanges env = sinks.env();
  for (const auto &[key, value] : more_env)
    env[key] = value;
  return run_program(argv, env);
}

// Runs an endless program until its output holds |until| (or, with an empty |until|, for
// |seconds|), then stops it with SIGINT.
inline ProgramRun run_until(const std::string &name, const std::vector<std::string> &args,
                            const std::string &until, int seconds = 30,
                            const EnvChanges &more_env = {}) {
  const NullSinks sinks;
  std::vector<std::string> argv{example(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  EnvChanges env = sinks.env();
  for (const auto &[key, value] : more_env)
    env[key] = value;
  RunningProgram program(argv, env);
  EXPECT_TRUE(program.started());
  const bool seen =
      program.wait_for_output(until.empty() ? "\x01" : until, seconds * G_USEC_PER_SEC);
  if (!until.empty())
    EXPECT_TRUE(seen) << program.output();
  program.send_signal(SIGINT);
  return program.finish(10 * G_USEC_PER_SEC);
}

// Writes |name| in |dir| with ffmpeg from a lavfi source; returns its path.
inline std::string make_media(const TempDir &dir, const std::string &name,
                              const std::string &source,
                              const std::vector<std::string> &extra = {}) {
  std::vector<std::string> argv{"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f",
                                "lavfi",           "-i",        source};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(dir.path(name));
  const ProgramRun made = run_program(argv, {});
  EXPECT_EQ(made.exit_status, 0) << made.err;
  return dir.path(name);
}

}  // namespace pmf::test
