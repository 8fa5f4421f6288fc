// "videomark": paints the marker row into every frame.

#include "plugins-teskor/pmf/videosignal/pmfvideomark.h"

#include "plugins-teskor/pmf/videosignal/videosignal_properties.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_video_mark_debug);
#define PMF_CAT_DEFAULT pmf_video_mark_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEOSIGNAL_PATTERN_CAPS));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEOSIGNAL_PATTERN_CAPS));

// The row's properties (videosignal_properties.h) come first, from PROP_GEOMETRY on.
enum {
  PROP_0,
  PROP_GEOMETRY,
  // Begins after the consecutive ids of the geometry properties, which set_property and
  // get_property hand over to the shared helpers by their distance from PROP_GEOMETRY.
  PROP_PATTERN_DATA = PROP_GEOMETRY + pmf::videosignal::kGeometryPropertyCount,
  // Shares the field pattern_data with PROP_PATTERN_DATA, so whichever of the two is set last
  // decides the number painted.
  PROP_PATTERN_DATA_64,
  PROP_ENABLED
};

constexpr guint64 kDefaultPatternData = 10;
constexpr gboolean kDefaultEnabled = TRUE;

}  // namespace

G_DEFINE_TYPE(PmfVideoMark, pmf_video_mark, PMF_TYPE_VIDEO_FILTER)

namespace {

gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfVideoMark *mark = PMF_VIDEO_MARK(trans);
  PmfVideoFormat format;
  int width, height;
  // On failure nothing has been stored yet, so the geometry of the earlier caps stays whole.
  if (!pmf::videosignal::read_picture_caps(incaps, &format, &width, &height))
    return FALSE;
  // Format, width and height change together under the lock, so the copy made in transform_ip
  // cannot mix two sets of caps.
  pmf::object_lock(mark)->lock();
  mark->geometry.format = format;
  mark->geometry.width = width;
  mark->geometry.height = height;
  pmf::object_lock(mark)->unlock();
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfVideoMark *mark = PMF_VIDEO_MARK(trans);
  // The painting works on copies taken at one moment: a new "pattern-data" shows from the next
  // frame on, never as a row made of bits from two numbers.
  pmf::object_lock(mark)->lock();
  const gboolean enabled = mark->enabled;
  const pmf::videosignal::PatternGeometry g = mark->geometry;
  const guint64 data = mark->pattern_data;
  pmf::object_lock(mark)->unlock();

  // Comes before the checks, so a disabled element also lets through frames too small for the row.
  if (!enabled)
    return PMF_FLOW_OK;
  // Here a row that does not fit stops the stream with an error, whereas videodetect merely finds
  // no row in such a frame.
  if (!g.fits()) {
    PMF_ELEMENT_ERROR(mark, STREAM, WRONG_TYPE, (nullptr),
                      ("videomark pattern doesn't fit video, need at least %" G_GINT64_FORMAT
                       "x%" G_GINT64_FORMAT " (stream has %ix%i)",
                       g.needed_width(), g.needed_height(), g.width, g.height));
    return PMF_FLOW_ERROR;
  }
  const int size = pmf_video_format_get_size(g.format, g.width, g.height);
  // fill_marker writes without checking bounds, so the buffer must hold the complete frame. The
  // test for 0 or less has to come first, because a negative size would turn into a huge one in
  // the cast.
  if (size <= 0 || PMF_BUFFER_SIZE(buffer) < static_cast<guint>(size)) {
    PMF_ELEMENT_ERROR(mark, STREAM, FORMAT, (nullptr),
                      ("frame of %u bytes, expected %d", PMF_BUFFER_SIZE(buffer), size));
    return PMF_FLOW_ERROR;
  }

