// "edgedetect": Canny edges of every frame.

#include "plugins-teskor/ext/opencv/pmfedgedetect.h"

#include "plugins-teskor/ext/opencv/opencv_frame_pads.h"
#include "plugins-teskor/ext/opencv/opencv_guard.h"
#include "plugins-teskor/ext/opencv/opencv_image.h"

#include <opencv2/imgproc.hpp>

#include <string>

// Draws the Canny edges of RGB frames, either as white lines on black or as the original colours
// showing through along the edges. The element owns its two pads and handles buffers itself:
// setcaps stores the frame size, and chain checks each buffer against it, fills a new output
// buffer and pushes that on. Caps must therefore come before the first buffer. The detection
// settings are shared between application and streaming threads under the object lock, whereas the
// frame size is used by the streaming callbacks without it.
PMF_DEBUG_CATEGORY(pmf_edgedetect_debug);
#define PMF_CAT_DEFAULT pmf_edgedetect_debug

namespace {

enum { PROP_0, PROP_THRESHOLD1, PROP_THRESHOLD2, PROP_APERTURE, PROP_MASK };
constexpr int kDefaultThreshold1 = 50;
constexpr int kDefaultThreshold2 = 150;
constexpr int kDefaultAperture = 3;

}  // namespace

G_DEFINE_TYPE(Pmfedgedetect, pmf_edgedetect, PMF_TYPE_ELEMENT)

