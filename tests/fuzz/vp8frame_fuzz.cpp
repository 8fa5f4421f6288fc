// Fuzz target: the VP8 frame parser of rtpvp8pay. A frame it accepts has partitions that
// follow each other inside the frame, the last ending at its end.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/pmf/rtpvp8/vp8frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::rtpvp8::Vp8Partitions parts;
  unsigned version = 0;
  if (pmf::rtpvp8::parse_vp8_frame(std::span<const guint8>(data, size), &parts, &version) !=
      pmf::rtpvp8::Vp8ParseStatus::kOk)
    return 0;
  PMF_FUZZ_CHECK(version <= 3);
  PMF_FUZZ_CHECK(parts.n_partitions == 2 || parts.n_partitions == 3 || parts.n_partitions == 5 ||
                 parts.n_partitions == 9);
  for (int p = 0; p < parts.n_partitions; ++p) {
    PMF_FUZZ_CHECK(parts.partition_offset[p] + parts.partition_size[p] ==
                   parts.partition_offset[p + 1]);
    PMF_FUZZ_CHECK(parts.partition_offset[p + 1] <= size);
  }
  PMF_FUZZ_CHECK(parts.partition_offset[parts.n_partitions] == size);
  return 0;
}
