// "cvlaplace": the Laplacian of every grey frame.

#include "plugins-teskor/ext/opencv/pmfcvlaplace.h"

#include "plugins-teskor/ext/opencv/opencv_gray_depth.h"
#include "plugins-teskor/ext/opencv/opencv_guard.h"

#include <opencv2/imgproc.hpp>

#include <string>

// Turns 8-bit grey frames into 16-bit grey frames of their second derivative. When the caps are
// set, cv_set_caps makes a signed scratch image of the output size; transform then filters each
// frame into that image and converts it to unsigned output. The scratch image belongs to the
// element, is replaced with each accepted format and is freed in finalize. Caps must therefore be
// accepted before the first frame is transformed.
PMF_DEBUG_CATEGORY(pmf_cv_laplace_debug);
#define PMF_CAT_DEFAULT pmf_cv_laplace_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("video/x-raw-gray, bpp = (int) 8, depth = (int) 8, "
                                            "width = (int) [ 1, max ], height = (int) [ 1, max ], "
                                            "framerate = (fraction) [ 0, max ]"));
// The depth here, the check in cv_set_caps and the CV_16U in transform belong together and must
// change together.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-gray, bpp = (int) 16, depth = (int) 16, endianness = (int) "
                    "LITTLE_ENDIAN, width = (int) [ 1, max ], height = (int) [ 1, max ], "
                    "framerate = (fraction) [ 0, max ]"));

enum { PROP_0, PROP_APERTURE_SIZE };
constexpr int kDefaultApertureSize = 3;

}  // namespace

G_DEFINE_TYPE(PmfCvLaplace, pmf_cv_laplace, PMF_TYPE_OPENCV_VIDEO_FILTER)

namespace {

// Input and output differ in depth, so caps cannot pass through unchanged; the helper maps them
// according to the direction asked for.
PmfCaps *transform_caps(PmfBaseTransform *, PmfPadDirection direction, PmfCaps *caps) noexcept {
  return pmf::opencv::transform_gray_depth_caps(direction, caps);
}

// Streaming thread.
gboolean cv_set_caps(PmfOpencvVideoFilter *filter, gint, gint, gint, gint, gint out_width,
                     gint out_height, gint out_depth, gint out_channels) noexcept {
  PmfCvLaplace *laplace = PMF_CV_LAPLACE(filter);
  // Tested before the old image is deleted, so a refused format leaves the element's scratch image
  // as it was.
  if (out_depth != 16) {
    PMF_WARNING_OBJECT(filter, "Unsupported output depth %d", out_depth);
    return FALSE;
  }
  // Null on the first call, which delete accepts.
  delete laplace->intermediary_img;
  // Rows come first, then columns: a 640 x 480 grey frame gets 480 rows of 640 signed values,
  // 614400 bytes.
  laplace->intermediary_img = new cv::Mat(out_height, out_width, CV_MAKETYPE(CV_16S, out_channels));
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform(PmfOpencvVideoFilter *filter, PmfBuffer *, cv::Mat &in, PmfBuffer *,
                        cv::Mat &out) noexcept {
  PmfCvLaplace *laplace = PMF_CV_LAPLACE(filter);
  // Read once, so that the filter and the text describing the settings use the same value even if
  // the property changes meanwhile.
  const int aperture = laplace->aperture_size;
  cv::Mat &intermediary = *laplace->intermediary_img;
  return pmf::opencv::run_guarded(
      PMF_ELEMENT(filter), "aperture-size " + std::to_string(aperture), [&] {
        // The result can be negative, hence the signed depth. With aperture 1, a pixel of 100
        // among neighbours of 110 gives 4 * 110 - 4 * 100 = 40; with the two levels swapped it
        // gives -40. Border pixels are repeated outwards to fill the kernel at the edges.
        cv::Laplacian(in, intermediary, CV_16S, aperture, 1, 0, cv::BORDER_REPLICATE);
        // Scale 1 and offset 0 keep positive values as they are, so 40 stays 40, while -40
        // saturates to 0.
        intermediary.convertTo(out, CV_16U, 1.0, 0.0);
      });
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfCvLaplace *laplace = PMF_CV_LAPLACE(object);
  switch (prop_id) {
    case PROP_APERTURE_SIZE: {
      const int v = g_value_get_int(value);
      // GObject's range check already limits the value to 1 to 7, so the odd test leaves 1, 3, 5
      // and 7. An even value is dropped and the earlier one stays.
      if (v % 2 != 0)
        laplace->aperture_size = v;
      else
        PMF_WARNING_OBJECT(laplace, "Invalid value %d for aperture size", v);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_APERTURE_SIZE:
      g_value_set_int(value, PMF_CV_LAPLACE(object)->aperture_size);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Frees the element's own image first and chains up last, as the parent classes then tear down
// their part of the object.
void finalize(GObject *object) noexcept {
  delete PMF_CV_LAPLACE(object)->intermediary_img;
  G_OBJECT_CLASS(pmf_cv_laplace_parent_class)->finalize(object);
}

}  // namespace

static void pmf_cv_laplace_class_init(PmfCvLaplaceClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_APERTURE_SIZE,
      g_param_spec_int("aperture-size", "aperture size",
                       "Size of the extended Laplace Kernel (1, 3, 5 or 7)", 1, 7,
                       kDefaultApertureSize,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&sink_template));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&src_template));
  pmf_element_class_set_details_simple(element_class, "cvlaplace", "Transform/Effect/Video",
                                       "Applies cvLaplace OpenCV function to the image",
                                       "Plumora developers <dev@plumora.invalid>");
  PMF_BASE_TRANSFORM_CLASS(klass)->transform_caps = transform_caps;
  PmfOpencvVideoFilterClass *filter_class = PMF_OPENCV_VIDEO_FILTER_CLASS(klass);
  // No in-place callback is installed: an output pixel takes two bytes where an input pixel takes
  // one.
  filter_class->cv_trans_func = transform;
  filter_class->cv_set_caps = cv_set_caps;
}

static void pmf_cv_laplace_init(PmfCvLaplace *laplace) {
  laplace->aperture_size = kDefaultApertureSize;
  // Must be null from the start, because both cv_set_caps and finalize delete whatever is stored
  // here.
  laplace->intermediary_img = nullptr;
  pmf_base_transform_set_in_place(PMF_BASE_TRANSFORM(laplace), FALSE);
}

gboolean pmf_cv_laplace_plugin_init(PmfPlugin *plugin) {
  if (pmf_cv_laplace_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_cv_laplace_debug, "cvlaplace", 0, "cvlaplace");
  return pmf_element_register(plugin, "cvlaplace", PMF_RANK_NONE, PMF_TYPE_CV_LAPLACE);
}
