// "ximagesink": raw RGB video in an X window through Xlib images.
#include "plugins-vellam/sys/ximage/pmfximagesink.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/navigation.h>
#include <pmf/interfaces/xoverlay.h>

#include <glib/gi18n-lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <pmf/ximage/ximageutil.h>

// Shows raw RGB frames in an X window, the application's or one it creates. The display is open
// from READY on; set_caps accepts what matches the display's pixels and fixes the row length, and
// show_frame copies each frame into one reused image that put_image draws centred. Window events
// are read by the streaming thread after each frame, not by a thread of their own. The X lock
// guards the display, window and image, and is released before the application is asked for a
// window or navigation events go upstream.
PMF_DEBUG_CATEGORY(pmf_ximagesink_debug);
#define PMF_CAT_DEFAULT pmf_ximagesink_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("video/x-raw-rgb, framerate = (fraction) [ 0, MAX ], "
                                            "width = (int) [ 1, MAX ], height = (int) [ 1, MAX ]"));

enum { PROP_0, PROP_DISPLAY, PROP_HANDLE_EVENTS };

constexpr gboolean kDefaultHandleEvents = TRUE;

// Events of a window the sink handles itself, and of one it only draws into.
constexpr long kHandledEvents = ExposureMask | StructureNotifyMask | PointerMotionMask |
                                KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask;
// X lets one client at a time select button presses on a window, so an application that wants the
// clicks in its own window needs the sink to ask for no more than this.
constexpr long kDrawnEvents = ExposureMask | StructureNotifyMask;

// A window event to send upstream as a navigation event, read under the X lock and sent
// after it.
struct NavigationEvent {
  // Empty for an X event that is not for upstream. A name starting with "key" makes
  // send_navigation use the key call, any other the mouse call.
  std::string event;  // "key-press", "mouse-move", ...
  std::string key;    // key events
  int button = 0;     // button events
  // Window coordinates when read; handle_xevents turns them into picture coordinates before
  // queueing.
  double x = 0, y = 0;
};

}  // namespace

// The display and window state. Lock order: the X lock, then the object lock.
struct PmfXImageSinkPrivate {
  // Guards every use of the display and the fields below it.
  pmf::Mutex x_lock;
  PmfXContext *xcontext PMF_GUARDED_BY(x_lock) = nullptr;
  // May be set while no display is open: use_window then just stores the handle.
  Window xwindow PMF_GUARDED_BY(x_lock) = 0;  // 0: none yet
  bool own_window PMF_GUARDED_BY(x_lock) = false;
  // Null beside a nonzero window means the handle came before the display was open. put_image
  // draws nothing until show_frame has called use_window again.
  GC gc PMF_GUARDED_BY(x_lock) = nullptr;  // for |xwindow|
  gint window_width PMF_GUARDED_BY(x_lock) = 0;
  gint window_height PMF_GUARDED_BY(x_lock) = 0;
  // None when the server does not know the atom; a client message then does not count as closing
  // the window.
  Atom wm_delete PMF_GUARDED_BY(x_lock) = None;
  // The image frames are copied into (the last one shown), or NULL.
  PmfXImageSrcBuffer *ximage PMF_GUARDED_BY(x_lock) = nullptr;
  // Cleared whenever the image is freed, so that a redraw before the next frame has nothing to
  // show.
  bool have_frame PMF_GUARDED_BY(x_lock) = false;
  gboolean handle_events PMF_GUARDED_BY(x_lock) = kDefaultHandleEvents;
  // Owned copy, null for the default display. open_display reads it, so a change counts from the
  // next NULL to READY.
  gchar *display_name PMF_GUARDED_BY(x_lock) = nullptr;

  // Streaming thread: the negotiated picture.
  gint video_width = 0, video_height = 0;
  // Rounded up to a multiple of 4. It depends on the display's pixel size, so open_display works
  // it out again for caps that outlive a display.
  guint video_stride = 0;  // bytes per row of the incoming frames
};

namespace {

// Declared ahead because the type macro below names them before their definitions.
void implements_init(gpointer g_iface, gpointer) noexcept;
void x_overlay_init(gpointer g_iface, gpointer) noexcept;
void navigation_init(gpointer g_iface, gpointer) noexcept;

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfXImageSink, pmf_ximagesink, PMF_TYPE_VIDEO_SINK,
                        G_ADD_PRIVATE(PmfXImageSink);
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, implements_init);
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_X_OVERLAY, x_overlay_init);
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_NAVIGATION, navigation_init))
PMF_DEFINE_CXX_PRIVATE(PmfXImageSink, pmf_ximagesink, PmfXImageSinkPrivate)

