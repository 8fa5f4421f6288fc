// GLib log capture for tests.

#include "tests/support/pmf_test_log.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace pmf::test {
namespace {

// Keeps a table of expected GLib messages and checks each message that reaches the default handler
// against it. An ExpectLog adds its entry on construction and removes it on destruction, where a
// count of zero fails the test. A warning or worse that matches no entry fails the test at once,
// and lesser messages go on to GLib's own handler.
struct Expectation {
  GLogLevelFlags levels;
  std::string pattern;
  int count = 0;
};

// Guards expectations and next_id; log messages arrive from any thread.
std::mutex expectations_lock;
std::map<int, Expectation> expectations;
int next_id = 1;

void log_handler(const gchar *domain, GLogLevelFlags level, const gchar *message,
                 gpointer) noexcept {
  // Drops the fatal and recursion flags, leaving only the level bits.
  const GLogLevelFlags bare = static_cast<GLogLevelFlags>(level & G_LOG_LEVEL_MASK);
  {
    std::lock_guard guard(expectations_lock);
    // The lowest id, hence the oldest expectation, is tried first and the first match takes the
    // message. With two live "*" expectations for warnings, one warning counts for the older only.
    for (auto &[id, expectation] : expectations) {
      if ((expectation.levels & bare) &&
          g_pattern_match_simple(expectation.pattern.c_str(), message ? message : "")) {
        ++expectation.count;
        return;
      }
    }
  }
  if (bare & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
    ADD_FAILURE() << "unexpected GLib " << (bare & G_LOG_LEVEL_WARNING ? "warning" : "critical")
                  << " from " << (domain ? domain : "(no domain)") << ": " << message;
    return;
  }
  g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

void install_log_handler() {
  // G_LOG_FATAL_MASK leaves warnings and criticals non-fatal, while G_LOG_LEVEL_ERROR still
  // aborts.
  g_log_set_default_handler(log_handler, nullptr);
  // Criticals must come back to the test rather than abort, whatever G_DEBUG says.
  g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK));
}

ExpectLog::ExpectLog(GLogLevelFlags levels, std::string pattern) {
  std::lock_guard guard(expectations_lock);
  id_ = next_id++;
  expectations.emplace(id_, Expectation{levels, std::move(pattern)});
}

ExpectLog::~ExpectLog() {
  // Copied out so that the check runs after the lock is released.
  Expectation done;
  {
    std::lock_guard guard(expectations_lock);
    done = expectations.at(id_);
    expectations.erase(id_);
  }
  EXPECT_GT(done.count, 0) << "expected a GLib message matching \"" << done.pattern << "\"";
}

int ExpectLog::count() const {
  std::lock_guard guard(expectations_lock);
  return expectations.at(id_).count;
}

}  // namespace pmf::test
