// Framing throughput of legacyh264parse against libavcodec's H.264 parser, on the same bytes in
// memory, in the same process and run. A 1080p High-profile stream with B-frames, written by
// x264 (through ffmpeg) at bench time, is cut into 4 KiB pieces; legacyh264parse, gathering
// access units with byte-stream output, gets them pushed into its sink pad and hands every
// access unit, timed and with its caps, to a sink pad that drops it; libavcodec gets the same
// pieces through av_parser_parse2, which returns every access unit. Each side runs a round to
// warm up, then the best of twenty rounds counts. Prints both rates in MB/s, the access units
// each found, and last their ratio (above 1: legacyh264parse is faster).
//
//   h264parse_bench [SECONDS]      (default 20 seconds of 1080p at 8 Mbit/s)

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
  return pmf::bench::run_program("h264parse_bench", args);
}

// One pass of |file| through a fresh legacyh264parse: the seconds from the first push to the
// end of the stream, and the access units that came out in |*frames|.
double parse_once(const std::vector<guint8> &file, guint64 *frames) {
  PmfElement *parser = pmf_element_factory_make("legacyh264parse", NULL);
  if (!parser) {
    std::fprintf(stderr, "h264parse_bench: no legacyh264parse element\n");
    std::exit(1);
  }
  g_object_set(parser, "access-unit", TRUE, "output-format", 1, NULL);
  return pmf::bench::element_once(parser, PMF_FORMAT_TIME, file, kPieceSize, 0, frames);
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  int duration = argc > 1 ? std::atoi(argv[1]) : 20;
  if (duration <= 0)
    duration = 20;
  const std::string source =
      "testsrc2=size=1920x1080:rate=30000/1001:duration=" + std::to_string(duration);
  const std::string bytes = pmf::bench::make_input(
      "h264parse_bench", "bench.h264", [&](const std::string &, const std::string &path) {
        return run({"ffmpeg",  "-nostdin",   "-loglevel", "error",    "-y",       "-f",
                    "lavfi",   "-i",         source,      "-pix_fmt", "yuv420p",  "-c:v",
                    "libx264", "-profile:v", "high",      "-preset",  "veryfast", "-bf",
                    "3",       "-b:v",       "8M",        "-f",       "h264",     path});
      });
  if (bytes.empty())
    return 1;
  const std::vector<guint8> file(bytes.begin(), bytes.end());

  // Round 0 warms both up and is not counted.
  double ours = 1e9, theirs = 1e9;
  guint64 our_units = 0, their_units = 0;
  for (int round = 0; round <= kRounds; ++round) {
    const double a = parse_once(file, &our_units);
    const double b = pmf::bench::libavcodec_once(AV_CODEC_ID_H264, file, kPieceSize, &their_units);
    if (round == 0)
      continue;
    ours = std::min(ours, a);
    theirs = std::min(theirs, b);
  }
  const double megabytes = double(file.size()) / 1e6;
  std::printf("stream: %.1f MB (%d s of 1080p High with B-frames), in %u-byte pieces\n", megabytes,
              duration, kPieceSize);
  std::printf("legacyh264parse (access units, byte stream): %.1f MB/s (%" G_GUINT64_FORMAT
              " access units)\n",
              megabytes / ours, our_units);
  std::printf("libavcodec av_parser_parse2, H.264: %.1f MB/s (%" G_GUINT64_FORMAT
              " access units)\n",
              megabytes / theirs, their_units);
  std::printf(
      "ratio legacyh264parse / libavcodec parser (above 1: legacyh264parse is faster): "
      "%.2f\n",
      theirs / ours);
  return 0;
}
