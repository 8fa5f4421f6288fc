// "cvsmooth": one smoothing operation per frame.

#include "plugins-teskor/ext/opencv/pmfcvsmooth.h"

#include "plugins-teskor/ext/opencv/opencv_guard.h"
#include "plugins-teskor/ext/opencv/opencv_templates.h"

#include <pmf/cxx/enumtype.h>

#include <opencv2/imgproc.hpp>

#include <string>

// Smooths colour or grey frames with one of four OpenCV filters, chosen by a property. Both frame
// callbacks meet in run, which copies the settings from the element and calls smooth under the
// guard. The four numeric parameters are shared by the filters, so their meaning depends on the
// type in force. Changing the type also switches between in-place work and a separate output
// buffer. Property setters check single values only; a combination that a filter refuses shows up
// when a frame is processed.
PMF_DEBUG_CATEGORY(pmf_cv_smooth_debug);
#define PMF_CAT_DEFAULT pmf_cv_smooth_debug

namespace {

enum { PROP_0, PROP_SMOOTHTYPE, PROP_PARAM1, PROP_PARAM2, PROP_PARAM3, PROP_PARAM4 };

// These numbers are the values of the "type" property and are stored as they are in the element,
// so renumbering them changes what applications set and read.
enum SmoothType { kBlur = 1, kGaussian = 2, kMedian = 3, kBilateral = 4 };

constexpr int kDefaultType = kGaussian;
constexpr int kDefaultParam1 = 3;

#define DOC_POINTER                      \
  " See the documentation of cvSmooth: " \
  "http://opencv.willowgarage.com/documentation/c/image_filtering.html#smooth"

// The third string of an entry is the short name by which GObject looks up an enum value given as
// text. The entry with null names ends the table.
const GEnumValue smooth_types[] = {
    {kBlur, "CV Blur", "blur"},
    {kGaussian, "CV Gaussian", "gaussian"},
    {kMedian, "CV Median", "median"},
    {kBilateral, "CV Bilateral", "bilateral"},
    {0, nullptr, nullptr},
};

// The static variable keeps the registered type between calls, so the enum is registered under its
// name only once.
GType smooth_type_get_type() {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfCvSmoothTypeType", smooth_types);
}

}  // namespace

// Stands outside the unnamed namespaces because it defines the get_type function that the header
// declares with external linkage.
G_DEFINE_TYPE(PmfCvSmooth, pmf_cv_smooth, PMF_TYPE_OPENCV_VIDEO_FILTER)

