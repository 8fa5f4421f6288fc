// Fuzz target: RTP packets into the telephone-event depayloader. The input picks the clock
// rate, "unit-time" and "max-duration", then is cut into packets whose sizes it chooses. Each
// packet adds at most one segment's duration of tone, rounded up to one unit.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include "plugins-teskor/pmf/dtmf/pmfrtpdtmfdepay.h"

namespace {

guint64 samples_out = 0;

PmfFlowReturn take_output(PmfPad *, PmfBuffer *buffer) noexcept {
  samples_out += PMF_BUFFER_SIZE(buffer) / 2;
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

constexpr int kClockRates[] = {8000, 16000, 48000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const int rate = kClockRates[input.below(G_N_ELEMENTS(kClockRates))];
  const guint unit_time = input.below(1001);
  const guint max_duration = input.u16();
  PmfElement *depay = PMF_ELEMENT(g_object_new(PMF_TYPE_RTP_DTMF_DEPAY, NULL));
  g_object_set(depay, "unit-time", unit_time, "max-duration", max_duration, NULL);
  pmf::fuzz::ElementHarness harness(depay, take_output);
  PmfCaps *caps = pmf_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio",
                                      "payload", G_TYPE_INT, 101, "clock-rate", G_TYPE_INT, rate,
                                      "encoding-name", G_TYPE_STRING, "TELEPHONE-EVENT", NULL);
  samples_out = 0;
  int packets = 0;
  for (; !input.empty() && packets < 200; ++packets) {
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, input.below(64) + 1);
    pmf_buffer_set_caps(buffer, caps);
    PMF_FUZZ_CHECK(pmf_pad_push(harness.src(), buffer) == PMF_FLOW_OK);
  }
  pmf_caps_unref(caps);
  const guint64 unit = static_cast<guint64>(unit_time) * rate / 1000 + 1;
  PMF_FUZZ_CHECK(samples_out <= static_cast<guint64>(packets) * (0xffff + unit));
  return 0;
}
