// The audio effects' filter kernels against libavfilter on the same 60 seconds of stereo
// noise at 44.1 kHz held in memory, fed in pieces of 4096 frames: audiowsinclimit's 1001-tap
// low pass (our convolution, FFT overlap-save) against "afir" with the same taps, and
// audiocheblimit's 8-pole Chebyshev low pass (our cascade of second-order sections) against
// a chain of four "biquad" filters with the same sections. Floats for the FIR filters, doubles
// for the recursive ones, planar where libavfilter wants it. Best of three rounds after a
// warm-up. Prints seconds of input per second for each; the last line of each pair is the
// ratio (libavfilter's time over ours: above 1 means ours is faster, the aim is 1 or more).
//
//   audiofx_bench

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "bench/bench_support.h"
#include "plugins-oskel/pmf/audiofx/biquad.h"
#include "plugins-oskel/pmf/audiofx/chebyshev.h"
#include "plugins-oskel/pmf/audiofx/convolution.h"
#include "plugins-oskel/pmf/audiofx/windowedsinc.h"

namespace {

using pmf::bench::Clock;
using pmf::bench::seconds_since;

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kPiece = 4096;
constexpr int kTaps = 1001;

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "audiofx_bench: %s\n", what);
  std::exit(1);
}

// A libavfilter chain (|chain|, a filter graph description from "[in]" to "[out]", with an
// optional second input "[ir]") over planar stereo |format| ("fltp" or "dblp") at kRate.
class AvChain {
 public:
  AvChain(const std::string &chain, const char *format, bool second_input) {
    graph_ = avfilter_graph_alloc();
    graph_->nb_threads = 1;
    format_ = av_get_sample_fmt(format);
    const std::string args = "sample_rate=" + std::to_string(kRate) + ":sample_fmt=" + format +
                             ":channel_layout=stereo:time_base=1/" + std::to_string(kRate);
    bool ok = avfilter_graph_create_filter(&in_, avfilter_get_by_name("abuffer"), "in",
                                           args.c_str(), nullptr, graph_) >= 0 &&
              avfilter_graph_create_filter(&out_, avfilter_get_by_name("abuffersink"), "out",
                                           nullptr, nullptr, graph_) >= 0;
    if (ok && second_input)
      ok = avfilter_graph_create_filter(&ir_, avfilter_get_by_name("abuffer"), "ir", args.c_str(),
                                        nullptr, graph_) >= 0;
    AVFilterInOut *outputs = inout("in", in_, nullptr);
    if (ir_)
      outputs = inout("ir", ir_, outputs);
    AVFilterInOut *inputs = inout("out", out_, nullptr);
    ok = ok && avfilter_graph_parse_ptr(graph_, chain.c_str(), &inputs, &outputs, nullptr) >= 0 &&
         avfilter_graph_config(graph_, nullptr) >= 0;
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (!ok)
      fail(("libavfilter cannot set up " + chain).c_str());
    frame_ = av_frame_alloc();
  }
  ~AvChain() {
    av_frame_free(&frame_);
    avfilter_graph_free(&graph_);
  }
  AvChain(const AvChain &) = delete;
  AvChain &operator=(const AvChain &) = delete;

  // |frames| frames of the two channels |left|, |right| (Sample of the chain's format) into
  // the main input, or the second.
  template <typename Sample>
  void push(const Sample *left, const Sample *right, int frames, bool second = false) {
    AVFrame *frame = av_frame_alloc();
    frame->format = format_;
    frame->nb_samples = frames;
    frame->sample_rate = kRate;
    av_channel_layout_default(&frame->ch_layout, 2);
    std::int64_t &pts = second ? ir_pts_ : pts_;
    frame->pts = pts;
    pts += frames;
    if (av_frame_get_buffer(frame, 0) < 0)
      fail("no frame");
    std::copy_n(left, frames, reinterpret_cast<Sample *>(frame->data[0]));
    std::copy_n(right, frames, reinterpret_cast<Sample *>(frame->data[1]));
    if (av_buffersrc_add_frame(second ? ir_ : in_, frame) < 0)
      fail("a frame was refused");
    av_frame_free(&frame);
  }
  void end(bool second = false) {
    if (av_buffersrc_add_frame(second ? ir_ : in_, nullptr) < 0)
      fail("the end of an input was refused");
  }

  // Takes every frame the sink has; the frames of samples they held.
  std::int64_t drain() {
    std::int64_t frames = 0;
    while (av_buffersink_get_frame(out_, frame_) >= 0) {
      frames += frame_->nb_samples;
      av_frame_unref(frame_);
    }
    return frames;
  }

 private:
  static AVFilterInOut *inout(const char *name, AVFilterContext *context, AVFilterInOut *next) {
    AVFilterInOut *io = avfilter_inout_alloc();
    io->name = av_strdup(name);
    io->filter_ctx = context;
    io->pad_idx = 0;
    io->next = next;
    return io;
  }

