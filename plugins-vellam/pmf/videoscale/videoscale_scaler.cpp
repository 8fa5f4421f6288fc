/*
 * Scales whole frames with a libswscale context built once per Scaler. The constructor fixes the
 * target rectangle, makes the context for that size and, if the picture leaves part of the output
 * uncovered, prepares a black frame. Each scale call copies that frame first, then moves the
 * output plane pointers to the rectangle's corner and scales into it. The caller must check ok()
 * before scale, which uses the format entry and context unchecked.
 */
#include "plugins-vellam/pmf/videoscale/videoscale_scaler.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace pmf::videoscale {

namespace {

// Unused planes stay null, which is how scale finds the last one.
struct Planes {
  std::uint8_t *data[4] = {};
  int stride[4] = {};
};

// The planes of a frame of |format| at |base| as libswscale addresses them.
Planes planes_of(const ScaleFormat &f, int width, int height, const std::uint8_t *base) {
  Planes p;
  // One struct serves sources and destinations; sws_scale only reads through the source pointers.
  auto *frame = const_cast<std::uint8_t *>(base);
  const int count = av_pix_fmt_count_planes(f.av);
  const auto at = [&](int component) {
    return frame + pmf_video_format_get_component_offset(f.format, component, width, height);
  };
  const auto stride = [&](int component) {
    return pmf_video_format_get_row_stride(f.format, component, width);
  };
  if (count == 1) {
    p.data[0] = frame;
    p.stride[0] = stride(0);
  } else if (count == 2) {
    // Luma, then one plane of interleaved chroma starting with whichever comes first.
    p.data[0] = at(0);
    p.stride[0] = stride(0);
    // NV12 stores U first and NV21 V first; the lower address is the plane's start either way.
    p.data[1] = std::min(at(1), at(2));
    p.stride[1] = stride(1);
  } else {
    // Both frames in scale share one entry, so their chroma planes are exchanged alike.
    const int u = f.swap_chroma ? 2 : 1, v = f.swap_chroma ? 1 : 2;
    p.data[0] = at(0), p.stride[0] = stride(0);
    p.data[1] = at(u), p.stride[1] = stride(u);
    p.data[2] = at(v), p.stride[2] = stride(v);
    if (count == 4)
      p.data[3] = at(3), p.stride[3] = stride(3);
  }
  return p;
}

int flags_for(Method method) {
  switch (method) {
    case Method::Nearest:
      return SWS_POINT;
    case Method::FourTap:
      return SWS_BICUBIC | SWS_ACCURATE_RND;
    default:
      return SWS_BILINEAR | SWS_ACCURATE_RND;
  }
}

// Black in |f|: a frame of limited-range YUV black (or RGB black, for RGB and gray formats),
// opaque, scaled to the output's size.
std::vector<std::uint8_t> black_frame(const ScaleFormat &f, int width, int height) {
  const bool yuv = pmf_video_format_is_yuv(f.format) && !pmf_video_format_is_gray(f.format);
  const AVPixelFormat source = yuv ? AV_PIX_FMT_YUVA444P : AV_PIX_FMT_RGBA;
  constexpr int kSide = 16;
  std::vector<std::uint8_t> black(kSide * kSide * 4);
  if (yuv) {
    std::fill_n(black.begin(), kSide * kSide, 16);
    std::fill_n(black.begin() + kSide * kSide, 2 * kSide * kSide, 128);
    std::fill_n(black.begin() + 3 * kSide * kSide, kSide * kSide, 255);
  } else {
    for (int i = 0; i < kSide * kSide; ++i)
      black[4 * i + 3] = 255;
  }
  std::vector<std::uint8_t> frame(pmf_video_format_get_size(f.format, width, height));
  SwsContext *context = sws_getContext(kSide, kSide, source, width, height, f.av, SWS_POINT,
                                       nullptr, nullptr, nullptr);
  // Without a context the zero-filled frame serves as the background.
  if (!context)
    return frame;
  const std::uint8_t *src[4] = {black.data(), nullptr, nullptr, nullptr};
  int src_stride[4] = {kSide * 4, 0, 0, 0};
  if (yuv) {
    for (int p = 0; p < 4; ++p) {
      src[p] = black.data() + p * kSide * kSide;
      src_stride[p] = kSide;
    }
  }
  Planes dst = planes_of(f, width, height, frame.data());
  sws_scale(context, src, src_stride, 0, kSide, dst.data, dst.stride);
  sws_freeContext(context);
  return frame;
}

}  // namespace

