// Fuzz target: a FLIC file through the frame decoder as flxdec walks it: the header, then the
// chunks by their sizes, each decoded and rendered; a picture is always width x height.

#include "tests/fuzz/fuzz_support.h"

#include <vector>

#include "plugins-oskel/pmf/flx/flx_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  if (size < pmf::flx::kFileHeaderSize)
    return 0;
  const auto header = pmf::flx::parse_file_header(data, size);
  // Pictures past 64K pixels only slow the run down.
  if (!header || std::size_t(header->width) * header->height > 65536)
    return 0;
  pmf::flx::FrameDecoder decoder(*header);
  std::vector<guint8> frame(decoder.render_size());
  PMF_FUZZ_CHECK(frame.size() == std::size_t(header->width) * header->height * 4);
  std::size_t pos = pmf::flx::kFileHeaderSize;
  while (size - pos >= pmf::flx::kChunkHeaderSize) {
    const std::size_t chunk = pmf::flx::chunk_size(data + pos);
    if (chunk < pmf::flx::kChunkHeaderSize || chunk > size - pos)
      break;
    decoder.decode_chunk(data + pos, chunk);
    decoder.render(frame.data());
    pos += chunk;
  }
  return 0;
}
