// "xvimagesink": raw video through an XVideo image port.

#include "plugins-vellam/sys/xvimage/pmfxvimagesink.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/interfaces/xoverlay.h>
#include <pmf/video/video.h>

#include <pmf/ximage/ximageutil.h>
#include "plugins-vellam/sys/xvimage/xvport.h"

#include <string>
#include <vector>

// Shows raw YUV frames by copying each one into an XvImage in this process and having an XVideo
// port scale it onto a window. Going from NULL to READY opens the display and the port, set_caps
// then picks the port's image id and makes sure there is a window, show_frame copies and draws,
// and READY to NULL releases it all. Properties sit behind the object lock and display state
// behind x_lock. Code that needs both copies the setting out and drops the object lock before it
// takes x_lock.
PMF_DEBUG_CATEGORY(pmf_xv_image_sink_debug);
#define PMF_CAT_DEFAULT pmf_xv_image_sink_debug

namespace {

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_DISPLAY, PROP_FORCE_ASPECT_RATIO };

// Serves both the pad template and the caps answered while no port is open. An open port narrows
// the choice, since set_caps accepts only a format the port lists.
constexpr PmfVideoFormat kFormats[] = {PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_YV12,
                                       PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_UYVY};

// The settings, under the object lock.
struct Settings {
  std::string display;  // empty: $DISPLAY
  // Must agree with the FALSE default given to the property's param spec in class_init.
  bool force_aspect_ratio = false;
};

}  // namespace

struct _PmfXvImageSinkPrivate {
  Settings settings;  // object lock

  // |x_lock| guards the display and everything drawn on it: taken by the state changes, the
  // streaming thread, caps queries and the overlay calls of the application.
  pmf::Mutex x_lock;
  PmfXContext *xcontext PMF_GUARDED_BY(x_lock) = nullptr;
  pmf::xvimage::Port port PMF_GUARDED_BY(x_lock);
  // 0 means no window. It can be set while xcontext is still null, when the application gives its
  // handle before the display is opened.
  Window window PMF_GUARDED_BY(x_lock) = 0;
  // True only for a window made by ensure_window; it decides whether free_window may destroy it.
  bool own_window PMF_GUARDED_BY(x_lock) = false;
  GC gc PMF_GUARDED_BY(x_lock) = nullptr;
  // The negotiated frames, the image they are copied into (its data is |image_data|), and the
  // last frame shown, for expose.
  PmfVideoFormat format PMF_GUARDED_BY(x_lock) = PMF_VIDEO_FORMAT_UNKNOWN;
  int image_id PMF_GUARDED_BY(x_lock) = 0;
  int width PMF_GUARDED_BY(x_lock) = 0, height PMF_GUARDED_BY(x_lock) = 0;
  XvImage *image PMF_GUARDED_BY(x_lock) = nullptr;
  std::vector<char> image_data PMF_GUARDED_BY(x_lock);
  // overlay_expose only tests that this is set; the pixels it redraws are the ones still in
  // |image_data|.
  pmf::MiniObjectRef<PmfBuffer> last_frame PMF_GUARDED_BY(x_lock);
};

static void x_overlay_init(gpointer g_iface, gpointer) noexcept;
static void implements_init(gpointer g_iface, gpointer) noexcept;

G_DEFINE_TYPE_WITH_CODE(PmfXvImageSink, pmf_xv_image_sink, PMF_TYPE_VIDEO_SINK,
                        G_ADD_PRIVATE(PmfXvImageSink);
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, implements_init);
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_X_OVERLAY, x_overlay_init))
PMF_DEFINE_CXX_PRIVATE(PmfXvImageSink, pmf_xv_image_sink, PmfXvImageSinkPrivate)

