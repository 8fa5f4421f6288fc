// Speed of videomixer's picture making beside ffmpeg's overlay filter, both on one thread, on
// the same frames: a 1920 x 1080 I420 picture under a 640 x 360 one at (320, 180), both opaque,
// and again with the small one at half alpha: frames per processor second of each (the
// thread's own time, which other programs on a shared processor disturb less than the wall
// clock), the median of nine slices of time taken in turn, each after a warm-up frame, and
// last their ratio.
//
//   videomixer_bench [SECONDS]   (processor time spent on each side and case, 2 by default)
//
// Ours runs what the element runs for an output frame: the pads' pictures in their places over
// the background. ffmpeg's overlay runs through libavfilter's API between two buffer
// sources and a buffer sink, writing a frame of its own from the kept main input; the half
// alpha case gives its overlay input an alpha plane of 128.

#include "plugins-oskel/pmf/videomixer/blend.h"

#include "bench/bench_support.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kSmallWidth = 640, kSmallHeight = 360;
constexpr int kX = 320, kY = 180;
constexpr PmfVideoFormat kFormat = PMF_VIDEO_FORMAT_I420;

// Slices of time each side gets, in turn; the median slice of each counts.
constexpr int kSlices = 9;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::uint8_t sample(int x, int y, int c, int seed) {
  return std::uint8_t(x * (3 + c) + y * (5 + seed) + (x * y) % 17);
}

