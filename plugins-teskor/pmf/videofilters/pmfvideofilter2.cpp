// PmfVideoFilter2: a base transform that hands each raw-video frame to the function its
// subclass registered for the negotiated format.

#include "plugins-teskor/pmf/videofilters/pmfvideofilter2.h"

// Negotiates one format and size for both sides, then looks up each buffer's handler in the
// class's function table. set_caps stores the format and height on the instance, and transform_ip
// reads them, so caps must be set before the first buffer. The table belongs to the class and is
// shared by its instances. The start, stop and copying transform installed here only fail, so a
// subclass has to replace the first two.
PMF_DEBUG_CATEGORY_STATIC(pmf_video_filter2_debug);
#define PMF_CAT_DEFAULT pmf_video_filter2_debug

namespace {

// One caps object for both templates.
PmfCaps *i420_template_caps() {
  // Built on the first call and kept for the life of the process; each template takes its own
  // reference.
  static PmfCaps *const caps = [] {
    const PmfVideoFormat i420 = PMF_VIDEO_FORMAT_I420;
    return pmf_video_format_new_template_caps(&i420, 1);
  }();
  return caps;
}

// Returning the same caps for either direction rules out a format or size change, which is what
// lets a frame be rewritten in place.
PmfCaps *transform_caps(PmfBaseTransform *, PmfPadDirection, PmfCaps *caps) noexcept {
  return pmf_caps_ref(caps);
}

gboolean get_unit_size(PmfBaseTransform *trans, PmfCaps *caps, guint *size) noexcept {
  PmfVideoFormat format;
  int width, height;
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height)) {
    PMF_WARNING_OBJECT(trans, "no raw-video frame in caps %P", caps);
    return FALSE;
  }
  *size = static_cast<guint>(pmf_video_format_get_size(format, width, height));
  return TRUE;
}

gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfVideoFilter2 *filter = PMF_VIDEO_FILTER2(trans);
  PmfVideoFormat format;
  int width, height;
  // Parsing goes into locals, so refused caps leave the previously negotiated format and size as
  // they were.
  if (!pmf_video_format_parse_caps(incaps, &format, &width, &height)) {
    PMF_WARNING_OBJECT(filter, "cannot take caps %P", incaps);
    return FALSE;
  }
  filter->format = format;
  filter->width = width;
  filter->height = height;
  return TRUE;
}

// Subclasses start and stop the filter.
gboolean refuse(PmfBaseTransform *trans) noexcept {
  PMF_WARNING_OBJECT(trans, "the subclass does not start or stop the filter");
  return FALSE;
}

PmfFlowReturn transform(PmfBaseTransform *, PmfBuffer *, PmfBuffer *) noexcept {
  // Only in-place work is dispatched to the table; a subclass that needs separate buffers has to
  // override this.
  return PMF_FLOW_ERROR;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfVideoFilter2 *filter = PMF_VIDEO_FILTER2(trans);
  const PmfVideoFilter2Functions *entry = PMF_VIDEO_FILTER2_GET_CLASS(filter)->functions;
  for (; entry && entry->format != PMF_VIDEO_FORMAT_UNKNOWN; ++entry) {
    if (entry->format == filter->format)
      return entry->filter_ip(filter, buffer, 0, filter->height);
  }
  PMF_ELEMENT_ERROR(filter, STREAM, NOT_IMPLEMENTED, (nullptr),
                    ("no function for video format %d", filter->format));
  return PMF_FLOW_ERROR;
}

void set_property(GObject *object, guint prop_id, const GValue *, GParamSpec *pspec) noexcept {
  // The class installs no properties, so whatever id arrives here is invalid.
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *, GParamSpec *pspec) noexcept {
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

}  // namespace

G_DEFINE_ABSTRACT_TYPE_WITH_CODE(PmfVideoFilter2, pmf_video_filter2, PMF_TYPE_BASE_TRANSFORM,
                                 PMF_DEBUG_CATEGORY_INIT(pmf_video_filter2_debug, "videofilter2", 0,
                                                         "debug category for videofilter2 element"))

static void pmf_video_filter2_class_init(PmfVideoFilter2Class *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_caps = transform_caps;
  trans_class->get_unit_size = get_unit_size;
  trans_class->set_caps = set_caps;
  trans_class->start = refuse;
  trans_class->stop = refuse;
  trans_class->transform = transform;
  trans_class->transform_ip = transform_ip;

  // Subclasses inherit the templates (every element class copies its parent's).
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_pad_template(
      element_class,
      pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, pmf_caps_ref(i420_template_caps())));
  pmf_element_class_add_pad_template(element_class,
                                     pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                          pmf_caps_ref(i420_template_caps())));
}

static void pmf_video_filter2_init(PmfVideoFilter2 *filter) {
  pmf_base_transform_set_qos_enabled(PMF_BASE_TRANSFORM(filter), TRUE);
}

void pmf_video_filter2_class_add_functions(PmfVideoFilter2Class *klass,
                                           const PmfVideoFilter2Functions *functions) {
  // Keeps the pointer without copying the entries; a second call replaces the whole table.
  klass->functions = functions;
}
