// Fuzz target: the Ogg demuxer, in push mode through the demuxer harness and in pull mode from
// a source pad that serves the input's bytes as ranges (bit 0 of the first byte).
#include "plugins-vellam/ext/ogg/pmfoggdemux.h"
#include "tests/fuzz/demux_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  if (size == 0)
    return 0;
  if (data[0] & 1) {
    pmf::fuzz::run_pull_demuxer(PMF_TYPE_OGG_DEMUX, data + 1, size - 1);
  } else {
    pmf::fuzz::Input input(data + 1, size - 1);
    pmf::fuzz::run_demuxer(PMF_TYPE_OGG_DEMUX, input);
  }
  return 0;
}
