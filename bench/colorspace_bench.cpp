// Speed of the colorspace element's frame converter beside libswscale, both on one thread,
// converting 1920 x 1080 frames without scaling, over every pair that has a fast path: frames
// per second of each and their ratio, and last the geometric mean of the ratios over every
// conversion both sides make. Both sides are set up before the clock runs and take turns,
// five rounds each; the best round of each counts. Time is the converting thread's processor
// time, so that other work on a busy machine weighs on neither side.
//
//   colorspace_bench [SECONDS]   (time spent on each side of each pair, 1 by default)
//
// libswscale takes the same frames through plane pointers and row strides of our layout.
// It has no packed 8-bit AYUV format. Where AYUV meets planar 4:4:4 the work is moving the
// same bytes between one plane and three, which libswscale does between ARGB and planar GBR
// (gbrp: G, B and R planes for U, V and Y): it reads and writes the very frames we do. The
// note gives the ratio with planar 4:4:4 with alpha (yuva444p) in AYUV's place as well, which
// leaves libswscale plane copies. Elsewhere yuva444p stands in for AYUV (the same samples, the
// same work on the chroma); the x-filler RGB orders are its 0RGB, BGR0, 0BGR and RGB0.

#include <pmf/colorspace/colorspace.h>
#include <pmf/video/video.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

constexpr int kRounds = 5;

struct Pair {
  const char *name;
  PmfVideoFormat from, to;
  AVPixelFormat av_from, av_to;
  const char *note;
  // A second pair of libswscale formats measured for the note, or none.
  AVPixelFormat note_from = AV_PIX_FMT_NONE, note_to = AV_PIX_FMT_NONE;
};

