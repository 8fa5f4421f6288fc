// Fuzz target: the TTA frame decoder over hostile frames. The first bytes choose the channels,
// the width and the samples per frame; the rest is the frame. The decoder must stay inside the
// frame and the output, and end.

#include "tests/fuzz/fuzz_support.h"

#include <vector>

#include "plugins-teskor/pmf/tta/ttadecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const guint channels = input.below(2) + 1;
  const guint bytes = input.below(3) + 1;
  const std::size_t samples = input.below(4096) + 1;
  std::size_t got = 0;
  guint8 *frame = input.copy(input.remaining(), &got);
  std::vector<guint8> out(samples * channels * bytes);
  const std::size_t groups =
      pmf::tta::decode_frame(frame, got, channels, bytes, samples, out.data());
  PMF_FUZZ_CHECK(groups <= samples);
  for (std::size_t i = groups * channels * bytes; i < out.size(); ++i)
    PMF_FUZZ_CHECK(out[i] == 0);
  g_free(frame);
  return 0;
}
