// Fuzz target: "mxfdemux" in push mode through the demuxer harness, or in pull mode from a
// source pad that serves the input's bytes as ranges (bit 0 of the first byte).
#include "plugins-teskor/pmf/mxf/mxfreaders.h"
#include "plugins-teskor/pmf/mxf/pmfmxfdemux.h"
#include "tests/fuzz/demux_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  static const bool readers_ready = [] {
    mxf_readers_init();
    return true;
  }();
  (void)readers_ready;
  if (size == 0)
    return 0;
  if (data[0] & 1) {
    pmf::fuzz::run_pull_demuxer(PMF_TYPE_MXF_DEMUX, data + 1, size - 1);
  } else {
    pmf::fuzz::Input input(data + 1, size - 1);
    pmf::fuzz::run_demuxer(PMF_TYPE_MXF_DEMUX, input, 1, true);
  }
  return 0;
}
