// Fuzz target: any bytes loaded as an NSF tune and played for a few frames. The first input
// byte picks the expansion chip written into the header (none, VRC6, VRC7, FDS, MMC5) and the
// output width and rate; the rest is the file. Loading, bank switching, the CPU, the sound unit
// and the chips must stay inside their memory and end.

#include "tests/fuzz/fuzz_support.h"

#include <vector>

#include "plugins-teskor/pmf/nsf/nsf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::nsf::nsf_init();
  pmf::fuzz::Input input(data, size);
  static const std::uint8_t kChips[5] = {0, 1, 2, 4, 8};
  const guint choice = input.u8();
  std::size_t got = 0;
  guint8 *file = input.copy(input.remaining(), &got);
  if (got > 123)
    file[123] = kChips[choice % 5];
  const int bits = (choice & 0x80) ? 8 : 16;
  const int rate = (choice & 0x40) ? 8000 : 44100;
  pmf::nsf::nsf_t *nsf = pmf::nsf::nsf_load(nullptr, file, int(got));
  if (nsf && pmf::nsf::nsf_playtrack(nsf, int(choice >> 3) % 4, rate, bits, false) > 0) {
    const int samples = rate / int(nsf->playback_rate);
    PMF_FUZZ_CHECK(samples > 0);
    std::vector<std::uint8_t> block(std::size_t(samples) * 2);
    for (int frame = 0; frame < 3; ++frame) {
      pmf::nsf::nsf_frame(nsf);
      nsf->process(block.data(), samples);
    }
  }
  pmf::nsf::nsf_free(&nsf);
  g_free(file);
  return 0;
}
