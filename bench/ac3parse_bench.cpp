// Framing throughput of ac3parse against libavcodec's AC-3 parser on the same 5.1 AC-3
// stream.
//
//   ac3parse_bench [SECONDS]      (default 600 seconds of 5.1 at 448 kbit/s)

#include "bench/audioparser_bench.h"

int main(int argc, char **argv) {
  return pmf::bench::run_audio_parser_bench({"ac3parse_bench",
                                             "ac3parse",
                                             AV_CODEC_ID_AC3,
                                             "bench.ac3",
                                             "5.1 AC-3",
                                             {"-af", "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0",
                                              "-c:a", "ac3", "-b:a", "448k", "-f", "ac3"}},
                                            argc, argv, 600);
}
