// Fuzz target: "gmedec" on a game-music file (NSF, SPC, VGM, GBS, AY and the other formats
// libgme reads), gathered and then played from the element's task.
//
// Input: two bytes for the piece size, then the file.

#include "plugins-teskor/ext/gmedec/pmfgmedec.h"
#include "tests/fuzz/render_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::render(PMF_ELEMENT(g_object_new(PMF_TYPE_GME_DEC, nullptr)), nullptr, input);
  return 0;
}
