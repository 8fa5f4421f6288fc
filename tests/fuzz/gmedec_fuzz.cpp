// Fuzz target: "gmedec" on a game-music file (NSF, SPC, VGM, GBS, AY and the other formats
// libgme reads), gathered and then played from the element's task.
//
// Input: two bytes for the piece size, then the file.
//
// HES files are left out: libgme 0.6.3's HuC6280 emulator reads outside its page table when a
// program runs on past the end of the address space, which no check of the file can foresee
// (a HES file of zeros shorter than one 8 KiB bank does it); libgme alone crashes the same way.

#include <cstring>

#include "plugins-teskor/ext/gmedec/pmfgmedec.h"
#include "tests/fuzz/render_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size >= 6 && std::memcmp(data + 2, "HESM", 4) == 0)
    return 0;
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::render(PMF_ELEMENT(g_object_new(PMF_TYPE_GME_DEC, nullptr)), nullptr, input);
  return 0;
}
