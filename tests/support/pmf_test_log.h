// GLib log capture for tests: a warning or critical that a test did not announce fails it.
#pragma once

#include <glib.h>

#include <string>

namespace pmf::test {

// Installs the capturing log handler; the test main calls it once.
void install_log_handler();

// While alive, messages of |levels| whose text matches |pattern| (a g_pattern_match_simple
// glob) are expected: they are counted instead of failing the test. On destruction, fails the
// test unless at least one such message arrived.
class ExpectLog {
 public:
  explicit ExpectLog(GLogLevelFlags levels, std::string pattern = "*");
  ExpectLog(const ExpectLog &) = delete;
  ExpectLog &operator=(const ExpectLog &) = delete;
  ~ExpectLog();

  int count() const;

 private:
  int id_;
};

}  // namespace pmf::test

// Runs |statement| expecting it to log at least one GLib critical (a failed precondition).
#define PMF_EXPECT_CRITICAL(statement)                                 \
  do {                                                                 \
    ::pmf::test::ExpectLog pmf_expect_critical_(G_LOG_LEVEL_CRITICAL); \
    statement;                                                         \
  } while (0)

// Runs |statement| expecting it to log at least one GLib warning.
#define PMF_EXPECT_WARNING(statement)                                \
  do {                                                               \
    ::pmf::test::ExpectLog pmf_expect_warning_(G_LOG_LEVEL_WARNING); \
    statement;                                                       \
  } while (0)
