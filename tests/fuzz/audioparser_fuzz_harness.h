// An audio parser between the fuzz harness's pads: the input's bytes go in as buffers of
// sizes the input chooses, some marked discontinuous, some after a flush; then end of
// stream. The pushes may only succeed or be refused as not negotiated, and without added
// headers no more bytes come out than went in. A target may configure the element from the
// input's first byte.
#pragma once

#include <pmf/pmf.h>

#include "tests/fuzz/fuzz_support.h"

namespace pmf::fuzz {

inline guint64 audio_parser_bytes_out = 0;

inline PmfFlowReturn count_audio_parser_output(PmfPad *, PmfBuffer *buffer) noexcept {
  PMF_FUZZ_CHECK(PMF_BUFFER_SIZE(buffer) > 0);
  audio_parser_bytes_out += PMF_BUFFER_SIZE(buffer);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

// |configure| (may be null) gets the element and the settings byte before streaming, and
// answers caps for the input buffers (transfer full) or null.
inline void run_audio_parser(GType type, Input &input,
                             PmfCaps *(*configure)(PmfElement *, guint8) = nullptr) {
  const guint8 settings = input.u8();
  PmfElement *element = PMF_ELEMENT(g_object_new(type, NULL));
  PmfCaps *caps = configure ? configure(element, settings) : nullptr;
  ElementHarness harness(element, count_audio_parser_output);
  PmfPad *upstream = harness.src();
  pmf_pad_push_event(upstream, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));

  audio_parser_bytes_out = 0;
  guint64 bytes_in = 0;
  while (!input.empty()) {
    const guint8 op = input.u8();
    if (op == 0xFE) {
      pmf_pad_push_event(upstream, pmf_event_new_flush_start());
      pmf_pad_push_event(upstream, pmf_event_new_flush_stop());
      continue;
    }
    PmfBuffer *buffer = take_buffer(input, 1 + input.below(2000));
    if (op == 0xFF)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    if (caps)
      pmf_buffer_set_caps(buffer, caps);
    bytes_in += PMF_BUFFER_SIZE(buffer);
    const PmfFlowReturn ret = pmf_pad_push(upstream, buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_NOT_NEGOTIATED);
    if (ret != PMF_FLOW_OK)
      break;
  }
  pmf_pad_push_event(upstream, pmf_event_new_eos());
  PMF_FUZZ_CHECK(audio_parser_bytes_out <= bytes_in);
  if (caps)
    pmf_caps_unref(caps);
}

}  // namespace pmf::fuzz
