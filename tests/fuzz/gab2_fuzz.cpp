// Fuzz target: the AVI subtitle chunk reader and the SubRip cue splitter over hostile bytes.
// Every cue found must have its end at or after its start and a block holding its time line.
#include "tests/fuzz/fuzz_support.h"

#include "plugins-oskel/pmf/avi/gab2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  const auto chunk = pmf::avi::parse_gab2(std::span<const std::uint8_t>(data, size));
  // The input as a SubRip file too, whether or not it is a chunk.
  const std::string raw(reinterpret_cast<const char *>(data), size);
  for (const std::string *text : {chunk ? &chunk->text : nullptr, &raw}) {
    if (text == nullptr)
      continue;
    for (const pmf::avi::SubripCue &cue : pmf::avi::split_subrip(*text)) {
      PMF_FUZZ_CHECK(cue.end >= cue.start);
      PMF_FUZZ_CHECK(cue.block.find("-->") != std::string::npos);
    }
  }
  return 0;
}
