// Fuzz target: the ASF-over-RTP readers over hostile bytes. The first byte sets the packet size
// (in units of 64 bytes); the rest is, in turn, an ASF header for the header reader and RTP
// payloads of up to 1500 bytes for the assembler, whose packets are padded to that size.
#include "tests/fuzz/fuzz_support.h"

#include "plugins-brivet/pmf/asfdemux/asfrtp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const guint32 packet_size = 64 * (1 + input.u8());
  pmf::asf::HeaderInfo info;
  if (pmf::asf::read_asf_header(std::span<const std::uint8_t>(data, size), &info)) {
    PMF_FUZZ_CHECK(info.packet_size > 0 && info.header_size <= size);
    if (!info.has_data_object)
      PMF_FUZZ_CHECK(
          pmf::asf::data_object_start(std::span<const std::uint8_t>(data, size), info).size() ==
          50);
  }
  pmf::asf::PacketAssembler assembler;
  while (!input.empty()) {
    const bool marker = input.u8() & 1;
    std::size_t got = 0;
    const std::uint8_t *payload = input.bytes(1 + input.below(1500), &got);
    std::vector<pmf::asf::Bytes> packets;
    assembler.take(std::span<const std::uint8_t>(payload, got), marker, &packets);
    for (pmf::asf::Bytes &packet : packets) {
      if (pmf::asf::pad_data_packet(&packet, packet_size))
        PMF_FUZZ_CHECK(packet.size() == packet_size);
    }
  }
  return 0;
}