// ffmpeg's overlay of a |overlay_fmt| picture on a yuv420p one.
class OverlayRun {
 public:
  explicit OverlayRun(const char *overlay_fmt) {
    graph_ = avfilter_graph_alloc();
    graph_->nb_threads = 1;
    auto source_args = [](int w, int h, const char *fmt) {
      return "video_size=" + std::to_string(w) + "x" + std::to_string(h) + ":pix_fmt=" + fmt +
             ":time_base=1/25:pixel_aspect=1/1";
    };
    const AVFilter *buffer = avfilter_get_by_name("buffer");
    ok_ = avfilter_graph_create_filter(&main_, buffer, "main",
                                       source_args(kWidth, kHeight, "yuv420p").c_str(), nullptr,
                                       graph_) >= 0 &&
          avfilter_graph_create_filter(&over_, buffer, "over",
                                       source_args(kSmallWidth, kSmallHeight, overlay_fmt).c_str(),
                                       nullptr, graph_) >= 0 &&
          avfilter_graph_create_filter(
              &overlay_, avfilter_get_by_name("overlay"), "overlay",
              ("x=" + std::to_string(kX) + ":y=" + std::to_string(kY) + ":format=yuv420").c_str(),
              nullptr, graph_) >= 0 &&
          avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr,
                                       nullptr, graph_) >= 0 &&
          avfilter_link(main_, 0, overlay_, 0) >= 0 && avfilter_link(over_, 0, overlay_, 1) >= 0 &&
          avfilter_link(overlay_, 0, sink_, 0) >= 0 && avfilter_graph_config(graph_, nullptr) >= 0;
    main_frame_ = new_frame(kWidth, kHeight, "yuv420p");
    over_frame_ = new_frame(kSmallWidth, kSmallHeight, overlay_fmt);
    out_ = av_frame_alloc();
  }
  ~OverlayRun() {
    av_frame_free(&main_frame_);
    av_frame_free(&over_frame_);
    av_frame_free(&out_);
    avfilter_graph_free(&graph_);
  }
  OverlayRun(const OverlayRun &) = delete;
  OverlayRun &operator=(const OverlayRun &) = delete;

  bool ok() const { return ok_ && main_frame_ && over_frame_; }
  AVFrame *main_frame() { return main_frame_; }
  AVFrame *over_frame() { return over_frame_; }

  bool one_frame() {
    main_frame_->pts = over_frame_->pts = pts_++;
    if (av_buffersrc_add_frame_flags(over_, over_frame_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
        av_buffersrc_add_frame_flags(main_, main_frame_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
      return false;
    if (av_buffersink_get_frame(sink_, out_) < 0)
      return false;
    av_frame_unref(out_);
    return true;
  }

 private:
  static AVFrame *new_frame(int w, int h, const char *fmt) {
    AVFrame *frame = av_frame_alloc();
    frame->format = av_get_pix_fmt(fmt);
    frame->width = w;
    frame->height = h;
    if (av_frame_get_buffer(frame, 0) < 0)
      av_frame_free(&frame);
    return frame;
  }

  AVFilterGraph *graph_ = nullptr;
  AVFilterContext *main_ = nullptr, *over_ = nullptr, *overlay_ = nullptr, *sink_ = nullptr;
  AVFrame *main_frame_ = nullptr, *over_frame_ = nullptr, *out_ = nullptr;
  int64_t pts_ = 0;
  bool ok_ = false;
};

// Fills our frame and ffmpeg's planes with the same samples.
void fill(std::vector<std::uint8_t> &ours, int width, int height, AVFrame *theirs, int seed) {
  for (int c = 0; c < 3; ++c) {
    const int offset = pmf_video_format_get_component_offset(kFormat, c, width, height);
    const int stride = pmf_video_format_get_row_stride(kFormat, c, width);
    for (int y = 0; y < pmf_video_format_get_component_height(kFormat, c, height); ++y)
      for (int x = 0; x < pmf_video_format_get_component_width(kFormat, c, width); ++x)
        ours[std::size_t(offset + y * stride + x)] = theirs->data[c][y * theirs->linesize[c] + x] =
            sample(x, y, c, seed);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  if (argc > 2 || !(seconds > 0)) {
    std::fprintf(stderr, "usage: %s [SECONDS]\n", argv[0]);
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  std::vector<std::uint8_t> main_picture(
      std::size_t(pmf_video_format_get_size(kFormat, kWidth, kHeight)));
  std::vector<std::uint8_t> small_picture(
      std::size_t(pmf_video_format_get_size(kFormat, kSmallWidth, kSmallHeight)));
  std::vector<std::uint8_t> out(main_picture.size());
  std::printf(
      "I420 %dx%d under %dx%d at %d,%d, one thread, %.1f processor s per side; libavfilter %s\n",
      kWidth, kHeight, kSmallWidth, kSmallHeight, kX, kY, seconds,
      AV_STRINGIFY(LIBAVFILTER_VERSION));
  struct Case {
    const char *name, *overlay_fmt;
    int alpha;
  };
  for (const Case c : {Case{"opaque", "yuv420p", 255}, Case{"half alpha", "yuva420p", 128}}) {
    OverlayRun ffmpeg(c.overlay_fmt);
    if (!ffmpeg.ok()) {
      std::fprintf(stderr, "videomixer_bench: libavfilter's overlay graph could not be set up\n");
      return 1;
    }
    fill(main_picture, kWidth, kHeight, ffmpeg.main_frame(), 0);
    fill(small_picture, kSmallWidth, kSmallHeight, ffmpeg.over_frame(), 1);
    if (c.alpha != 255)
      for (int y = 0; y < kSmallHeight; ++y)
        std::fill_n(ffmpeg.over_frame()->data[3] + y * ffmpeg.over_frame()->linesize[3],
                    kSmallWidth, std::uint8_t(c.alpha));
    const auto ours_frame = [&] {
      const pmf::videomixer::Layer layers[] = {
          {main_picture.data(), kWidth, kHeight, 255, 0, 0},
          {small_picture.data(), kSmallWidth, kSmallHeight, c.alpha, kX, kY}};
      pmf::videomixer::compose(kFormat, layers, pmf::videomixer::Background::kChecker, out.data(),
                               kWidth, kHeight);
      return true;
    };
    // Slices of the two in turn, so that what else the processor does weighs on both alike.
    std::vector<double> ours_rates, theirs_rates;
    for (int slice = 0; slice < kSlices; ++slice) {
      ours_rates.push_back(pmf::bench::frames_per_cpu_second(ours_frame, seconds / kSlices));
      theirs_rates.push_back(
          pmf::bench::frames_per_cpu_second([&] { return ffmpeg.one_frame(); }, seconds / kSlices));
    }
    const double ours = median(ours_rates), theirs = median(theirs_rates);
    std::printf("%s:\n  videomixer:     %8.1f frames/s\n  ffmpeg overlay: %8.1f frames/s\n", c.name,
                ours, theirs);
    std::printf("  ratio videomixer / ffmpeg overlay (above 1: ours faster): %.3f\n",
                theirs > 0 ? ours / theirs : 0.0);
  }
  return 0;
}