  guint8 *frame = PMF_BUFFER_DATA(buffer);
  // Alternates black and white, starting with black at marker 0; videodetect recognises the row by
  // this order.
  for (int k = 0; k < g.pattern_count; k++)
    pmf::videosignal::fill_marker(g, frame, k, k % 2 == 0 ? 0 : 255);
  for (int i = 0; i < g.pattern_data_count; i++) {
    // Paints the most significant bit first, as videodetect reads it. With 4 data markers, the
    // number 10 is binary 1010 and gives white, black, white, black. Higher bits without a marker
    // are lost: 18 would be painted as 0010 and read back as 2.
    const int bit = g.pattern_data_count - 1 - i;
    // The test on bit must precede the shift, since shifting a 64-bit value by 64 or more is
    // undefined in C++.
    const bool set = bit < 64 && ((data >> bit) & 1) != 0;
    pmf::videosignal::fill_marker(g, frame, g.pattern_count + i, set ? 255 : 0);
  }
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoMark *mark = PMF_VIDEO_MARK(object);
  pmf::object_lock(mark)->lock();
  // A TRUE result means the id belonged to the shared geometry properties and is dealt with; the
  // lock must be released on this path too.
  if (pmf::videosignal::set_geometry_property(mark->geometry, PROP_GEOMETRY, prop_id, value)) {
    pmf::object_lock(mark)->unlock();
    return;
  }
  switch (prop_id) {
    case PROP_PATTERN_DATA:
      // The property's range starts at 0, so the conversion to unsigned cannot turn a negative
      // number into a huge one.
      mark->pattern_data = static_cast<guint64>(g_value_get_int(value));
      break;
    case PROP_PATTERN_DATA_64:
      mark->pattern_data = g_value_get_uint64(value);
      break;
    case PROP_ENABLED:
      mark->enabled = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(mark)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfVideoMark *mark = PMF_VIDEO_MARK(object);
  pmf::object_lock(mark)->lock();
  if (pmf::videosignal::get_geometry_property(mark->geometry, PROP_GEOMETRY, prop_id, value)) {
    pmf::object_lock(mark)->unlock();
    return;
  }
  switch (prop_id) {
    case PROP_PATTERN_DATA:
      // A number set through "pattern-data-uint64" may be too large for an int and is then
      // reported as G_MAXINT; the field itself keeps its full value.
      g_value_set_int(
          value, mark->pattern_data < G_MAXINT ? static_cast<gint>(mark->pattern_data) : G_MAXINT);
      break;
    case PROP_PATTERN_DATA_64:
      g_value_set_uint64(value, mark->pattern_data);
      break;
    case PROP_ENABLED:
      g_value_set_boolean(value, mark->enabled);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(mark)->unlock();
}

}  // namespace

static void pmf_video_mark_class_init(PmfVideoMarkClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  const auto flags =
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS);
  const auto plain = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // At most 64 data markers: the data is 64 bits.
  pmf::videosignal::install_geometry_properties(object_class, PROP_GEOMETRY, 64);
  g_object_class_install_property(
      object_class, PROP_PATTERN_DATA_64,
      g_param_spec_uint64("pattern-data-uint64", "Pattern data", "The extra data pattern markers",
                          0, G_MAXUINT64, kDefaultPatternData, flags));
  // Has no G_PARAM_CONSTRUCT, unlike the 64-bit property. Both write pattern_data, and a default
  // applied here during construction could overwrite a number given for "pattern-data-uint64".
  g_object_class_install_property(
      object_class, PROP_PATTERN_DATA,
      g_param_spec_int("pattern-data", "Pattern data", "The extra data pattern markers", 0,
                       G_MAXINT, static_cast<gint>(kDefaultPatternData), plain));
  g_object_class_install_property(
      object_class, PROP_ENABLED,
      g_param_spec_boolean("enabled", "Enabled", "Enable or disable the filter", kDefaultEnabled,
                           flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Video marker", "Filter/Effect/Video",
                                       "Marks a video signal with a pattern",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->set_caps = set_caps;
  // passthrough_on_same_caps is not set here, in contrast to videoanalyse and videodetect, because
  // transform_ip writes into the frame.
  trans_class->transform_ip = transform_ip;
}

static void pmf_video_mark_init(PmfVideoMark *mark) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // Assigned by hand because GObject runs no C++ constructors for the instance. The object is not
  // shared yet, so the guarded fields can be written without the lock; enabled receives its
  // default as a construct property.
  mark->geometry = pmf::videosignal::PatternGeometry();
  mark->pattern_data = kDefaultPatternData;
}