namespace {

Pmfedgedetect *edgedetect_of(PmfPad *pad) {
  return PMF_EDGEDETECT(PMF_PAD_PARENT(pad));
}

// Streaming thread.
gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  Pmfedgedetect *ed = edgedetect_of(pad);
  // Caps without a usable frame size are refused before the source pad hears of them.
  if (!pmf::opencv::frame_size_of(caps, &ed->width, &ed->height))
    return FALSE;
  // The same caps go on unchanged, since the output keeps the size and the RGB format even when it
  // shows only edges.
  return pmf_pad_set_caps(ed->srcpad, caps);
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  Pmfedgedetect *ed = edgedetect_of(pad);
  // The lock is held just long enough to copy the four settings as one consistent set. Filtering
  // happens outside it, so property calls need not wait for a whole frame.
  PMF_OBJECT_LOCK(ed);
  const bool mask = ed->mask;
  const int t1 = ed->threshold1, t2 = ed->threshold2, aperture = ed->aperture;
  PMF_OBJECT_UNLOCK(ed);
  const std::size_t size = pmf::opencv::frame_size(ed->width, ed->height, CV_8UC3);
  // The width is still 0 if no caps have been set. A buffer shorter than the frame would let the
  // matrix header reach past its end; a longer one is accepted.
  if (ed->width <= 0 || PMF_BUFFER_SIZE(buffer) < size) {
    PMF_ELEMENT_ERROR(ed, STREAM, FORMAT, (nullptr),
                      ("buffer of %u bytes too small for the frame", PMF_BUFFER_SIZE(buffer)));
    // This function has to release the input on each path, the error return included.
    pmf_buffer_unref(buffer);
    return PMF_FLOW_ERROR;
  }
  PmfBuffer *out = pmf_buffer_new_and_alloc(static_cast<guint>(size));
  pmf_buffer_copy_metadata(out, buffer, PMF_BUFFER_COPY_ALL);
  // Both matrices are views of buffer memory and copy no pixels, so the buffers must outlive their
  // use.
  const cv::Mat frame =
      pmf::opencv::frame_header(PMF_BUFFER_DATA(buffer), ed->width, ed->height, CV_8UC3);
  cv::Mat cedge = pmf::opencv::frame_header(PMF_BUFFER_DATA(out), ed->width, ed->height, CV_8UC3);
  const PmfFlowReturn ret =
      pmf::opencv::run_guarded(PMF_ELEMENT(ed),
                               "threshold1 " + std::to_string(t1) + ", threshold2 " +
                                   std::to_string(t2) + ", aperture " + std::to_string(aperture),
                               [&] {
                                 cv::Mat gray, edge;
                                 cv::cvtColor(frame, gray, cv::COLOR_RGB2GRAY);
                                 // With the default thresholds, a gradient above 150 starts an
                                 // edge, one between 50 and 150 counts only if connected to such a
                                 // start, and one below 50 is dropped. The result is 255 on edges
                                 // and 0 elsewhere.
                                 cv::Canny(gray, edge, t1, t2, aperture);
                                 // Needed for the mask case: the masked copy writes only edge
                                 // pixels, and the rest of the newly allocated buffer would keep
                                 // whatever it held.
                                 cedge.setTo(cv::Scalar::all(0));
                                 // Both branches find cedge already at the right size and type, so
                                 // OpenCV writes into the output buffer instead of allocating
                                 // another image.
                                 if (mask)
                                   frame.copyTo(cedge, edge);
                                 else
                                   cv::cvtColor(edge, cedge, cv::COLOR_GRAY2RGB);
                               });
  // Released only now, because frame still pointed into its data during the filtering.
  pmf_buffer_unref(buffer);
  if (ret != PMF_FLOW_OK) {
    // After a failure the output is not pushed, so it is released here; on success it is handed to
    // the push and not touched again.
    pmf_buffer_unref(out);
    return ret;
  }
  return pmf_pad_push(ed->srcpad, out);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  Pmfedgedetect *ed = PMF_EDGEDETECT(object);
  // Pairs with the lock in chain, so a frame never sees a setting half way through a change.
  PMF_OBJECT_LOCK(ed);
  switch (prop_id) {
    case PROP_THRESHOLD1:
      ed->threshold1 = g_value_get_int(value);
      break;
    case PROP_THRESHOLD2:
      ed->threshold2 = g_value_get_int(value);
      break;
    case PROP_APERTURE: {
      // The Sobel operator of the detector takes 3, 5 or 7.
      const int v = g_value_get_int(value);
      // The property's range is 3 to 7, so this test only has to turn away 4 and 6; the earlier
      // aperture then stays.
      if (v % 2 != 0)
        ed->aperture = v;
      else
        PMF_WARNING_OBJECT(ed, "Invalid value %d for aperture size", v);
      break;
    }
    case PROP_MASK:
      ed->mask = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(ed);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  Pmfedgedetect *ed = PMF_EDGEDETECT(object);
  PMF_OBJECT_LOCK(ed);
  switch (prop_id) {
    case PROP_THRESHOLD1:
      g_value_set_int(value, ed->threshold1);
      break;
    case PROP_THRESHOLD2:
      g_value_set_int(value, ed->threshold2);
      break;
    case PROP_APERTURE:
      g_value_set_int(value, ed->aperture);
      break;
    case PROP_MASK:
      g_value_set_boolean(value, ed->mask);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(ed);
}

constexpr auto kRw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

}  // namespace

static void pmf_edgedetect_class_init(PmfedgedetectClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  g_object_class_install_property(
      gobject_class, PROP_THRESHOLD1,
      g_param_spec_int("threshold1", "Threshold1", "Threshold value for canny edge detection", 0,
                       1000, kDefaultThreshold1, kRw));
  g_object_class_install_property(
      gobject_class, PROP_THRESHOLD2,
      g_param_spec_int("threshold2", "Threshold2",
                       "Second threshold value for canny edge detection", 0, 1000,
                       kDefaultThreshold2, kRw));
  g_object_class_install_property(
      gobject_class, PROP_APERTURE,
      g_param_spec_int("aperture", "Aperture",
                       "Aperture size for Sobel operator (Must be either 3, 5 or 7", 3, 7,
                       kDefaultAperture, kRw));
  // On by default: the output shows the input's own colours on the edges and black elsewhere.
  // Switched off, edges are white.
  g_object_class_install_property(
      gobject_class, PROP_MASK,
      g_param_spec_boolean("mask", "Mask",
                           "Sets whether the detected edges should be used as a mask on the "
                           "original input or not",
                           TRUE, kRw));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf::opencv::add_rgb24_pad_templates(element_class);
  pmf_element_class_set_details_simple(element_class, "edgedetect", "Filter/Effect/Video",
                                       "Performs canny edge detection on videos and images.",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_edgedetect_init(Pmfedgedetect *ed) {
  pmf::opencv::make_frame_pads(PMF_ELEMENT(ed), &ed->sinkpad, &ed->srcpad, setcaps, chain);
  ed->mask = TRUE;
  ed->threshold1 = kDefaultThreshold1;
  ed->threshold2 = kDefaultThreshold2;
  ed->aperture = kDefaultAperture;
  // Zero marks the size as unknown, which makes chain refuse buffers until setcaps has stored a
  // real one.
  ed->width = ed->height = 0;
}

gboolean pmf_edgedetect_plugin_init(PmfPlugin *plugin) {
  // Skips the setup if an earlier call has already made the category.
  if (pmf_edgedetect_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_edgedetect_debug, "edgedetect", 0,
                            "Performs canny edge detection on videos and images");
  return pmf_element_register(plugin, "edgedetect", PMF_RANK_NONE, PMF_TYPE_EDGEDETECT);
}
