// "aasink": video as ASCII art with AAlib.

#include "plugins-oskel/ext/aasink/pmfaasink.h"

#include "plugins-oskel/ext/aasink/aa_scale.h"

#include <cstring>
#include <vector>

namespace {

// Shows I420 video as text through AAlib, reading only the luma plane. Going from READY to PAUSED
// opens the library context, set_caps stores the frame size, and show_frame scales each buffer
// into the context's image, turns it into characters and flushes them. The context stays open
// until READY to NULL. Render settings and counters are shared with the property functions under
// the object lock; the context and the frame size are used without it.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-yuv, format = (fourcc) I420, width = (int) [ 1, max ], height "
                    "= (int) [ 1, max ], framerate = (fraction) [ 0, max ]"));

// GObject property ids start at 1, so PROP_0 only holds the place of the invalid id 0.
enum {
  PROP_0,
  PROP_WIDTH,
  PROP_HEIGHT,
  PROP_DRIVER,
  PROP_DITHER,
  PROP_BRIGHTNESS,
  PROP_CONTRAST,
  PROP_GAMMA,
  PROP_INVERSION,
  PROP_RANDOMVAL,
  PROP_FRAMES_DISPLAYED,
  PROP_FRAME_TIME,
};

enum { SIGNAL_FRAME_DISPLAYED, SIGNAL_HAVE_SIZE, N_SIGNALS };
// Signal ids, indexed by the enumeration above and filled in by class_init, which runs before an
// instance can emit.
guint signals[N_SIGNALS];

// An enumeration with one value per entry of a NULL-terminated list.
template <typename Entry, typename Name, typename Nick>
GType list_enum(const char *type_name, Entry *const *list, Name name, Nick nick) {
  // Each value is the entry's index in the list, so a driver value can later index aa_drivers
  // directly. The strings are allocated and never freed, because the registered type goes on
  // pointing at them.
  std::vector<GEnumValue> values;
  for (int i = 0; list[i]; i++) {
    values.push_back({i, g_strdup(name(list[i])), nick(list[i])});
  }
  // GLib finds the end of the table by this entry with null names.
  values.push_back({0, nullptr, nullptr});
  // g_enum_register_static keeps the pointer instead of copying the table, so the values move from
  // the vector, which dies on return, to a heap block that stays for the life of the process.
  auto *table = g_new0(GEnumValue, values.size());
  std::memcpy(table, values.data(), values.size() * sizeof(GEnumValue));
  return g_enum_register_static(type_name, table);
}

GType drivers_get_type() {
  static gsize type = 0;
  // A type name can be registered only once. The first caller registers it while concurrent
  // callers wait, and a nonzero type then skips the block.
  if (g_once_init_enter(&type)) {
    const GType t = list_enum(
        "PmfAASinkDrivers", aa_drivers, [](const aa_driver *d) { return d->name; },
        [](const aa_driver *d) { return g_ascii_strdown(d->shortname, -1); });
    g_once_init_leave(&type, t);
  }
  return type;
}

GType ditherers_get_type() {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    const GType t = list_enum(
        "PmfAASinkDitherers", aa_dithernames, [](const char *n) { return n; },
        [](const char *n) {
          gchar *nick = g_strdup(n);
          // Spaces and underscores become dashes so that the nick is one word: "a b_c" would turn
          // into "a-b-c". The name keeps its original spelling.
          g_strdelimit(nick, " _", '-');
          return nick;
        });
    g_once_init_leave(&type, t);
  }
  return type;
}

}  // namespace

G_DEFINE_TYPE(PmfAASink, pmf_aasink, PMF_TYPE_BASE_SINK)

namespace {

// Streaming thread.
gboolean set_caps(PmfBaseSink *bsink, PmfCaps *caps) noexcept {
  PmfAASink *sink = PMF_AASINK(bsink);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  int width = 0, height = 0;
  // Both fields are read into locals first, so caps lacking either one are refused with the
  // previous frame size left intact.
  if (!pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "height", &height))
    return FALSE;
  sink->width = width;
  sink->height = height;
  g_print("%d %d\n", width, height);
  PMF_DEBUG_OBJECT(sink, "aasink: setting %08lx (%c%c%c%c)", sink->format,
                   static_cast<char>(sink->format & 0xff),
                   static_cast<char>((sink->format >> 8) & 0xff),
                   static_cast<char>((sink->format >> 16) & 0xff),
                   static_cast<char>((sink->format >> 24) & 0xff));
  // Reports the size of the video, not of the text display. The two casts must match the two
  // G_TYPE_UINT parameters declared in class_init, since variadic arguments are not converted.
  g_signal_emit(sink, signals[SIGNAL_HAVE_SIZE], 0, static_cast<guint>(width),
                static_cast<guint>(height));
  return TRUE;
}