namespace {

// Lists all parameters whatever the type, since this text describes the settings to run_guarded.
std::string settings_of(const PmfCvSmooth *s) {
  return "type " + std::to_string(s->type) + ", param1 " + std::to_string(s->param1) + ", param2 " +
         std::to_string(s->param2) + ", param3 " + std::to_string(s->param3) + ", param4 " +
         std::to_string(s->param4);
}

// The smoothing of |in| into |out| (may be the same image), as the old call did it.
void smooth(const cv::Mat &in, cv::Mat &out, int type, int p1, int p2, double p3, double p4) {
  // A zero height means a square kernel: p1 = 3 with p2 = 0 gives 3 x 3, with p2 = 5 it gives 3
  // wide and 5 high. Only the box and Gaussian filters use it.
  const int size2 = p2 != 0 ? p2 : p1;
  switch (type) {
    case kBlur:
      // Depth -1 keeps that of the source, and the anchor (-1, -1) is the kernel centre. The true
      // flag divides by the kernel area: nine pixels of 90 sum to 810 and give 90 again, where a
      // plain sum would saturate in 8 bits.
      cv::boxFilter(in, out, -1, cv::Size(p1, size2), cv::Point(-1, -1), true,
                    cv::BORDER_REPLICATE);
      break;
    case kGaussian:
      // Here p3 and p4 are the horizontal and vertical standard deviations. If p4 is 0 it follows
      // p3; if both are 0, OpenCV derives them from the kernel size, which gives 0.8 for a size of
      // 3.
      cv::GaussianBlur(in, out, cv::Size(p1, size2), p3, p4, cv::BORDER_REPLICATE);
      break;
    case kMedian:
      // The window is square with side p1; the other parameters have no effect.
      cv::medianBlur(in, out, p1);
      break;
    case kBilateral:
      // Here p1 is the diameter of the neighbourhood, p3 the sigma for colour differences and p4
      // the sigma for distance. OpenCV does not run this filter in place, so in and out must be
      // different images.
      cv::bilateralFilter(in, out, p1, p3, p4, cv::BORDER_REPLICATE);
      break;
    default:
      break;
  }
}

PmfFlowReturn run(PmfCvSmooth *s, const cv::Mat &in, cv::Mat &out) {
  // Local copies keep the filter on one set of values for the whole frame, even if a property is
  // written while it runs.
  const int type = s->type, p1 = s->param1, p2 = s->param2;
  const double p3 = s->param3, p4 = s->param4;
  return pmf::opencv::run_guarded(PMF_ELEMENT(s), settings_of(s),
                                  [&] { smooth(in, out, type, p1, p2, p3, p4); });
}

// Streaming thread.
PmfFlowReturn transform(PmfOpencvVideoFilter *filter, PmfBuffer *, cv::Mat &in, PmfBuffer *,
                        cv::Mat &out) noexcept {
  return run(PMF_CV_SMOOTH(filter), in, out);
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfOpencvVideoFilter *filter, PmfBuffer *, cv::Mat &img) noexcept {
  return run(PMF_CV_SMOOTH(filter), img, img);
}

void set_type(PmfCvSmooth *s, int type) {
  PMF_DEBUG_OBJECT(s, "Changing type from %d to %d", s->type, type);
  if (s->type == type)
    return;
  s->type = type;
  // Must follow each change of type, as bilateral filtering cannot write over its source. Going
  // from blur to median switches in-place work off; going on to bilateral leaves it off.
  pmf_base_transform_set_in_place(PMF_BASE_TRANSFORM(s), type == kBlur || type == kGaussian);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfCvSmooth *s = PMF_CV_SMOOTH(object);
  switch (prop_id) {
    case PROP_SMOOTHTYPE:
      set_type(s, g_value_get_enum(value));
      break;
    case PROP_PARAM1: {
      const int v = g_value_get_int(value);
      // An aperture needs a centre pixel, so even widths are refused: setting 4 while 3 is stored
      // leaves 3.
      if (v % 2 != 0)
        s->param1 = v;
      else
        PMF_WARNING_OBJECT(s, "Ignoring value for param1, not odd(%d)", v);
      break;
    }
    case PROP_PARAM2: {
      const int v = g_value_get_int(value);
      // Zero is let through although it is even, because smooth reads it as "same as the width".
      if (v % 2 != 0 || v == 0)
        s->param2 = v;
      else
        PMF_WARNING_OBJECT(s, "Ignoring value for param2, not odd nor zero (%d)", v);
      break;
    }
    case PROP_PARAM3:
      s->param3 = g_value_get_double(value);
      break;
    case PROP_PARAM4:
      s->param4 = g_value_get_double(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfCvSmooth *s = PMF_CV_SMOOTH(object);
  switch (prop_id) {
    case PROP_SMOOTHTYPE:
      g_value_set_enum(value, s->type);
      break;
    case PROP_PARAM1:
      g_value_set_int(value, s->param1);
      break;
    case PROP_PARAM2:
      g_value_set_int(value, s->param2);
      break;
    case PROP_PARAM3:
      g_value_set_double(value, s->param3);
      break;
    case PROP_PARAM4:
      g_value_set_double(value, s->param4);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

constexpr auto kRw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

}  // namespace

static void pmf_cv_smooth_class_init(PmfCvSmoothClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  g_object_class_install_property(
      gobject_class, PROP_SMOOTHTYPE,
      g_param_spec_enum("type", "type", "Smooth Type", smooth_type_get_type(), kDefaultType, kRw));
  g_object_class_install_property(
      gobject_class, PROP_PARAM1,
      g_param_spec_int("param1", "param1 (aperture width)",
                       "The aperture width (Must be positive and odd)." DOC_POINTER, 1, G_MAXINT,
                       kDefaultParam1, kRw));
  g_object_class_install_property(
      gobject_class, PROP_PARAM2,
      g_param_spec_int("param2", "param2 (aperture height)",
                       "The aperture height, if zero, the width is used.(Must be positive and odd "
                       "or zero, unuset in median and bilateral types)." DOC_POINTER,
                       0, G_MAXINT, 0, kRw));
  g_object_class_install_property(
      gobject_class, PROP_PARAM3,
      g_param_spec_double("param3", "param3 (gaussian standard deviation or color sigma",
                          "If type is gaussian, this means the standard deviation.If type is "
                          "bilateral, this means the color-sigma. If zero, Default values are "
                          "used." DOC_POINTER,
                          0, G_MAXDOUBLE, 0, kRw));
  g_object_class_install_property(
      gobject_class, PROP_PARAM4,
      g_param_spec_double("param4", "param4 (spatial sigma, bilateral only)",
                          "Only used in bilateral type, means the spatial-sigma." DOC_POINTER, 0,
                          G_MAXDOUBLE, 0, kRw));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  // Input and output list the same two formats, as no filter here changes depth or channel count.
  pmf::opencv::add_pad_templates(
      element_class, pmf::opencv::caps_of_types({PMF_OPENCV_IMAGE_8U_C3, PMF_OPENCV_IMAGE_8U_C1}),
      pmf::opencv::caps_of_types({PMF_OPENCV_IMAGE_8U_C3, PMF_OPENCV_IMAGE_8U_C1}));
  pmf_element_class_set_details_simple(element_class, "cvsmooth", "Transform/Effect/Video",
                                       "Applies cvSmooth OpenCV function to the image",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfOpencvVideoFilterClass *filter_class = PMF_OPENCV_VIDEO_FILTER_CLASS(klass);
  filter_class->cv_trans_func = transform;
  filter_class->cv_trans_ip_func = transform_ip;
}

// The start values amount to a 3 x 3 Gaussian whose deviations are derived from the kernel size.
static void pmf_cv_smooth_init(PmfCvSmooth *s) {
  s->type = kDefaultType;
  s->param1 = kDefaultParam1;
  s->param2 = 0;
  s->param3 = 0;
  s->param4 = 0;
  pmf_base_transform_set_in_place(PMF_BASE_TRANSFORM(s), FALSE);
}

gboolean pmf_cv_smooth_plugin_init(PmfPlugin *plugin) {
  if (pmf_cv_smooth_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_cv_smooth_debug, "cvsmooth", 0, "cvsmooth");
  return pmf_element_register(plugin, "cvsmooth", PMF_RANK_NONE, PMF_TYPE_CV_SMOOTH);
}