const Pair kPairs[] = {
    {"I420 -> YUY2", PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_YUY2, AV_PIX_FMT_YUV420P,
     AV_PIX_FMT_YUYV422, ""},
    {"I420 -> UYVY", PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_UYVY, AV_PIX_FMT_YUV420P,
     AV_PIX_FMT_UYVY422, ""},
    {"I420 -> AYUV", PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_AYUV, AV_PIX_FMT_YUV420P,
     AV_PIX_FMT_YUVA444P, "swscale: yuva444p"},
    {"I420 -> Y42B", PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_Y42B, AV_PIX_FMT_YUV420P,
     AV_PIX_FMT_YUV422P, ""},
    {"I420 -> Y444", PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_Y444, AV_PIX_FMT_YUV420P,
     AV_PIX_FMT_YUV444P, ""},
    {"YUY2 -> I420", PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_I420, AV_PIX_FMT_YUYV422,
     AV_PIX_FMT_YUV420P, ""},
    {"YUY2 -> UYVY", PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_UYVY, AV_PIX_FMT_YUYV422,
     AV_PIX_FMT_UYVY422, ""},
    {"YUY2 -> AYUV", PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_AYUV, AV_PIX_FMT_YUYV422,
     AV_PIX_FMT_YUVA444P, "swscale: yuva444p"},
    {"YUY2 -> Y42B", PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_Y42B, AV_PIX_FMT_YUYV422,
     AV_PIX_FMT_YUV422P, ""},
    {"YUY2 -> Y444", PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_Y444, AV_PIX_FMT_YUYV422,
     AV_PIX_FMT_YUV444P, ""},
    {"UYVY -> I420", PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_FORMAT_I420, AV_PIX_FMT_UYVY422,
     AV_PIX_FMT_YUV420P, ""},
    {"UYVY -> YUY2", PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_FORMAT_YUY2, AV_PIX_FMT_UYVY422,
     AV_PIX_FMT_YUYV422, ""},
    {"UYVY -> AYUV", PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_FORMAT_AYUV, AV_PIX_FMT_UYVY422,
     AV_PIX_FMT_YUVA444P, "swscale: yuva444p"},
    {"UYVY -> Y42B", PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_FORMAT_Y42B, AV_PIX_FMT_UYVY422,
     AV_PIX_FMT_YUV422P, ""},
    {"UYVY -> Y444", PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_FORMAT_Y444, AV_PIX_FMT_UYVY422,
     AV_PIX_FMT_YUV444P, ""},
    {"AYUV -> I420", PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_I420, AV_PIX_FMT_YUVA444P,
     AV_PIX_FMT_YUV420P, "swscale: yuva444p"},
    {"AYUV -> YUY2", PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_YUY2, AV_PIX_FMT_YUVA444P,
     AV_PIX_FMT_YUYV422, "swscale: yuva444p"},
    {"AYUV -> UYVY", PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_UYVY, AV_PIX_FMT_YUVA444P,
     AV_PIX_FMT_UYVY422, "swscale: yuva444p"},
    {"AYUV -> Y42B", PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_Y42B, AV_PIX_FMT_YUVA444P,
     AV_PIX_FMT_YUV422P, "swscale: yuva444p"},
    {"AYUV -> Y444", PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_Y444, AV_PIX_FMT_ARGB, AV_PIX_FMT_GBRP,
     "swscale: argb -> gbrp", AV_PIX_FMT_YUVA444P, AV_PIX_FMT_YUV444P},
    {"Y42B -> I420", PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_FORMAT_I420, AV_PIX_FMT_YUV422P,
     AV_PIX_FMT_YUV420P, ""},
    {"Y42B -> YUY2", PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_FORMAT_YUY2, AV_PIX_FMT_YUV422P,
     AV_PIX_FMT_YUYV422, ""},
    {"Y42B -> UYVY", PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_FORMAT_UYVY, AV_PIX_FMT_YUV422P,
     AV_PIX_FMT_UYVY422, ""},
    {"Y42B -> AYUV", PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_FORMAT_AYUV, AV_PIX_FMT_YUV422P,
     AV_PIX_FMT_YUVA444P, "swscale: yuva444p"},
    {"Y42B -> Y444", PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_FORMAT_Y444, AV_PIX_FMT_YUV422P,
     AV_PIX_FMT_YUV444P, ""},
    {"Y444 -> I420", PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_FORMAT_I420, AV_PIX_FMT_YUV444P,
     AV_PIX_FMT_YUV420P, ""},
    {"Y444 -> YUY2", PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_FORMAT_YUY2, AV_PIX_FMT_YUV444P,
     AV_PIX_FMT_YUYV422, ""},
    {"Y444 -> UYVY", PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_FORMAT_UYVY, AV_PIX_FMT_YUV444P,
     AV_PIX_FMT_UYVY422, ""},
    {"Y444 -> AYUV", PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_FORMAT_AYUV, AV_PIX_FMT_GBRP, AV_PIX_FMT_ARGB,
     "swscale: gbrp -> argb", AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVA444P},
    {"Y444 -> Y42B", PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_FORMAT_Y42B, AV_PIX_FMT_YUV444P,
     AV_PIX_FMT_YUV422P, ""},
    {"AYUV -> ARGB", PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_ARGB, AV_PIX_FMT_YUVA444P,
     AV_PIX_FMT_ARGB, "swscale: yuva444p"},
    {"AYUV -> BGRA", PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_BGRA, AV_PIX_FMT_YUVA444P,
     AV_PIX_FMT_BGRA, "swscale: yuva444p"},
    {"AYUV -> xRGB", PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_xRGB, AV_PIX_FMT_YUVA444P,
     AV_PIX_FMT_0RGB, "swscale: yuva444p"},
    {"AYUV -> BGRx", PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_BGRx, AV_PIX_FMT_YUVA444P,
     AV_PIX_FMT_BGR0, "swscale: yuva444p"},
    {"AYUV -> ABGR", PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_ABGR, AV_PIX_FMT_YUVA444P,
     AV_PIX_FMT_ABGR, "swscale: yuva444p"},
    {"AYUV -> RGBA", PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_RGBA, AV_PIX_FMT_YUVA444P,
     AV_PIX_FMT_RGBA, "swscale: yuva444p"},
    {"AYUV -> xBGR", PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_xBGR, AV_PIX_FMT_YUVA444P,
     AV_PIX_FMT_0BGR, "swscale: yuva444p"},
    {"AYUV -> RGBx", PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_RGBx, AV_PIX_FMT_YUVA444P,
     AV_PIX_FMT_RGB0, "swscale: yuva444p"},
    {"I420 -> BGRA", PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_BGRA, AV_PIX_FMT_YUV420P,
     AV_PIX_FMT_BGRA, ""},
};

ColorSpaceColorSpec spec_of(PmfVideoFormat format) {
  return pmf_video_format_is_rgb(format) ? COLOR_SPEC_RGB : COLOR_SPEC_YUV_BT470_6;
}