namespace {

PmfXImageSinkPrivate *priv_of(gpointer sink) {
  return static_cast<PmfXImageSinkPrivate *>(
      pmf_ximagesink_get_instance_private(PMF_XIMAGESINK(sink)));
}

// The sink's images are dropped only by the sink itself, with the X lock held: the X side
// goes with them.
void return_image(PmfElement *parent, PmfXImageSrcBuffer *image) PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf_ximageutil_ximage_destroy(priv_of(parent)->xcontext, image);
}

// Needs the display still open, since return_image hands the context to the destroy call. The
// pointer is reset so that show_frame makes a new image, at the size then negotiated.
void free_image(PmfXImageSinkPrivate *priv) PMF_REQUIRES(priv->x_lock) {
  if (priv->ximage) {
    pmf_ximage_buffer_free(priv->ximage);
    priv->ximage = nullptr;
  }
  priv->have_frame = false;
}

// The window's size, as the server has it now.
void update_geometry(PmfXImageSinkPrivate *priv) PMF_REQUIRES(priv->x_lock) {
  XWindowAttributes attr;
  // A failed query keeps the last known size.
  if (XGetWindowAttributes(priv->xcontext->disp, priv->xwindow, &attr)) {
    priv->window_width = attr.width;
    priv->window_height = attr.height;
  }
}

// Starts drawing into |window| (the sink's own or the application's).
void use_window(PmfXImageSinkPrivate *priv, Window window, bool own) PMF_REQUIRES(priv->x_lock) {
  priv->xwindow = window;
  priv->own_window = own;
  // With no display open the handle is kept for later; a zero handle leaves the sink without a
  // window.
  if (!priv->xcontext || !window)
    return;
  // The sink's own window selects the input events even with handle_events off; handle_xevents
  // then drops the navigation they would give.
  XSelectInput(priv->xcontext->disp, window,
               (own || priv->handle_events) ? kHandledEvents : kDrawnEvents);
  // Any earlier context must be gone by now, or it would leak: set_window_handle drops the old
  // window first, and show_frame comes here with none.
  priv->gc = XCreateGC(priv->xcontext->disp, window, 0, nullptr);
  update_geometry(priv);
}

// Lets go of the window: the sink's own is destroyed, the application's stays.
void drop_window(PmfXImageSinkPrivate *priv) PMF_REQUIRES(priv->x_lock) {
  // Without a display there is no more than a stored handle to forget.
  if (priv->xcontext) {
    if (priv->gc)
      XFreeGC(priv->xcontext->disp, priv->gc);
    if (priv->xwindow && priv->own_window)
      XDestroyWindow(priv->xcontext->disp, priv->xwindow);
    else if (priv->xwindow)
      XSelectInput(priv->xcontext->disp, priv->xwindow, 0);
    // Waits until the server has carried out the requests, so that the old window is destroyed or
    // deselected before the caller goes on to another window or closes the display.
    XSync(priv->xcontext->disp, False);
  }
  priv->gc = nullptr;
  priv->xwindow = 0;
  priv->own_window = false;
}

// A window of the sink's own, the size of the video, mapped.
void create_window(PmfXImageSink *self, PmfXImageSinkPrivate *priv, gint width, gint height)
    PMF_REQUIRES(priv->x_lock) {
  PmfXContext *xc = priv->xcontext;
  const Window window =
      XCreateSimpleWindow(xc->disp, xc->root, 0, 0, guint(width), guint(height), 0, 0, xc->black);
  XStoreName(xc->disp, window, "Plumora video output");
  // True asks for an existing atom without creating one, so the result can be None; the window is
  // then not registered for close messages.
  priv->wm_delete = XInternAtom(xc->disp, "WM_DELETE_WINDOW", True);
  if (priv->wm_delete != None)
    XSetWMProtocols(xc->disp, window, &priv->wm_delete, 1);
  // Selects the events before the window is mapped, so that the first Expose and any resizing by
  // the window manager are reported.
  use_window(priv, window, true);
  XMapRaised(xc->disp, window);
  XSync(xc->disp, False);
  // Asked again after mapping, as a window manager may have given the window another size than
  // requested.
  update_geometry(priv);
  PMF_DEBUG_OBJECT(self, "created window %lu of %dx%d", gulong(window), width, height);
}

