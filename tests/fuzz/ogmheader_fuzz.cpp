// Fuzz target: the OGM stream header and data packet readers over hostile packets. A header
// read must give a usable time base; a data packet's payload must start inside it.
#include "tests/fuzz/fuzz_support.h"

#include "plugins-vellam/ext/ogg/ogmheader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::ogg::OgmHeader header;
  if (pmf::ogg::parse_ogm_header(data, size, &header)) {
    PMF_FUZZ_CHECK(header.time_unit > 0 && header.samples_per_unit > 0);
    gint num = 0, den = 0;
    pmf::ogg::ogm_frame_rate(header, &num, &den);
    PMF_FUZZ_CHECK(num >= 0 && den > 0);
    (void)pmf::ogg::ogm_units_to_time(header, G_MAXINT64);
  }
  pmf::ogg::OgmPacket packet;
  if (pmf::ogg::parse_ogm_packet(data, size, &packet))
    PMF_FUZZ_CHECK(packet.payload <= size);
  return 0;
}