// For a 1920x1080 picture in a 400x300 I420 frame, both with square pixels, ratio is 1.7778, above
// 400 / 300, so the full width is used: h is 225, cut to 224 for even rows, and y is (300 - 224) /
// 2 = 38.
Rect letterbox_rect(const Frame &in, const Frame &out) {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(
      scale_format_for(out.format) ? scale_format_for(out.format)->av : AV_PIX_FMT_RGBA);
  const int align_x = 1 << desc->log2_chroma_w, align_y = 1 << desc->log2_chroma_h;
  // The picture's width over height in output pixels.
  const double ratio =
      double(in.width) * in.par_n * out.par_d / (double(in.height) * in.par_d * out.par_n);
  int w = out.width, h = out.height;
  if (double(out.width) / out.height > ratio)
    w = static_cast<int>(out.height * ratio + 0.5);
  else
    h = static_cast<int>(out.width / ratio + 0.5);
  // Rounding down to whole chroma samples could give 0, so one sample is the least.
  w = std::max(align_x, w / align_x * align_x);
  h = std::max(align_y, h / align_y * align_y);
  const int x = (out.width - w) / 2 / align_x * align_x;
  const int y = (out.height - h) / 2 / align_y * align_y;
  return {x, y, w, h};
}

Scaler::Scaler(const Frame &in, const Frame &out, Method method, bool add_borders)
    : in_(in), out_(out), format_(scale_format_for(out.format)) {
  rect_ = add_borders ? letterbox_rect(in, out) : Rect{0, 0, out.width, out.height};
  // The context stays null, so ok() reports false.
  if (!format_)
    return;
  context_ = sws_getContext(in.width, in.height, format_->av, rect_.width, rect_.height,
                            format_->av, flags_for(method), nullptr, nullptr, nullptr);
  // A picture that fills the output needs no background, and scale then skips the copy.
  if (add_borders && (rect_.width != out.width || rect_.height != out.height))
    background_ = black_frame(*format_, out.width, out.height);
}

Scaler::~Scaler() {
  sws_freeContext(context_);
}

void Scaler::scale(const std::uint8_t *src, std::uint8_t *dst) {
  if (!background_.empty())
    std::memcpy(dst, background_.data(), background_.size());
  Planes from = planes_of(*format_, in_.width, in_.height, src);
  Planes to = planes_of(*format_, out_.width, out_.height, dst);
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format_->av);
  for (int p = 0; p < 4 && to.data[p]; ++p) {
    // Chroma planes are subsampled; luma and alpha are not.
    const bool chroma = (p == 1 || p == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
    // In I420 a y of 38 skips 38 luma rows but 38 >> 1 = 19 chroma rows.
    const int rows = chroma ? rect_.y >> desc->log2_chroma_h : rect_.y;
    to.data[p] += static_cast<std::ptrdiff_t>(rows) * to.stride[p];
    // The line size of x pixels is the number of bytes to skip in this plane.
    if (rect_.x > 0)
      to.data[p] += av_image_get_linesize(format_->av, rect_.x, p);
  }
  // The context was made for the rectangle's size, and the full-frame strides leave the border
  // pixels alone.
  sws_scale(context_, from.data, from.stride, 0, in_.height, to.data, to.stride);
}

}  // namespace pmf::videoscale