// Puts the current image, centred, into the window.
void put_image(PmfXImageSinkPrivate *priv) PMF_REQUIRES(priv->x_lock) {
  // Callers need not check first: a new handle can arrive before any frame, or while no display is
  // open.
  if (!priv->xwindow || !priv->gc || !priv->ximage || !priv->have_frame)
    return;
  PmfXContext *xc = priv->xcontext;
  const PmfVideoRectangle src = {0, 0, priv->ximage->width, priv->ximage->height};
  const PmfVideoRectangle dst = {0, 0, priv->window_width, priv->window_height};
  PmfVideoRectangle result;
  // FALSE means no scaling. A 320x240 picture in a 401x300 window lands at x 40, y 30 in its own
  // size.
  pmf_video_sink_center_rect(src, dst, &result, FALSE);
  // Borders around a picture smaller than the window are black.
  XSetForeground(xc->disp, priv->gc, xc->black);
  if (result.x > 0) {
    XFillRectangle(xc->disp, priv->xwindow, priv->gc, 0, 0, guint(result.x),
                   guint(priv->window_height));
    // Runs to the window's edge and so takes the odd pixel: with the picture at 40 and 320 wide in
    // a 401 wide window, it starts at 360 and is 41 wide, against 40 on the left.
    XFillRectangle(xc->disp, priv->xwindow, priv->gc, result.x + result.w, 0,
                   guint(priv->window_width - result.x - result.w), guint(priv->window_height));
  }
  if (result.y > 0) {
    XFillRectangle(xc->disp, priv->xwindow, priv->gc, 0, 0, guint(priv->window_width),
                   guint(result.y));
    XFillRectangle(xc->disp, priv->xwindow, priv->gc, 0, result.y + result.h,
                   guint(priv->window_width), guint(priv->window_height - result.y - result.h));
  }
  // A picture larger than the window shows its middle.
  const int src_x = std::max(0, (priv->ximage->width - priv->window_width) / 2);
  // A picture 600 rows high in a window of 480 gives 60, cutting 60 rows from top and bottom
  // alike. One that fits gives a negative difference, and max keeps it at 0.
  const int src_y = std::max(0, (priv->ximage->height - priv->window_height) / 2);
  // An id of -1 marks an image without shared memory, whose pixels must travel through the X
  // connection.
  if (priv->ximage->SHMInfo.shmid != -1)
    XShmPutImage(xc->disp, priv->xwindow, priv->gc, priv->ximage->ximage, src_x, src_y, result.x,
                 result.y, guint(result.w), guint(result.h), False);
  else
    XPutImage(xc->disp, priv->xwindow, priv->gc, priv->ximage->ximage, src_x, src_y, result.x,
              result.y, guint(result.w), guint(result.h));
  // The server reads a shared memory image when it gets to the request, not when the request is
  // made. Without this wait the next frame could be copied over pixels still being read.
  XSync(xc->disp, False);
}

// Window coordinates to picture coordinates.
void to_picture(PmfXImageSinkPrivate *priv, double *x, double *y) PMF_REQUIRES(priv->x_lock) {
  // Undoes the centring of put_image. In a 400 wide window with a 320 wide picture the offset is
  // 40, so x 50 becomes 10 and x 30, in the border, becomes -10. For an 800 wide picture in a 600
  // wide window it is -100, so x 0 becomes 100, the first column shown. Without an image the
  // coordinates stay as they are.
  if (!priv->ximage)
    return;
  *x -= (priv->window_width - priv->ximage->width) / 2;
  *y -= (priv->window_height - priv->ximage->height) / 2;
}

