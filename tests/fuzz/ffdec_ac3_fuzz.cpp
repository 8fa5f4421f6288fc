// Fuzz target: the FFmpeg wrapper's AC-3 and E-AC-3 decoders over hostile packets, with and
// without a "codec_data" header; it must never crash, hang or push after an error.
#include "tests/fuzz/ffmpegdec_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::fuzz_ffmpeg_decoder(
      input, {{AV_CODEC_ID_AC3, "audio/x-ac3"}, {AV_CODEC_ID_EAC3, "audio/x-eac3"}});
  return 0;
}
