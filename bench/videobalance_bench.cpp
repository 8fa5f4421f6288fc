// Speed of videobalance's arithmetic beside ffmpeg's eq filter, both on one thread, on the same
// 1920 x 1080 I420 frame with the same brightness, contrast and saturation: frames per second
// of each, and last their ratio.
//
//   videobalance_bench [SECONDS]   (time spent on each side, 2 by default)
//
// Ours runs what the element runs for a frame in place: the luma, then the chroma pair.
// ffmpeg's filter runs through libavfilter's API between a buffer source and a buffer sink,
// writing a frame of its own from the kept input.

#include "plugins-oskel/pmf/videofilter/videobalance_process.h"

#include "bench/bench_avfilter.h"
#include "bench/bench_support.h"

#include <cstdio>
#include <cstdlib>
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
  constexpr PmfVideoFormat kFormat = PMF_VIDEO_FORMAT_I420;
  std::vector<std::uint8_t> frame(std::size_t(pmf_video_format_get_size(kFormat, kWidth, kHeight)));
  pmf::bench::AvFilterRun ffmpeg("eq", "brightness=0.1:contrast=1.2:saturation=1.3", "yuv420p",
                                 kWidth, kHeight);
  if (!ffmpeg.ok()) {
    std::fprintf(stderr, "videobalance_bench: libavfilter's eq graph could not be set up\n");
    return 1;
  }
  PmfVideoComponent c[3];
  for (int i = 0; i < 3; ++i) {
    pmf_video_component_init(&c[i], kFormat, i, kWidth, kHeight, frame.data());
    AVFrame *theirs = ffmpeg.frame();
    for (int y = 0; y < c[i].height; ++y)
      for (int x = 0; x < c[i].width; ++x)
        c[i].data[y * c[i].row_stride + x] = theirs->data[i][y * theirs->linesize[i] + x] =
            sample(x, y, i);
  }
  const pmf::videofilter::BalanceSettings settings{0.1, 1.2, 0.0, 1.3};
  const double ours = pmf::bench::frames_per_second(
      [&] {
        pmf::videofilter::balance_luma(settings, c[0]);
        pmf::videofilter::balance_chroma(settings, c[1], c[2]);
        return true;
      },
      seconds);
  const double theirs = pmf::bench::frames_per_second([&] { return ffmpeg.one_frame(); }, seconds);
  std::printf("I420 %dx%d, one thread, %.1f s per side; libavfilter %s\n", kWidth, kHeight, seconds,
              AV_STRINGIFY(LIBAVFILTER_VERSION));
  std::printf("videobalance: %8.1f frames/s\n", ours);
  std::printf("ffmpeg eq:    %8.1f frames/s\n", theirs);
  std::printf("ratio videobalance / ffmpeg eq (above 1: ours faster): %.3f\n",
              theirs > 0 ? ours / theirs : 0.0);
  return 0;
}