// Reads what the window's events ask: redraws, new sizes, navigation events for upstream.
// FALSE when the sink's own window was closed.
bool handle_xevents(PmfXImageSinkPrivate *priv, std::vector<NavigationEvent> *navigation)
    PMF_REQUIRES(priv->x_lock) {
  Display *disp = priv->xcontext->disp;
  bool exposed = false;
  bool open = true;
  // XPending does not wait for new events, so the streaming thread takes what has arrived and goes
  // on.
  while (priv->xwindow && XPending(disp)) {
    XEvent e;
    XNextEvent(disp, &e);
    // Events of a window dropped earlier can still be in the queue; their sizes and positions mean
    // nothing for the current one.
    if (e.xany.window != priv->xwindow)
      continue;
    NavigationEvent nav;
    switch (e.type) {
      case ConfigureNotify:
        // The event carries the new size, which saves asking the server. The picture must be drawn
        // again because its centring depends on that size.
        priv->window_width = e.xconfigure.width;
        priv->window_height = e.xconfigure.height;
        exposed = true;
        break;
      case Expose:
        // The count says how many Expose events still follow. As the whole picture is redrawn, the
        // last of a run, with count 0, is enough.
        exposed = exposed || e.xexpose.count == 0;
        break;
      case ClientMessage:
        // Asked for in create_window, so a close message counts for the sink's own window and not
        // for the application's.
        if (priv->own_window && priv->wm_delete != None &&
            Atom(e.xclient.data.l[0]) == priv->wm_delete)
          open = false;
        break;
      case MotionNotify:
        nav = {"mouse-move", "", 0, double(e.xmotion.x), double(e.xmotion.y)};
        break;
      case ButtonPress:
      case ButtonRelease:
        nav = {e.type == ButtonPress ? "mouse-button-press" : "mouse-button-release", "",
               int(e.xbutton.button), double(e.xbutton.x), double(e.xbutton.y)};
        break;
      case KeyPress:
      case KeyRelease: {
        // Index 0 is the key without modifiers: Shift with the A key still reports "a". A key
        // without a symbol or a name goes out as "unknown".
        const KeySym keysym = XLookupKeysym(&e.xkey, 0);
        const char *name = keysym != NoSymbol ? XKeysymToString(keysym) : nullptr;
        nav = {e.type == KeyPress ? "key-press" : "key-release", name ? name : "unknown", 0, 0, 0};
        break;
      }
      default:
        break;
    }
    if (!nav.event.empty() && priv->handle_events) {
      to_picture(priv, &nav.x, &nav.y);
      navigation->push_back(std::move(nav));
    }
  }
  // One redraw after the loop serves any number of resizes and exposures.
  if (exposed)
    put_image(priv);
  return open;
}

// Called with the X lock released: the events reach upstream through send_event, and an element
// there that asks the sink for its caps in reply would need that lock in get_caps.
void send_navigation(PmfXImageSink *self, const std::vector<NavigationEvent> &events) {
  for (const NavigationEvent &nav : events) {
    if (nav.event.rfind("key", 0) == 0)
      pmf_navigation_send_key_event(PMF_NAVIGATION(self), nav.event.c_str(), nav.key.c_str());
    else
      pmf_navigation_send_mouse_event(PMF_NAVIGATION(self), nav.event.c_str(), nav.button, nav.x,
                                      nav.y);
  }
}

// The caps of the display's pixels (transfer full). X lock held.
PmfCaps *display_caps(PmfXContext *xc) {
  // Size and frame rate stay open while the pixel layout is fixed to the display's. The masks go
  // in as signed integers, so a mask of 0xff000000 appears as -16777216.
  PmfCaps *caps = pmf_caps_new_simple(
      "video/x-raw-rgb", "bpp", G_TYPE_INT, xc->bpp, "depth", G_TYPE_INT, xc->depth, "endianness",
      G_TYPE_INT, xc->endianness, "red_mask", G_TYPE_INT, gint(xc->r_mask_output), "green_mask",
      G_TYPE_INT, gint(xc->g_mask_output), "blue_mask", G_TYPE_INT, gint(xc->b_mask_output),
      "width", PMF_TYPE_INT_RANGE, 1, G_MAXINT, "height", PMF_TYPE_INT_RANGE, 1, G_MAXINT,
      "framerate", PMF_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1, nullptr);
  if (xc->par)
    pmf_structure_set_value(pmf_caps_get_structure(caps, 0), "pixel-aspect-ratio", xc->par);
  return caps;
}

// Any thread.
PmfCaps *get_caps(PmfBaseSink *base) noexcept {
  PmfXImageSinkPrivate *priv = priv_of(base);
  pmf::MutexGuard guard(&priv->x_lock);
  // The display's pixel layout is not known yet, so all that the pad template allows is offered.
  if (!priv->xcontext)
    return pmf_caps_copy(pmf_pad_get_pad_template_caps(PMF_BASE_SINK_PAD(base)));
  return display_caps(priv->xcontext);
}

