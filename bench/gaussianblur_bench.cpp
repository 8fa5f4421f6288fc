// Speed of gaussianblur's arithmetic beside ffmpeg's gblur filter, both on one thread, on the
// same 1920 x 1080 picture at sigma 1.2, the luma only: frames per second of each, and last
// their ratio.
//
//   gaussianblur_bench [SECONDS]   (time spent on each side, 2 by default)
//
// Ours runs what the element runs for an AYUV frame: the frame copied to the output and the
// luma blurred into it. ffmpeg's filter runs through libavfilter's API on the same picture as
// yuva444p with only the luma plane filtered (planes=1), writing a frame of its own from the
// kept input.

#include "plugins-teskor/pmf/strelmeffects/gaussblur_process.h"

#include "bench/bench_avfilter.h"
#include "bench/bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

std::uint8_t sample(int x, int y, int c) {
  return std::uint8_t(x * (3 + c) + y * 5 + (x * y) % 17);
}

}  // namespace

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  if (argc > 2 || !(seconds > 0)) {
    std::fprintf(stderr, "usage: %s [SECONDS]\n", argv[0]);
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  constexpr PmfVideoFormat kFormat = PMF_VIDEO_FORMAT_AYUV;
  const std::size_t size = std::size_t(pmf_video_format_get_size(kFormat, kWidth, kHeight));
  std::vector<std::uint8_t> in(size), out(size);
  pmf::bench::AvFilterRun ffmpeg("gblur", "sigma=1.2:planes=1", "yuva444p", kWidth, kHeight);
  if (!ffmpeg.ok()) {
    std::fprintf(stderr, "gaussianblur_bench: libavfilter's gblur graph could not be set up\n");
    return 1;
  }
  // AYUV components 0 to 3 are Y, U, V, A, as yuva444p's planes.
  AVFrame *theirs = ffmpeg.frame();
  for (int c = 0; c < 4; ++c) {
    PmfVideoComponent view;
    pmf_video_component_init(&view, kFormat, c, kWidth, kHeight, in.data());
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        view.data[y * view.row_stride + x * view.pixel_stride] =
            theirs->data[c][y * theirs->linesize[c] + x] = sample(x, y, c);
  }
  PmfVideoComponent in_luma, out_luma;
  pmf_video_component_init(&in_luma, kFormat, 0, kWidth, kHeight, in.data());
  pmf_video_component_init(&out_luma, kFormat, 0, kWidth, kHeight, out.data());
  pmf::strelmeffects::GaussianBlur blur(1.2);
  const double ours = pmf::bench::frames_per_second(
      [&] {
        std::memcpy(out.data(), in.data(), size);
        blur.run(in_luma, out_luma);
        return true;
      },
      seconds);
  const double their_fps =
      pmf::bench::frames_per_second([&] { return ffmpeg.one_frame(); }, seconds);
  std::printf("%dx%d, sigma 1.2, luma only, one thread, %.1f s per side; libavfilter %s\n", kWidth,
              kHeight, seconds, AV_STRINGIFY(LIBAVFILTER_VERSION));
  std::printf("gaussianblur: %8.1f frames/s\n", ours);
  std::printf("ffmpeg gblur: %8.1f frames/s\n", their_fps);
  std::printf("ratio gaussianblur / ffmpeg gblur (above 1: ours faster): %.3f\n",
              their_fps > 0 ? ours / their_fps : 0.0);
  return 0;
}