namespace {

PmfXvImageSinkPrivate *priv_of(gpointer object) {
  return PMF_XV_IMAGE_SINK(object)->priv;
}

// The image, released. |x_lock| held.
void free_image(PmfXvImageSinkPrivate *priv) PMF_REQUIRES(priv->x_lock) {
  if (priv->image) {
    // XFree releases just the XvImage struct, so the pixels stay with the vector. Struct and
    // vector are dropped together because the struct would otherwise point at storage that a later
    // assign() may move.
    priv->image->data = nullptr;  // ours, in |image_data|
    XFree(priv->image);
  }
  priv->image = nullptr;
  priv->image_data.clear();
}

// The window and its graphics context, released (the application's window stays). |x_lock|
// held.
void free_window(PmfXvImageSinkPrivate *priv) PMF_REQUIRES(priv->x_lock) {
  // Without a display no X resource of ours can exist, and a handle the application gave early is
  // left in place.
  if (!priv->xcontext)
    return;
  Display *display = priv->xcontext->disp;
  if (priv->gc)
    XFreeGC(display, priv->gc);
  if (priv->window && priv->own_window)
    XDestroyWindow(display, priv->window);
  priv->gc = nullptr;
  // The application's handle is forgotten too, though its window is not destroyed.
  priv->window = 0;
  priv->own_window = false;
  XSync(display, False);
}

// Everything on the display released and the display closed. |x_lock| held.
void close_display(PmfXvImageSinkPrivate *priv) PMF_REQUIRES(priv->x_lock) {
  // The image, graphics context, window and port all go before the connection they depend on. Each
  // step checks for or tolerates something already released, so a second call, as from finalize
  // after READY to NULL, does nothing more.
  free_image(priv);
  free_window(priv);
  if (priv->xcontext) {
    if (priv->port.id)
      pmf::xvimage::close_port(priv->xcontext->disp, priv->port);
    ximageutil_xcontext_clear(priv->xcontext);
  }
  priv->xcontext = nullptr;
  priv->port = {};
  priv->format = PMF_VIDEO_FORMAT_UNKNOWN;
  priv->width = priv->height = 0;
  priv->last_frame.reset();
}

// Opens the display and grabs a port; FALSE, with an error posted saying what is missing.
// State-change thread.
bool open_display(PmfXvImageSink *sink) {
  PmfXvImageSinkPrivate *priv = sink->priv;
  std::string name;
  {
    pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
    // Copied here, so a new "display" value takes effect only at the next change from NULL to
    // READY.
    name = priv->settings.display;
  }
  pmf::MutexGuard guard(&priv->x_lock);
  priv->xcontext =
      ximageutil_xcontext_get(PMF_ELEMENT(sink), name.empty() ? nullptr : name.c_str());
  if (!priv->xcontext) {
    // The message names the display that was tried: the property if set, otherwise $DISPLAY,
    // otherwise "(unset)".
    PMF_ELEMENT_ERROR(
        sink, RESOURCE, OPEN_WRITE, ("Could not initialise Xv output"),
        ("could not open display %s",
         name.empty() ? (g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "(unset)") : name.c_str()));
    return false;
  }
  const pmf::xvimage::PortError error =
      pmf::xvimage::open_port(priv->xcontext->disp, priv->xcontext->root, &priv->port);
  if (error != pmf::xvimage::PortError::kNone) {
    PMF_ELEMENT_ERROR(sink, RESOURCE, SETTINGS, ("Could not initialise Xv output"),
                      ("%s", pmf::xvimage::describe(error)));
    // Clearing the port first leaves its id at 0, so close_display skips close_port and only
    // closes the display.
    priv->port = {};
    close_display(priv);
    return false;
  }
  PMF_DEBUG_OBJECT(sink, "port %lu with %u formats", priv->port.id,
                   guint(priv->port.formats.size()));
  return true;
}

// The port's formats once open; the template's before. Any thread.
PmfCaps *get_caps(PmfBaseSink *sink) noexcept {
  PmfXvImageSinkPrivate *priv = priv_of(sink);
  std::vector<PmfVideoFormat> formats;
  {
    pmf::MutexGuard guard(&priv->x_lock);
    // Copied under the lock so that the caps can be built after it is released. Since
    // close_display empties the port, the answer falls back to the template once the display is
    // closed.
    for (const auto &f : priv->port.formats)
      formats.push_back(f.format);
  }
  if (formats.empty())
    return pmf_video_format_new_template_caps(kFormats, G_N_ELEMENTS(kFormats));
  return pmf_video_format_new_template_caps(formats.data(), guint(formats.size()));
}

// A window of the video's size, unless the application gave one. |x_lock| held.
void ensure_window(PmfXvImageSinkPrivate *priv) PMF_REQUIRES(priv->x_lock) {
  Display *display = priv->xcontext->disp;
  // A window that already exists keeps its size, even one of our own from earlier caps. If the
  // video goes from 320x240 to 640x480, the window stays as it was and put_image scales the larger
  // picture into it.
  if (!priv->window) {
    priv->window =
        XCreateSimpleWindow(display, priv->xcontext->root, 0, 0, guint(priv->width),
                            guint(priv->height), 0, priv->xcontext->black, priv->xcontext->black);
    priv->own_window = true;
    XStoreName(display, priv->window, "Plumora video");
    XMapRaised(display, priv->window);
  }
  // Also needed for an application's window, which arrives without a graphics context; free_window
  // drops the old one when the window changes.
  if (!priv->gc)
    priv->gc = XCreateGC(display, priv->window, 0, nullptr);
  XSync(display, False);
}

// Streaming thread.
gboolean set_caps(PmfBaseSink *base, PmfCaps *caps) noexcept {
  PmfXvImageSink *sink = PMF_XV_IMAGE_SINK(base);
  PmfXvImageSinkPrivate *priv = sink->priv;
  PmfVideoFormat format;
  int width = 0, height = 0;
  // Nothing has been touched yet, so caps that fail to parse leave the previous format in force.
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height))
    return FALSE;
  bool has_window;
  {
    pmf::MutexGuard guard(&priv->x_lock);
    if (!priv->xcontext)
      return FALSE;
    // 0 stands for "not found": a format missing from the port's list is refused before the old
    // image is freed.
    int id = 0;
    for (const auto &f : priv->port.formats)
      if (f.format == format)
        id = f.id;
    if (!id)
      return FALSE;
    // The old image has the old size and format. Dropping it makes show_frame create a new one
    // with the next buffer, and until then an expose draws nothing.
    free_image(priv);
    priv->format = format;
    priv->image_id = id;
    priv->width = width;
    priv->height = height;
    has_window = priv->window != 0;
  }
  PMF_VIDEO_SINK_WIDTH(sink) = width;
  PMF_VIDEO_SINK_HEIGHT(sink) = height;
  // The application may give its window now, from its bus handler.
  if (!has_window)
    pmf_x_overlay_prepare_xwindow_id(PMF_X_OVERLAY(sink));
  pmf::MutexGuard guard(&priv->x_lock);
  // Checked again because the display may have been closed while the lock was free. If the
  // application gave a window meanwhile, ensure_window only adds a graphics context.
  if (priv->xcontext)
    ensure_window(priv);
  return TRUE;
}

