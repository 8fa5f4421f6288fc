// "patchdetect": finds a colour chart in the frames and corrects their colours by it.

#include "plugins-teskor/pmf/patchdetect/pmfpatchdetect.h"

#include "plugins-teskor/pmf/patchdetect/patchdetect_analysis.h"

#include <algorithm>

// Created with the type (pmf_patchdetect_get_type).
PMF_DEBUG_CATEGORY(pmf_patchdetect_debug);
// Wraps the chart analysis in an in-place video filter element. set_caps stores the frame
// geometry, and for each buffer the transform builds a view of the three planes, hands it to
// process_frame together with the stored correction, and saves the updated correction back into
// the element. start clears the counters, so a correction from an earlier run is not carried into
// a new one.
#define PMF_CAT_DEFAULT pmf_patchdetect_debug

// The macro expects pmf_patchdetect_class_init and pmf_patchdetect_init under exactly these names,
// built from its second argument.
G_DEFINE_TYPE_WITH_CODE(PmfPatchdetect, pmf_patchdetect, PMF_TYPE_BASE_TRANSFORM,
                        PMF_DEBUG_CATEGORY_INIT(pmf_patchdetect_debug, "patchdetect", 0,
                                                "debug category for patchdetect element"))

namespace {

// Gives the byte size of one frame for the caps; when they cannot be parsed it returns FALSE and
// leaves *size untouched.
gboolean get_unit_size(PmfBaseTransform *, PmfCaps *caps, guint *size) noexcept {
  PmfVideoFormat format;
  int width = 0, height = 0;
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height))
    return FALSE;
  *size = static_cast<guint>(pmf_video_format_get_size(format, width, height));
  return TRUE;
}

gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfPatchdetect *detect = PMF_PATCHDETECT(trans);
  PmfVideoFormat format;
  int width = 0, height = 0;
  if (!pmf_video_format_parse_caps(incaps, &format, &width, &height))
    return FALSE;
  // Stored only once parsing has succeeded, so refused caps leave the previous geometry in place.
  // The correction is kept as well, since it depends on colour and not on frame size.
  detect->format = format;
  detect->width = width;
  detect->height = height;
  return TRUE;
}

// Streaming thread.
PmfFlowReturn pmf_patchdetect_transform_ip(PmfBaseTransform *trans, PmfBuffer *buf) noexcept {
  PmfPatchdetect *detect = PMF_PATCHDETECT(trans);
  const PmfVideoFormat fmt = detect->format;
  const int w = detect->width, h = detect->height;
  guint8 *data = PMF_BUFFER_DATA(buf);
  // The plane pointers lead straight into the buffer, so painting and correcting change the buffer
  // itself and nothing has to be copied back.
  const pmf::patchdetect::Frame frame{data + pmf_video_format_get_component_offset(fmt, 0, w, h),
                                      pmf_video_format_get_row_stride(fmt, 0, w),
                                      data + pmf_video_format_get_component_offset(fmt, 1, w, h),
                                      pmf_video_format_get_row_stride(fmt, 1, w),
                                      data + pmf_video_format_get_component_offset(fmt, 2, w, h),
                                      pmf_video_format_get_row_stride(fmt, 2, w),
                                      w,
                                      h,
                                      detect->t};
  // The analysis knows nothing of the element type, so the state is copied into its own struct
  // here and back after the call.
  pmf::patchdetect::Correction correction{};
  std::copy_n(detect->by, 10, correction.by);
  std::copy_n(detect->bu, 10, correction.bu);
  std::copy_n(detect->bv, 10, correction.bv);
  correction.valid = detect->valid;

  const pmf::patchdetect::FrameReport report = pmf::patchdetect::process_frame(frame, correction);
  // The two errors are filled in only when a chart was found; otherwise they are still 0 and say
  // nothing.
  if (report.chart_found)
    PMF_ERROR_OBJECT(detect, "uncorrected error %g (flipped %g)", report.uncorrected_error,
                     report.flipped_error);
  if (report.fitted)
    PMF_ERROR_OBJECT(detect, "average error %g", report.average_error);

  // Needed even without a new fit, because process_frame also counts valid down; without it an old
  // correction would never expire.
  std::copy_n(correction.by, 10, detect->by);
  std::copy_n(correction.bu, 10, detect->bu);
  std::copy_n(correction.bv, 10, detect->bv);
  detect->valid = correction.valid;
  detect->t++;
  return PMF_FLOW_OK;
}

gboolean start(PmfBaseTransform *trans) noexcept {
  PmfPatchdetect *detect = PMF_PATCHDETECT(trans);
  detect->t = 0;
  // Zero is enough to retire the old coefficients, as they are not applied without a new fit while
  // valid is 0.
  detect->valid = 0;
  return TRUE;
}

// The class installs no properties, so any id arriving here or in get_property is reported as
// invalid.
void set_property(GObject *object, guint prop_id, const GValue *, GParamSpec *pspec) noexcept {
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *, GParamSpec *pspec) noexcept {
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

}  // namespace

static void pmf_patchdetect_class_init(PmfPatchdetectClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  // I420 is the only format offered, because the analysis relies on separate planes with chroma
  // halved in both directions.
  const PmfVideoFormat formats[] = {PMF_VIDEO_FORMAT_I420};
  // Both pads get the same caps, as the filter changes neither format nor size.
  for (const auto &[name, direction] :
       {std::pair{"sink", PMF_PAD_SINK}, std::pair{"src", PMF_PAD_SRC}})
    pmf_element_class_add_pad_template(
        element_class, pmf_pad_template_new(name, direction, PMF_PAD_ALWAYS,
                                            pmf_video_format_new_template_caps(formats, 1)));
  pmf_element_class_set_details_simple(element_class, "Color Patch Detector", "Video/Analysis",
                                       "Detects color patches from a color calibration chart",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->get_unit_size = get_unit_size;
  trans_class->set_caps = set_caps;
  trans_class->start = start;
  trans_class->transform_ip = pmf_patchdetect_transform_ip;
}

static void pmf_patchdetect_init(PmfPatchdetect *detect) {
  detect->format = PMF_VIDEO_FORMAT_I420;
  detect->t = 0;
  detect->valid = 0;
  // Selects in-place operation, which transform_ip depends on as it has no separate output buffer.
  pmf_base_transform_set_in_place(PMF_BASE_TRANSFORM(detect), TRUE);
}
