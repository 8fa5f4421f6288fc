// One libavfilter audio filter with any number of buffer sources and one buffer sink, on one
// thread, for the benchmarks that hold an audio element of ours against ffmpeg's on the same
// samples.
#pragma once

#include <cstdint>
#include <cstring>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <string>
#include <vector>

namespace pmf::bench {

class AvAudioFilterRun {
 public:
  // |filter| (a name) with |args|, |inputs| inputs of interleaved |sample_fmt| (a name, "s16"
  // or "flt") stereo at |rate|.
  AvAudioFilterRun(const char *filter, const std::string &args, int inputs, const char *sample_fmt,
                   int rate) {
    graph_ = avfilter_graph_alloc();
    graph_->nb_threads = 1;
    const std::string source_args = "sample_rate=" + std::to_string(rate) +
                                    ":sample_fmt=" + sample_fmt +
                                    ":channel_layout=stereo:time_base=1/" + std::to_string(rate);
    ok_ = avfilter_graph_create_filter(&filter_, avfilter_get_by_name(filter), "filter",
                                       args.c_str(), nullptr, graph_) >= 0 &&
          avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out", nullptr,
                                       nullptr, graph_) >= 0;
    sources_.resize(static_cast<std::size_t>(inputs));
    for (int i = 0; ok_ && i < inputs; ++i) {
      const std::string name = "in" + std::to_string(i);
      ok_ = avfilter_graph_create_filter(&sources_[i], avfilter_get_by_name("abuffer"),
                                         name.c_str(), source_args.c_str(), nullptr, graph_) >= 0 &&
            avfilter_link(sources_[i], 0, filter_, static_cast<unsigned>(i)) >= 0;
    }
    ok_ = ok_ && avfilter_link(filter_, 0, sink_, 0) >= 0 &&
          avfilter_graph_config(graph_, nullptr) >= 0;
    format_ = av_get_sample_fmt(sample_fmt);
    rate_ = rate;
    out_ = av_frame_alloc();
  }
  ~AvAudioFilterRun() {
    av_frame_free(&out_);
    avfilter_graph_free(&graph_);
  }
  AvAudioFilterRun(const AvAudioFilterRun &) = delete;
  AvAudioFilterRun &operator=(const AvAudioFilterRun &) = delete;

  bool ok() const { return ok_; }

  // |frames| stereo frames of |bytes| into input |input|.
  bool push(int input, const void *bytes, int frames) {
    AVFrame *frame = av_frame_alloc();
    frame->format = format_;
    frame->nb_samples = frames;
    frame->sample_rate = rate_;
    av_channel_layout_default(&frame->ch_layout, 2);
    frame->pts = pts_[static_cast<std::size_t>(input)];
    pts_[static_cast<std::size_t>(input)] += frames;
    bool ok = av_frame_get_buffer(frame, 0) >= 0;
    if (ok) {
      std::memcpy(frame->data[0], bytes,
                  static_cast<std::size_t>(frames) * 2 * av_get_bytes_per_sample(format_));
      ok = av_buffersrc_add_frame(sources_[static_cast<std::size_t>(input)], frame) >= 0;
    }
    av_frame_free(&frame);
    return ok;
  }

  // Ends every input; whether each took it.
  bool finish() {
    bool ok = true;
    for (AVFilterContext *source : sources_)
      ok = av_buffersrc_add_frame(source, nullptr) >= 0 && ok;
    return ok;
  }

  // Takes every frame the sink has; the frames of samples they held.
  std::int64_t drain() {
    std::int64_t frames = 0;
    while (av_buffersink_get_frame(sink_, out_) >= 0) {
      frames += out_->nb_samples;
      av_frame_unref(out_);
    }
    return frames;
  }

 private:
  AVFilterGraph *graph_ = nullptr;
  AVFilterContext *filter_ = nullptr, *sink_ = nullptr;
  std::vector<AVFilterContext *> sources_;
  std::vector<std::int64_t> pts_ = std::vector<std::int64_t>(64, 0);
  AVSampleFormat format_ = AV_SAMPLE_FMT_NONE;
  int rate_ = 0;
  AVFrame *out_ = nullptr;
  bool ok_ = false;
};

}  // namespace pmf::bench
