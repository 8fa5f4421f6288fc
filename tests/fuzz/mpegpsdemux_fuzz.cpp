// Fuzz target: program and system streams through mpegpsdemux: the pack and system headers,
// the PES filter, private stream 1 sub-streams and the pads they make.
#include "tests/fuzz/demux_fuzz_harness.h"

#include "plugins-teskor/pmf/mpegdemux/pmfmpegpsdemux.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::run_demuxer(PMF_TYPE_MPEGPS_DEMUX, input);
  return 0;
}