// A frame of |format| in our layout, filled with a pattern that varies along rows and
// columns so that no conversion sees flat data.
std::vector<guint8> test_frame(PmfVideoFormat format) {
  std::vector<guint8> frame(pmf_video_format_get_size(format, kWidth, kHeight));
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<guint8>((i * 7 + (i / 4093) * 13) & 0xff);
  return frame;
}

// The plane pointers and strides libswscale needs for a frame of |format| at |base|.
struct Planes {
  uint8_t *data[4] = {};
  int stride[4] = {};
};

Planes planes_of(PmfVideoFormat format, guint8 *base, bool planar) {
  Planes planes;
  const int count = planar ? 4 : 1;
  for (int c = 0; c < count; ++c) {
    const int stride = pmf_video_format_get_row_stride(format, c, kWidth);
    if (stride == 0)
      break;
    planes.data[c] = base + pmf_video_format_get_component_offset(format, c, kWidth, kHeight);
    planes.stride[c] = stride;
  }
  return planes;
}

// Seconds of processor time this thread has used: the time the work took, whatever else the
// machine runs meanwhile.
double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Frames per second of processor time of |convert_one| over about |seconds| of it.
double frames_per_second(const std::function<void()> &convert_one, double seconds) {
  const double start = thread_seconds();
  int frames = 0;
  double elapsed = 0;
  do {
    convert_one();
    ++frames;
    elapsed = thread_seconds() - start;
  } while (elapsed < seconds || frames < 10);
  return frames / elapsed;
}

// AYUV's planar stand-in for libswscale: the same samples split into planes.
std::vector<guint8> planar_yuva_of(const std::vector<guint8> &ayuv) {
  const std::size_t pixels = static_cast<std::size_t>(kWidth) * kHeight;
  std::vector<guint8> planar(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    planar[i] = ayuv[i * 4 + 1];               // Y
    planar[pixels + i] = ayuv[i * 4 + 2];      // U
    planar[2 * pixels + i] = ayuv[i * 4 + 3];  // V
    planar[3 * pixels + i] = ayuv[i * 4];      // A
  }
  return planar;
}

Planes planar_yuva_planes(std::vector<guint8> &planar) {
  const std::size_t pixels = static_cast<std::size_t>(kWidth) * kHeight;
  Planes planes;
  for (int c = 0; c < 4; ++c) {
    planes.data[c] = planar.data() + c * pixels;
    planes.stride[c] = kWidth;
  }
  return planes;
}

// The planes libswscale reads or writes as |av_format| for our frame of |format| at |frame|;
// the yuva444p stand-in gets planes of its own in |planar|.
Planes swscale_planes(PmfVideoFormat format, AVPixelFormat av_format, std::vector<guint8> &frame,
                      std::vector<guint8> &planar) {
  if (av_format == AV_PIX_FMT_YUVA444P) {
    if (format == PMF_VIDEO_FORMAT_AYUV)
      planar = planar_yuva_of(frame);
    else
      planar.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
    return planar_yuva_planes(planar);
  }
  Planes planes =
      planes_of(format, frame.data(), pmf_video_format_get_pixel_stride(format, 0) == 1);
  if (av_format == AV_PIX_FMT_GBRP) {
    // G, B, R: our U, V and Y planes.
    const Planes yuv = planes;
    for (int c = 0; c < 3; ++c) {
      planes.data[c] = yuv.data[(c + 1) % 3];
      planes.stride[c] = yuv.stride[(c + 1) % 3];
    }
  }
  return planes;
}

// libswscale set up to convert one frame from |src| to |dest| as |av_from| to |av_to|.
class Swscale {
 public:
  Swscale(const Pair &pair, AVPixelFormat av_from, AVPixelFormat av_to, std::vector<guint8> &src,
          std::vector<guint8> &dest)
      // One thread: the context's default.
      : context_(sws_getContext(kWidth, kHeight, av_from, kWidth, kHeight, av_to, SWS_POINT,
                                nullptr, nullptr, nullptr)),
        in_(swscale_planes(pair.from, av_from, src, planar_in_)),
        out_(swscale_planes(pair.to, av_to, dest, planar_out_)) {}
  Swscale(const Swscale &) = delete;
  Swscale &operator=(const Swscale &) = delete;
  ~Swscale() { sws_freeContext(context_); }

  bool ready() const { return context_ != nullptr; }
  void convert() { sws_scale(context_, in_.data, in_.stride, 0, kHeight, out_.data, out_.stride); }

