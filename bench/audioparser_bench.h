// What the audio parser benchmarks share: a stream ffmpeg writes at bench time, cut into
// 4 KiB pieces, framed by one of the audioparsers module's parsers (its frames handed, timed
// and with their caps, to a sink pad that drops them) and by libavcodec's parser for the
// same codec through av_parser_parse2. Each side runs a round to warm up, then the best of
// twenty rounds counts. Prints both rates in MB/s, the frames each found, and last their
// ratio (above 1: the parser is faster).
#pragma once

#include <pmf/pmf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/parser_bench.h"

namespace pmf::bench {

struct AudioParserBench {
  const char *program;               // the benchmark's name, for messages
  const char *factory;               // the parser element
  AVCodecID codec;                   // libavcodec's parser
  const char *file;                  // the stream's file name
  const char *what;                  // what the stream is, for the report
  std::vector<std::string> encoder;  // ffmpeg's output arguments, before the path
};

// Runs |bench| over a stream of |argv[1]| seconds (default |default_seconds|).
inline int run_audio_parser_bench(const AudioParserBench &bench, int argc, char **argv,
                                  int default_seconds) {
  constexpr guint kPieceSize = 4096;
  constexpr int kRounds = 20;
  pmf_init(&argc, &argv);
  int seconds = argc > 1 ? std::atoi(argv[1]) : default_seconds;
  if (seconds <= 0)
    seconds = default_seconds;
  const std::string source =
      "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds);
  const std::string bytes =
      make_input(bench.program, bench.file, [&](const std::string &, const std::string &path) {
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                                         "-f",     "lavfi",    "-i",        source};
        args.insert(args.end(), bench.encoder.begin(), bench.encoder.end());
        args.push_back(path);
        return run_program(bench.program, args);
      });
  if (bytes.empty())
    return 1;
  const std::vector<guint8> file(bytes.begin(), bytes.end());

  double ours = 1e9, theirs = 1e9;
  guint64 our_frames = 0, their_frames = 0;
  // Round 0 warms both up and is not counted.
  for (int round = 0; round <= kRounds; ++round) {
    PmfElement *parser = pmf_element_factory_make(bench.factory, NULL);
    if (!parser) {
      std::fprintf(stderr, "%s: no %s element\n", bench.program, bench.factory);
      return 1;
    }
    const double a = element_once(parser, PMF_FORMAT_BYTES, file, kPieceSize, 0, &our_frames);
    const double b = libavcodec_once(bench.codec, file, kPieceSize, &their_frames);
    if (round == 0)
      continue;
    ours = std::min(ours, a);
    theirs = std::min(theirs, b);
  }
  const double megabytes = double(file.size()) / 1e6;
  std::printf("stream: %.1f MB (%d s of %s), in %u-byte pieces\n", megabytes, seconds, bench.what,
              kPieceSize);
  std::printf("%s: %.1f MB/s (%" G_GUINT64_FORMAT " buffers)\n", bench.factory, megabytes / ours,
              our_frames);
  std::printf("libavcodec av_parser_parse2, %s: %.1f MB/s (%" G_GUINT64_FORMAT " frames)\n",
              avcodec_get_name(bench.codec), megabytes / theirs, their_frames);
  std::printf("ratio %s / libavcodec parser (above 1: %s is faster): %.2f\n", bench.factory,
              bench.factory, theirs / ours);
  return 0;
}

}  // namespace pmf::bench
