// PmfVideoFilter: a base transform whose unit is one raw-video frame.

#include <pmf/video/pmfvideofilter.h>

#include <pmf/video/video.h>

// Tells the base transform how many bytes one unit takes: class init installs get_unit_size, which
// reads format, width and height from the caps and returns the size of that frame. Instance init
// turns quality of service on, so a subclass has it unless it switches it off.
PMF_DEBUG_CATEGORY_STATIC(pmf_video_filter_debug);
#define PMF_CAT_DEFAULT pmf_video_filter_debug

namespace {

// Any thread (caps negotiation and buffer allocation).
gboolean get_unit_size(PmfBaseTransform *trans, PmfCaps *caps, guint *size) noexcept {
  PmfVideoFormat format;
  int width;
  int height;
  // Success also means that the frame size is positive and fits in an int, so the cast to guint
  // below keeps its value. On failure the size is left unwritten.
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height)) {
    PMF_WARNING_OBJECT(trans, "no raw-video frame in caps %P", caps);
    return FALSE;
  }
  *size = static_cast<guint>(pmf_video_format_get_size(format, width, height));
  PMF_DEBUG_OBJECT(trans, "frames of %dx%d in format %d take %u bytes", width, height, format,
                   *size);
  return TRUE;
}

}  // namespace

G_DEFINE_ABSTRACT_TYPE_WITH_CODE(PmfVideoFilter, pmf_video_filter, PMF_TYPE_BASE_TRANSFORM,
                                 PMF_DEBUG_CATEGORY_INIT(pmf_video_filter_debug, "videofilter", 0,
                                                         "Video filter base class"))

static void pmf_video_filter_class_init(PmfVideoFilterClass *klass) {
  PMF_BASE_TRANSFORM_CLASS(klass)->get_unit_size = get_unit_size;
}

static void pmf_video_filter_init(PmfVideoFilter *filter) {
  pmf_base_transform_set_qos_enabled(PMF_BASE_TRANSFORM_CAST(filter), TRUE);
}
