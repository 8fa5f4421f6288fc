// Fuzz target: program and system streams through mpegdemux: the start-code packetizer, the
// pack and system headers, the PES headers of both forms and the pads they make.
#include "tests/fuzz/demux_fuzz_harness.h"

#include "plugins-brivet/pmf/mpegstream/pmfmpegdemux.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::run_demuxer(PMF_TYPE_MPEG_DEMUX, input);
  return 0;
}
