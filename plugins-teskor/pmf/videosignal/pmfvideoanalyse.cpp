// "videoanalyse": brightness and brightness variance of every frame.

#include "plugins-teskor/pmf/videosignal/pmfvideoanalyse.h"

#include "plugins-teskor/pmf/videosignal/videosignal_times.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_video_analyse_debug);
#define PMF_CAT_DEFAULT pmf_video_analyse_debug

namespace {

// Both formats start with a full-size 8-bit luma plane and differ only in the order of the chroma
// planes behind it, so transform_ip can treat them alike without asking for the format.
#define PMF_VIDEO_ANALYSE_CAPS                                                             \
  "video/x-raw-yuv, format = (fourcc) { I420, YV12 }, width = (int) [ 1, max ], height = " \
  "(int) [ 1, max ], framerate = (fraction) [ 0, max ]"

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEO_ANALYSE_CAPS));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEO_ANALYSE_CAPS));

enum { PROP_0, PROP_MESSAGE };

constexpr gboolean kDefaultMessage = TRUE;

}  // namespace

namespace pmf::videosignal {

// Makes two passes, since the deviation needs the mean. For a 2x1 plane with luma 0 and 255 the
// sum is 255, the integer mean 127 and the deviation 127 * 127 + 128 * 128 = 32513, which gives a
// mean of 0.5 and a variance of about 0.25. Nothing is checked here: the caller must pass a
// positive width and height and a complete plane.
Brightness analyse_luma(const guint8 *luma, int width, int height) {
  // A width of 322 gives (322 + 3) & ~3 = 324. The padding at the end of a row is never summed,
  // because the x loops stop at width.
  const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~static_cast<std::size_t>(3);
  guint64 sum = 0;
  for (int y = 0; y < height; y++) {
    const guint8 *row = luma + y * stride;
    for (int x = 0; x < width; x++)
      sum += row[x];
  }
  const guint64 pixels = static_cast<guint64>(width) * static_cast<guint64>(height);
  // Drops the fraction, and would divide by zero for an empty picture, which transform_ip rules
  // out beforehand.
  const auto mean = static_cast<gint32>(sum / pixels);
  guint64 deviation = 0;
  for (int y = 0; y < height; y++) {
    const guint8 *row = luma + y * stride;
    for (int x = 0; x < width; x++) {
      // The difference lies between -255 and 255, so its square is at most 65025 and survives both
      // casts.
      const gint32 d = mean - row[x];
      deviation += static_cast<guint32>(d * d);
    }
  }
  // The mean comes from the exact sum, not from the truncated integer used for the deviation.
  // Dividing by 255 and by 255 * 255 = 65025 puts both results between 0 and 1.
  return {static_cast<double>(sum) / (255.0 * static_cast<double>(pixels)),
          static_cast<double>(deviation) / (65025.0 * static_cast<double>(pixels))};
}

}  // namespace pmf::videosignal

G_DEFINE_TYPE(PmfVideoAnalyse, pmf_video_analyse, PMF_TYPE_VIDEO_FILTER)

namespace {

gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfVideoAnalyse *analyse = PMF_VIDEO_ANALYSE(trans);
  const PmfStructure *s = pmf_caps_get_structure(incaps, 0);
  gint width, height;
  if (!pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "height", &height))
    return FALSE;
  // Both values change under one lock, so transform_ip cannot pair a new width with an old height.
  // Caps that lack either field were refused above, with the stored size left as it was.
  pmf::object_lock(analyse)->lock();
  analyse->width = width;
  analyse->height = height;
  pmf::object_lock(analyse)->unlock();
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfVideoAnalyse *analyse = PMF_VIDEO_ANALYSE(trans);
  // Takes copies and lets go of the lock, so that access to "message" from another thread need not
  // wait while a whole frame is measured.
  pmf::object_lock(analyse)->lock();
  const int width = analyse->width, height = analyse->height;
  const bool message = analyse->message;
  pmf::object_lock(analyse)->unlock();
  const gsize luma_size =
      ((static_cast<gsize>(width) + 3) & ~static_cast<gsize>(3)) * static_cast<gsize>(height);
  // Before set_caps has run the size is 0x0, since GObject zero-fills instances, and the frame is
  // refused. The size needed follows the row rounding of analyse_luma: 322x240 takes 324 * 240 =
  // 77760 bytes. Chroma is not counted, as it is never read.
  if (width <= 0 || height <= 0 || PMF_BUFFER_SIZE(buffer) < luma_size) {
    PMF_ELEMENT_ERROR(analyse, STREAM, FORMAT, (nullptr),
                      ("frame of %u bytes is smaller than a %dx%d luma plane",
                       PMF_BUFFER_SIZE(buffer), width, height));
    return PMF_FLOW_ERROR;
  }
  const pmf::videosignal::Brightness b =
      pmf::videosignal::analyse_luma(PMF_BUFFER_DATA(buffer), width, height);
  pmf::object_lock(analyse)->lock();
  analyse->brightness = b.mean;
  analyse->brightness_var = b.variance;
  pmf::object_lock(analyse)->unlock();
  // Posted with the lock released, because "message" is read and written under that same lock.
  if (message) {
    PmfStructure *s = pmf_structure_new_empty("PmfVideoAnalyse");
    pmf::videosignal::append_buffer_times(s, trans, buffer);
    pmf_structure_set(s, "brightness", G_TYPE_DOUBLE, b.mean, "brightness-variance", G_TYPE_DOUBLE,
                      b.variance, nullptr);
    pmf_element_post_message(PMF_ELEMENT(analyse), pmf_message_new_element(PMF_OBJECT(analyse), s));
  }
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoAnalyse *analyse = PMF_VIDEO_ANALYSE(object);
  switch (prop_id) {
    case PROP_MESSAGE:
      pmf::object_lock(analyse)->lock();
      analyse->message = g_value_get_boolean(value);
      pmf::object_lock(analyse)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoAnalyse *analyse = PMF_VIDEO_ANALYSE(object);
  switch (prop_id) {
    case PROP_MESSAGE:
      pmf::object_lock(analyse)->lock();
      g_value_set_boolean(value, analyse->message);
      pmf::object_lock(analyse)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_video_analyse_class_init(PmfVideoAnalyseClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  // G_PARAM_CONSTRUCT makes GObject set the default while the object is built, so
  // pmf_video_analyse_init need not touch the field.
  g_object_class_install_property(
      object_class, PROP_MESSAGE,
      g_param_spec_boolean("message", "Message", "Post statics messages", kDefaultMessage,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT |
                                                    G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Video analyser", "Filter/Analyzer/Video",
                                       "Analyse video signal",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->set_caps = set_caps;
  trans_class->transform_ip = transform_ip;
  trans_class->passthrough_on_same_caps = TRUE;
}

static void pmf_video_analyse_init(PmfVideoAnalyse *) {}
