#include "fuzz/fuzz_support.h"

#include <pmf/pmfinit.h>

namespace pmf::fuzz {

void init() {
  static const bool done = [] {
    g_log_set_always_fatal(
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    pmf_init(nullptr, nullptr);
    return true;
  }();
  (void)done;
}

}  // namespace pmf::fuzz
