// The data protocol library's start-up.

#include <pmf/dataprotocol/dataprotocol.h>

#include <pmf/pmf.h>

PMF_DEBUG_CATEGORY_STATIC(data_protocol_debug);

void pmf_dp_init(void) {
  static gsize done = 0;
  if (g_once_init_enter(&done)) {
    PMF_DEBUG_CATEGORY_INIT(data_protocol_debug, "gdp", 0, "Plumora Data Protocol");
    g_once_init_leave(&done, 1);
  }
}