// Puts the image on the window, scaled to it. |x_lock| held.
void put_image(PmfXvImageSinkPrivate *priv, bool force_aspect_ratio) PMF_REQUIRES(priv->x_lock) {
  Display *display = priv->xcontext->disp;
  XWindowAttributes attributes;
  // The size is asked for at each draw, so a resized window is followed at the next frame or
  // expose without listening for resize events.
  XGetWindowAttributes(display, priv->window, &attributes);
  PmfVideoRectangle dst{0, 0, attributes.width, attributes.height};
  if (force_aspect_ratio) {
    const PmfVideoRectangle src{0, 0, priv->width, priv->height};
    // TRUE allows scaling. A 320x240 picture in an 800x480 window becomes 640x480 at x 80, y 0;
    // without the property it is stretched to the full 800x480.
    pmf_video_sink_center_rect(src, {0, 0, attributes.width, attributes.height}, &dst, TRUE);
  }
  XvPutImage(display, priv->port.id, priv->window, priv->gc, priv->image, 0, 0, guint(priv->width),
             guint(priv->height), dst.x, dst.y, guint(dst.w), guint(dst.h));
  // Waits until the server has handled the draw, so frames don't pile up in the connection; False
  // keeps queued events.
  XSync(display, False);
}

// Streaming thread.
PmfFlowReturn show_frame(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  PmfXvImageSinkPrivate *priv = priv_of(base);
  bool force_aspect_ratio;
  {
    pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(base));
    force_aspect_ratio = priv->settings.force_aspect_ratio;
  }
  pmf::MutexGuard guard(&priv->x_lock);
  if (!priv->xcontext || !priv->window || priv->format == PMF_VIDEO_FORMAT_UNKNOWN)
    return PMF_FLOW_NOT_NEGOTIATED;
  // Guards copy_frame against reading past the buffer. A 320x240 I420 frame takes 320 * 240 * 3 /
  // 2 = 115200 bytes; a larger buffer is accepted.
  if (PMF_BUFFER_SIZE(buffer) <
      guint(pmf_video_format_get_size(priv->format, priv->width, priv->height))) {
    PMF_ELEMENT_ERROR(base, STREAM, FORMAT, (NULL),
                      ("a frame of %u bytes is too small", PMF_BUFFER_SIZE(buffer)));
    return PMF_FLOW_ERROR;
  }
  if (!priv->image) {
    // With null data XvCreateImage only works out the layout. Its data_size, which may include row
    // padding, then sizes the vector, and the data pointer must be set before anything is copied.
    priv->image = XvCreateImage(priv->xcontext->disp, priv->port.id, priv->image_id, nullptr,
                                priv->width, priv->height);
    if (!priv->image) {
      PMF_ELEMENT_ERROR(base, RESOURCE, WRITE, (NULL),
                        ("could not make a %d x %d XVideo image", priv->width, priv->height));
      return PMF_FLOW_ERROR;
    }
    priv->image_data.assign(std::size_t(priv->image->data_size), 0);
    priv->image->data = priv->image_data.data();
  }
  pmf::xvimage::copy_frame(priv->format, PMF_BUFFER_DATA(buffer), priv->width, priv->height,
                           priv->image);
  put_image(priv, force_aspect_ratio);
  priv->last_frame.reset(pmf_buffer_ref(buffer));
  return PMF_FLOW_OK;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfXvImageSink *sink = PMF_XV_IMAGE_SINK(element);
  // Opened before the parent class runs, so a missing display or port fails the change before the
  // parent has moved.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !open_display(sink))
    return PMF_STATE_CHANGE_FAILURE;
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_xv_image_sink_parent_class)->change_state(element, transition);
  // Closed after the parent has made its own change, and whatever the parent returned.
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL) {
    pmf::MutexGuard guard(&sink->priv->x_lock);
    close_display(sink->priv);
  }
  return ret;
}

