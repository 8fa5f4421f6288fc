// Fuzz target: KDP streams into the data protocol's reader. The input's first byte chooses the
// size of the pieces the rest arrives in. Every packet the reader gives holds exactly what its
// type says, and built again it reads back the same; once the reader refuses the stream it
// refuses every later read; nothing is left over by a stream that ended in a whole packet.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/dataprotocol/dataprotocol.h>

#include <cstring>

namespace {

// |packet| built again and read back: the same kind of packet, with the same contents.
void check_round_trip(PmfDPPacket *packet) {
  PmfBuffer *built = nullptr;
  if (packet->buffer)
    built = pmf_dp_packet_from_buffer(packet->buffer, PMF_DP_HEADER_FLAG_CRC);
  else if (packet->caps)
    built = pmf_dp_packet_from_caps(packet->caps, PMF_DP_HEADER_FLAG_CRC);
  else
    built = pmf_dp_packet_from_event(packet->event, PMF_DP_HEADER_FLAG_CRC);
  PMF_FUZZ_CHECK(built != nullptr);
  PmfDPReader *reader = pmf_dp_reader_new();
  pmf_dp_reader_push(reader, PMF_BUFFER_DATA(built), PMF_BUFFER_SIZE(built));
  PmfDPPacket again;
  PMF_FUZZ_CHECK(pmf_dp_reader_next(reader, &again, nullptr) == PMF_DP_READ_PACKET);
  PMF_FUZZ_CHECK(again.type == packet->type);
  PMF_FUZZ_CHECK(pmf_dp_reader_available(reader) == 0);
  if (packet->buffer) {
    PMF_FUZZ_CHECK(again.buffer &&
                   PMF_BUFFER_SIZE(again.buffer) == PMF_BUFFER_SIZE(packet->buffer));
    PMF_FUZZ_CHECK(PMF_BUFFER_SIZE(again.buffer) == 0 ||
                   memcmp(PMF_BUFFER_DATA(again.buffer), PMF_BUFFER_DATA(packet->buffer),
                          PMF_BUFFER_SIZE(again.buffer)) == 0);
    PMF_FUZZ_CHECK(PMF_BUFFER_TIMESTAMP(again.buffer) == PMF_BUFFER_TIMESTAMP(packet->buffer));
    PMF_FUZZ_CHECK(PMF_BUFFER_FLAGS(again.buffer) == PMF_BUFFER_FLAGS(packet->buffer));
  } else if (packet->caps) {
    PMF_FUZZ_CHECK(again.caps && pmf_caps_is_equal(again.caps, packet->caps));
  } else {
    PMF_FUZZ_CHECK(again.event && PMF_EVENT_TYPE(again.event) == PMF_EVENT_TYPE(packet->event));
  }
  pmf_dp_packet_clear(&again);
  pmf_dp_reader_free(reader);
  pmf_buffer_unref(built);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const std::size_t piece = 1 + input.u8();
  PmfDPReader *reader = pmf_dp_reader_new();
  bool refused = false;
  bool ended_whole = true;
  while (!input.empty() && !refused) {
    std::size_t got = 0;
    const std::uint8_t *bytes = input.bytes(piece, &got);
    pmf_dp_reader_push(reader, bytes, got);
    for (;;) {
      PmfDPPacket packet;
      GError *error = nullptr;
      const PmfDPReadResult result = pmf_dp_reader_next(reader, &packet, &error);
      if (result == PMF_DP_READ_NEED_DATA) {
        PMF_FUZZ_CHECK(error == nullptr);
        ended_whole = pmf_dp_reader_available(reader) == 0;
        break;
      }
      if (result == PMF_DP_READ_ERROR) {
        PMF_FUZZ_CHECK(error != nullptr && error->message[0] != '\0');
        g_error_free(error);
        refused = true;
        break;
      }
      const int held =
          (packet.buffer != nullptr) + (packet.caps != nullptr) + (packet.event != nullptr);
      PMF_FUZZ_CHECK(held == 1);
      PMF_FUZZ_CHECK((packet.type == PMF_DP_PAYLOAD_BUFFER) == (packet.buffer != nullptr));
      PMF_FUZZ_CHECK((packet.type == PMF_DP_PAYLOAD_CAPS) == (packet.caps != nullptr));
      check_round_trip(&packet);
      pmf_dp_packet_clear(&packet);
    }
  }
  if (refused) {
    PmfDPPacket packet;
    PMF_FUZZ_CHECK(pmf_dp_reader_next(reader, &packet, nullptr) == PMF_DP_READ_ERROR);
  } else if (ended_whole) {
    PMF_FUZZ_CHECK(pmf_dp_reader_available(reader) == 0);
  }
  pmf_dp_reader_free(reader);
  return 0;
}