// Streaming thread.
gboolean set_caps(PmfBaseSink *base, PmfCaps *caps) noexcept {
  auto *self = PMF_XIMAGESINK(base);
  PmfXImageSinkPrivate *priv = priv_of(self);
  pmf::MutexGuard guard(&priv->x_lock);
  if (!priv->xcontext)
    return FALSE;
  PmfCaps *ours = display_caps(priv->xcontext);
  const gboolean ok = pmf_caps_can_intersect(ours, caps);
  pmf_caps_unref(ours);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint width = 0, height = 0;
  if (!ok || !pmf_structure_get_int(s, "width", &width) ||
      !pmf_structure_get_int(s, "height", &height) || width <= 0 || height <= 0) {
    PMF_DEBUG_OBJECT(self, "refusing caps %" PMF_PTR_FORMAT, caps);
    return FALSE;
  }
  // Written after all the checks, so refused caps leave the earlier picture size in place.
  priv->video_width = width;
  priv->video_height = height;
  // Rounds the bits up to whole bytes: 16 gives 2, 24 gives 3.
  const guint bytes_per_pixel = guint(priv->xcontext->bpp + 7) / 8;
  // Rows are padded to 4 bytes: 322 pixels of 3 bytes are 966, which becomes 968.
  priv->video_stride = (guint(width) * bytes_per_pixel + 3) & ~3u;
  PMF_VIDEO_SINK_WIDTH(self) = width;
  PMF_VIDEO_SINK_HEIGHT(self) = height;
  // An image of the same size is kept, and with it the last frame for redraws. Otherwise
  // show_frame creates one when the next frame comes.
  if (priv->ximage && (priv->ximage->width != width || priv->ximage->height != height))
    free_image(priv);
  // A window of the sink's own follows the video's size.
  if (priv->own_window && priv->xwindow) {
    XResizeWindow(priv->xcontext->disp, priv->xwindow, guint(width), guint(height));
    XSync(priv->xcontext->disp, False);
    update_geometry(priv);
  }
  return TRUE;
}

