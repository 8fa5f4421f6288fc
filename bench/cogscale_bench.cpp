// Speed of cogscale's scaling chain beside libswscale, both on one thread, scaling 1920 x 1080
// I420 frames to 640 x 360: frames per second at qualities 0, 5 and 10 beside libswscale's
// point, bilinear and bicubic methods, and last the ratio at quality 5 (above 1: cogscale is
// faster).
//
//   cogscale_bench [SECONDS]   (time spent on each side of each pair, 1 by default)
//
// Both read and write the same frames in memory through the framework's I420 layout.

#include <pmf/video/video.h>

#include "plugins-teskor/ext/cog/cogframe.h"
#include "plugins-teskor/ext/cog/cogscale_chain.h"
#include "plugins-teskor/ext/cog/cogvirtframe.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <orc/orc.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Times two scalers on the same two buffers and prints a table row for each quality. main
// allocates one patterned source and one destination, then walks kPairs; for each row it hands
// frames_per_second a callable for one side, then one for the other. cogscale gets the buffers
// wrapped as frames, libswscale gets the plane pointers and strides from planes_of. Both sides
// overwrite the same destination, whose contents are not compared.
constexpr int kWidth = 1920, kHeight = 1080, kToWidth = 640, kToHeight = 360;

struct Pair {
  int quality;
  int sws_flags;
  const char *sws_name;
};

// main picks its closing ratio from the row with quality 5; without one it would print 0.00.
const Pair kPairs[] = {
    {0, SWS_POINT, "point"},
    {5, SWS_BILINEAR, "bilinear"},
    {10, SWS_BICUBIC, "bicubic"},
};

// Wall-clock rate of scale_one, which runs once untimed and then until both the time is used up
// and ten frames are done. At 0.2 s a frame and seconds = 1, it runs ten frames in 2 s and returns
// 5.
double frames_per_second(const std::function<void()> &scale_one, double seconds) {
  scale_one();  // warm-up: page faults, Orc compilation
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  int frames = 0;
  double elapsed = 0;
  do {
    scale_one();
    ++frames;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds || frames < 10);
  return frames / elapsed;
}

// sws_scale takes arrays of plane pointers and strides; I420 fills three entries and the fourth
// stays null and 0.
struct Planes {
  uint8_t *data[4] = {};
  int stride[4] = {};
};

Planes planes_of(guint8 *base, int w, int h) {
  Planes planes;
  for (int c = 0; c < 3; ++c) {
    planes.data[c] = base + pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, c, w, h);
    planes.stride[c] = pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, c, w);
  }
  return planes;
}

}  // namespace

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? g_ascii_strtod(argv[1], nullptr) : 1.0;
  // Written as a negation so that NaN is refused too; text that is not a number parses as 0 and
  // also ends here.
  if (!(seconds > 0)) {
    std::fprintf(stderr, "usage: %s [SECONDS]\n", argv[0]);
    return 2;
  }
  orc_init();
  std::vector<guint8> src(pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, kWidth, kHeight));
  // The step of 7 repeats every 256 bytes, and each run of 4093 bytes shifts the pattern by 13, so
  // rows differ: byte 4093 is 28664 & 0xff = 248.
  for (std::size_t i = 0; i < src.size(); ++i)
    src[i] = static_cast<guint8>((i * 7 + (i / 4093) * 13) & 0xff);
  std::vector<guint8> dest(pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, kToWidth, kToHeight));

  std::printf("1920x1080 -> 640x360 I420, one thread, %.1f s per measurement; libswscale %s\n\n",
              seconds, LIBSWSCALE_IDENT);
  std::printf("%-9s %12s  %-9s %12s %8s\n", "quality", "cogscale", "swscale", "libswscale",
              "ratio");
  std::printf("%-9s %12s  %-9s %12s\n", "", "(frames/s)", "", "(frames/s)");
  double ratio5 = 0;
  for (const Pair &pair : kPairs) {
    const double ours = frames_per_second(
        [&] {
          // Wrapping the buffers and building the chain happen for each frame and count in the
          // time, whereas libswscale's context is created once, before its clock starts.
          CogFrame *in = cog_frame_new_from_data_I420(src.data(), kWidth, kHeight);
          CogFrame *out = cog_frame_new_from_data_I420(dest.data(), kToWidth, kToHeight);
          CogFrame *chain = pmf::cog::new_scale_chain(in, PMF_VIDEO_FORMAT_I420, kToWidth,
                                                      kToHeight, pair.quality);
          cog_virt_frame_render(chain, out);
          cog_frame_unref(chain);
          cog_frame_unref(out);
        },
        seconds);
    SwsContext *context =
        sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kToWidth, kToHeight, AV_PIX_FMT_YUV420P,
                       pair.sws_flags, nullptr, nullptr, nullptr);
    Planes in = planes_of(src.data(), kWidth, kHeight);
    Planes out = planes_of(dest.data(), kToWidth, kToHeight);
    // Row 0 and kHeight pass the whole picture as a single slice, so one call makes one frame.
    const double theirs = frames_per_second(
        [&] { sws_scale(context, in.data, in.stride, 0, kHeight, out.data, out.stride); }, seconds);
    sws_freeContext(context);
    std::printf("%-9d %12.1f  %-9s %12.1f %8.2f\n", pair.quality, ours, pair.sws_name, theirs,
                ours / theirs);
    if (pair.quality == 5)
      ratio5 = ours / theirs;
  }
  std::printf(
      "\nratio cogscale quality 5 / libswscale bilinear (above 1: cogscale is faster): "
      "%.2f\n",
      ratio5);
  return 0;
}
