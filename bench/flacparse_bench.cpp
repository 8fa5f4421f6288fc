// Framing throughput of flacparse against libavcodec's FLAC parser on the same 16-bit stereo
// FLAC file (metadata blocks, then frames).
//
//   flacparse_bench [SECONDS]      (default 300 seconds of 16-bit stereo)

#include "bench/audioparser_bench.h"

int main(int argc, char **argv) {
  return pmf::bench::run_audio_parser_bench(
      {"flacparse_bench",
       "flacparse",
       AV_CODEC_ID_FLAC,
       "bench.flac",
       "16-bit stereo FLAC",
       {"-ac", "2", "-sample_fmt", "s16", "-c:a", "flac", "-f", "flac"}},
      argc, argv, 300);
}