 private:
  SwsContext *context_;
  std::vector<guint8> planar_in_, planar_out_;
  Planes in_, out_;
};

// Our converter set up for the pair.
class Colorspace {
 public:
  explicit Colorspace(const Pair &pair)
      : convert_(colorspace_convert_new(pair.to, spec_of(pair.to), pair.from, spec_of(pair.from),
                                        kWidth, kHeight)) {}
  Colorspace(const Colorspace &) = delete;
  Colorspace &operator=(const Colorspace &) = delete;
  ~Colorspace() {
    if (convert_)
      colorspace_convert_free(convert_);
  }

  bool ready() const { return convert_ && colorspace_convert_can_convert(convert_); }
  void convert(std::vector<guint8> &src, std::vector<guint8> &dest) {
    colorspace_convert_convert(convert_, dest.data(), src.data());
  }

 private:
  ColorspaceConvert *convert_;
};

// The best frames per second of each side over the rounds they take in turn (0 for a side that
// cannot convert), each after a warm-up frame (page faults and tables).
std::pair<double, double> best_of_rounds(const std::function<void()> &ours, bool ours_ready,
                                         const std::function<void()> &theirs, bool theirs_ready,
                                         double seconds) {
  double best_ours = 0, best_theirs = 0;
  if (ours_ready)
    ours();
  if (theirs_ready)
    theirs();
  for (int round = 0; round < kRounds; ++round) {
    if (ours_ready)
      best_ours = std::max(best_ours, frames_per_second(ours, seconds / kRounds));
    if (theirs_ready)
      best_theirs = std::max(best_theirs, frames_per_second(theirs, seconds / kRounds));
  }
  return {best_ours, best_theirs};
}

// |value| printed with |format|, or "cannot" for a conversion that was not measured.
std::string figure(double value, const char *format = "%.1f") {
  if (!(value > 0))
    return "cannot";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? g_ascii_strtod(argv[1], nullptr) : 1.0;
  if (!(seconds > 0)) {
    std::fprintf(stderr, "usage: %s [SECONDS]\n", argv[0]);
    return 2;
  }
  std::printf(
      "1920x1080 frames, one thread, %.1f s of processor time per side and pair (best of %d "
      "rounds); libswscale %s\n\n",
      seconds, kRounds, LIBSWSCALE_IDENT);
  std::printf("%-14s %14s %14s %8s  %s\n", "conversion", "colorspace", "libswscale", "ratio", "");
  std::printf("%-14s %14s %14s %8s\n", "", "(frames/cpu-s)", "(frames/cpu-s)", "");
  double log_ratios = 0;
  int measured = 0;
  for (const Pair &pair : kPairs) {
    std::vector<guint8> src = test_frame(pair.from);
    std::vector<guint8> dest(pmf_video_format_get_size(pair.to, kWidth, kHeight));
    Colorspace colorspace(pair);
    const auto ours = [&] { colorspace.convert(src, dest); };
    Swscale swscale(pair, pair.av_from, pair.av_to, src, dest);
    const auto [ours_fps, theirs_fps] = best_of_rounds(
        ours, colorspace.ready(), [&] { swscale.convert(); }, swscale.ready(), seconds);
    std::string note = pair.note;
    if (pair.note_from != AV_PIX_FMT_NONE) {
      Swscale copies(pair, pair.note_from, pair.note_to, src, dest);
      const auto [again_fps, copies_fps] = best_of_rounds(
          ours, colorspace.ready(), [&] { copies.convert(); }, copies.ready(), seconds);
      note += std::string("; with yuva444p (plane copies) ") + figure(copies_fps) + ", ratio " +
              (again_fps > 0 && copies_fps > 0 ? figure(again_fps / copies_fps, "%.2f") : "");
    }
    std::printf("%-14s %14s %14s %8s  %s\n", pair.name, figure(ours_fps).c_str(),
                figure(theirs_fps).c_str(),
                ours_fps > 0 && theirs_fps > 0 ? figure(ours_fps / theirs_fps, "%.2f").c_str() : "",
                note.c_str());
    if (ours_fps > 0 && theirs_fps > 0) {
      log_ratios += std::log(ours_fps / theirs_fps);
      ++measured;
    }
  }
  std::printf(
      "\nratio colorspace / libswscale, geometric mean over %d conversions (above 1: "
      "colorspace is faster): %.2f\n",
      measured, measured > 0 ? std::exp(log_ratios / measured) : 0.0);
  return 0;
}
