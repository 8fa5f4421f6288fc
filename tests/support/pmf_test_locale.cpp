// The decimal-comma locale of the tests, compiled with localedef.

#include "tests/support/pmf_test_locale.h"

#include <gtest/gtest.h>

namespace pmf::test {

// Runs localedef to compile the locale into the holder's own directory. ready_ turns true only
// when the program ran and exited successfully; without a directory it stays false and nothing is
// run.
CommaLocale::CommaLocale() {
  if (dir_.path().empty())
    return;
  const std::string target = dir_.path(kName);
  const gchar *argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
  gint status = 0;
  GError *error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                             G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, nullptr, &status, &error)) {
    ADD_FAILURE() << "cannot run localedef: " << error->message;
    g_error_free(error);
    return;
  }
  // A true result from g_spawn_sync only means that the program was run; its exit status tells
  // whether the compilation worked.
  ready_ = g_spawn_check_wait_status(status, nullptr);
  if (!ready_)
    ADD_FAILURE() << "localedef failed";
}

}  // namespace pmf::test
