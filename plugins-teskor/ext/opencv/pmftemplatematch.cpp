// "templatematch": the best match of a template image in every frame.

#include "plugins-teskor/ext/opencv/pmftemplatematch.h"

#include "plugins-teskor/ext/opencv/opencv_frame_pads.h"
#include "plugins-teskor/ext/opencv/opencv_guard.h"
#include "plugins-teskor/ext/opencv/opencv_image.h"

#include <pmf/cxx/private.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

// Searches each RGB frame for the place most like a loaded template image and reports it in a
// message. Setting the template property loads and converts the file, then swaps the image in
// under the object lock; chain takes its own reference together with the method and display flag
// and works without the lock. A frame then passes size checks, comparison, choice of the best
// point, the message and, if asked for, the drawing of an outline.
PMF_DEBUG_CATEGORY(pmf_templatematch_debug);
#define PMF_CAT_DEFAULT pmf_templatematch_debug

namespace {

enum { PROP_0, PROP_METHOD, PROP_TEMPLATE, PROP_DISPLAY };
constexpr int kDefaultMethod = 3;

}  // namespace

// Holds C++ members that need constructors and destructors, so it is created in the instance init
// and deleted in finalize through the private helpers.
struct _PmfTemplateMatchPrivate {
  // Guarded by the element's object lock.
  int method = kDefaultMethod;
  bool display = true;
  std::optional<std::string> template_file;
  // Replaced as a whole and not modified in place, so a frame being matched can go on using the
  // old image after a new one is set.
  std::shared_ptr<const cv::Mat> template_image;  // RGB, as the frames

  // Streaming thread.
  int width = 0, height = 0;
  cv::Mat dist;  // the comparison result of the current template and frame sizes
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfTemplateMatch, pmf_templatematch, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfTemplateMatch, pmf_templatematch, PmfTemplateMatchPrivate)

