// What the video parser fuzz targets share: a parser between the harness pads fed buffers whose
// sizes, timestamps and discontinuities the input chooses, in caps the target gives, then the
// end of the stream; a parser never pushes an empty buffer, nor more bytes than came in unless
// it inserts headers.
#pragma once

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

namespace pmf::fuzz {

inline guint64 video_parser_bytes_out = 0;

inline PmfFlowReturn take_video_parser_output(PmfPad *, PmfBuffer *buffer) noexcept {
  PMF_FUZZ_CHECK(PMF_BUFFER_SIZE(buffer) > 0);
  video_parser_bytes_out += PMF_BUFFER_SIZE(buffer);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

// Runs |element| (transfer full) over the rest of |input| in buffers of |caps| (transfer none).
// |adds_bytes|: the parser may push more than came in (headers it inserts).
inline void fuzz_video_parser(PmfElement *element, Input &input, PmfCaps *caps,
                              bool adds_bytes = false) {
  ElementHarness harness(element, take_video_parser_output);
  PmfPad *upstream = harness.src();
  video_parser_bytes_out = 0;
  guint64 bytes_in = 0;
  PmfClockTime ts = 0;
  while (!input.empty()) {
    const guint8 op = input.u8();
    PmfBuffer *buffer = take_buffer(input, 1 + input.below(2000));
    ts += op * 10 * PMF_MSECOND;
    if (op & 1)
      PMF_BUFFER_TIMESTAMP(buffer) = ts;
    if (op == 0xFF)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    pmf_buffer_set_caps(buffer, caps);
    bytes_in += PMF_BUFFER_SIZE(buffer);
    const PmfFlowReturn ret = pmf_pad_push(upstream, buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_NOT_NEGOTIATED);
    if (ret != PMF_FLOW_OK)
      break;
  }
  pmf_pad_push_event(upstream, pmf_event_new_eos());
  PMF_FUZZ_CHECK(adds_bytes || video_parser_bytes_out <= bytes_in);
}

}  // namespace pmf::fuzz
