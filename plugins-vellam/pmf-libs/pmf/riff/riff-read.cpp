// Start-up of the RIFF library.

#include <pmf/riff/riff-read.h>

PMF_DEBUG_CATEGORY_STATIC(riff_debug);

void pmf_riff_init(void) {
  PMF_DEBUG_CATEGORY_INIT(riff_debug, "riff", 0, "RIFF I/O");
}