  AVFilterGraph *graph_ = nullptr;
  AVFilterContext *in_ = nullptr, *ir_ = nullptr, *out_ = nullptr;
  AVSampleFormat format_ = AV_SAMPLE_FMT_NONE;
  AVFrame *frame_ = nullptr;
  std::int64_t pts_ = 0, ir_pts_ = 0;
};

template <typename Run>
double best_of(Run run) {
  run();
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    const Clock::time_point start = Clock::now();
    run();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// The noise, interleaved and as two planes.
template <typename Sample>
struct Noise {
  std::vector<Sample> interleaved, left, right;
};

template <typename Sample>
Noise<Sample> noise() {
  Noise<Sample> n;
  const std::size_t frames = static_cast<std::size_t>(kRate) * kSeconds;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> value(-0.5, 0.5);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto l = static_cast<Sample>(value(random));
    const auto r = static_cast<Sample>(value(random));
    n.interleaved.insert(n.interleaved.end(), {l, r});
    n.left.push_back(l);
    n.right.push_back(r);
  }
  return n;
}

void report(const char *ours_name, double ours, const char *theirs_name, double theirs) {
  std::printf("%-30s %8.1f s of input per second\n", ours_name, kSeconds / ours);
  std::printf("%-30s %8.1f s of input per second\n", theirs_name, kSeconds / theirs);
  std::printf("ratio (%s time / ours, aim >= 1): %.3f\n", theirs_name, theirs / ours);
}

void bench_fir() {
  const Noise<float> input = noise<float>();
  const std::vector<double> kernel = pmf::audiofx::windowed_sinc_low_high(
      false, 5000.0, kRate, kTaps, pmf::audiofx::SincWindow::kHamming);
  const std::size_t frames = input.left.size();
  const double ours = best_of([&] {
    pmf::audiofx::Convolver convolver;
    convolver.set_channels(2);
    convolver.set_kernel(kernel);
    std::vector<float> out(static_cast<std::size_t>(kPiece) * 2);
    for (std::size_t at = 0; at < frames; at += kPiece) {
      const std::size_t count = std::min<std::size_t>(kPiece, frames - at);
      convolver.process(input.interleaved.data() + at * 2, out.data(), count);
    }
  });
  const std::vector<float> taps(kernel.begin(), kernel.end());
  const double theirs = best_of([&] {
    AvChain chain("[in][ir]afir=gtype=none:irfmt=input[out]", "fltp", true);
    chain.push(taps.data(), taps.data(), kTaps, true);
    chain.end(true);
    for (std::size_t at = 0; at < frames; at += kPiece) {
      const int count = static_cast<int>(std::min<std::size_t>(kPiece, frames - at));
      chain.push(input.left.data() + at, input.right.data() + at, count);
      chain.drain();
    }
    chain.end();
    chain.drain();
  });
  report("audiowsinclimit (1001 taps):", ours, "afir", theirs);
}

void bench_iir() {
  const Noise<double> input = noise<double>();
  const std::vector<pmf::audiofx::Biquad> sections = pmf::audiofx::chebyshev_low_high(
      pmf::audiofx::ChebyshevType::kOne, false, 8, 0.5, 5000.0, kRate);
  std::string chain = "[in]";
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const pmf::audiofx::Biquad &s = sections[i];
    char section[256];
    std::snprintf(section, sizeof section,
                  "%sbiquad=a0=1:a1=%.17g:a2=%.17g:b0=%.17g:b1=%.17g:b2=%.17g", i ? "," : "", s.a1,
                  s.a2, s.b0, s.b1, s.b2);
    chain += section;
  }
  chain += "[out]";
  const std::size_t frames = input.left.size();
  const double ours = best_of([&] {
    pmf::audiofx::BiquadCascade cascade;
    cascade.set_sections(sections);
    cascade.set_channels(2);
    std::vector<double> block(static_cast<std::size_t>(kPiece) * 2);
    for (std::size_t at = 0; at < frames; at += kPiece) {
      const std::size_t count = std::min<std::size_t>(kPiece, frames - at);
      std::copy_n(input.interleaved.data() + at * 2, count * 2, block.data());
      cascade.process(block.data(), count);
    }
  });
  const double theirs = best_of([&] {
    AvChain run(chain, "dblp", false);
    for (std::size_t at = 0; at < frames; at += kPiece) {
      const int count = static_cast<int>(std::min<std::size_t>(kPiece, frames - at));
      run.push(input.left.data() + at, input.right.data() + at, count);
      run.drain();
    }
    run.end();
    run.drain();
  });
  report("audiocheblimit (8 poles):", ours, "biquad x4", theirs);
}

}  // namespace

int main() {
  av_log_set_level(AV_LOG_ERROR);
  bench_fir();
  bench_iir();
  return 0;
}
