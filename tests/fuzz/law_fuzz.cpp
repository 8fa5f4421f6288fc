// Fuzz target: the G.711 decoders "alawdec" and "mulawdec" on packets whose caps the input
// chooses. Every input byte a decoder takes comes out as one 16-bit sample, none lost or made up.
//
// Input: a byte whose bit 0 picks the decoder, a byte of channels (0 to 7), two of rate (caps
// outside mono or stereo at 8 to 192 kHz are refused, and nothing comes out), then
// packets as the packet harness reads them.

#include <pmf/pmf.h>

#include <string>

#include "plugins-oskel/pmf/law/pmfalawdec.h"
#include "plugins-oskel/pmf/law/pmfmulawdec.h"
#include "tests/fuzz/packet_fuzz_harness.h"

namespace {

// Bytes decoded so far, summed over the run's output buffers (the harness pushes on this
// thread, and the decoders push from their chain function).
std::size_t g_decoded = 0;

PmfFlowReturn count_output(PmfPad *, PmfBuffer *buffer) noexcept {
  g_decoded += PMF_BUFFER_SIZE(buffer);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

// The bytes of the packets that follow, as the packet harness will read them.
std::size_t packet_bytes(pmf::fuzz::Input input) {
  std::size_t total = 0;
  while (!input.empty()) {
    const guint length = input.u16();
    if (input.u8() & 2)
      input.number64();
    std::size_t got = 0;
    input.bytes(length, &got);
    total += got;
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const bool alaw = input.u8() & 1;
  const guint channels = input.below(8);
  const guint rate = input.u16();
  const std::string caps = std::string(alaw ? "audio/x-alaw" : "audio/x-mulaw") + ", rate=(int)" +
                           std::to_string(rate) + ", channels=(int)" + std::to_string(channels);
  // What the decoders take: mono or stereo at 8 to 192 kHz.
  const bool valid_caps = rate >= 8000 && rate <= 192000 && channels >= 1 && channels <= 2;
  const std::size_t expected = packet_bytes(input);
  g_decoded = 0;
  PmfElement *decoder =
      PMF_ELEMENT(g_object_new(alaw ? PMF_TYPE_ALAW_DEC : PMF_TYPE_MU_LAW_DEC, nullptr));
  pmf::fuzz::push_packets(decoder, caps.c_str(), input, count_output);
  PMF_FUZZ_CHECK(g_decoded == (valid_caps ? 2 * expected : 0));
  return 0;
}
