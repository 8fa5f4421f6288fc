// Fuzz target: transport streams through mpegtsdemux: the section filter, the PAT and PMT
// readers, the PES filters of the elementary PIDs and the key-frame helpers.
#include "tests/fuzz/demux_fuzz_harness.h"

#include "plugins-teskor/pmf/mpegdemux/pmfmpegtsdemux.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::run_demuxer(PMF_TYPE_MPEGTS_DEMUX, input);
  return 0;
}
