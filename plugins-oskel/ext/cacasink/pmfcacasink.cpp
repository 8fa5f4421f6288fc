// "cacasink": video as coloured ASCII art with libcaca.

#include "plugins-oskel/ext/cacasink/pmfcacasink.h"

#include "plugins-oskel/ext/cacasink/caca_masks.h"

#include <pmf/cxx/enumtype.h>

namespace {

// Draws RGB frames as coloured text on libcaca's global screen. Going from ready to paused starts
// libcaca and reads the screen size; set_caps then converts the caps' masks and builds a bitmap
// that describes the pixel layout. show_frame serves both preroll and playback and draws each
// buffer through that bitmap, stretched over the whole screen. Going back to ready frees the
// bitmap and ends libcaca. The dithering and anti-aliasing setters act on libcaca's global state
// at once and do not wait for a frame.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS(
        "video/x-raw-rgb, bpp = (int) 24, depth = (int) 24, endianness = (int) BIG_ENDIAN, "
        "red_mask = (int) 0x00FF0000, green_mask = (int) 0x0000FF00, blue_mask = (int) "
        "0x000000FF, width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) "
        "[ 0, max ];video/x-raw-rgb, bpp = (int) 32, depth = (int) 24, endianness = (int) "
        "BIG_ENDIAN, red_mask = (int) 0xFF000000, green_mask = (int) 0x00FF0000, blue_mask = "
        "(int) 0x0000FF00, width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = "
        "(fraction) [ 0, max ];video/x-raw-rgb, bpp = (int) 16, depth = (int) 16, endianness = "
        "(int) BYTE_ORDER, red_mask = (int) 0xf800, green_mask = (int) 0x07e0, blue_mask = (int) "
        "0x001f, width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, "
        "max ];video/x-raw-rgb, bpp = (int) 16, depth = (int) 15, endianness = (int) BYTE_ORDER, "
        "red_mask = (int) 0x7c00, green_mask = (int) 0x03e0, blue_mask = (int) 0x001f, width = "
        "(int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]"));

// GObject reserves property id 0, so PROP_0 takes that value and the real ids start at 1.
enum { PROP_0, PROP_SCREEN_WIDTH, PROP_SCREEN_HEIGHT, PROP_DITHER, PROP_ANTIALIASING };

constexpr guint kDitherNone = CACA_DITHERING_NONE;

// The values are libcaca's own feature constants, so set_property can pass the chosen one straight
// to caca_set_feature. The zero and null entry ends the table.
const GEnumValue dithering_values[] = {
    {CACA_DITHERING_NONE, "No dithering", "none"},
    {CACA_DITHERING_ORDERED2, "Ordered 2x2 Bayer dithering", "2x2"},
    {CACA_DITHERING_ORDERED4, "Ordered 4x4 Bayer dithering", "4x4"},
    {CACA_DITHERING_ORDERED8, "Ordered 8x8 Bayer dithering", "8x8"},
    {CACA_DITHERING_RANDOM, "Random dithering", "random"},
    {0, nullptr, nullptr},
};

// The static variable outlives the call and gives the registration helper a place to keep the type
// between calls.
GType dithering_get_type() {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfCACASinkDithering", dithering_values);
}

}  // namespace

// This also defines pmf_cacasink_parent_class, through which change_state chains up.
G_DEFINE_TYPE(PmfCACASink, pmf_cacasink, PMF_TYPE_BASE_SINK)

