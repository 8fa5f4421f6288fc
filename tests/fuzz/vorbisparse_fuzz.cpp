// Fuzz target: the Ogg demuxer's Vorbis header parsers on the input as an identification and
// as a setup packet, each in memory of exactly its size: reads stay inside the packet, and a
// header taken gives at most 64 modes, flags of 0 or 1 and power-of-two block sizes.
#include <ogg/ogg.h>

#include "plugins-vellam/ext/ogg/vorbisparse.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  guint8 *copy = static_cast<guint8 *>(g_memdup2(data, size));
  ogg_packet op = {};
  op.packet = copy;
  op.bytes = long(size);
  PmfOggStream pad = {};
  if (parse_vorbis_header_packet(&pad, &op)) {
    PMF_FUZZ_CHECK(pad.long_size > 0 && (pad.long_size & (pad.long_size - 1)) == 0);
    PMF_FUZZ_CHECK(pad.short_size > 0 && (pad.short_size & (pad.short_size - 1)) == 0);
  }
  if (parse_vorbis_setup_packet(&pad, &op)) {
    PMF_FUZZ_CHECK(pad.vorbis_log2_num_modes >= 0 && pad.vorbis_log2_num_modes <= 6);
    for (guint8 flag : pad.vorbis_mode_sizes)
      PMF_FUZZ_CHECK(flag <= 1);
  }
  g_free(copy);
  return 0;
}
