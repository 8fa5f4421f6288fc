// Fuzz target: the FFmpeg wrapper's AAC decoder (ADTS, or raw with an AudioSpecificConfig header)
// over hostile packets, with and without a "codec_data" header; it must never crash, hang or push
// after an error.
#include "tests/fuzz/ffmpegdec_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::fuzz_ffmpeg_decoder(
      input, {{AV_CODEC_ID_AAC, "audio/mpeg, mpegversion = (int) 4, stream-format = (string) adts"},
              {AV_CODEC_ID_AAC,
               "audio/mpeg, mpegversion = (int) 4, stream-format = (string) raw, rate = (int) "
               "44100, channels = (int) 2"}});
  return 0;
}
