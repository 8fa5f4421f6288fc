// One libavfilter filter between a buffer source and a buffer sink, on one thread, for the
// benchmarks that hold a video filter of ours against ffmpeg's on the same frames.
#pragma once

#include <cstdint>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <string>

namespace pmf::bench {

class AvFilterRun {
 public:
  // |filter| (a name) with |args| over frames of |pix_fmt| (a name) of |width| x |height|.
  AvFilterRun(const char *filter, const std::string &args, const char *pix_fmt, int width,
              int height) {
    graph_ = avfilter_graph_alloc();
    graph_->nb_threads = 1;
    const std::string source_args = "video_size=" + std::to_string(width) + "x" +
                                    std::to_string(height) + ":pix_fmt=" + pix_fmt +
                                    ":time_base=1/25:pixel_aspect=1/1";
    ok_ = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in",
                                       source_args.c_str(), nullptr, graph_) >= 0 &&
          avfilter_graph_create_filter(&filter_, avfilter_get_by_name(filter), "filter",
                                       args.c_str(), nullptr, graph_) >= 0 &&
          avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr,
                                       nullptr, graph_) >= 0 &&
          avfilter_link(source_, 0, filter_, 0) >= 0 && avfilter_link(filter_, 0, sink_, 0) >= 0 &&
          avfilter_graph_config(graph_, nullptr) >= 0;
    frame_ = av_frame_alloc();
    frame_->format = av_get_pix_fmt(pix_fmt);
    frame_->width = width;
    frame_->height = height;
    ok_ = ok_ && av_frame_get_buffer(frame_, 0) >= 0;
    out_ = av_frame_alloc();
  }
  ~AvFilterRun() {
    av_frame_free(&frame_);
    av_frame_free(&out_);
    avfilter_graph_free(&graph_);
  }
  AvFilterRun(const AvFilterRun &) = delete;
  AvFilterRun &operator=(const AvFilterRun &) = delete;

  bool ok() const { return ok_; }
  // The input frame, to fill before the first run.
  AVFrame *frame() { return frame_; }

  // The input frame in (kept, so the filter writes a frame of its own), one frame out.
  bool one_frame() {
    frame_->pts = pts_++;
    if (av_buffersrc_add_frame_flags(source_, frame_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
        av_buffersink_get_frame(sink_, out_) < 0)
      return false;
    av_frame_unref(out_);
    return true;
  }

 private:
  AVFilterGraph *graph_ = nullptr;
  AVFilterContext *source_ = nullptr, *filter_ = nullptr, *sink_ = nullptr;
  AVFrame *frame_ = nullptr, *out_ = nullptr;
  int64_t pts_ = 0;
  bool ok_ = false;
};

}  // namespace pmf::bench
