// Frames of our raw-video formats as libswscale sees them, and libswscale's conversion
// between two of them, for the tests that hold our converters against libswscale.
#pragma once

#include <pmf/video/video.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace pmf::colorspace::test {

struct Mapping {
  PmfVideoFormat format;
  AVPixelFormat av_format;
  // Our component whose first sample starts each of libswscale's planes.
  std::vector<int> planes;
  // libswscale shares chroma between neighbouring pixels (subsampled formats, and its
  // 15- and 16-bit RGB output).
  bool shares_chroma;
  bool alpha;
  // Where libswscale's layout differs from ours by the order of the bytes of each pixel: our
  // byte k of a pixel is libswscale's byte reorder[k] (empty: the same layout).
  std::vector<int> reorder = {};
  // Whether libswscale writes the format with chroma at full resolution.
  bool full_chroma_output = true;
};

inline const Mapping kMappings[] = {
    {PMF_VIDEO_FORMAT_Y444, AV_PIX_FMT_YUV444P, {0, 1, 2}, false, false},
    {PMF_VIDEO_FORMAT_RGBx, AV_PIX_FMT_RGB0, {0}, false, false},
    {PMF_VIDEO_FORMAT_BGRx, AV_PIX_FMT_BGR0, {0}, false, false},
    {PMF_VIDEO_FORMAT_xRGB, AV_PIX_FMT_0RGB, {0}, false, false},
    {PMF_VIDEO_FORMAT_xBGR, AV_PIX_FMT_0BGR, {0}, false, false},
    {PMF_VIDEO_FORMAT_RGBA, AV_PIX_FMT_RGBA, {0}, false, true},
    {PMF_VIDEO_FORMAT_BGRA, AV_PIX_FMT_BGRA, {0}, false, true},
    {PMF_VIDEO_FORMAT_ARGB, AV_PIX_FMT_ARGB, {0}, false, true},
    {PMF_VIDEO_FORMAT_ABGR, AV_PIX_FMT_ABGR, {0}, false, true},
    {PMF_VIDEO_FORMAT_RGB, AV_PIX_FMT_RGB24, {0}, false, false},
    {PMF_VIDEO_FORMAT_BGR, AV_PIX_FMT_BGR24, {0}, false, false},
    {PMF_VIDEO_FORMAT_RGB16, AV_PIX_FMT_RGB565LE, {0}, true, false},
    {PMF_VIDEO_FORMAT_BGR16, AV_PIX_FMT_BGR565LE, {0}, true, false},
    {PMF_VIDEO_FORMAT_RGB15, AV_PIX_FMT_RGB555LE, {0}, true, false},
    {PMF_VIDEO_FORMAT_BGR15, AV_PIX_FMT_BGR555LE, {0}, true, false},
    {PMF_VIDEO_FORMAT_I420, AV_PIX_FMT_YUV420P, {0, 1, 2}, true, false},
    {PMF_VIDEO_FORMAT_YV12, AV_PIX_FMT_YUV420P, {0, 1, 2}, true, false},
    {PMF_VIDEO_FORMAT_A420, AV_PIX_FMT_YUVA420P, {0, 1, 2, 3}, true, true},
    {PMF_VIDEO_FORMAT_NV12, AV_PIX_FMT_NV12, {0, 1}, true, false},
    {PMF_VIDEO_FORMAT_NV21, AV_PIX_FMT_NV21, {0, 2}, true, false},
    {PMF_VIDEO_FORMAT_YUY2, AV_PIX_FMT_YUYV422, {0}, true, false},
    {PMF_VIDEO_FORMAT_UYVY, AV_PIX_FMT_UYVY422, {0}, true, false},
    {PMF_VIDEO_FORMAT_YVYU, AV_PIX_FMT_YVYU422, {0}, true, false},
    {PMF_VIDEO_FORMAT_Y42B, AV_PIX_FMT_YUV422P, {0, 1, 2}, true, false},
    {PMF_VIDEO_FORMAT_Y41B, AV_PIX_FMT_YUV411P, {0, 1, 2}, true, false},
    {PMF_VIDEO_FORMAT_YUV9, AV_PIX_FMT_YUV410P, {0, 1, 2}, true, false},
    {PMF_VIDEO_FORMAT_YVU9, AV_PIX_FMT_YUV410P, {0, 1, 2}, true, false},
    {PMF_VIDEO_FORMAT_AYUV64, AV_PIX_FMT_AYUV64LE, {0}, false, true},
    {PMF_VIDEO_FORMAT_ARGB64, AV_PIX_FMT_RGBA64LE, {0}, false, true, {6, 7, 0, 1, 2, 3, 4, 5}},
    {PMF_VIDEO_FORMAT_r210, AV_PIX_FMT_X2RGB10LE, {0}, false, false, {3, 2, 1, 0}, false},
    {PMF_VIDEO_FORMAT_GRAY8, AV_PIX_FMT_GRAY8, {0}, false, false},
    {PMF_VIDEO_FORMAT_GRAY16_BE, AV_PIX_FMT_GRAY16BE, {0}, false, false},
    {PMF_VIDEO_FORMAT_GRAY16_LE, AV_PIX_FMT_GRAY16LE, {0}, false, false},
};

