// Fuzz target: the RIFF library's chunk reader over hostile bytes, as wavparse walks a file:
// the file header, then chunk after chunk (pad bytes included) with every "fmt " body read as
// a WAVE format and made into caps.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/riff/riffchunks.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  guint32 form = 0;
  if (size < pmf::riff::kFileHeaderSize || !pmf::riff::read_file_header(data, &form))
    return 0;
  std::size_t at = pmf::riff::kFileHeaderSize;
  while (at + pmf::riff::kChunkHeaderSize <= size) {
    const pmf::riff::ChunkHeader chunk = pmf::riff::read_chunk_header(data + at);
    const std::size_t body = at + pmf::riff::kChunkHeaderSize;
    const std::size_t available = size - body;
    if (chunk.id == pmf::riff::fourcc("fmt ")) {
      pmf::riff::WaveFormat format;
      if (pmf::riff::parse_wave_format(data + body, std::min<std::size_t>(chunk.size, available),
                                       &format)) {
        PMF_FUZZ_CHECK(format.channels > 0 && format.rate > 0 && format.block_align > 0);
        std::string why;
        if (PmfCaps *caps = pmf::riff::wave_format_caps(format, &why))
          pmf_caps_unref(caps);
        else
          PMF_FUZZ_CHECK(!why.empty());
      }
    }
    PMF_FUZZ_CHECK(!pmf::riff::fourcc_name(chunk.id).empty());
    const guint64 next = body + pmf::riff::padded_size(chunk.size);
    if (next > size)
      break;
    at = static_cast<std::size_t>(next);
  }
  return 0;
}
