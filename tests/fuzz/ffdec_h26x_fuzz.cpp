// Fuzz target: the FFmpeg wrapper's H.263 and H.264 decoders (H.264 as byte-stream or as avc with
// its header) over hostile packets, with and without a "codec_data" header; it must never crash,
// hang or push after an error.
#include "tests/fuzz/ffmpegdec_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::fuzz_ffmpeg_decoder(
      input, {{AV_CODEC_ID_H263, "video/x-h263, variant = (string) itu"},
              {AV_CODEC_ID_H264, "video/x-h264, stream-format = (string) byte-stream"},
              {AV_CODEC_ID_H264, "video/x-h264, stream-format = (string) avc"}});
  return 0;
}