inline bool is_rgb_word(PmfVideoFormat format) {
  return format == PMF_VIDEO_FORMAT_RGB16 || format == PMF_VIDEO_FORMAT_BGR16 ||
         format == PMF_VIDEO_FORMAT_RGB15 || format == PMF_VIDEO_FORMAT_BGR15;
}

// Room after each plane handed to libswscale, whose vector code writes whole blocks past the
// end of a line.
inline constexpr std::size_t kSlack = 64;

// A frame of one of our formats as libswscale sees it: each plane in a buffer of its own
// (so that writes past one plane's end cannot land in the next), with our row strides.
class AvFrame {
 public:
  AvFrame(const Mapping &m, int width, int height)
      : reorder_(m.reorder),
        size_(static_cast<std::size_t>(pmf_video_format_get_size(m.format, width, height))) {
    const std::size_t count = m.planes.size();
    for (std::size_t p = 0; p < count; ++p) {
      const int c = m.planes[p];
      start_[p] = p == 0 ? 0 : pmf_video_format_get_component_offset(m.format, c, width, height);
      linesize[p] = pmf_video_format_get_row_stride(m.format, c, width);
    }
    for (std::size_t p = 0; p < count; ++p) {
      std::size_t end = size_;
      for (std::size_t q = 0; q < count; ++q) {
        if (start_[q] > start_[p])
          end = std::min(end, start_[q]);
      }
      planes_[p].assign(end - start_[p] + kSlack, 0);
      data[p] = planes_[p].data();
    }
    // libswscale may look at a third plane of semi-planar formats too.
    if (count == 2) {
      data[2] = data[1];
      linesize[2] = linesize[1];
    }
  }

  // Takes |frame| of our layout into the planes (the inverse of frame()).
  void set_frame(const std::vector<std::uint8_t> &ours) {
    std::vector<std::uint8_t> frame = ours;
    const std::size_t pixel = reorder_.size();
    for (std::size_t k = 0; pixel && k + pixel <= frame.size(); k += pixel) {
      for (std::size_t b = 0; b < pixel; ++b)
        frame[k + reorder_[b]] = ours[k + b];
    }
    for (int p = 0; p < 4; ++p) {
      if (!planes_[p].empty())
        std::copy_n(frame.begin() + start_[p], planes_[p].size() - kSlack, planes_[p].begin());
    }
  }

  // Our frame: the planes joined at their offsets.
  std::vector<std::uint8_t> frame() const {
    std::vector<std::uint8_t> frame(size_);
    for (int p = 0; p < 4; ++p) {
      if (!planes_[p].empty())
        std::copy(planes_[p].begin(), planes_[p].end() - kSlack, frame.begin() + start_[p]);
    }
    const std::size_t pixel = reorder_.size();
    for (std::size_t k = 0; pixel && k + pixel <= frame.size(); k += pixel) {
      const std::vector<std::uint8_t> theirs(frame.begin() + k, frame.begin() + k + pixel);
      for (std::size_t b = 0; b < pixel; ++b)
        frame[k + b] = theirs[reorder_[b]];
    }
    return frame;
  }

  std::uint8_t *data[4] = {};
  int linesize[4] = {};

 private:
  std::vector<int> reorder_;
  std::size_t size_;
  std::size_t start_[4] = {};
  std::vector<std::uint8_t> planes_[4];
};

struct SwsDeleter {
  void operator()(SwsContext *context) const { sws_freeContext(context); }
};

// Converts |src| into |dest| with libswscale.
// |method| is libswscale's sampling of chroma: point by default, or SWS_BILINEAR.
inline void sws_convert(const Mapping &to, AvFrame &dest, const Mapping &from, const AvFrame &src,
                        int width, int height, int method = SWS_POINT) {
  std::unique_ptr<SwsContext, SwsDeleter> context(sws_alloc_context());
  ASSERT_NE(context, nullptr);
  void *options = context.get();
  av_opt_set_int(options, "srcw", width, 0);
  av_opt_set_int(options, "srch", height, 0);
  av_opt_set_int(options, "src_format", from.av_format, 0);
  av_opt_set_int(options, "dstw", width, 0);
  av_opt_set_int(options, "dsth", height, 0);
  av_opt_set_int(options, "dst_format", to.av_format, 0);
  // Full-resolution chroma from RGB input; for YUV input the flag adds nothing.
  const int rgb_input = pmf_video_format_is_rgb(from.format) ? SWS_FULL_CHR_H_INP : 0;
  av_opt_set_int(options, "sws_flags",
                 method | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT | rgb_input, 0);
  ASSERT_GE(av_opt_set(options, "sws_dither", "none", 0), 0);
  ASSERT_GE(sws_init_context(context.get(), nullptr, nullptr), 0);
  ASSERT_EQ(sws_scale(context.get(), src.data, src.linesize, 0, height, dest.data, dest.linesize),
            height);
}

}  // namespace pmf::colorspace::test
