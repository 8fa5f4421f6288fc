// What the fuzz targets of packet decoders share: the input read as packets, each a 16-bit
// big-endian length, a flags byte (bit 0: DISCONT, bit 1: the next 8 bytes are its end offset,
// a granule position) and its bytes, pushed one a buffer into the element with |caps|; then end
// of stream. The element must take every packet with OK or an error, never crash.
#pragma once

#include <pmf/pmf.h>

#include "tests/fuzz/fuzz_support.h"

namespace pmf::fuzz {

inline PmfFlowReturn drop_output(PmfPad *, PmfBuffer *buffer) noexcept {
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

// Pushes the packets of |input| into |element| (transfer full) with |caps| (may be NULL),
// through its pads |sink_name| and |src_name| (see ElementHarness); |inspect|, when given, sees
// the element after the last packet, before it stops.
inline void push_packets(PmfElement *element, const char *caps_text, Input &input,
                         PmfPadChainFunction take = drop_output, const char *sink_name = "sink",
                         const char *src_name = "src", void (*inspect)(PmfElement *) = nullptr) {
  ElementHarness harness(element, take, sink_name, src_name);
  PmfCaps *caps = caps_text ? pmf_caps_from_string(caps_text) : nullptr;
  bool stopped = false;
  while (!input.empty() && !stopped) {
    const guint length = input.u16();
    const guint8 flags = input.u8();
    const guint64 granule = (flags & 2) ? input.number64() : PMF_BUFFER_OFFSET_NONE;
    PmfBuffer *buffer = take_buffer(input, length);
    if (flags & 1)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    PMF_BUFFER_OFFSET_END(buffer) = granule;
    pmf_buffer_set_caps(buffer, caps);
    const PmfFlowReturn ret = pmf_pad_push(harness.src(), buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_ERROR || ret == PMF_FLOW_NOT_NEGOTIATED);
    stopped = ret != PMF_FLOW_OK;
  }
  if (!stopped)
    pmf_pad_push_event(harness.src(), pmf_event_new_eos());
  if (caps)
    pmf_caps_unref(caps);
  if (inspect)
    inspect(harness.element());
}

// Pushes the bytes of |input| into |element| (transfer full) in pieces whose sizes the input's
// first bytes choose, then end of stream.
inline void push_stream(PmfElement *element, const char *caps_text, Input &input) {
  ElementHarness harness(element, drop_output);
  PmfCaps *caps = caps_text ? pmf_caps_from_string(caps_text) : nullptr;
  const guint piece = input.below(4096) + 1;
  bool stopped = false;
  while (!input.empty() && !stopped) {
    PmfBuffer *buffer = take_buffer(input, piece);
    pmf_buffer_set_caps(buffer, caps);
    const PmfFlowReturn ret = pmf_pad_push(harness.src(), buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_ERROR || ret == PMF_FLOW_NOT_NEGOTIATED);
    stopped = ret != PMF_FLOW_OK;
  }
  if (!stopped)
    pmf_pad_push_event(harness.src(), pmf_event_new_eos());
  if (caps)
    pmf_caps_unref(caps);
}

}  // namespace pmf::fuzz
