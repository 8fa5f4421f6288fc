// Fuzz target: the FFmpeg wrapper's MPEG audio layer 1, 2 and 3 decoders over hostile packets, with
// and without a "codec_data" header; it must never crash, hang or push after an error.
#include "tests/fuzz/ffmpegdec_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::fuzz_ffmpeg_decoder(
      input, {{AV_CODEC_ID_MP1, "audio/mpeg, mpegversion = (int) 1, layer = (int) 1"},
              {AV_CODEC_ID_MP2, "audio/mpeg, mpegversion = (int) 1, layer = (int) 2"},
              {AV_CODEC_ID_MP3, "audio/mpeg, mpegversion = (int) 1, layer = (int) 3"}});
  return 0;
}