// --- the overlay: the application's thread ---

void overlay_set_window_handle(PmfXOverlay *overlay, guintptr handle) noexcept {
  PmfXvImageSinkPrivate *priv = priv_of(overlay);
  pmf::MutexGuard guard(&priv->x_lock);
  // Giving the same handle again keeps the window and its graphics context.
  if (priv->window == Window(handle))
    return;
  free_window(priv);
  priv->window = Window(handle);
  priv->own_window = false;
  // With the display open the next frame can go straight to the new window without new caps.
  // Otherwise the handle is just remembered, and set_caps completes the setup.
  if (priv->window && priv->xcontext)
    ensure_window(priv);
}

void overlay_expose(PmfXOverlay *overlay) noexcept {
  PmfXvImageSinkPrivate *priv = priv_of(overlay);
  bool force_aspect_ratio;
  {
    pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(overlay));
    force_aspect_ratio = priv->settings.force_aspect_ratio;
  }
  pmf::MutexGuard guard(&priv->x_lock);
  // Redraws the picture still held in the image, which lets a paused video reappear after its
  // window was covered.
  if (priv->xcontext && priv->window && priv->image && priv->last_frame)
    put_image(priv, force_aspect_ratio);
}

void overlay_handle_events(PmfXOverlay *, gboolean) noexcept {
  // The sink selects no input events on its windows: nothing to turn on or off.
}

