// Speed of the ssim element's per-frame computation beside ffmpeg's ssim filter, both on one
// thread (ours computes bands of rows on as many threads as the processors taskset gives, so
// pin it to one core for the one-thread figure), on the same pairs of 8-bit luma frames at
// 640 x 480 and 1920 x 1080: frames per second of each, their ratio, and last the geometric
// mean of the ratios.
//
//   ssim_bench [SECONDS]   (time spent on each side at each size, 2 by default)
//
// Ours runs what one comparison cycle runs for a frame with the default settings (11 x 11
// Gaussian window, sigma 1.5, canonical SSIM): the original's local means and the map with its
// mean, lowest and highest; the window table is built once per size, as the element keeps it.
// ffmpeg's filter runs through libavfilter's API, a graph of two buffer sources, "ssim" and a
// buffer sink, fed gray8 frames holding the same bytes. Its SSIM uses 8 x 8 windows with flat
// weights over 4 x 4 blocks, far less work than a Gaussian window per pixel. Before timing, the
// map of each size is checked byte for byte against the plain transcription the tests use.

#include "plugins-teskor/pmf/videomeasure/ssim_compute.h"
#include "tests/plugins-teskor/pmf/videomeasure/ssim_reference.h"

#include "bench/bench_support.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using pmf::videomeasure::SsimWindows;
using pmf::videomeasure::SsimWindowType;

struct Size {
  int width, height;
};

constexpr Size kSizes[] = {{640, 480}, {1920, 1080}};

// The ssim filter of libavfilter between two buffer sources and a buffer sink, on one thread.
class FfmpegSsim {
 public:
  FfmpegSsim(const std::vector<std::uint8_t> &org, const std::vector<std::uint8_t> &mod, Size size)
      : size_(size) {
    graph_ = avfilter_graph_alloc();
    graph_->nb_threads = 1;
    const std::string args = "video_size=" + std::to_string(size.width) + "x" +
                             std::to_string(size.height) +
                             ":pix_fmt=gray:time_base=1/25:pixel_aspect=1/1";
    ok_ = avfilter_graph_create_filter(&main_, avfilter_get_by_name("buffer"), "main", args.c_str(),
                                       nullptr, graph_) >= 0 &&
          avfilter_graph_create_filter(&ref_, avfilter_get_by_name("buffer"), "ref", args.c_str(),
                                       nullptr, graph_) >= 0 &&
          avfilter_graph_create_filter(&ssim_, avfilter_get_by_name("ssim"), "ssim", nullptr,
                                       nullptr, graph_) >= 0 &&
          avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "sink", nullptr,
                                       nullptr, graph_) >= 0 &&
          avfilter_link(main_, 0, ssim_, 0) >= 0 && avfilter_link(ref_, 0, ssim_, 1) >= 0 &&
          avfilter_link(ssim_, 0, sink_, 0) >= 0 && avfilter_graph_config(graph_, nullptr) >= 0;
    main_frame_ = make_frame(mod);
    ref_frame_ = make_frame(org);
    out_ = av_frame_alloc();
  }
  ~FfmpegSsim() {
    av_frame_free(&main_frame_);
    av_frame_free(&ref_frame_);
    av_frame_free(&out_);
    avfilter_graph_free(&graph_);
  }
  FfmpegSsim(const FfmpegSsim &) = delete;
  FfmpegSsim &operator=(const FfmpegSsim &) = delete;

  bool ok() const { return ok_; }

  // One pair of frames in, one frame out; the filter's own frame count as the timestamp.
  bool one_frame() {
    main_frame_->pts = ref_frame_->pts = pts_++;
    if (av_buffersrc_add_frame_flags(main_, main_frame_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
        av_buffersrc_add_frame_flags(ref_, ref_frame_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
      return false;
    if (av_buffersink_get_frame(sink_, out_) < 0)
      return false;
    av_frame_unref(out_);
    return true;
  }

 private:
  AVFrame *make_frame(const std::vector<std::uint8_t> &luma) {
    AVFrame *frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_GRAY8;
    frame->width = size_.width;
    frame->height = size_.height;
    av_frame_get_buffer(frame, 0);
    const int stride = pmf::videomeasure::ssim_stride(size_.width);
    for (int y = 0; y < size_.height; y++)
      std::memcpy(frame->data[0] + y * frame->linesize[0], luma.data() + y * stride, size_.width);
    return frame;
  }

  Size size_;
  AVFilterGraph *graph_ = nullptr;
  AVFilterContext *main_ = nullptr, *ref_ = nullptr, *ssim_ = nullptr, *sink_ = nullptr;
  AVFrame *main_frame_ = nullptr, *ref_frame_ = nullptr, *out_ = nullptr;
  int64_t pts_ = 0;
  bool ok_ = false;
};

}  // namespace

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  if (argc > 2 || !(seconds > 0)) {
    std::fprintf(stderr, "usage: %s [SECONDS]\n", argv[0]);
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  std::printf("8-bit luma frames, one thread, %.1f s per measurement; libavfilter %s\n\n", seconds,
              AV_STRINGIFY(LIBAVFILTER_VERSION));
  std::printf("%-10s %12s %12s %8s\n", "size", "ssim", "ffmpeg ssim", "ratio");
  std::printf("%-10s %12s %12s %8s\n", "", "(frames/s)", "(frames/s)", "");

  double log_ratios = 0;
  int measured = 0;
  for (const Size &size : kSizes) {
    // A picture with gradients and edges, and a noisy blurred copy of it.
    const std::vector<std::uint8_t> org =
        pmf::videomeasure::test::test_luma(size.width, size.height);
    const std::vector<std::uint8_t> mod =
        pmf::videomeasure::test::test_luma(size.width, size.height, 20, true);
    const SsimWindows windows = pmf::videomeasure::build_ssim_windows(
        11, SsimWindowType::kGaussian, 1.5f, size.width, size.height);
    std::vector<float> means(static_cast<size_t>(size.width) * size.height);
    std::vector<std::uint8_t> map(org.size());
    auto ours = [&] {
      pmf::videomeasure::ssim_original_means(windows, org.data(), means.data());
      pmf::videomeasure::ssim_canonical(windows, org.data(), means.data(), mod.data(), map.data());
      return true;
    };

    ours();
    const pmf::videomeasure::test::ReferenceResult ref = pmf::videomeasure::test::reference_ssim(
        org.data(), mod.data(), size.width, size.height, 11, true, 1.5f, true);
    if (map != ref.map) {
      std::fprintf(stderr, "ssim_bench: the %dx%d map differs from the plain transcription\n",
                   size.width, size.height);
      return 1;
    }

    FfmpegSsim ffmpeg(org, mod, size);
    if (!ffmpeg.ok()) {
      std::fprintf(stderr, "ssim_bench: libavfilter's ssim graph could not be set up\n");
      return 1;
    }
    const double our_fps = pmf::bench::frames_per_second(ours, seconds);
    const double their_fps =
        pmf::bench::frames_per_second([&] { return ffmpeg.one_frame(); }, seconds);
    const double ratio = their_fps > 0 ? our_fps / their_fps : 0;
    const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    std::printf("%-10s %12.1f %12.1f %8.3f\n", name.c_str(), our_fps, their_fps, ratio);
    if (ratio > 0) {
      log_ratios += std::log(ratio);
      measured++;
    }
  }
  std::printf("\nmaps equal the plain transcription at every size\n");
  std::printf(
      "ratio ssim / ffmpeg ssim, geometric mean over %d sizes (above 1: ours faster): %.3f\n",
      measured, measured > 0 ? std::exp(log_ratios / measured) : 0.0);
  return 0;
}