void get_times(PmfBaseSink *, PmfBuffer *buffer, PmfClockTime *start, PmfClockTime *end) noexcept {
  *start = PMF_BUFFER_TIMESTAMP(buffer);
  // With an unknown timestamp or duration, end keeps whatever the caller put there; only start is
  // written.
  if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer) && PMF_BUFFER_DURATION_IS_VALID(buffer))
    *end = *start + PMF_BUFFER_DURATION(buffer);
}

// Streaming thread.
PmfFlowReturn show_frame(PmfBaseSink *bsink, PmfBuffer *buffer) noexcept {
  PmfAASink *sink = PMF_AASINK(bsink);
  PMF_DEBUG_OBJECT(sink, "render");
  if (!sink->context)
    return PMF_FLOW_ERROR;
  const gint64 begin = g_get_monotonic_time();
  // Luma rows are padded to 4 bytes.
  const int stride = (sink->width + 3) & ~3;
  // Only the luma plane has to fit, as chroma is not read. For 318 x 240 the stride is 320, so at
  // least 76800 bytes are needed.
  if (PMF_BUFFER_SIZE(buffer) < static_cast<guint>(stride) * static_cast<guint>(sink->height)) {
    PMF_ELEMENT_ERROR(sink, STREAM, FORMAT, (nullptr),
                      ("buffer of %u bytes too small for the frame", PMF_BUFFER_SIZE(buffer)));
    return PMF_FLOW_ERROR;
  }
  // Asked anew for each frame, because a resize handled by the event poll below changes the image
  // dimensions for the next one.
  const int dw = aa_imgwidth(sink->context), dh = aa_imgheight(sink->context);
  if (dw == 0 || dh == 0)
    g_critical("(dw != 0) && (dh != 0)");
  else
    pmf::aasink::scale_luma(PMF_BUFFER_DATA(buffer), sink->width, sink->height, stride,
                            reinterpret_cast<guint8 *>(aa_image(sink->context)), dw, dh);
  // The settings are copied so that a property change cannot alter them halfway through a frame,
  // and the lock is not held during the slow rendering.
  pmf::object_lock(sink)->lock();
  const aa_renderparams params = sink->ascii_parms;
  pmf::object_lock(sink)->unlock();
  aa_render(sink->context, &params, 0, 0, dw, dh);
  aa_flush(sink->context);
  // FALSE polls without waiting for a key, so the streaming thread is not held up. The poll also
  // lets the library notice a resized display and call the resize handler.
  aa_getevent(sink->context, FALSE);
  pmf::object_lock(sink)->lock();
  sink->frames_displayed++;
  // Microseconds times 1000 give nanoseconds. The span covers scaling, rendering, flushing and the
  // event poll, but not the signal handlers.
  sink->frame_time = static_cast<guint64>(g_get_monotonic_time() - begin) * 1000;
  pmf::object_lock(sink)->unlock();
  // Emitted after unlocking, since a handler may well read a property of the sink, and
  // get_property takes the same lock.
  g_signal_emit(sink, signals[SIGNAL_FRAME_DISPLAYED], 0);
  return PMF_FLOW_OK;
}