namespace {

PmfTemplateMatch *match_of(PmfPad *pad) {
  return PMF_TEMPLATE_MATCH(PMF_PAD_PARENT(pad));
}

// Application thread; takes the object lock.
void set_template(PmfTemplateMatch *tm, const char *file) {
  std::shared_ptr<const cv::Mat> image;
  if (file) {
    // Cleared so that the warning below does not report an error left over from an earlier call.
    errno = 0;
    cv::Mat loaded;
    try {
      loaded = cv::imread(file, cv::IMREAD_COLOR);
    } catch (const cv::Exception &) {
      loaded = cv::Mat();
    }
    if (loaded.empty()) {
      PMF_WARNING_OBJECT(tm, "Couldn't load template image: %s. error: %s", file,
                         g_strerror(errno));
    } else {
      // The library loads blue first; frames carry red first.
      cv::Mat rgb;
      cv::cvtColor(loaded, rgb, cv::COLOR_BGR2RGB);
      image = std::make_shared<const cv::Mat>(std::move(rgb));
    }
  }
  PMF_OBJECT_LOCK(tm);
  tm->priv->template_file = file ? std::optional<std::string>(file) : std::nullopt;
  tm->priv->template_image = std::move(image);
  PMF_OBJECT_UNLOCK(tm);
}

// Streaming thread.
gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfTemplateMatch *tm = match_of(pad);
  int width = 0, height = 0;
  if (!pmf::opencv::frame_size_of(caps, &width, &height))
    return FALSE;
  tm->priv->width = width;
  tm->priv->height = height;
  return pmf_pad_set_caps(tm->srcpad, caps);
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfTemplateMatch *tm = match_of(pad);
  PmfTemplateMatchPrivate *priv = tm->priv;
  PMF_OBJECT_LOCK(tm);
  const int method = priv->method;
  const bool display = priv->display;
  // Copying the pointer keeps this image alive for the whole frame even if the property changes
  // meanwhile.
  const auto templ = priv->template_image;
  PMF_OBJECT_UNLOCK(tm);
  PMF_DEBUG_OBJECT(tm, "Buffer size %u ", PMF_BUFFER_SIZE(buffer));
  if (!templ || priv->width <= 0)
    return pmf_pad_push(tm->srcpad, buffer);
  // An oversized template fits nowhere, and the result size computed further down would be zero or
  // negative, so the frame passes through and the stream goes on.
  if (templ->cols > priv->width) {
    PMF_WARNING_OBJECT(tm, "Template Image is wider than input image");
    return pmf_pad_push(tm->srcpad, buffer);
  }
  if (templ->rows > priv->height) {
    PMF_WARNING_OBJECT(tm, "Template Image is taller than input image");
    return pmf_pad_push(tm->srcpad, buffer);
  }
  if (PMF_BUFFER_SIZE(buffer) < pmf::opencv::frame_size(priv->width, priv->height, CV_8UC3)) {
    PMF_ELEMENT_ERROR(tm, STREAM, FORMAT, (nullptr),
                      ("buffer of %u bytes too small for the frame", PMF_BUFFER_SIZE(buffer)));
    pmf_buffer_unref(buffer);
    return PMF_FLOW_ERROR;
  }
  // A result of the size this template and frame give, made again when either changed.
  const cv::Size dist_size(priv->width - templ->cols + 1, priv->height - templ->rows + 1);
  // For a 640x480 frame and a 64x48 template the result is 577x433, one value per possible
  // top-left corner; a template as large as the frame gives 1x1. The matrix is kept between frames
  // to save the allocation.
  if (priv->dist.size() != dist_size) {
    PMF_DEBUG_OBJECT(tm, "cvCreateImage (Size(%d-%d+1,%d) %d, %d)", priv->width, templ->cols,
                     priv->height, templ->rows, CV_32FC1);
    priv->dist.create(dist_size, CV_32FC1);
  }
  cv::Mat frame =
      pmf::opencv::frame_header(PMF_BUFFER_DATA(buffer), priv->width, priv->height, CV_8UC3);
  double min = 0, max = 0;
  cv::Point min_at, max_at;
  const PmfFlowReturn ret =
      pmf::opencv::run_guarded(PMF_ELEMENT(tm), "method " + std::to_string(method), [&] {
        cv::matchTemplate(frame, *templ, priv->dist, method);
        cv::minMaxLoc(priv->dist, &min, &max, &min_at, &max_at);
      });
  if (ret != PMF_FLOW_OK) {
    pmf_buffer_unref(buffer);
    return ret;
  }
  // Squared-difference methods rate a perfect match 0, so their minimum wins; the other methods
  // take the maximum.
  const bool use_min = method == cv::TM_SQDIFF || method == cv::TM_SQDIFF_NORMED;
  const cv::Point best = use_min ? min_at : max_at;
  // The normed difference is turned round so that higher is better: a minimum of 0.1 is reported
  // as 0.9. Plain SQDIFF reports the raw minimum, where lower is better, so listeners must know
  // the method.
  const double score = !use_min ? max : method == cv::TM_SQDIFF_NORMED ? 1 - min : min;
  // Built for each compared frame however weak the match, since no threshold is applied; x and y
  // are the top-left corner of the region.
  PmfStructure *s = pmf_structure_new(
      "template_match", "x", G_TYPE_UINT, static_cast<guint>(best.x), "y", G_TYPE_UINT,
      static_cast<guint>(best.y), "width", G_TYPE_UINT, static_cast<guint>(templ->cols), "height",
      G_TYPE_UINT, static_cast<guint>(templ->rows), "result", G_TYPE_DOUBLE, score, nullptr);
  pmf_element_post_message(PMF_ELEMENT(tm), pmf_message_new_element(PMF_OBJECT(tm), s));
  if (display) {
    // The writable buffer may be a different one from the buffer just compared, so a new matrix is
    // laid over it instead of reusing frame.
    buffer = pmf_buffer_make_writable(buffer);
    cv::Mat out =
        pmf::opencv::frame_header(PMF_BUFFER_DATA(buffer), priv->width, priv->height, CV_8UC3);
    // The colour is in the frame's red-first order, which makes the outline blue. It is drawn
    // after the comparison and so cannot affect it.
    cv::rectangle(out, best, cv::Point(best.x + templ->cols, best.y + templ->rows),
                  cv::Scalar(32, 32, 255), 3, cv::LINE_8, 0);
  }
  return pmf_pad_push(tm->srcpad, buffer);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfTemplateMatch *tm = PMF_TEMPLATE_MATCH(object);
  // The lock is taken per case because set_template locks for itself, after the file has been
  // read.
  switch (prop_id) {
    case PROP_METHOD:
      PMF_OBJECT_LOCK(tm);
      tm->priv->method = g_value_get_int(value);
      PMF_OBJECT_UNLOCK(tm);
      break;
    case PROP_TEMPLATE:
      set_template(tm, g_value_get_string(value));
      break;
    case PROP_DISPLAY:
      PMF_OBJECT_LOCK(tm);
      tm->priv->display = g_value_get_boolean(value);
      PMF_OBJECT_UNLOCK(tm);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfTemplateMatch *tm = PMF_TEMPLATE_MATCH(object);
  PMF_OBJECT_LOCK(tm);
  switch (prop_id) {
    case PROP_METHOD:
      g_value_set_int(value, tm->priv->method);
      break;
    case PROP_TEMPLATE:
      // The name is given back even when its image could not be loaded. g_value_set_string copies
      // it, so the caller's value does not depend on the lock.
      g_value_set_string(value,
                         tm->priv->template_file ? tm->priv->template_file->c_str() : nullptr);
      break;
    case PROP_DISPLAY:
      g_value_set_boolean(value, tm->priv->display);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(tm);
}

void finalize(GObject *object) noexcept {
  pmf_templatematch_private_delete(PMF_TEMPLATE_MATCH(object));
  G_OBJECT_CLASS(pmf_templatematch_parent_class)->finalize(object);
}

constexpr auto kRw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

}  // namespace

static void pmf_templatematch_class_init(PmfTemplateMatchClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_METHOD,
      g_param_spec_int("method", "Method",
                       "Specifies the way the template must be compared with image regions. "
                       "0=SQDIFF, 1=SQDIFF_NORMED, 2=CCOR, 3=CCOR_NORMED, 4=CCOEFF, "
                       "5=CCOEFF_NORMED.",
                       0, 5, kDefaultMethod, kRw));
  g_object_class_install_property(
      gobject_class, PROP_TEMPLATE,
      g_param_spec_string("template", "Template", "Filename of template image", nullptr, kRw));
  g_object_class_install_property(
      gobject_class, PROP_DISPLAY,
      g_param_spec_boolean("display", "Display",
                           "Sets whether the detected template should be highlighted in the "
                           "output",
                           TRUE, kRw));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf::opencv::add_rgb24_pad_templates(element_class);
  pmf_element_class_set_details_simple(
      element_class, "templatematch", "Filter/Effect/Video",
      "Performs template matching on videos and images, providing detected positions via bus "
      "messages",
      "Plumora developers <dev@plumora.invalid>");
}

static void pmf_templatematch_init(PmfTemplateMatch *tm) {
  pmf::opencv::make_frame_pads(PMF_ELEMENT(tm), &tm->sinkpad, &tm->srcpad, setcaps, chain);
  // Starting values come from the member initialisers, which must agree with the defaults given to
  // the parameter specs. Both pad functions use priv, so it has to exist before data flows.
  tm->priv = pmf_templatematch_private_new(tm);
}

gboolean pmf_templatematch_plugin_init(PmfPlugin *plugin) {
  if (pmf_templatematch_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_templatematch_debug, "templatematch", 0,
                            "Performs template matching on videos and images, providing "
                            "detected positions via bus messages");
  return pmf_element_register(plugin, "templatematch", PMF_RANK_NONE, PMF_TYPE_TEMPLATE_MATCH);
}
