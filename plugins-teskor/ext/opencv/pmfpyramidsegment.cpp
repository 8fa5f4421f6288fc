// "pyramidsegment": every frame segmented through a pyramid.

#include "plugins-teskor/ext/opencv/pmfpyramidsegment.h"

#include "plugins-teskor/ext/opencv/opencv_frame_pads.h"
#include "plugins-teskor/ext/opencv/opencv_guard.h"
#include "plugins-teskor/ext/opencv/opencv_image.h"
#include "plugins-teskor/ext/opencv/pyramid_segmentation.h"

#include <string>

// Element that turns each RGB frame into its segmented version in a newly allocated buffer.
// setcaps records the frame size and forwards the same caps; chain copies the settings under the
// object lock, runs pyramid_segment and pushes the result. The property handlers use the same
// lock, so a change takes effect with the next frame that reads the settings. A frame that arrives
// before a size is known is refused with an element error.
PMF_DEBUG_CATEGORY(pmf_pyramidsegment_debug);
#define PMF_CAT_DEFAULT pmf_pyramidsegment_debug

namespace {

enum { PROP_0, PROP_SILENT, PROP_THRESHOLD1, PROP_THRESHOLD2, PROP_LEVEL };
constexpr double kDefaultThreshold1 = 50;
constexpr double kDefaultThreshold2 = 60;
constexpr int kDefaultLevel = 4;

}  // namespace

G_DEFINE_TYPE(Pmfpyramidsegment, pmf_pyramidsegment, PMF_TYPE_ELEMENT)

namespace {

Pmfpyramidsegment *segment_of(PmfPad *pad) {
  return PMF_PYRAMIDSEGMENT(PMF_PAD_PARENT(pad));
}

// Streaming thread.
gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  Pmfpyramidsegment *ps = segment_of(pad);
  if (!pmf::opencv::frame_size_of(caps, &ps->width, &ps->height))
    return FALSE;
  // Output has the size and format of the input, so the caps go on unchanged, and the source pad's
  // answer decides the result.
  return pmf_pad_set_caps(ps->srcpad, caps);
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  Pmfpyramidsegment *ps = segment_of(pad);
  // One consistent set of settings is taken per frame, and the lock is released before the slow
  // segmentation so that property calls do not wait for it.
  PMF_OBJECT_LOCK(ps);
  const double t1 = ps->threshold1, t2 = ps->threshold2;
  const int level = ps->level;
  PMF_OBJECT_UNLOCK(ps);
  const std::size_t size = pmf::opencv::frame_size(ps->width, ps->height, CV_8UC3);
  // Width is 0 until setcaps has succeeded. This function owns the incoming buffer, so the error
  // path has to release it.
  if (ps->width <= 0 || PMF_BUFFER_SIZE(buffer) < size) {
    PMF_ELEMENT_ERROR(ps, STREAM, FORMAT, (nullptr),
                      ("buffer of %u bytes too small for the frame", PMF_BUFFER_SIZE(buffer)));
    pmf_buffer_unref(buffer);
    return PMF_FLOW_ERROR;
  }
  PmfBuffer *out = pmf_buffer_new_and_alloc(static_cast<guint>(size));
  pmf_buffer_copy_metadata(out, buffer, PMF_BUFFER_COPY_ALL);
  const cv::Mat frame =
      pmf::opencv::frame_header(PMF_BUFFER_DATA(buffer), ps->width, ps->height, CV_8UC3);
  // pyramid_segment calls create() on its output; size and type already match here, so the matrix
  // keeps this memory and the result lands in the new buffer.
  cv::Mat segmented =
      pmf::opencv::frame_header(PMF_BUFFER_DATA(out), ps->width, ps->height, CV_8UC3);
  // The segmentation can throw, for one from its CV_Assert checks, and chain is noexcept, so the
  // call goes through run_guarded, whose flow result decides whether the output is pushed or
  // released.
  const PmfFlowReturn ret = pmf::opencv::run_guarded(
      PMF_ELEMENT(ps), "level " + std::to_string(level),
      [&] { pmf::opencv::pyramid_segment(frame, segmented, level, t1, t2); });
  // Released only now, because frame points into its memory.
  pmf_buffer_unref(buffer);
  if (ret != PMF_FLOW_OK) {
    pmf_buffer_unref(out);
    return ret;
  }
  return pmf_pad_push(ps->srcpad, out);
}

