// Framing throughput of aacparse against libavcodec's AAC (ADTS) parser on the same AAC-LC
// stream in ADTS frames.
//
//   aacparse_bench [SECONDS]      (default 600 seconds of stereo at 128 kbit/s)

#include "bench/audioparser_bench.h"

int main(int argc, char **argv) {
  return pmf::bench::run_audio_parser_bench(
      {"aacparse_bench",
       "aacparse",
       AV_CODEC_ID_AAC,
       "bench.aac",
       "AAC-LC in ADTS",
       {"-ac", "2", "-c:a", "aac", "-b:a", "128k", "-f", "adts"}},
      argc, argv, 600);
}
