// Fuzz target: sdidemux over hostile byte streams. The input is cut into buffers whose sizes
// (and discontinuity flags) it chooses itself; the content of the pieces is whatever follows.
// Every frame pushed must be a whole PAL UYVY frame with its timestamp.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include "plugins-teskor/pmf/sdi/pmfsdidemux.h"

namespace {

PmfFlowReturn take_frame(PmfPad *, PmfBuffer *buffer) noexcept {
  PMF_FUZZ_CHECK(PMF_BUFFER_SIZE(buffer) == 576u * 1440u);
  PMF_FUZZ_CHECK(PMF_BUFFER_TIMESTAMP_IS_VALID(buffer));
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  PmfElement *demux = PMF_ELEMENT(g_object_new(PMF_TYPE_SDI_DEMUX, nullptr));
  pmf::fuzz::ElementHarness harness(demux, take_frame);
  while (!input.empty()) {
    const guint16 header = input.u16();
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, header & 0x7fff);
    if (header & 0x8000)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    pmf_pad_push(harness.src(), buffer);
  }
  return 0;
}
