// PmfOpencvVideoFilter: image headers over raw frames for the one-operation filters.

#include "plugins-teskor/ext/opencv/pmfopencvvideofilter.h"

#include "plugins-teskor/ext/opencv/opencv_image.h"
#include "plugins-teskor/ext/opencv/pmfopencvutils.h"

// Connects a base transform to subclasses that work on cv::Mat. set_caps turns the input and
// output caps into two stored headers, and each frame call lays a matrix over the buffer memory
// from them and passes it to the subclass's function. transform serves the copying mode with both
// headers, transform_ip the in-place mode with the input header alone. Caps must have been
// accepted before frames arrive, and the subclass must supply the function for the mode it
// selects.
PMF_DEBUG_CATEGORY(pmf_opencv_video_filter_debug);
#define PMF_CAT_DEFAULT pmf_opencv_video_filter_debug

G_DEFINE_ABSTRACT_TYPE(PmfOpencvVideoFilter, pmf_opencv_video_filter, PMF_TYPE_VIDEO_FILTER)

namespace {

// Builds the matrix type from the parsed depth and channels: 8 bits with 3 channels gives CV_8UC3,
// and a depth other than 16 counts as 8.
int mat_type(const PmfOpencvImageHeader &h) {
  return CV_MAKETYPE(h.depth == 16 ? CV_16U : CV_8U, h.channels);
}

// A header over |buffer|, or an empty one when the buffer is too small for the frame.
cv::Mat header_over(const PmfOpencvImageHeader &h, PmfBuffer *buffer) {
  const int type = mat_type(h);
  if (PMF_BUFFER_SIZE(buffer) < pmf::opencv::frame_size(h.width, h.height, type))
    return cv::Mat();
  return pmf::opencv::frame_header(PMF_BUFFER_DATA(buffer), h.width, h.height, type);
}

PmfFlowReturn too_small(PmfOpencvVideoFilter *filter, PmfBuffer *buffer) {
  PMF_ELEMENT_ERROR(
      filter, STREAM, FORMAT, (nullptr),
      ("buffer of %u bytes too small for the negotiated frame", PMF_BUFFER_SIZE(buffer)));
  return PMF_FLOW_ERROR;
}

// Streaming thread.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *outcaps) noexcept {
  PmfOpencvVideoFilter *filter = PMF_OPENCV_VIDEO_FILTER(trans);
  PmfOpencvVideoFilterClass *klass = PMF_OPENCV_VIDEO_FILTER_GET_CLASS(filter);
  PmfOpencvImageHeader in{}, out{};
  GError *error = nullptr;
  if (!pmf_opencv_parse_iplimage_params_from_caps(incaps, &in.width, &in.height, &in.depth,
                                                  &in.channels, &error)) {
    PMF_WARNING_OBJECT(filter, "Failed to parse input caps: %s", error->message);
    g_error_free(error);
    return FALSE;
  }
  if (!pmf_opencv_parse_iplimage_params_from_caps(outcaps, &out.width, &out.height, &out.depth,
                                                  &out.channels, &error)) {
    PMF_WARNING_OBJECT(filter, "Failed to parse output caps: %s", error->message);
    g_error_free(error);
    return FALSE;
  }
  // The optional subclass hook sees the new format before anything is stored, so a refusal leaves
  // the previous headers in place.
  if (klass->cv_set_caps && !klass->cv_set_caps(filter, in.width, in.height, in.depth, in.channels,
                                                out.width, out.height, out.depth, out.channels))
    return FALSE;
  g_free(filter->cvImage);
  g_free(filter->out_cvImage);
  filter->cvImage = g_new(PmfOpencvImageHeader, 1);
  *filter->cvImage = in;
  filter->out_cvImage = g_new(PmfOpencvImageHeader, 1);
  *filter->out_cvImage = out;
  pmf_base_transform_set_in_place(trans, filter->in_place);
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf) noexcept {
  PmfOpencvVideoFilter *filter = PMF_OPENCV_VIDEO_FILTER(trans);
  PmfOpencvVideoFilterClass *klass = PMF_OPENCV_VIDEO_FILTER_GET_CLASS(filter);
  g_return_val_if_fail(klass->cv_trans_func != nullptr, PMF_FLOW_ERROR);
  g_return_val_if_fail(filter->cvImage != nullptr, PMF_FLOW_ERROR);
  g_return_val_if_fail(filter->out_cvImage != nullptr, PMF_FLOW_ERROR);
  cv::Mat in = header_over(*filter->cvImage, inbuf);
  if (in.empty())
    return too_small(filter, inbuf);
  cv::Mat out = header_over(*filter->out_cvImage, outbuf);
  if (out.empty())
    return too_small(filter, outbuf);
  // The matrices own no pixels and point into the buffers, so they are valid only as long as the
  // buffers are. An exception escaping from the subclass would end the process, because this
  // function is noexcept.
  return klass->cv_trans_func(filter, inbuf, in, outbuf, out);
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfOpencvVideoFilter *filter = PMF_OPENCV_VIDEO_FILTER(trans);
  PmfOpencvVideoFilterClass *klass = PMF_OPENCV_VIDEO_FILTER_GET_CLASS(filter);
  g_return_val_if_fail(klass->cv_trans_ip_func != nullptr, PMF_FLOW_ERROR);
  g_return_val_if_fail(filter->cvImage != nullptr, PMF_FLOW_ERROR);
  // This one matrix is both source and destination, so the subclass overwrites the samples it
  // reads.
  cv::Mat image = header_over(*filter->cvImage, buffer);
  if (image.empty())
    return too_small(filter, buffer);
  return klass->cv_trans_ip_func(filter, buffer, image);
}

// No property is installed by this class, so whatever id arrives here is reported as invalid; a
// subclass with properties sets its own handlers.
void set_property(GObject *object, guint prop_id, const GValue *, GParamSpec *pspec) noexcept {
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *, GParamSpec *pspec) noexcept {
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

// The headers are still NULL if caps were never accepted, which g_free allows. The parent's
// finalize comes last because the instance must not be touched after it.
void finalize(GObject *object) noexcept {
  PmfOpencvVideoFilter *filter = PMF_OPENCV_VIDEO_FILTER(object);
  g_free(filter->cvImage);
  g_free(filter->out_cvImage);
  G_OBJECT_CLASS(pmf_opencv_video_filter_parent_class)->finalize(object);
}

}  // namespace

static void pmf_opencv_video_filter_class_init(PmfOpencvVideoFilterClass *klass) {
  if (pmf_opencv_video_filter_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_opencv_video_filter_debug, "opencvbasetransform", 0,
                            "opencvbasetransform element");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->set_caps = set_caps;
  trans_class->transform = transform;
  trans_class->transform_ip = transform_ip;
}

static void pmf_opencv_video_filter_init(PmfOpencvVideoFilter *filter) {
  filter->in_place = FALSE;
  filter->cvImage = nullptr;
  filter->out_cvImage = nullptr;
}

// Stores the mode for later negotiations and also applies it to the base class at once. set_caps
// passes the stored value on again, so a mode set only on the base class would be replaced at the
// next caps.
void pmf_opencv_video_filter_set_in_place(PmfOpencvVideoFilter *filter, gboolean ip) {
  filter->in_place = ip;
  pmf_base_transform_set_in_place(PMF_BASE_TRANSFORM(filter), ip);
}