// Copies |buffer| into the sink's image and shows it. Streaming thread.
PmfFlowReturn show_frame(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  auto *self = PMF_XIMAGESINK(base);
  PmfXImageSinkPrivate *priv = priv_of(self);
  // Zero until the first set_caps. close_display keeps the size, so frames after a reopening pass
  // this check without new caps.
  if (priv->video_width <= 0) {
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("a frame arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }

  bool need_window;
  {
    pmf::MutexGuard guard(&priv->x_lock);
    // Read in a locked block of its own: set_window_handle takes the same lock, so the application
    // could not answer while it was held.
    need_window = !priv->xwindow;
  }
  // Without the X lock: the application answers with set_window_handle.
  if (need_window)
    pmf_x_overlay_prepare_xwindow_id(PMF_X_OVERLAY(self));

  std::vector<NavigationEvent> navigation;
  bool open;
  {
    pmf::MutexGuard guard(&priv->x_lock);
    // The lock was free in between, so neither the display nor the window seen before can be
    // relied on.
    if (!priv->xcontext)
      return PMF_FLOW_WRONG_STATE;
    // Still no window means the application gave none, and the sink makes its own. A window
    // without a graphics context was set before the display was open and is made ready now.
    if (!priv->xwindow)
      create_window(self, priv, priv->video_width, priv->video_height);
    else if (!priv->gc)
      use_window(priv, priv->xwindow, priv->own_window);
    if (!priv->ximage) {
      priv->ximage = pmf_ximageutil_ximage_new(priv->xcontext, PMF_ELEMENT(self), priv->video_width,
                                               priv->video_height, return_image);
      if (!priv->ximage) {
        PMF_ELEMENT_ERROR(
            self, RESOURCE, WRITE, (nullptr),
            ("could not create an X image of %dx%d", priv->video_width, priv->video_height));
        return PMF_FLOW_ERROR;
      }
    }
    XImage *image = priv->ximage->ximage;
    // The two row lengths can differ, as the image has its own padding; copying the shorter keeps
    // within both.
    const guint row_bytes = std::min(priv->video_stride, guint(image->bytes_per_line));
    const guint8 *in = PMF_BUFFER_DATA(buffer);
    const guint size = PMF_BUFFER_SIZE(buffer);
    for (gint y = 0; y < priv->video_height; ++y) {
      // Computed in 64 bits so that a large picture cannot overflow the offset.
      const guint64 at = guint64(y) * priv->video_stride;
      // A short buffer fills what it can: with rows of 968 bytes and 2000 bytes of data, row 2
      // starts at 1936 and gets 64 bytes, and row 3 ends the loop. The rest keeps what the image
      // held before.
      if (at >= size)
        break;
      memcpy(image->data + gsize(y) * gsize(image->bytes_per_line), in + at,
             std::min<guint64>(row_bytes, size - at));
    }
    priv->have_frame = true;
    put_image(priv);
    // Navigation events are collected here and sent once the lock is released.
    open = handle_xevents(priv, &navigation);
  }
  send_navigation(self, navigation);
  if (!open) {
    PMF_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, (_("Output window was closed")), (nullptr));
    return PMF_FLOW_ERROR;
  }
  return PMF_FLOW_OK;
}

// Application thread.
gboolean open_display(PmfXImageSink *self) {
  PmfXImageSinkPrivate *priv = priv_of(self);
  pmf::MutexGuard guard(&priv->x_lock);
  priv->xcontext = ximageutil_xcontext_get(PMF_ELEMENT(self), priv->display_name);
  if (!priv->xcontext) {
    PMF_ELEMENT_ERROR(
        self, RESOURCE, WRITE, (_("Could not initialise X output")),
        ("Could not open display %s", priv->display_name ? priv->display_name : "(default)"));
    return FALSE;
  }
  // Frames negotiated before the sink last went to NULL: their caps stay on the pad, so that
  // they come again without a new set_caps. Their lines are laid out for this display.
  if (priv->video_width > 0) {
    // The same rounding as in set_caps. If the new display has 32 bits per pixel instead of 16,
    // rows of 322 pixels grow from 644 to 1288 bytes.
    const guint bytes_per_pixel = guint(priv->xcontext->bpp + 7) / 8;
    priv->video_stride = (guint(priv->video_width) * bytes_per_pixel + 3) & ~3u;
  }
  return TRUE;
}

// Closes the display, keeping the negotiated frame size: the pad keeps its caps. Application
// thread.
void close_display(PmfXImageSink *self) {
  PmfXImageSinkPrivate *priv = priv_of(self);
  pmf::MutexGuard guard(&priv->x_lock);
  // The image and the window go before the context is cleared, since freeing either still uses the
  // display.
  free_image(priv);
  drop_window(priv);
  if (priv->xcontext) {
    ximageutil_xcontext_clear(priv->xcontext);
    priv->xcontext = nullptr;
  }
}

// The display opens before the parent class goes to READY, and a failure there stops the change.
// On the way down it closes after the parent's own step, whatever that step returned.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *self = PMF_XIMAGESINK(element);
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !open_display(self))
    return PMF_STATE_CHANGE_FAILURE;
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_ximagesink_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL)
    close_display(self);
  return ret;
}

// --- interfaces ---

gboolean iface_supported(PmfImplementsInterface *, GType type) noexcept {
  return type == PMF_TYPE_X_OVERLAY || type == PMF_TYPE_NAVIGATION;
}

void implements_init(gpointer g_iface, gpointer) noexcept {
  static_cast<PmfImplementsInterfaceClass *>(g_iface)->supported = iface_supported;
}

// Application thread.
void set_window_handle(PmfXOverlay *overlay, guintptr handle) noexcept {
  PmfXImageSinkPrivate *priv = priv_of(overlay);
  pmf::MutexGuard guard(&priv->x_lock);
  // Setting the same handle again keeps the window and its graphics context as they are.
  if (priv->xwindow == Window(handle))
    return;
  drop_window(priv);
  PMF_DEBUG_OBJECT(overlay, "drawing into window %lu", gulong(handle));
  // A handle of 0 leaves no window, so the next frame asks the application again and, without an
  // answer, gets a window of the sink's own.
  use_window(priv, Window(handle), false);
  // The image belongs to the display and not to the window, so the last frame shows in the new
  // window at once, even when no more frames are coming.
  put_image(priv);
}

// Application thread.
void expose(PmfXOverlay *overlay) noexcept {
  PmfXImageSinkPrivate *priv = priv_of(overlay);
  pmf::MutexGuard guard(&priv->x_lock);
  if (!priv->xcontext || !priv->xwindow)
    return;
  // Resize events are read when a frame is shown, so between frames the stored size can be out of
  // date.
  update_geometry(priv);
  put_image(priv);
}

