// Fuzz target: the libavformat demuxers (qtdemux, matroskademux, avidemux, flvdemux, asfdemux,
// rmdemux, aiffparse), in push mode through the demuxer harness and in pull mode from a source
// pad that serves the input's bytes as ranges. The first byte picks the container (low two bits,
// and bit 3 for the second four, the last of which is the first again) and the mode (bit 2).
#include <pmf/avdemux/pmfavdemux.h>

#include "tests/fuzz/demux_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  if (size == 0)
    return 0;
  GType (*const types[])() = {pmf_av_demux_qtdemux_get_type,  pmf_av_demux_matroskademux_get_type,
                              pmf_av_demux_avidemux_get_type, pmf_av_demux_flvdemux_get_type,
                              pmf_av_demux_asfdemux_get_type, pmf_av_demux_rmdemux_get_type,
                              pmf_av_demux_aiffparse_get_type};
  const guint container = (data[0] & 3) | ((data[0] >> 1) & 4);
  const GType type = types[container % G_N_ELEMENTS(types)]();
  if (data[0] & 4) {
    pmf::fuzz::run_pull_demuxer(type, data + 1, size - 1);
  } else {
    pmf::fuzz::Input input(data + 1, size - 1);
    pmf::fuzz::run_demuxer(type, input, 1, true);
  }
  return 0;
}
