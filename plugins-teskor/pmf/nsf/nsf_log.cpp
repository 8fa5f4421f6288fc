// The NSF player's log routine.
#include "plugins-teskor/pmf/nsf/nsf_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace pmf::nsf {
namespace {

// Formats each message on the stack and hands it to one process-wide sink, kept atomic so that
// installing a sink may overlap with logging.
std::atomic<nsf_log_sink> g_sink{nullptr};

}  // namespace

void nsf_set_log_sink(nsf_log_sink sink) {
  g_sink.store(sink);
}

void log_printf(const char *format, ...) {
  // A single load serves both the null test and the call, so a concurrent change cannot come
  // between them.
  const nsf_log_sink sink = g_sink.load();
  if (!sink)
    return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  sink(line);
}

}  // namespace pmf::nsf
