// Fuzz target: the CELT header packet reader over any bytes. A header that reads must write
// back into the same 60-byte packet form and read again to the same record, and a mode made
// from its rate and frame size must either fail cleanly or work.
#include "tests/fuzz/fuzz_support.h"

#include <cstring>

#include "plugins-teskor/ext/celt/celt_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  guint8 *copy = static_cast<guint8 *>(g_memdup2(data, size));
  CELTHeader header;
  if (celt_header_from_packet(copy, std::uint32_t(size), &header) == CELT_OK) {
    std::uint8_t packet[60];
    const int written = celt_header_to_packet(&header, packet, sizeof packet);
    PMF_FUZZ_CHECK(written == 60);
    CELTHeader again;
    PMF_FUZZ_CHECK(celt_header_from_packet(packet, sizeof packet, &again) == CELT_OK);
    PMF_FUZZ_CHECK(std::memcmp(&header, &again, sizeof header) == 0);
    int error = 0;
    if (CELTMode *mode = celt_mode_create(header.sample_rate, header.frame_size, &error)) {
      PMF_FUZZ_CHECK(error == CELT_OK);
      celt_mode_destroy(mode);
    }
  }
  g_free(copy);
  return 0;
}
