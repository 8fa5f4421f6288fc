// Framing throughput of mpegvideoparse against libavcodec's MPEG-1/2 video parser, on the same
// bytes in memory, in the same process and run. A 1080i MPEG-2 stream with B pictures, written
// by ffmpeg at bench time, is cut into 4 KiB pieces; mpegvideoparse gets them pushed into its
// sink pad and hands every picture, timed and with its caps, to a sink pad that drops it;
// libavcodec gets the same pieces through av_parser_parse2, which returns every picture. Each
// side runs a round to warm up, then the best of twenty rounds counts. Prints both rates in
// MB/s, the pictures each found, and last their ratio (above 1: mpegvideoparse is faster).
//
//   mpegvideoparse_bench [SECONDS]      (default 20 seconds of 1080i at 15 Mbit/s)

#include "bench/parser_bench.h"

#include <pmf/pmf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr guint kPieceSize = 4096;
constexpr int kRounds = 20;

bool run(const std::vector<std::string> &args) {
  return pmf::bench::run_program("mpegvideoparse_bench", args);
}

// One pass of |file| through a fresh mpegvideoparse: the seconds from the first push to the
// end of the stream, and the pictures that came out in |*frames|.
double parse_once(const std::vector<guint8> &file, guint64 *frames) {
  PmfElement *parser = pmf_element_factory_make("mpegvideoparse", NULL);
  if (!parser) {
    std::fprintf(stderr, "mpegvideoparse_bench: no mpegvideoparse element\n");
    std::exit(1);
  }
  return pmf::bench::element_once(parser, PMF_FORMAT_TIME, file, kPieceSize, 0, frames);
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  int duration = argc > 1 ? std::atoi(argv[1]) : 20;
  if (duration <= 0)
    duration = 20;
  const std::string source = "testsrc2=size=1920x1080:rate=25:duration=" + std::to_string(duration);
  const std::string bytes = pmf::bench::make_input(
      "mpegvideoparse_bench", "bench.m2v", [&](const std::string &, const std::string &path) {
        return run({"ffmpeg",     "-nostdin", "-loglevel",   "error",    "-y",         "-f",
                    "lavfi",      "-i",       source,        "-pix_fmt", "yuv420p",    "-c:v",
                    "mpeg2video", "-flags",   "+ilme+ildct", "-bf",      "2",          "-g",
                    "12",         "-b:v",     "15M",         "-f",       "mpeg2video", path});
      });
  if (bytes.empty())
    return 1;
  const std::vector<guint8> file(bytes.begin(), bytes.end());

  // Round 0 warms both up and is not counted.
  double ours = 1e9, theirs = 1e9;
  guint64 our_pictures = 0, their_pictures = 0;
  for (int round = 0; round <= kRounds; ++round) {
    const double a = parse_once(file, &our_pictures);
    const double b =
        pmf::bench::libavcodec_once(AV_CODEC_ID_MPEG2VIDEO, file, kPieceSize, &their_pictures);
    if (round == 0)
      continue;
    ours = std::min(ours, a);
    theirs = std::min(theirs, b);
  }
  const double megabytes = double(file.size()) / 1e6;
  std::printf("stream: %.1f MB (%d s of 1080i MPEG-2 with B pictures), in %u-byte pieces\n",
              megabytes, duration, kPieceSize);
  std::printf("mpegvideoparse: %.1f MB/s (%" G_GUINT64_FORMAT " pictures)\n", megabytes / ours,
              our_pictures);
  std::printf("libavcodec av_parser_parse2, MPEG-2 video: %.1f MB/s (%" G_GUINT64_FORMAT
              " pictures)\n",
              megabytes / theirs, their_pictures);
  std::printf(
      "ratio mpegvideoparse / libavcodec parser (above 1: mpegvideoparse is faster): %.2f\n",
      theirs / ours);
  return 0;
}
