// Speed of the colorspace element's frame converter beside libswscale, both on one thread,
// converting 1920 x 1080 frames without scaling, over every pair that has a fast path: frames
// per second of each and their ratio, and last the geometric mean of the ratios over every
// conversion both sides make.
//
//   colorspace_bench [SECONDS]   (time spent on each side of each pair, 1 by default)
//
// libswscale takes the same frames through plane pointers and row strides of our layout.
// It has no packed 8-bit AYUV format, so for AYUV, read or written, its planar 4:4:4 format
// with alpha (yuva444p) stands in (the same samples, the same work on the chroma); the x-filler
// RGB orders are its 0RGB, BGR0, 0BGR and RGB0.

#include <pmf/video/video.h>

#include "plugins-teskor/pmf/colorspace/colorspace.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Pair {
  const char *name;
  PmfVideoFormat from, to;
  AVPixelFormat av_from, av_to;
  const char *note;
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
    {"AYUV -> Y444", PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_Y444, AV_PIX_FMT_YUVA444P,
     AV_PIX_FMT_YUV444P, "swscale: yuva444p"},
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
    {"Y444 -> AYUV", PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_FORMAT_AYUV, AV_PIX_FMT_YUV444P,
     AV_PIX_FMT_YUVA444P, "swscale: yuva444p"},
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

// Frames per second of |convert_one| over about |seconds|.
double frames_per_second(const std::function<void()> &convert_one, double seconds) {
  convert_one();  // warm-up: page faults and tables
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  int frames = 0;
  double elapsed = 0;
  do {
    convert_one();
    ++frames;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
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

double swscale_fps(const Pair &pair, std::vector<guint8> &src, std::vector<guint8> &dest,
                   double seconds) {
  // One thread: the context's default.
  SwsContext *context = sws_getContext(kWidth, kHeight, pair.av_from, kWidth, kHeight, pair.av_to,
                                       SWS_POINT, nullptr, nullptr, nullptr);
  if (!context)
    return 0;
  std::vector<guint8> planar;
  Planes in;
  if (pair.av_from == AV_PIX_FMT_YUVA444P) {
    planar = planar_yuva_of(src);
    in = planar_yuva_planes(planar);
  } else {
    in = planes_of(pair.from, src.data(), pmf_video_format_get_pixel_stride(pair.from, 0) == 1);
  }
  std::vector<guint8> planar_out;
  Planes out;
  if (pair.av_to == AV_PIX_FMT_YUVA444P) {
    planar_out.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
    out = planar_yuva_planes(planar_out);
  } else {
    out = planes_of(pair.to, dest.data(), pmf_video_format_get_pixel_stride(pair.to, 0) == 1);
  }
  const double fps = frames_per_second(
      [&] { sws_scale(context, in.data, in.stride, 0, kHeight, out.data, out.stride); }, seconds);
  sws_freeContext(context);
  return fps;
}

double colorspace_fps(const Pair &pair, std::vector<guint8> &src, std::vector<guint8> &dest,
                      double seconds) {
  ColorspaceConvert *convert = colorspace_convert_new(pair.to, spec_of(pair.to), pair.from,
                                                      spec_of(pair.from), kWidth, kHeight);
  if (!convert || !colorspace_convert_can_convert(convert)) {
    if (convert)
      colorspace_convert_free(convert);
    return 0;
  }
  const double fps = frames_per_second(
      [&] { colorspace_convert_convert(convert, dest.data(), src.data()); }, seconds);
  colorspace_convert_free(convert);
  return fps;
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
  std::printf("1920x1080 frames, one thread, %.1f s per measurement; libswscale %s\n\n", seconds,
              LIBSWSCALE_IDENT);
  std::printf("%-14s %12s %12s %8s  %s\n", "conversion", "colorspace", "libswscale", "ratio", "");
  std::printf("%-14s %12s %12s %8s\n", "", "(frames/s)", "(frames/s)", "");
  double log_ratios = 0;
  int measured = 0;
  for (const Pair &pair : kPairs) {
    std::vector<guint8> src = test_frame(pair.from);
    std::vector<guint8> dest(pmf_video_format_get_size(pair.to, kWidth, kHeight));
    const double ours = colorspace_fps(pair, src, dest, seconds);
    const double theirs = swscale_fps(pair, src, dest, seconds);
    std::printf("%-14s %12s %12s %8s  %s\n", pair.name, figure(ours).c_str(),
                figure(theirs).c_str(),
                ours > 0 && theirs > 0 ? figure(ours / theirs, "%.2f").c_str() : "", pair.note);
    if (ours > 0 && theirs > 0) {
      log_ratios += std::log(ours / theirs);
      ++measured;
    }
  }
  std::printf(
      "\nratio colorspace / libswscale, geometric mean over %d conversions (above 1: "
      "colorspace is faster): %.2f\n",
      measured, measured > 0 ? std::exp(log_ratios / measured) : 0.0);
  return 0;
}
