// "videoparse": raw video framed by its properties.
#include "plugins-teskor/pmf/rawparse/pmfvideoparse.h"

namespace {

// Describes a stream of bare video pictures to the raw parse base class from the element's
// properties, such as size, pixel format and frame rate. At start the base calls get_caps and then
// get_framing, and while streaming it calls decorate for each buffer, which holds one picture. All
// three read the properties under the same object lock that set_property takes to write them. The
// kFormats table feeds both the format property and the source pad template, so the two offer the
// same choices.
enum {
  PROP_0,
  PROP_WIDTH,
  PROP_HEIGHT,
  PROP_FORMAT,
  PROP_FRAMERATE,
  PROP_PIXEL_ASPECT_RATIO,
  PROP_TOP_FIELD_FIRST,
};

// Used by the property specs and again by the instance setup, which keeps the two in step.
constexpr gint kDefaultWidth = 320;
constexpr gint kDefaultHeight = 240;
constexpr PmfVideoFormat kDefaultFormat = PMF_VIDEO_FORMAT_I420;

// The formats a raw file can hold, as the "format" property names them.
const GEnumValue kFormats[] = {
    {PMF_VIDEO_FORMAT_I420, "PMF_VIDEO_FORMAT_I420", "i420"},
    {PMF_VIDEO_FORMAT_YV12, "PMF_VIDEO_FORMAT_YV12", "yv12"},
    {PMF_VIDEO_FORMAT_YUY2, "PMF_VIDEO_FORMAT_YUY2", "yuy2"},
    {PMF_VIDEO_FORMAT_UYVY, "PMF_VIDEO_FORMAT_UYVY", "uyvy"},
    {PMF_VIDEO_FORMAT_YVYU, "PMF_VIDEO_FORMAT_YVYU", "yvyu"},
    {PMF_VIDEO_FORMAT_AYUV, "PMF_VIDEO_FORMAT_AYUV", "ayuv"},
    {PMF_VIDEO_FORMAT_Y41B, "PMF_VIDEO_FORMAT_Y41B", "y41b"},
    {PMF_VIDEO_FORMAT_Y42B, "PMF_VIDEO_FORMAT_Y42B", "y42b"},
    {PMF_VIDEO_FORMAT_Y444, "PMF_VIDEO_FORMAT_Y444", "y444"},
    {PMF_VIDEO_FORMAT_NV12, "PMF_VIDEO_FORMAT_NV12", "nv12"},
    {PMF_VIDEO_FORMAT_NV21, "PMF_VIDEO_FORMAT_NV21", "nv21"},
    {PMF_VIDEO_FORMAT_v308, "PMF_VIDEO_FORMAT_v308", "v308"},
    {PMF_VIDEO_FORMAT_Y800, "PMF_VIDEO_FORMAT_Y800", "y800"},
    {PMF_VIDEO_FORMAT_GRAY8, "PMF_VIDEO_FORMAT_GRAY8", "gray8"},
    {PMF_VIDEO_FORMAT_GRAY16_BE, "PMF_VIDEO_FORMAT_GRAY16_BE", "gray16-be"},
    {PMF_VIDEO_FORMAT_GRAY16_LE, "PMF_VIDEO_FORMAT_GRAY16_LE", "gray16-le"},
    {PMF_VIDEO_FORMAT_RGBx, "PMF_VIDEO_FORMAT_RGBx", "rgbx"},
    {PMF_VIDEO_FORMAT_BGRx, "PMF_VIDEO_FORMAT_BGRx", "bgrx"},
    {PMF_VIDEO_FORMAT_xRGB, "PMF_VIDEO_FORMAT_xRGB", "xrgb"},
    {PMF_VIDEO_FORMAT_xBGR, "PMF_VIDEO_FORMAT_xBGR", "xbgr"},
    {PMF_VIDEO_FORMAT_RGBA, "PMF_VIDEO_FORMAT_RGBA", "rgba"},
    {PMF_VIDEO_FORMAT_BGRA, "PMF_VIDEO_FORMAT_BGRA", "bgra"},
    {PMF_VIDEO_FORMAT_ARGB, "PMF_VIDEO_FORMAT_ARGB", "argb"},
    {PMF_VIDEO_FORMAT_ABGR, "PMF_VIDEO_FORMAT_ABGR", "abgr"},
    {PMF_VIDEO_FORMAT_RGB, "PMF_VIDEO_FORMAT_RGB", "rgb"},
    {PMF_VIDEO_FORMAT_BGR, "PMF_VIDEO_FORMAT_BGR", "bgr"},
    {PMF_VIDEO_FORMAT_RGB16, "PMF_VIDEO_FORMAT_RGB16", "rgb16"},
    {PMF_VIDEO_FORMAT_BGR16, "PMF_VIDEO_FORMAT_BGR16", "bgr16"},
    {PMF_VIDEO_FORMAT_RGB15, "PMF_VIDEO_FORMAT_RGB15", "rgb15"},
    {PMF_VIDEO_FORMAT_BGR15, "PMF_VIDEO_FORMAT_BGR15", "bgr15"},
    {0, NULL, NULL},
};

// The formats of kFormats, for the source pad's template.
const PmfVideoFormat *template_formats(guint *n) {
  // Static, because the caller gets a pointer to it. The size leaves out the zeroed entry that
  // ends kFormats, which is not a format to offer.
  static PmfVideoFormat formats[G_N_ELEMENTS(kFormats) - 1];
  for (guint i = 0; i < G_N_ELEMENTS(formats); ++i)
    formats[i] = PmfVideoFormat(kFormats[i].value);
  *n = G_N_ELEMENTS(formats);
  return formats;
}

// Registers the enum on first use, with g_once_init_enter making rival callers wait for the one
// that registers. GObject refers to kFormats in place, so the table must stay allocated for good.
GType format_get_type() {
  static gsize type_id = 0;
  if (g_once_init_enter(&type_id))
    g_once_init_leave(&type_id, g_enum_register_static("PmfVideoParseFormat", kFormats));
  return type_id;
}

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

}  // namespace

