/*
 * Creates the parser's debug category on the first call and returns the same pointer afterwards.
 */
#include "debug.h"

namespace pmf::mpegaudio {

PmfDebugCategory *debug_category() {
  static PmfDebugCategory *category = [] {
    PmfDebugCategory *created = NULL;
    PMF_DEBUG_CATEGORY_INIT(created, "mp3parse", 0, "MPEG Audio Parser");
    return created;
  }();
  return category;
}

}  // namespace pmf::mpegaudio
