// PmfVideoSink: a base sink for raw video, and the centring of a picture.

#include <pmf/video/pmfvideosink.h>

#include <algorithm>

namespace {

constexpr gint64 kMaxLateness = 20 * PMF_MSECOND;

// |src| scaled to fill |dst| in one direction and centred in the other. Products in 64 bits
// so that large windows cannot overflow.
PmfVideoRectangle scale_into(const PmfVideoRectangle &src, const PmfVideoRectangle &dst) {
  const gint64 src_by_dst = gint64(src.w) * dst.h;  // compares the aspect ratios
  const gint64 dst_by_src = gint64(dst.w) * src.h;
  if (src_by_dst > dst_by_src) {
    const auto h = static_cast<gint>(gint64(dst.w) * src.h / src.w);
    return {dst.x, dst.y + (dst.h - h) / 2, dst.w, h};
  }
  if (src_by_dst < dst_by_src) {
    const auto w = static_cast<gint>(gint64(dst.h) * src.w / src.h);
    return {dst.x + (dst.w - w) / 2, dst.y, w, dst.h};
  }
  return dst;
}

}  // namespace

G_DEFINE_ABSTRACT_TYPE(PmfVideoSink, pmf_video_sink, PMF_TYPE_BASE_SINK)

static void pmf_video_sink_class_init(PmfVideoSinkClass *) {}

static void pmf_video_sink_init(PmfVideoSink *video_sink) {
  PmfBaseSink *sink = PMF_BASE_SINK_CAST(video_sink);
  pmf_base_sink_set_max_lateness(sink, kMaxLateness);
  pmf_base_sink_set_qos_enabled(sink, TRUE);
}

void pmf_video_sink_center_rect(PmfVideoRectangle src, PmfVideoRectangle dst,
                                PmfVideoRectangle *result, gboolean scaling) {
  g_return_if_fail(result != nullptr);
  if (scaling && src.w > 0 && src.h > 0) {
    *result = scale_into(src, dst);
    return;
  }
  result->w = std::min(src.w, dst.w);
  result->h = std::min(src.h, dst.h);
  result->x = dst.x + (dst.w - result->w) / 2;
  result->y = dst.y + (dst.h - result->h) / 2;
}