namespace {

// Sets the pointer to null after freeing, so a repeated call does nothing and show_frame can tell
// that there is no bitmap.
void drop_bitmap(PmfCACASink *sink) {
  if (sink->bitmap) {
    caca_free_bitmap(sink->bitmap);
    sink->bitmap = nullptr;
  }
}

// Streaming thread.
gboolean set_caps(PmfBaseSink *bsink, PmfCaps *caps) noexcept {
  PmfCACASink *sink = PMF_CACASINK(bsink);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  int width = 0, height = 0, endianness = 0, bpp = 0, red = 0, green = 0, blue = 0;
  // All seven fields are required. A missing one refuses the caps before the sink is changed, so
  // the old sizes and the old bitmap still belong together.
  if (!pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "height", &height) ||
      !pmf_structure_get_int(s, "endianness", &endianness) ||
      !pmf_structure_get_int(s, "bpp", &bpp) || !pmf_structure_get_int(s, "red_mask", &red) ||
      !pmf_structure_get_int(s, "green_mask", &green) ||
      !pmf_structure_get_int(s, "blue_mask", &blue))
    return FALSE;
  // The caps hold the masks as signed integers, so 0xFF000000 arrives as a negative number; the
  // casts bring back its bit pattern.
  const pmf::cacasink::Masks masks =
      pmf::cacasink::library_masks(bpp, endianness, static_cast<guint32>(red),
                                   static_cast<guint32>(green), static_cast<guint32>(blue));
  sink->width = width;
  sink->height = height;
  sink->bpp = static_cast<guint>(bpp);
  sink->red_mask = masks.red;
  sink->green_mask = masks.green;
  sink->blue_mask = masks.blue;
  // A bitmap is tied to one size and pixel layout, so new caps need a new one, and the old one is
  // freed before its pointer is overwritten.
  drop_bitmap(sink);
  // The pitch must be the one show_frame uses for its size check: 5 pixels of 16 bits take 10
  // bytes, padded to 12. The final 0 is the alpha mask, meaning no alpha.
  sink->bitmap = caca_create_bitmap(
      static_cast<unsigned>(bpp), static_cast<unsigned>(width), static_cast<unsigned>(height),
      pmf::cacasink::row_pitch(bpp, width), masks.red, masks.green, masks.blue, 0);
  return sink->bitmap != nullptr;
}

void get_times(PmfBaseSink *, PmfBuffer *buffer, PmfClockTime *start, PmfClockTime *end) noexcept {
  *start = PMF_BUFFER_TIMESTAMP(buffer);
  // The end is written only when both the start and the duration are valid, as a sum with an
  // invalid time would mean nothing. Otherwise |end| keeps what the caller put there.
  if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer) && PMF_BUFFER_DURATION_IS_VALID(buffer))
    *end = *start + PMF_BUFFER_DURATION(buffer);
}

