// Framing throughput of mp3parse against libavcodec's MPEG audio parser, on the same bytes in
// memory, in the same process and run. An MP3 file written by LAME (through ffmpeg) is cut
// into 4 KiB pieces; mp3parse gets them pushed into its sink pad and hands every frame, with
// its timestamp and caps, to a sink pad that drops it; libavcodec gets the same pieces through
// av_parser_parse2, which returns every frame with its timestamp. Each side runs a round to
// warm up, then the best of twenty rounds counts. Prints both rates in MB/s, the frames each
// found, and last their ratio (above 1: mp3parse is faster).
//
//   mp3parse_bench [MINUTES]      (default 10 minutes of 128 kbit/s stereo)

#include "bench/parser_bench.h"

#include <pmf/pmf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr guint kPieceSize = 4096;
constexpr int kRounds = 20;

using pmf::bench::Clock;
using pmf::bench::seconds_since;

bool run(const std::vector<std::string> &args) {
  return pmf::bench::run_program("mp3parse_bench", args);
}

// One pass of |file| through a fresh mp3parse: the seconds from the first push to the end of
// the stream, and the frames that came out in |*frames|.
double parse_once(const std::vector<guint8> &file, guint64 *frames) {
  PmfElement *parser = pmf_element_factory_make("mp3parse", NULL);
  if (!parser) {
    std::fprintf(stderr, "mp3parse_bench: no mp3parse element\n");
    std::exit(1);
  }
  return pmf::bench::element_once(parser, PMF_FORMAT_BYTES, file, kPieceSize, PMF_CLOCK_TIME_NONE,
                                  frames);
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
  if (minutes <= 0)
    minutes = 10;
  const std::string source =
      "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(minutes * 60);
  const std::string bytes = pmf::bench::make_input(
      "mp3parse_bench", "bench.mp3", [&](const std::string &, const std::string &path) {
        return run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                    "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", path});
      });
  if (bytes.empty())
    return 1;
  const std::vector<guint8> file(bytes.begin(), bytes.end());

  // Round 0 warms both up and is not counted.
  double ours = 1e9, theirs = 1e9;
  guint64 our_frames = 0, their_frames = 0;
  for (int round = 0; round <= kRounds; ++round) {
    const double a = parse_once(file, &our_frames);
    const double b = pmf::bench::libavcodec_once(AV_CODEC_ID_MP3, file, kPieceSize, &their_frames);
    if (round == 0)
      continue;
    ours = std::min(ours, a);
    theirs = std::min(theirs, b);
  }
  const double megabytes = double(file.size()) / 1e6;
  std::printf("file: %.1f MB (%d min of 128 kbit/s MP3), in %u-byte pieces\n", megabytes, minutes,
              kPieceSize);
  std::printf("mp3parse: %.1f MB/s (%" G_GUINT64_FORMAT " frames)\n", megabytes / ours, our_frames);
  std::printf("libavcodec av_parser_parse2, MPEG audio: %.1f MB/s (%" G_GUINT64_FORMAT " frames)\n",
              megabytes / theirs, their_frames);
  std::printf("ratio mp3parse / libavcodec parser (above 1: mp3parse is faster): %.2f\n",
              theirs / ours);
  return 0;
}
