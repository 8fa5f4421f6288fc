// Fuzz target: the HLS playlist parser, with and without a location to resolve against.

#include "tests/fuzz/fuzz_support.h"

#include <string>

#include "plugins-teskor/pmf/fragmented/m3u8playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  if (size == 0)
    return 0;
  // Byte 0 is spent on the choice of base, so the text starts at byte 1. Size 0 has to return
  // first, since size - 1 would wrap; a one-byte input parses an empty text.
  const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
  const std::string base = (data[0] & 1) ? "http://127.0.0.1:8000/a/b/index.m3u8" : "";
  std::string error;
  const auto playlist = pmf::fragmented::parse_playlist(text, base, &error);
  if (!playlist) {
    // A null playlist counts as a refusal and must come with a message.
    PMF_FUZZ_CHECK(!error.empty());
    return 0;
  }
  for (const auto &f : playlist->fragments) {
    PMF_FUZZ_CHECK(!f.uri.empty());
    PMF_FUZZ_CHECK(f.sequence >= playlist->media_sequence);
    (void)f.iv();
  }
  for (const auto &v : playlist->variants)
    PMF_FUZZ_CHECK(!v.uri.empty());
  return 0;
}
