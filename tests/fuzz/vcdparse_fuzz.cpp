// Fuzz target: the Video CD sector stripper over hostile streams. The input's bytes are cut
// into buffers whose sizes the input chooses; every payload pushed is a whole 2324 bytes and
// never more bytes come out than went in.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include "plugins-teskor/pmf/cdxaparse/pmfvcdparse.h"

namespace {

// Each run puts a fresh parser between two bare pads, pushes the input in at one end and lets the
// callbacks on the other check and count what comes out. The count is global because the chain
// callback receives only the pad and the buffer.
guint64 bytes_out = 0;

PmfFlowReturn take_payload(PmfPad *, PmfBuffer *buffer) noexcept {
  PMF_FUZZ_CHECK(PMF_BUFFER_SIZE(buffer) == 2324);
  bytes_out += PMF_BUFFER_SIZE(buffer);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

// Events arrive with their reference, so it is dropped here; TRUE reports them as handled.
gboolean drop_event(PmfPad *, PmfEvent *event) noexcept {
  pmf_event_unref(event);
  return TRUE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  // Sinking the floating reference makes it this function's own, given up by the last unref below.
  PmfElement *element = PMF_ELEMENT(g_object_ref_sink(g_object_new(PMF_TYPE_VCD_PARSE, NULL)));
  PmfPad *upstream = pmf_pad_new("src", PMF_PAD_SRC);
  PmfPad *downstream = pmf_pad_new("sink", PMF_PAD_SINK);
  pmf_pad_set_chain_function(downstream, take_payload);
  pmf_pad_set_event_function(downstream, drop_event);
  PmfPad *sinkpad = pmf_element_get_static_pad(element, "sink");
  PmfPad *srcpad = pmf_element_get_static_pad(element, "src");
  PMF_FUZZ_CHECK(pmf_pad_link(upstream, sinkpad) == PMF_PAD_LINK_OK);
  PMF_FUZZ_CHECK(pmf_pad_link(srcpad, downstream) == PMF_PAD_LINK_OK);
  pmf_pad_set_active(upstream, TRUE);
  pmf_pad_set_active(downstream, TRUE);
  pmf_element_set_state(element, PMF_STATE_PLAYING);

  // The fuzzer calls this function repeatedly in one process, so a total left from an earlier
  // input would break the final comparison.
  bytes_out = 0;
  guint64 bytes_in = 0;
  while (!input.empty()) {
    guint piece = input.below(5000) + 1;
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, piece);
    // The size is read before the push, which gives the buffer away.
    bytes_in += PMF_BUFFER_SIZE(buffer);
    PMF_FUZZ_CHECK(pmf_pad_push(upstream, buffer) == PMF_FLOW_OK);
  }
  PMF_FUZZ_CHECK(bytes_out <= bytes_in);

  // The element must be back in NULL before its last reference goes.
  pmf_element_set_state(element, PMF_STATE_NULL);
  pmf_pad_set_active(upstream, FALSE);
  pmf_pad_set_active(downstream, FALSE);
  pmf_pad_unlink(upstream, sinkpad);
  pmf_pad_unlink(srcpad, downstream);
  pmf_object_unref(sinkpad);
  pmf_object_unref(srcpad);
  pmf_object_unref(upstream);
  pmf_object_unref(downstream);
  pmf_object_unref(element);
  return 0;
}