// The library's own resize, as its resize handler wants it.
void resize(aa_context *context) noexcept {
  aa_resize(context);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfAASink *sink = PMF_AASINK(element);
  // The context is opened before the parent class handles the transition, so it exists by the time
  // frames arrive. One left from an earlier run is reused, because going back to READY does not
  // close it.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED && !sink->context) {
    pmf::object_lock(sink)->lock();
    const int driver = sink->aa_driver;
    aa_hardware_params params = sink->ascii_surf;
    pmf::object_lock(sink)->unlock();
    int count = 0;
    while (aa_drivers[count])
      count++;
    // The recommendation puts the chosen driver first in line; it is a preference, and aa_autoinit
    // may still settle on another driver. An index outside the list leaves the choice to the
    // library.
    if (driver >= 0 && driver < count)
      aa_recommendhidisplay(aa_drivers[driver]->shortname);
    sink->context = aa_autoinit(&params);
    if (!sink->context) {
      PMF_ELEMENT_ERROR(sink, LIBRARY, TOO_LAZY, (nullptr), ("error opening aalib context"));
      // Returns before the parent class sees the transition, so there is nothing of its work to
      // undo.
      return PMF_STATE_CHANGE_FAILURE;
    }
    aa_autoinitkbd(sink->context, 0);
    aa_resizehandler(sink->context, resize);
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_aasink_parent_class)->change_state(element, transition);
  // Closed only after the parent class has done its part of the shutdown. Clearing the pointer
  // makes the next READY to PAUSED open a new context.
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL && sink->context) {
    aa_close(sink->context);
    sink->context = nullptr;
  }
  return ret;
}

// Width, height and driver are read only when a context is opened, so changes made while one
// exists wait until the element has gone through NULL. The render settings apply from the next
// frame that copies them.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAASink *sink = PMF_AASINK(object);
  pmf::object_lock(sink)->lock();
  switch (prop_id) {
    case PROP_WIDTH:
      sink->ascii_surf.width = g_value_get_int(value);
      break;
    case PROP_HEIGHT:
      sink->ascii_surf.height = g_value_get_int(value);
      break;
    case PROP_DRIVER:
      sink->aa_driver = g_value_get_enum(value);
      break;
    case PROP_DITHER:
      sink->ascii_parms.dither = static_cast<aa_dithering_mode>(g_value_get_enum(value));
      break;
    case PROP_BRIGHTNESS:
      sink->ascii_parms.bright = g_value_get_int(value);
      break;
    case PROP_CONTRAST:
      sink->ascii_parms.contrast = g_value_get_int(value);
      break;
    case PROP_GAMMA:
      sink->ascii_parms.gamma = g_value_get_float(value);
      break;
    case PROP_INVERSION:
      sink->ascii_parms.inversion = g_value_get_boolean(value);
      break;
    case PROP_RANDOMVAL:
      sink->ascii_parms.randomval = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(sink)->unlock();
}

// Width and height give back the requested display size, not that of the video or of the display
// actually obtained, since aa_autoinit works on a copy.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAASink *sink = PMF_AASINK(object);
  pmf::object_lock(sink)->lock();
  switch (prop_id) {
    case PROP_WIDTH:
      g_value_set_int(value, sink->ascii_surf.width);
      break;
    case PROP_HEIGHT:
      g_value_set_int(value, sink->ascii_surf.height);
      break;
    case PROP_DRIVER:
      g_value_set_enum(value, sink->aa_driver);
      break;
    case PROP_DITHER:
      g_value_set_enum(value, sink->ascii_parms.dither);
      break;
    case PROP_BRIGHTNESS:
      g_value_set_int(value, sink->ascii_parms.bright);
      break;
    case PROP_CONTRAST:
      g_value_set_int(value, sink->ascii_parms.contrast);
      break;
    case PROP_GAMMA:
      g_value_set_float(value, sink->ascii_parms.gamma);
      break;
    case PROP_INVERSION:
      g_value_set_boolean(value, sink->ascii_parms.inversion);
      break;
    case PROP_RANDOMVAL:
      g_value_set_int(value, sink->ascii_parms.randomval);
      break;
    case PROP_FRAMES_DISPLAYED:
      g_value_set_int(value, sink->frames_displayed);
      break;
    case PROP_FRAME_TIME:
      // Stored nanoseconds are reported as whole milliseconds, rounded down: 16700000 reads as 16.
      g_value_set_int(value, static_cast<int>(sink->frame_time / 1000000));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(sink)->unlock();
}

// The static-strings flag makes GLib keep the name pointers uncopied, so names passed along with
// these flags must be literals or live as long.
constexpr auto kRw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
constexpr auto kRo = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);

