// PmfVideoFilter: a base transform whose unit is one raw-video frame.

#include <pmf/video/pmfvideofilter.h>

#include <pmf/video/video.h>

PMF_DEBUG_CATEGORY_STATIC(pmf_video_filter_debug);
#define PMF_CAT_DEFAULT pmf_video_filter_debug

namespace {

// Any thread (caps negotiation and buffer allocation).
gboolean get_unit_size(PmfBaseTransform *trans, PmfCaps *caps, guint *size) noexcept {
  PmfVideoFormat format;
  int width;
  int height;
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height)) {
    PMF_WARNING_OBJECT(trans, "no raw-video frame in caps %P", caps);
    return FALSE;
  }
  *size = static_cast<guint>(pmf_video_format_get_size(format, width, height));
  PMF_DEBUG_OBJECT(trans, "frames of %dx%d in format %d take %u bytes", width, height, format,
                   *size);
  return TRUE;
}

void class_init(gpointer g_class, gpointer) {
  PMF_BASE_TRANSFORM_CLASS(g_class)->get_unit_size = get_unit_size;
}

void instance_init(GTypeInstance *instance, gpointer) {
  pmf_base_transform_set_qos_enabled(PMF_BASE_TRANSFORM_CAST(instance), TRUE);
}

}  // namespace

GType pmf_video_filter_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    const GTypeInfo info = {
        sizeof(PmfVideoFilterClass), nullptr, nullptr, class_init, nullptr, nullptr,
        sizeof(PmfVideoFilter),      0,       instance_init,       nullptr,
    };
    GType id = g_type_register_static(PMF_TYPE_BASE_TRANSFORM, "PmfVideoFilter", &info,
                                      G_TYPE_FLAG_ABSTRACT);
    PMF_DEBUG_CATEGORY_INIT(pmf_video_filter_debug, "videofilter", 0, "Video filter base class");
    g_once_init_leave(&type, id);
  }
  return type;
}