void set_handle_events(PmfXImageSinkPrivate *priv, gboolean handle_events)
    PMF_REQUIRES(priv->x_lock) {
  priv->handle_events = handle_events;
  // A window not there yet gets the new value through use_window. The sink's own keeps its full
  // event mask, and handle_xevents checks the value for each event.
  if (priv->xcontext && priv->xwindow && !priv->own_window) {
    XSelectInput(priv->xcontext->disp, priv->xwindow,
                 handle_events ? kHandledEvents : kDrawnEvents);
    XSync(priv->xcontext->disp, False);
  }
}

// Application thread.
void handle_events(PmfXOverlay *overlay, gboolean handle_events) noexcept {
  PmfXImageSinkPrivate *priv = priv_of(overlay);
  pmf::MutexGuard guard(&priv->x_lock);
  set_handle_events(priv, handle_events);
}

void x_overlay_init(gpointer g_iface, gpointer) noexcept {
  auto *klass = static_cast<PmfXOverlayClass *>(g_iface);
  klass->set_window_handle = set_window_handle;
  klass->expose = expose;
  klass->handle_events = handle_events;
}

// Sends |structure| upstream as a navigation event. Any thread.
void send_event(PmfNavigation *navigation, PmfStructure *structure) noexcept {
  PmfPad *peer = pmf_pad_get_peer(PMF_BASE_SINK_PAD(navigation));
  PmfEvent *event = pmf_event_new_navigation(structure);
  // Sending hands the event over to the peer; with nothing linked upstream it is released here
  // instead. The peer itself is a reference to give back.
  if (peer) {
    pmf_pad_send_event(peer, event);
    pmf_object_unref(peer);
  } else {
    pmf_event_unref(event);
  }
}

void navigation_init(gpointer g_iface, gpointer) noexcept {
  static_cast<PmfNavigationInterface *>(g_iface)->send_event = send_event;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfXImageSinkPrivate *priv = priv_of(object);
  pmf::MutexGuard guard(&priv->x_lock);
  switch (prop_id) {
    case PROP_DISPLAY:
      g_free(priv->display_name);
      priv->display_name = g_value_dup_string(value);
      break;
    case PROP_HANDLE_EVENTS:
      // Takes effect at once on an application's window already in use.
      set_handle_events(priv, g_value_get_boolean(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfXImageSinkPrivate *priv = priv_of(object);
  pmf::MutexGuard guard(&priv->x_lock);
  switch (prop_id) {
    case PROP_DISPLAY:
      // The value gets its own copy under the lock, so a set_property in another thread cannot
      // free the string meanwhile.
      g_value_set_string(value, priv->display_name);
      break;
    case PROP_HANDLE_EVENTS:
      g_value_set_boolean(value, priv->handle_events);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  auto *self = PMF_XIMAGESINK(object);
  PmfXImageSinkPrivate *priv = priv_of(self);
  {
    // The name is a plain pointer that the private data would not free by itself. The guard's
    // block ends before the private data is deleted, because the mutex lives in it.
    pmf::MutexGuard guard(&priv->x_lock);
    g_free(priv->display_name);
  }
  pmf_ximagesink_private_delete(self);
  G_OBJECT_CLASS(pmf_ximagesink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_ximagesink_class_init(PmfXImageSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  g_object_class_install_property(
      gobject_class, PROP_DISPLAY,
      g_param_spec_string("display", "Display", "X Display name", nullptr,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_HANDLE_EVENTS,
      g_param_spec_boolean(
          "handle-events", "Handle XEvents", "When enabled, XEvents will be selected and handled",
          kDefaultHandleEvents, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Video sink", "Sink/Video",
                                       "A standard X based videosink",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSinkClass *base_class = PMF_BASE_SINK_CLASS(klass);
  base_class->get_caps = get_caps;
  base_class->set_caps = set_caps;
  // The same function serves both, so the first frame is already visible while the pipeline is
  // paused.
  base_class->preroll = show_frame;
  base_class->render = show_frame;
}

static void pmf_ximagesink_init(PmfXImageSink *self) {
  // Creates the C++ private data, including its mutex, before any other method can use it;
  // finalize deletes it.
  pmf_ximagesink_private_new(self);
}
