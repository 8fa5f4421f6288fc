// "cvsobel": a Sobel derivative of every grey frame.

#include "plugins-teskor/ext/opencv/pmfcvsobel.h"

#include "plugins-teskor/ext/opencv/opencv_gray_depth.h"
#include "plugins-teskor/ext/opencv/opencv_guard.h"

#include <opencv2/imgproc.hpp>

#include <string>

// Computes a horizontal, vertical or mixed derivative of 8-bit grey frames and gives it out as
// 16-bit grey. The caps callback converts between the two depths during negotiation. For each
// frame, transform copies the three settings, filters into a signed matrix and converts that into
// the output frame. The property setters reject bad single values, while the fit between the
// orders and the aperture is left to the library when a frame arrives.
PMF_DEBUG_CATEGORY(pmf_cv_sobel_debug);
#define PMF_CAT_DEFAULT pmf_cv_sobel_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("video/x-raw-gray, bpp = (int) 8, depth = (int) 8, "
                                            "width = (int) [ 1, max ], height = (int) [ 1, max ], "
                                            "framerate = (fraction) [ 0, max ]"));
// The 16-bit depth has to match the CV_16U that transform writes; changing one without the other
// breaks the output.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-gray, bpp = (int) 16, depth = (int) 16, endianness = (int) "
                    "LITTLE_ENDIAN, width = (int) [ 1, max ], height = (int) [ 1, max ], "
                    "framerate = (fraction) [ 0, max ]"));

enum { PROP_0, PROP_X_ORDER, PROP_Y_ORDER, PROP_APERTURE_SIZE };
constexpr int kDefaultXOrder = 1;
constexpr int kDefaultYOrder = 0;
constexpr int kDefaultApertureSize = 3;

}  // namespace

G_DEFINE_TYPE(PmfCvSobel, pmf_cv_sobel, PMF_TYPE_OPENCV_VIDEO_FILTER)

namespace {

// Needed because the two pad templates differ in depth: caps for one side have to be rewritten
// before they can describe the other.
PmfCaps *transform_caps(PmfBaseTransform *, PmfPadDirection direction, PmfCaps *caps) noexcept {
  return pmf::opencv::transform_gray_depth_caps(direction, caps);
}

// Streaming thread. The library writes no 16-bit unsigned derivative: it goes through a
// signed intermediate and saturates.
PmfFlowReturn transform(PmfOpencvVideoFilter *filter, PmfBuffer *, cv::Mat &in, PmfBuffer *,
                        cv::Mat &out) noexcept {
  PmfCvSobel *sobel = PMF_CV_SOBEL(filter);
  // Taken once per frame, so the filter and the text describing its settings agree even if the
  // application changes a property meanwhile.
  const int dx = sobel->x_order, dy = sobel->y_order, aperture = sobel->aperture_size;
  return pmf::opencv::run_guarded(
      PMF_ELEMENT(filter),
      "x-order " + std::to_string(dx) + ", y-order " + std::to_string(dy) + ", aperture-size " +
          std::to_string(aperture),
      [&] {
        // Local to the frame: OpenCV allocates it at the right size inside Sobel, so no caps
        // callback is needed to prepare it and nothing has to be freed later.
        cv::Mat derivative;
        // With the defaults (1, 0, 3) an edge from 10 on the left to 60 on the right gives (1 + 2
        // + 1) * 50 = 200, and the reverse edge gives -200. Scale is 1 and offset 0, and border
        // pixels are repeated outwards.
        cv::Sobel(in, derivative, CV_16S, dx, dy, aperture, 1, 0, cv::BORDER_REPLICATE);
        // The 200 of a rising edge is kept and the -200 of a falling one becomes 0, so with
        // x-order 1 only edges that brighten to the right remain visible.
        derivative.convertTo(out, CV_16U, 1.0, 0.0);
      });
}

// Shared by both orders; the pointer says which field to write and the name serves only the
// warning. Only the sign is checked, as the orders are set one at a time. cv::Sobel has further
// demands, for example that the two orders are not both 0.
void set_order(PmfCvSobel *sobel, gint *order, const GValue *value, const char *name) {
  const int v = g_value_get_int(value);
  if (v >= 0)
    *order = v;
  else
    PMF_WARNING_OBJECT(sobel, "Invalid value %d for %s", v, name);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfCvSobel *sobel = PMF_CV_SOBEL(object);
  switch (prop_id) {
    case PROP_X_ORDER:
      set_order(sobel, &sobel->x_order, value, "x order");
      break;
    case PROP_Y_ORDER:
      set_order(sobel, &sobel->y_order, value, "y order");
      break;
    case PROP_APERTURE_SIZE: {
      const int v = g_value_get_int(value);
      // Together with the property's range of 1 to 7 this leaves 1, 3, 5 and 7. A refused value
      // keeps the earlier aperture.
      if (v % 2 != 0)
        sobel->aperture_size = v;
      else
        PMF_WARNING_OBJECT(sobel, "Invalid value %d for aperture size", v);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfCvSobel *sobel = PMF_CV_SOBEL(object);
  switch (prop_id) {
    case PROP_X_ORDER:
      g_value_set_int(value, sobel->x_order);
      break;
    case PROP_Y_ORDER:
      g_value_set_int(value, sobel->y_order);
      break;
    case PROP_APERTURE_SIZE:
      g_value_set_int(value, sobel->aperture_size);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

constexpr auto kRw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

}  // namespace

static void pmf_cv_sobel_class_init(PmfCvSobelClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  // The lower bound is -1, so GObject lets -1 through to set_order, which refuses it with a
  // warning and keeps the old order. Values below -1 are stopped by GObject's own range check.
  g_object_class_install_property(
      gobject_class, PROP_X_ORDER,
      g_param_spec_int("x-order", "x order", "Order of the derivative x", -1, G_MAXINT,
                       kDefaultXOrder, kRw));
  g_object_class_install_property(
      gobject_class, PROP_Y_ORDER,
      g_param_spec_int("y-order", "y order", "Order of the derivative y", -1, G_MAXINT,
                       kDefaultYOrder, kRw));
  g_object_class_install_property(
      gobject_class, PROP_APERTURE_SIZE,
      g_param_spec_int("aperture-size", "aperture size",
                       "Size of the extended Sobel Kernel (1, 3, 5 or 7)", 1, 7,
                       kDefaultApertureSize, kRw));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&sink_template));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&src_template));
  pmf_element_class_set_details_simple(element_class, "cvsobel", "Transform/Effect/Video",
                                       "Applies cvSobel OpenCV function to the image",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_BASE_TRANSFORM_CLASS(klass)->transform_caps = transform_caps;
  // Only the callback for separate buffers is set, matching the instance setup: 16-bit results do
  // not fit into the 8-bit input frame.
  PMF_OPENCV_VIDEO_FILTER_CLASS(klass)->cv_trans_func = transform;
}

// The defaults give the first derivative in x with a 3 x 3 kernel, which responds to vertical
// edges.
static void pmf_cv_sobel_init(PmfCvSobel *sobel) {
  sobel->x_order = kDefaultXOrder;
  sobel->y_order = kDefaultYOrder;
  sobel->aperture_size = kDefaultApertureSize;
  pmf_base_transform_set_in_place(PMF_BASE_TRANSFORM(sobel), FALSE);
}

gboolean pmf_cv_sobel_plugin_init(PmfPlugin *plugin) {
  if (pmf_cv_sobel_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_cv_sobel_debug, "cvsobel", 0, "cvsobel");
  return pmf_element_register(plugin, "cvsobel", PMF_RANK_NONE, PMF_TYPE_CV_SOBEL);
}
