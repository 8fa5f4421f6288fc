// Fuzz target: the PES filter, in the transport/program-stream or the DVD behaviour, with or
// without gathering, fed pieces of sizes the input chooses. Payload never exceeds the input,
// and the filter never stops moving while it says it may go on.
#include "tests/fuzz/fuzz_support.h"

#include <pmf/mpegdemux/mpegdemux-pesfilter.h>

namespace {

guint64 bytes_out = 0;

PmfFlowReturn take(PmfPESFilter *, gboolean, PmfBuffer *buffer, gpointer) noexcept {
  bytes_out += PMF_BUFFER_SIZE(buffer);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const guint8 mode = input.u8();
  PmfPESFilterVariant dvd = pmf_pes_filter_variant_default;
  dvd.unbounded_fd = FALSE;
  dvd.skip_headerless = TRUE;
  dvd.skip_scrambled = TRUE;
  dvd.parse_extension = FALSE;
  dvd.empty_packet_lost_sync = TRUE;
  PmfPESFilter filter;
  guint64 offset = 0;
  pmf_pes_filter_init_variant(&filter, nullptr, &offset,
                              (mode & 1) ? &dvd : &pmf_pes_filter_variant_default);
  filter.gather_pes = (mode & 2) != 0;
  filter.allow_unbounded = (mode & 4) != 0;
  pmf_pes_filter_set_callbacks(&filter, take, nullptr, nullptr);
  bytes_out = 0;
  guint64 bytes_in = 0;
  const guint piece_bound = 1 + input.below(2048);
  while (!input.empty()) {
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, 1 + input.below(piece_bound));
    bytes_in += PMF_BUFFER_SIZE(buffer);
    PmfFlowReturn ret = pmf_pes_filter_push(&filter, buffer);
    // Each round either consumes bytes or waits; the DVD behaviour's lost sync on an empty
    // packet consumes nothing and ends the round.
    for (int rounds = 0; ret == PMF_FLOW_OK || ret == PMF_FLOW_LOST_SYNC; rounds++) {
      PMF_FUZZ_CHECK(rounds < 100000);
      const guint before = pmf_adapter_available(filter.adapter);
      if (before == 0)
        break;
      ret = pmf_pes_filter_process(&filter);
      if (ret == PMF_FLOW_LOST_SYNC && pmf_adapter_available(filter.adapter) == before)
        break;
    }
  }
  PMF_FUZZ_CHECK(bytes_out <= bytes_in);
  pmf_pes_filter_uninit(&filter);
  return 0;
}