gboolean iface_supported(PmfImplementsInterface *, GType type) noexcept {
  return type == PMF_TYPE_X_OVERLAY;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfXvImageSinkPrivate *priv = priv_of(object);
  pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(object));
  switch (prop_id) {
    case PROP_DISPLAY: {
      const gchar *name = g_value_get_string(value);
      // A std::string can't be built from NULL, so NULL is stored as empty; get_property turns
      // empty back into NULL.
      priv->settings.display = name ? name : "";
      break;
    }
    case PROP_FORCE_ASPECT_RATIO:
      // Read afresh by each frame and expose; setting it does not redraw by itself.
      priv->settings.force_aspect_ratio = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfXvImageSinkPrivate *priv = priv_of(object);
  pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(object));
  switch (prop_id) {
    case PROP_DISPLAY:
      g_value_set_string(value,
                         priv->settings.display.empty() ? nullptr : priv->settings.display.c_str());
      break;
    case PROP_FORCE_ASPECT_RATIO:
      g_value_set_boolean(value, priv->settings.force_aspect_ratio);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfXvImageSinkPrivate *priv = priv_of(object);
  {
    // The guard's scope must end before the private data is deleted, because the mutex lives
    // inside it.
    pmf::MutexGuard guard(&priv->x_lock);
    close_display(priv);
  }
  pmf_xv_image_sink_private_delete(PMF_XV_IMAGE_SINK(object));
  G_OBJECT_CLASS(pmf_xv_image_sink_parent_class)->finalize(object);
}

}  // namespace

static void implements_init(gpointer g_iface, gpointer) noexcept {
  static_cast<PmfImplementsInterfaceClass *>(g_iface)->supported = iface_supported;
}

static void x_overlay_init(gpointer g_iface, gpointer) noexcept {
  auto *klass = static_cast<PmfXOverlayClass *>(g_iface);
  klass->set_window_handle = overlay_set_window_handle;
  klass->expose = overlay_expose;
  klass->handle_events = overlay_handle_events;
}

static void pmf_xv_image_sink_class_init(PmfXvImageSinkClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_DISPLAY,
      g_param_spec_string("display", "Display", "X Display name", nullptr, flags));
  g_object_class_install_property(
      object_class, PROP_FORCE_ASPECT_RATIO,
      g_param_spec_boolean("force-aspect-ratio", "Force aspect ratio",
                           "When enabled, scaling will respect original aspect ratio", FALSE,
                           flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_pad_template(
      element_class,
      pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                           pmf_video_format_new_template_caps(kFormats, G_N_ELEMENTS(kFormats))));
  pmf_element_class_set_details_simple(element_class, "Video sink", "Sink/Video",
                                       "A Xv based videosink",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSinkClass *sink_class = PMF_BASE_SINK_CLASS(klass);
  sink_class->get_caps = get_caps;
  sink_class->set_caps = set_caps;
  // Preroll draws just as render does, so the first picture is visible before playback runs.
  sink_class->preroll = show_frame;
  sink_class->render = show_frame;
}

static void pmf_xv_image_sink_init(PmfXvImageSink *sink) {
  // Paired with private_delete in finalize: the private struct has C++ members that need
  // construction and destruction.
  sink->priv = pmf_xv_image_sink_private_new(sink);
}
