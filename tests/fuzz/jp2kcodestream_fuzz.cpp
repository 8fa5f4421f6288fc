// Fuzz target: the JPEG 2000 code-stream parser over hostile streams. Whatever it accepts
// must keep every packet inside the input, and the model must release cleanly.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/pmf/jp2kdecimator/jp2kcodestream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  using namespace pmf::jp2kdecimator;
  PmfByteReader reader = PMF_BYTE_READER_INIT(data, size);
  MainHeader header;
  const PmfFlowReturn ret = parse_main_header(nullptr, &reader, &header);
  PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_ERROR || ret == PMF_FLOW_UNEXPECTED);
  if (ret == PMF_FLOW_OK) {
    PMF_FUZZ_CHECK(header.tiles.size() == header.n_tiles);
    for (const Tile &tile : header.tiles)
      for (const Packet &packet : tile.packets)
        PMF_FUZZ_CHECK(packet.data >= data && packet.data + packet.length <= data + size);
  }
  reset_main_header(nullptr, &header);
  return 0;
}