// The macro defines pmf_video_parse_get_type with external linkage, so it stays outside the
// anonymous namespaces. It also declares the class and instance init functions that follow.
G_DEFINE_TYPE(PmfVideoParse, pmf_video_parse, PMF_TYPE_RAW_PARSE)

namespace {

PmfCaps *get_caps(PmfRawParse *rp) noexcept {
  PmfVideoParse *vp = PMF_VIDEO_PARSE(rp);
  pmf::object_lock(vp)->lock();
  // The property specs allow a width or height of 0. That gives no caps, and start in the base
  // then fails the change to PAUSED.
  PmfCaps *caps = vp->width > 0 && vp->height > 0
                      ? pmf_video_format_new_caps(vp->format, vp->width, vp->height, vp->fps_n,
                                                  vp->fps_d, vp->par_n, vp->par_d)
                      : NULL;
  pmf::object_lock(vp)->unlock();
  return caps;
}

gboolean get_framing(PmfRawParse *rp, guint *frame_size, gint *fps_n, gint *fps_d,
                     guint *frames_per_buffer) noexcept {
  PmfVideoParse *vp = PMF_VIDEO_PARSE(rp);
  pmf::object_lock(vp)->lock();
  // The bytes of one picture with all its planes: the default 320x240 I420 has 76800 for luma and
  // 2 * 19200 for chroma, 115200 in all. The result is signed, so 0 or less is reported as a frame
  // size of 0 and FALSE, which start rejects.
  const int size = pmf_video_format_get_size(vp->format, vp->width, vp->height);
  *fps_n = vp->fps_n;
  *fps_d = vp->fps_d;
  pmf::object_lock(vp)->unlock();
  *frame_size = size > 0 ? guint(size) : 0;
  *frames_per_buffer = 1;
  return size > 0;
}

// Called by push_frames in the streaming thread, after the buffer's metadata has been made
// writable. The property is read afresh each time, so top-field-first, unlike the other
// properties, affects a running stream from the next buffer on. The lock covers just the read, as
// the buffer is not guarded by it.
void decorate(PmfRawParse *rp, PmfBuffer *buffer) noexcept {
  PmfVideoParse *vp = PMF_VIDEO_PARSE(rp);
  pmf::object_lock(vp)->lock();
  const bool top_field_first = vp->top_field_first;
  pmf::object_lock(vp)->unlock();
  if (top_field_first)
    PMF_BUFFER_FLAG_SET(buffer, PMF_VIDEO_BUFFER_TFF);
}

// Stores the value and nothing more. Apart from top-field-first, a change reaches the stream at
// the next start, when the base calls get_caps and get_framing again.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoParse *vp = PMF_VIDEO_PARSE(object);
  pmf::object_lock(vp)->lock();
  switch (prop_id) {
    case PROP_WIDTH:
      vp->width = g_value_get_int(value);
      break;
    case PROP_HEIGHT:
      vp->height = g_value_get_int(value);
      break;
    case PROP_FORMAT:
      vp->format = PmfVideoFormat(g_value_get_enum(value));
      break;
    case PROP_FRAMERATE:
      // Both halves are stored under one hold of the lock, so a reader that takes it cannot pair a
      // new numerator with an old denominator.
      vp->fps_n = pmf_value_get_fraction_numerator(value);
      vp->fps_d = pmf_value_get_fraction_denominator(value);
      break;
    case PROP_PIXEL_ASPECT_RATIO:
      vp->par_n = pmf_value_get_fraction_numerator(value);
      vp->par_d = pmf_value_get_fraction_denominator(value);
      break;
    case PROP_TOP_FIELD_FIRST:
      vp->top_field_first = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(vp)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoParse *vp = PMF_VIDEO_PARSE(object);
  pmf::object_lock(vp)->lock();
  switch (prop_id) {
    case PROP_WIDTH:
      g_value_set_int(value, vp->width);
      break;
    case PROP_HEIGHT:
      g_value_set_int(value, vp->height);
      break;
    case PROP_FORMAT:
      g_value_set_enum(value, vp->format);
      break;
    case PROP_FRAMERATE:
      pmf_value_set_fraction(value, vp->fps_n, vp->fps_d);
      break;
    case PROP_PIXEL_ASPECT_RATIO:
      pmf_value_set_fraction(value, vp->par_n, vp->par_d);
      break;
    case PROP_TOP_FIELD_FIRST:
      g_value_set_boolean(value, vp->top_field_first);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(vp)->unlock();
}

}  // namespace

static void pmf_video_parse_class_init(PmfVideoParseClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  const GParamFlags flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_WIDTH,
      g_param_spec_int("width", "Width", "Width of images in raw stream", 0, G_MAXINT,
                       kDefaultWidth, flags));
  g_object_class_install_property(
      gobject_class, PROP_HEIGHT,
      g_param_spec_int("height", "Height", "Height of images in raw stream", 0, G_MAXINT,
                       kDefaultHeight, flags));
  g_object_class_install_property(
      gobject_class, PROP_FORMAT,
      g_param_spec_enum("format", "Format", "Format of images in raw stream", format_get_type(),
                        kDefaultFormat, flags));
  // The default of 25/1 gives 40 ms a frame. At the minimum, 0/1, the base cannot compute times
  // and pushes its buffers without timestamps or durations.
  g_object_class_install_property(
      gobject_class, PROP_FRAMERATE,
      pmf_param_spec_fraction("framerate", "Frame Rate", "Frame rate of images in raw stream", 0, 1,
                              G_MAXINT, 1, 25, 1, flags));
  g_object_class_install_property(
      gobject_class, PROP_PIXEL_ASPECT_RATIO,
      pmf_param_spec_fraction("pixel-aspect-ratio", "Pixel Aspect Ratio",
                              "Pixel aspect ratio of images in raw stream", 1, 100, 100, 1, 1, 1,
                              flags));
  g_object_class_install_property(
      gobject_class, PROP_TOP_FIELD_FIRST,
      g_param_spec_boolean("top-field-first", "Top field first",
                           "True if top field is earlier than bottom field", FALSE, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  // Unlike the sink's, this template is built at run time from the list of formats, so an entry
  // added to kFormats shows up here too.
  guint n_formats = 0;
  const PmfVideoFormat *formats = template_formats(&n_formats);
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                          pmf_video_format_new_template_caps(formats, n_formats)));
  pmf_element_class_set_details_simple(element_class, "Video Parse", "Codec/Parser/Video",
                                       "Frames a byte stream of raw video by its properties",
                                       "Plumora developers");
  PmfRawParseClass *rp_class = PMF_RAW_PARSE_CLASS(klass);
  // The base calls the first two without checking for NULL, so they must be set; decorate is
  // optional there.
  rp_class->get_caps = get_caps;
  rp_class->get_framing = get_framing;
  rp_class->decorate = decorate;
}

// Must match the defaults in the property specs: they lack G_PARAM_CONSTRUCT, so GObject does not
// apply them to a new object. The lock is not needed while no other thread can reach the instance,
// so the thread analysis is switched off here.
static void pmf_video_parse_init(PmfVideoParse *vp) PMF_NO_THREAD_SAFETY_ANALYSIS {
  vp->width = kDefaultWidth;
  vp->height = kDefaultHeight;
  vp->format = kDefaultFormat;
  vp->fps_n = 25;
  vp->fps_d = 1;
  vp->par_n = 1;
  vp->par_d = 1;
  vp->top_field_first = FALSE;
}