void install_int(GObjectClass *klass, guint id, const char *name, GParamFlags flags) {
  g_object_class_install_property(klass, id,
                                  g_param_spec_int(name, name, name, G_MININT, G_MAXINT, 0, flags));
}

}  // namespace

static void pmf_aasink_class_init(PmfAASinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  install_int(gobject_class, PROP_WIDTH, "width", kRw);
  install_int(gobject_class, PROP_HEIGHT, "height", kRw);
  g_object_class_install_property(
      gobject_class, PROP_DRIVER,
      g_param_spec_enum("driver", "driver", "driver", drivers_get_type(), 0, kRw));
  g_object_class_install_property(
      gobject_class, PROP_DITHER,
      g_param_spec_enum("dither", "dither", "dither", ditherers_get_type(), 0, kRw));
  install_int(gobject_class, PROP_BRIGHTNESS, "brightness", kRw);
  install_int(gobject_class, PROP_CONTRAST, "contrast", kRw);
  g_object_class_install_property(gobject_class, PROP_GAMMA,
                                  g_param_spec_float("gamma", "gamma", "gamma", 0, 5, 1, kRw));
  g_object_class_install_property(
      gobject_class, PROP_INVERSION,
      g_param_spec_boolean("inversion", "inversion", "inversion", TRUE, kRw));
  install_int(gobject_class, PROP_RANDOMVAL, "randomval", kRw);
  g_object_class_install_property(gobject_class, PROP_FRAMES_DISPLAYED,
                                  g_param_spec_int("frames-displayed", "frames displayed",
                                                   "frames displayed", G_MININT, G_MAXINT, 0, kRo));
  g_object_class_install_property(
      gobject_class, PROP_FRAME_TIME,
      g_param_spec_int("frame-time", "frame time", "frame time", G_MININT, G_MAXINT, 0, kRo));
  signals[SIGNAL_FRAME_DISPLAYED] = g_signal_new(
      "frame-displayed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
      G_STRUCT_OFFSET(PmfAASinkClass, frame_displayed), nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  signals[SIGNAL_HAVE_SIZE] =
      g_signal_new("have-size", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                   G_STRUCT_OFFSET(PmfAASinkClass, have_size), nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 2, G_TYPE_UINT, G_TYPE_UINT);

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&sink_template));
  pmf_element_class_set_details_simple(element_class, "ASCII art video sink", "Sink/Video",
                                       "An ASCII art videosink",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseSinkClass *sink_class = PMF_BASE_SINK_CLASS(klass);
  sink_class->set_caps = set_caps;
  sink_class->get_times = get_times;
  // Preroll and render share one function, so a prerolled frame is drawn at once, and also counts
  // in frames-displayed and emits the signal.
  sink_class->preroll = show_frame;
  sink_class->render = show_frame;
}

// Fixes the size nearest 320 x 240 and the rate nearest 30/1.
static void fixate(PmfPad *, PmfCaps *caps) noexcept {
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  pmf_structure_fixate_field_nearest_int(s, "width", 320);
  pmf_structure_fixate_field_nearest_int(s, "height", 240);
  pmf_structure_fixate_field_nearest_fraction(s, "framerate", 30, 1);
}

// Runs while the object is still being constructed and no other thread can reach it, so the
// guarded fields are set without the lock.
static void pmf_aasink_init(PmfAASink *sink) PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf_pad_set_fixatecaps_function(PMF_BASE_SINK_PAD(sink), fixate);
  sink->format = 0;
  // Marks the size as unknown until set_caps runs; scale_luma draws nothing for a negative size.
  sink->width = sink->height = -1;
  sink->frames_displayed = 0;
  sink->frame_time = 0;
  sink->context = nullptr;
  // Starts from the library's default hardware parameters, so a width or height that is never set
  // keeps AAlib's own value.
  sink->ascii_surf = aa_defparams;
  sink->ascii_parms.bright = 0;
  sink->ascii_parms.contrast = 16;
  sink->ascii_parms.gamma = 1.0;
  sink->ascii_parms.dither = static_cast<aa_dithering_mode>(0);
  sink->ascii_parms.inversion = 0;
  sink->ascii_parms.randomval = 0;
  std::memset(sink->palette, 0, sizeof sink->palette);
  sink->aa_driver = 0;
}
