// Fuzz target: patchdetect's chart search, fit and correction over frames of any content and
// size. The input chooses the size (up to 192 x 144, which holds the 6 x 4 chart at the
// search's 32-pixel step: the search's cost grows with the area, its code does not) and the
// content, as bytes repeated in runs so that uniform patches and chart-like layouts occur; two
// frames follow each other with the correction carried over. Planes are allocated to their
// exact size, so that a read or write past them is caught.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/pmf/patchdetect/patchdetect_analysis.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::patchdetect::Correction correction{};
  for (int frames = 0; frames < 2 && !input.empty(); frames++) {
    const int width = static_cast<int>(input.below(192)) + 1;
    const int height = static_cast<int>(input.below(144)) + 1;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    std::vector<std::uint8_t> y(static_cast<size_t>(width) * height);
    std::vector<std::uint8_t> u(static_cast<size_t>(cw) * ch), v(u.size());
    for (auto *plane : {&y, &u, &v}) {
      size_t at = 0;
      while (at < plane->size() && !input.empty()) {
        const size_t run = input.below(4000) + 1;
        const std::uint8_t value = input.u8();
        for (size_t i = 0; i < run && at < plane->size(); i++)
          (*plane)[at++] = value;
      }
    }
    const pmf::patchdetect::Frame frame{y.data(), width, u.data(), cw,    v.data(),
                                        cw,       width, height,   frames};
    pmf::patchdetect::process_frame(frame, correction);
    PMF_FUZZ_CHECK(correction.valid >= 0 && correction.valid <= 2999);
  }
  return 0;
}
