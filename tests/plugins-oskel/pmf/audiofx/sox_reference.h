// Reference audio from sox for the audio effect tests: raw files it writes and the samples of
// raw files, in host byte order.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace pmf::audiofx::test {

// Runs sox with |args| (without dither); whether it ended well. Failures are reported.
inline bool run_sox(const std::vector<std::string> &args) {
  std::vector<gchar *> argv{const_cast<gchar *>("sox"), const_cast<gchar *>("-D")};
  for (const std::string &arg : args)
    argv.push_back(const_cast<gchar *>(arg.c_str()));
  argv.push_back(nullptr);
  gchar *err = nullptr;
  gint status = 0;
  GError *error = nullptr;
  const gboolean spawned =
      g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH_FROM_ENVP, nullptr, nullptr,
                   nullptr, &err, &status, &error);
  bool ok = spawned && g_spawn_check_wait_status(status, nullptr);
  EXPECT_TRUE(ok) << (error ? error->message : "") << (err ? err : "");
  g_clear_error(&error);
  g_free(err);
  return ok;
}

// The raw sox options of a file of |encoding| ("signed" or "floating-point") samples of
// |bits| bits at |rate| with |channels|.
inline std::vector<std::string> raw_format(const std::string &encoding, int bits, int rate,
                                           int channels) {
  return {"-t", "raw",
          "-e", encoding,
          "-b", std::to_string(bits),
          "-r", std::to_string(rate),
          "-c", std::to_string(channels)};
}

// The samples of the raw file |path|.
template <typename Sample>
std::vector<Sample> read_raw(const std::string &path) {
  gchar *contents = nullptr;
  gsize length = 0;
  std::vector<Sample> samples;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
    ADD_FAILURE() << "cannot read " << path;
    return samples;
  }
  samples.resize(length / sizeof(Sample));
  std::memcpy(samples.data(), contents, samples.size() * sizeof(Sample));
  g_free(contents);
  return samples;
}

}  // namespace pmf::audiofx::test
