// Fuzz target: the FFmpeg wrapper's MPEG-1, MPEG-2 and MPEG-4 part 2 video decoders over hostile
// packets, with and without a "codec_data" header; it must never crash, hang or push after an
// error.
#include "tests/fuzz/ffmpegdec_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::fuzz_ffmpeg_decoder(
      input,
      {{AV_CODEC_ID_MPEG1VIDEO,
        "video/mpeg, mpegversion = (int) 1, systemstream = (boolean) false"},
       {AV_CODEC_ID_MPEG2VIDEO,
        "video/mpeg, mpegversion = (int) 2, systemstream = (boolean) false"},
       {AV_CODEC_ID_MPEG4, "video/mpeg, mpegversion = (int) 4, systemstream = (boolean) false"}});
  return 0;
}
