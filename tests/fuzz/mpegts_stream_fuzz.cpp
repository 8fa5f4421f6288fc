// Fuzz target: a transport stream in pieces of random sizes through packet cutting, section
// assembly, the CRC check and every table reader. Sections must never reach past their
// packets, and every buffer handed out must be released exactly once.
//
// One packetizer serves every input, cleared after each (as mpegtsparse clears its own after a
// flush): its table of 8192 PIDs is made once, not for every input.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtstables.h"

namespace {

using Reader = PmfStructure *(*)(MpegTSPacketizer *, MpegTSPacketizerSection *);
constexpr Reader kReaders[] = {mpegts_packetizer_parse_pat, mpegts_packetizer_parse_pmt,
                               mpegts_packetizer_parse_nit, mpegts_packetizer_parse_sdt,
                               mpegts_packetizer_parse_eit, mpegts_packetizer_parse_tdt};

void read_tables(MpegTSPacketizer *packetizer, MpegTSPacketizerSection *section) {
  mpegts_packetizer_section_crc_is_valid(section->buffer);
  for (Reader reader : kReaders) {
    if (PmfStructure *table = reader(packetizer, section))
      pmf_structure_free(table);
  }
}

void drain(MpegTSPacketizer *packetizer) {
  MpegTSPacketizerPacket packet{};
  for (;;) {
    const auto ret = mpegts_packetizer_next_packet(packetizer, &packet);
    if (ret == PACKET_OK) {
      PMF_FUZZ_CHECK(packet.data_end - packet.data_start == packetizer->packet_size);
      MpegTSPacketizerSection section{};
      while (packet.data < packet.data_end &&
             mpegts_packetizer_push_section(packetizer, &packet, &section)) {
        PMF_FUZZ_CHECK(packet.data <= packet.data_end);
        if (!section.complete)
          continue;
        read_tables(packetizer, &section);
        pmf_buffer_unref(section.buffer);
      }
    }
    mpegts_packetizer_clear_packet(packetizer, &packet);
    if (ret == PACKET_NEED_MORE)
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  static MpegTSPacketizer *const packetizer = mpegts_packetizer_new();
  const guint piece = 1 + input.below(1024);
  while (!input.empty()) {
    mpegts_packetizer_push(packetizer, pmf::fuzz::take_buffer(input, piece));
    drain(packetizer);
  }
  mpegts_packetizer_clear(packetizer);
  return 0;
}
