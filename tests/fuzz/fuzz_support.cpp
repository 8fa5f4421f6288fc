#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmfinit.h>

#include <cstring>

namespace pmf::fuzz {

namespace {

// Prints a message as GLib would, and aborts on a warning or a critical: the fuzzer keeps the
// input of an abort, where GLib's own fatal messages stop at a breakpoint trap it does not
// catch.
void abort_on_misuse(const gchar *domain, GLogLevelFlags level, const gchar *message,
                     gpointer) {
  g_log_default_handler(domain, level, message, nullptr);
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
    std::abort();
}

}  // namespace

void init() {
  static const bool done = [] {
    g_log_set_default_handler(abort_on_misuse, nullptr);
    pmf_init(nullptr, nullptr);
    return true;
  }();
  (void)done;
}

PmfBuffer *take_buffer(Input &input, std::size_t len) {
  std::size_t got = 0;
  const std::uint8_t *run = input.bytes(len, &got);
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(got));
  if (got > 0)
    std::memcpy(PMF_BUFFER_DATA(buffer), run, got);
  return buffer;
}

}  // namespace pmf::fuzz
