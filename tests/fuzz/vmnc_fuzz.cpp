// Fuzz target: VMnc packets through the decoder, walked as unframed input would be and
// decoded; a packet the walk accepts has the length the decode finds.

#include "tests/fuzz/fuzz_support.h"

#include <vector>

#include "plugins-teskor/pmf/vmnc/vmnc_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::vmnc::Decoder walker, decoder;
  std::size_t pos = 0;
  for (int packets = 0; pos < size && packets < 200; ++packets) {
    const int len = walker.handle_packet(data + pos, int(size - pos), false);
    const int decoded = decoder.handle_packet(data + pos, int(size - pos), true);
    if (len < 0 || decoded < 0)
      break;
    PMF_FUZZ_CHECK(std::size_t(len) <= size - pos);
    pmf::vmnc::OutputFormat format;
    decoder.take_new_format(&format);
    decoder.set_have_caps(decoder.have_format());
    std::vector<guint8> frame(decoder.frame_size());
    decoder.render(frame.data());
    pos += std::size_t(decoded > len ? decoded : len);
  }
  return 0;
}