// Streaming thread.
PmfFlowReturn show_frame(PmfBaseSink *bsink, PmfBuffer *buffer) noexcept {
  PmfCACASink *sink = PMF_CACASINK(bsink);
  PMF_DEBUG_OBJECT(sink, "render");
  // Without a bitmap no caps have been accepted since the last start, so the layout of the buffer
  // is unknown.
  if (!sink->bitmap)
    return PMF_FLOW_NOT_NEGOTIATED;
  // libcaca gets only a pointer and reads height rows of the bitmap's pitch, so a short buffer
  // must be refused before drawing. A 320x240 frame of 24 bits needs 960 * 240 = 230400 bytes.
  const guint size = pmf::cacasink::row_pitch(static_cast<int>(sink->bpp), sink->width) *
                     static_cast<guint>(sink->height);
  if (PMF_BUFFER_SIZE(buffer) < size) {
    PMF_ELEMENT_ERROR(sink, STREAM, FORMAT, (nullptr),
                      ("buffer of %u bytes too small for the frame", PMF_BUFFER_SIZE(buffer)));
    return PMF_FLOW_ERROR;
  }
  caca_clear();
  // The corners are character cells and both are inclusive, hence the minus one: on an 80x25
  // screen the picture runs from (0, 0) to (79, 24).
  caca_draw_bitmap(0, 0, sink->screen_width - 1, sink->screen_height - 1, sink->bitmap,
                   PMF_BUFFER_DATA(buffer));
  // Clearing and drawing change only libcaca's canvas; the refresh is what brings the result to
  // the display.
  caca_refresh();
  return PMF_FLOW_OK;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfCACASink *sink = PMF_CACASINK(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    sink->bitmap = nullptr;
    // A failed start returns before the parent's handler runs, so the base sink does not go up
    // without a screen to draw on.
    if (caca_init() < 0) {
      PMF_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, (nullptr), ("caca_init() failed"));
      return PMF_STATE_CHANGE_FAILURE;
    }
    // The sizes are in character cells, the unit show_frame draws in, and can be asked for only
    // once libcaca has started.
    sink->screen_width = static_cast<int>(caca_get_width());
    sink->screen_height = static_cast<int>(caca_get_height());
    sink->antialiasing = TRUE;
    caca_set_feature(CACA_ANTIALIASING_PREFILTER);
    sink->dither = kDitherNone;
    caca_set_feature(CACA_DITHERING_NONE);
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_cacasink_parent_class)->change_state(element, transition);
  // Teardown comes after the parent's handler, which takes the base sink down first. Freeing the
  // bitmap sooner could pull it from under a show_frame still running in the streaming thread.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    drop_bitmap(sink);
    caca_end();
  }
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  g_return_if_fail(PMF_IS_CACASINK(object));
  PmfCACASink *sink = PMF_CACASINK(object);
  switch (prop_id) {
    case PROP_DITHER:
      sink->dither = static_cast<guint>(g_value_get_enum(value));
      caca_set_feature(static_cast<int>(sink->dither));
      break;
    case PROP_ANTIALIASING:
      sink->antialiasing = g_value_get_boolean(value);
      // libcaca has no on/off switch here but one feature constant for each choice, so the boolean
      // selects between two.
      caca_set_feature(sink->antialiasing ? CACA_ANTIALIASING_PREFILTER : CACA_ANTIALIASING_NONE);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfCACASink *sink = PMF_CACASINK(object);
  switch (prop_id) {
    case PROP_SCREEN_WIDTH:
      // Before libcaca's first start this is the 80 set at init; afterwards it is the width read
      // at the last start.
      g_value_set_int(value, sink->screen_width);
      break;
    case PROP_SCREEN_HEIGHT:
      g_value_set_int(value, sink->screen_height);
      break;
    case PROP_DITHER:
      g_value_set_enum(value, static_cast<gint>(sink->dither));
      break;
    case PROP_ANTIALIASING:
      g_value_set_boolean(value, sink->antialiasing);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_cacasink_class_init(PmfCACASinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  // The static-strings flag lets GObject keep pointers to the names and texts without copying
  // them, which holds because they are literals.
  const auto ro = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(gobject_class, PROP_SCREEN_WIDTH,
                                  g_param_spec_int("screen-width", "Screen Width",
                                                   "The width of the screen", 0, G_MAXINT, 80, ro));
  g_object_class_install_property(
      gobject_class, PROP_SCREEN_HEIGHT,
      g_param_spec_int("screen-height", "Screen Height", "The height of the screen", 0, G_MAXINT,
                       25, ro));
  g_object_class_install_property(gobject_class, PROP_DITHER,
                                  g_param_spec_enum("dither", "Dither Type", "Set type of Dither",
                                                    dithering_get_type(), CACA_DITHERING_NONE, rw));
  g_object_class_install_property(
      gobject_class, PROP_ANTIALIASING,
      g_param_spec_boolean("anti-aliasing", "Anti Aliasing", "Enables Anti-Aliasing", TRUE, rw));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&sink_template));
  pmf_element_class_set_details_simple(element_class, "A colored ASCII art video sink",
                                       "Sink/Video", "A colored ASCII art videosink",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseSinkClass *sink_class = PMF_BASE_SINK_CLASS(klass);
  sink_class->set_caps = set_caps;
  sink_class->get_times = get_times;
  // A buffer shown at preroll and again at render is simply drawn twice, since show_frame clears
  // the canvas each time and keeps nothing about the frame.
  sink_class->preroll = show_frame;
  sink_class->render = show_frame;
}

// The 80x25 screen matches the defaults declared for the two screen properties. The null bitmap
// makes show_frame refuse buffers until set_caps has succeeded.
static void pmf_cacasink_init(PmfCACASink *sink) {
  sink->width = sink->height = 0;
  sink->screen_width = 80;
  sink->screen_height = 25;
  sink->bpp = 24;
  sink->red_mask = 0xff000000;
  sink->green_mask = 0xff0000;
  sink->blue_mask = 0xff00;
  sink->dither = kDitherNone;
  sink->antialiasing = TRUE;
  sink->bitmap = nullptr;
}