// GObject holds values to the ranges given in class_init before they get here, so level stays
// within 0 to 4, inside the 0 to 16 that pyramid_segment asserts.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  Pmfpyramidsegment *ps = PMF_PYRAMIDSEGMENT(object);
  PMF_OBJECT_LOCK(ps);
  switch (prop_id) {
    case PROP_SILENT:
      ps->silent = g_value_get_boolean(value);
      break;
    case PROP_THRESHOLD1:
      ps->threshold1 = g_value_get_double(value);
      break;
    case PROP_THRESHOLD2:
      ps->threshold2 = g_value_get_double(value);
      break;
    case PROP_LEVEL:
      ps->level = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(ps);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  Pmfpyramidsegment *ps = PMF_PYRAMIDSEGMENT(object);
  PMF_OBJECT_LOCK(ps);
  switch (prop_id) {
    case PROP_SILENT:
      g_value_set_boolean(value, ps->silent);
      break;
    case PROP_THRESHOLD1:
      g_value_set_double(value, ps->threshold1);
      break;
    case PROP_THRESHOLD2:
      g_value_set_double(value, ps->threshold2);
      break;
    case PROP_LEVEL:
      g_value_set_int(value, ps->level);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(ps);
}

// With the static-strings flag GObject keeps the given pointers without copying, so names and
// descriptions must be literals or live as long as the specs.
constexpr auto kRw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

}  // namespace

static void pmf_pyramidsegment_class_init(PmfpyramidsegmentClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  g_object_class_install_property(
      gobject_class, PROP_SILENT,
      g_param_spec_boolean("silent", "Silent", "Produce verbose output ?", FALSE, kRw));
  g_object_class_install_property(
      gobject_class, PROP_THRESHOLD1,
      g_param_spec_double("threshold1", "Threshold1", "Error threshold for establishing links", 0,
                          1000, kDefaultThreshold1, kRw));
  g_object_class_install_property(
      gobject_class, PROP_THRESHOLD2,
      g_param_spec_double("threshold2", "Threshold2", "Error threshold for segment clustering", 0,
                          1000, kDefaultThreshold2, kRw));
  g_object_class_install_property(
      gobject_class, PROP_LEVEL,
      g_param_spec_int("level", "Level", "Maximum level of the pyramid segmentation", 0, 4,
                       kDefaultLevel, kRw));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf::opencv::add_rgb24_pad_templates(element_class);
  pmf_element_class_set_details_simple(element_class, "pyramidsegment", "Filter/Effect/Video",
                                       "Applies pyramid segmentation to a video or image.",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_pyramidsegment_init(Pmfpyramidsegment *ps) {
  pmf::opencv::make_frame_pads(PMF_ELEMENT(ps), &ps->sinkpad, &ps->srcpad, setcaps, chain);
  // Installing the properties does not apply their defaults, as they are not construct properties,
  // so the fields are set here to the same values.
  ps->silent = FALSE;
  ps->threshold1 = kDefaultThreshold1;
  ps->threshold2 = kDefaultThreshold2;
  ps->level = kDefaultLevel;
  ps->width = ps->height = 0;
}

gboolean pmf_pyramidsegment_plugin_init(PmfPlugin *plugin) {
  if (pmf_pyramidsegment_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_pyramidsegment_debug, "pyramidsegment", 0,
                            "Applies pyramid segmentation to a video or image");
  return pmf_element_register(plugin, "pyramidsegment", PMF_RANK_NONE, PMF_TYPE_PYRAMIDSEGMENT);
}
