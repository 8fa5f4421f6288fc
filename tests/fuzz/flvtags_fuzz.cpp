// Fuzz target: the FLV tag splitter of rtmpsink over hostile streams cut into buffers whose
// sizes the input chooses. Every tag it gives is whole: its size is its header's.

#include "tests/fuzz/fuzz_support.h"

#include <string>
#include <vector>

#include "plugins-teskor/ext/rtmp/flvtags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::rtmp::FlvTagSplitter splitter;
  std::vector<std::string> tags;
  while (!input.empty()) {
    const guint piece = input.below(300) + 1;
    std::size_t got = 0;
    guint8 *bytes = input.copy(piece, &got);
    const bool ok = splitter.push(bytes, got, &tags);
    g_free(bytes);
    if (!ok)
      break;
  }
  for (const std::string &tag : tags) {
    PMF_FUZZ_CHECK(tag.size() >= 15);
    const auto *p = reinterpret_cast<const std::uint8_t *>(tag.data());
    const std::size_t data_size = std::size_t(p[1]) << 16 | std::size_t(p[2]) << 8 | p[3];
    PMF_FUZZ_CHECK(tag.size() == 11 + data_size + 4);
  }
  return 0;
}
