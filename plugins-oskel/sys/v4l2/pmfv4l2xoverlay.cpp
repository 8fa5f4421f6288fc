// The X overlay of v4l2src: the device's picture put into an X window through XVideo.
#include "plugins-oskel/sys/v4l2/pmfv4l2xoverlay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xvlib.h>
#include <glib/gi18n-lib.h>
#include <pmf/cxx/lock.h>
#include <pmf/interfaces/navigation.h>
#include <pmf/interfaces/xoverlay.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

// Shows the device's picture in an X window by finding the XVideo port that belongs to the device
// and putting its video into the window. The overlay state hangs off the device record as xv and
// exists from a successful xoverlay_open() until pmf_v4l2_xoverlay_stop(); the window id is kept
// in the record itself, so it can be set before the overlay opens. Setting a window handle moves
// the port to that window, draws at once and queues an idle redraw. A window created here also
// gets a timer that polls its X events, forwards input to the navigation interface and follows
// resizes.
PMF_DEBUG_CATEGORY_STATIC(v4l2xv_debug);
#define PMF_CAT_DEFAULT v4l2xv_debug

// A null pointer to this in the device record means that there is no overlay; when it exists, both
// display and port have been found.
struct _PmfV4l2Xv {
  Display *dpy;
  XvPortID port;
  guint idle_id;     // the pending one-shot geometry refresh, 0: none
  guint event_id;    // the 45 ms event timeout, 0: none
  pmf::Mutex mutex;  // guards every use of |dpy|
};

void pmf_v4l2_xoverlay_interface_init(void) {
  if (!v4l2xv_debug)
    PMF_DEBUG_CATEGORY_INIT(v4l2xv_debug, "v4l2xv", 0, "V4L2 XOverlay interface debugging");
}

namespace {

// Opens the overlay: the display and the XVideo port of the device.
void xoverlay_open(PmfV4l2Object *v4l2object) {
  PmfElement *e = v4l2object->element;
  Display *dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    PMF_WARNING_OBJECT(e, "No $DISPLAY set or failed to open - no overlay");
    return;
  }
  int opcode, event, error;
  unsigned int version, release, request_base, event_base, error_base;
  if (!XQueryExtension(dpy, "XVideo", &opcode, &event, &error)) {
    PMF_WARNING_OBJECT(e, "Xv extension not available - no overlay");
    XCloseDisplay(dpy);
    return;
  }
  if (XvQueryExtension(dpy, &version, &release, &request_base, &event_base, &error_base) !=
      Success) {
    PMF_WARNING_OBJECT(e, "Xv extension not supported - no overlay");
    XCloseDisplay(dpy);
    return;
  }
  unsigned int adaptors = 0;
  XvAdaptorInfo *info = nullptr;
  if (XvQueryAdaptors(dpy, DefaultRootWindow(dpy), &adaptors, &info) != Success) {
    PMF_WARNING_OBJECT(e, "Failed to query Xv adaptors");
    XCloseDisplay(dpy);
    return;
  }
  struct stat st;
  // Identifies the device by its open descriptor, so the device must be open before the overlay
  // is.
  if (fstat(v4l2object->video_fd, &st) < 0) {
    PMF_ELEMENT_ERROR(e, RESOURCE, NOT_FOUND,
                      (_("Cannot identify device '%s'."), v4l2object->videodev),
                      ("system error: %s", g_strerror(errno)));
    XvFreeAdaptorInfo(info);
    XCloseDisplay(dpy);
    return;
  }
  const unsigned long minor_number = minor(st.st_rdev) & 0xff;
  XvPortID port = 0;
  // -1 marks that no video4linux adaptor has been seen yet.
  long first_id = -1;
  for (unsigned int i = 0; i < adaptors; i++) {
    PMF_DEBUG_OBJECT(e, "found adapter: %s", info[i].name);
    if (!g_str_equal(info[i].name, "video4linux2") && !g_str_equal(info[i].name, "video4linux"))
      continue;
    if (first_id < 0)
      first_id = long(info[i].base_id);
    PMF_DEBUG_OBJECT(e, "first_id=%ld, base_id=%lu, min=%lu", first_id, info[i].base_id,
                     minor_number);
    // Takes the ports of the video4linux adaptors to be numbered in step with the device minors,
    // counted from the first such adaptor. With a first base id of 60, the device with minor 1 is
    // matched by the adaptor whose base id is 61.
    if (first_id + long(minor_number) == long(info[i].base_id))
      port = info[i].base_id;
  }
  XvFreeAdaptorInfo(info);
  // 0 is never a valid X resource id, so it can stand for "not found".
  if (!port) {
    PMF_WARNING_OBJECT(e, "Did not find XvPortID for device - no overlay");
    XCloseDisplay(dpy);
    return;
  }
  PmfV4l2Xv *xv = new PmfV4l2Xv{dpy, port, 0, 0, {}};
  // Stored before the handle is set below: pmf_v4l2_xoverlay_set_window_handle() opens the overlay
  // when this pointer is null and would otherwise call back into this function.
  v4l2object->xv = xv;
  if (v4l2object->xwindow_id)
    pmf_v4l2_xoverlay_set_window_handle(v4l2object, v4l2object->xwindow_id);
}

// Puts the video into the whole of |window|.
void update_geometry(PmfV4l2Xv *xv, Window window) PMF_REQUIRES(xv->mutex) {
  if (!xv->dpy || !window)
    return;
  // The size is read anew on each call, so a redraw after a resize covers the new area.
  XWindowAttributes attributes;
  XGetWindowAttributes(xv->dpy, window, &attributes);
  XvPutVideo(xv->dpy, xv->port, window, DefaultGC(xv->dpy, DefaultScreen(xv->dpy)), 0, 0,
             attributes.width, attributes.height, 0, 0, attributes.width, attributes.height);
}

gboolean idle_refresh(gpointer data) noexcept {
  auto *v4l2object = static_cast<PmfV4l2Object *>(data);
  PMF_LOG_OBJECT(v4l2object->element, "idle refresh");
  if (PmfV4l2Xv *xv = v4l2object->xv) {
    pmf::MutexGuard guard(&xv->mutex);
    update_geometry(xv, v4l2object->xwindow_id);
    // Returning FALSE removes the source, so its id is forgotten here; otherwise a later
    // g_source_remove() would be given an id that is no longer valid.
    xv->idle_id = 0;
  }
  return FALSE;
}

// Runs from the timer set up in pmf_v4l2_xoverlay_prepare_xwindow_id(). It returns TRUE in all
// cases, so the timer lasts until pmf_v4l2_xoverlay_stop() removes it.
gboolean event_refresh(gpointer data) noexcept {
  auto *v4l2object = static_cast<PmfV4l2Object *>(data);
  PMF_LOG_OBJECT(v4l2object->element, "event refresh");
  PmfV4l2Xv *xv = v4l2object->xv;
  if (!xv)
    return TRUE;
  PmfElement *e = v4l2object->element;
  const Window window = v4l2object->xwindow_id;
  pmf::MutexLock lock(&xv->mutex);
  if (PMF_IS_NAVIGATION(e)) {
    XEvent event;
    int pointer_x = 0, pointer_y = 0;
    bool moved = false;
    // Drains the queued motion events and keeps the last position, so many small moves within one
    // period become a single "mouse-move".
    while (XCheckWindowEvent(xv->dpy, window, PointerMotionMask, &event)) {
      moved = true;
      pointer_x = event.xmotion.x;
      pointer_y = event.xmotion.y;
    }
    if (moved) {
      PMF_DEBUG_OBJECT(e, "pointer moved over window at %d,%d", pointer_x, pointer_y);
      // Navigation events are sent with the mutex released, so that a handler may call the overlay
      // functions here that take the same mutex.
      lock.unlock();
      pmf_navigation_send_mouse_event(PMF_NAVIGATION(e), "mouse-move", 0, pointer_x, pointer_y);
      lock.lock();
    }
    while (XCheckWindowEvent(xv->dpy, window,
                             KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask,
                             &event)) {
      switch (event.type) {
        case KeyPress:
        case KeyRelease: {
          G_GNUC_BEGIN_IGNORE_DEPRECATIONS
          const KeySym keysym = XKeycodeToKeysym(xv->dpy, KeyCode(event.xkey.keycode), 0);
          G_GNUC_END_IGNORE_DEPRECATIONS
          const char *name = keysym != NoSymbol ? XKeysymToString(keysym) : nullptr;
          if (!name)
            name = "unknown";
          PMF_DEBUG_OBJECT(e, "key %d pressed over window at %d,%d (%s)", event.xkey.keycode,
                           event.xkey.x, event.xkey.y, name);
          lock.unlock();
          pmf_navigation_send_key_event(PMF_NAVIGATION(e),
                                        event.type == KeyPress ? "key-press" : "key-release", name);
          lock.lock();
          break;
        }
        case ButtonPress:
          PMF_DEBUG_OBJECT(e, "button %d pressed over window at %d,%d", event.xbutton.button,
                           event.xbutton.x, event.xbutton.y);
          lock.unlock();
          pmf_navigation_send_mouse_event(PMF_NAVIGATION(e), "mouse-button-press",
                                          int(event.xbutton.button), event.xbutton.x,
                                          event.xbutton.y);
          lock.lock();
          break;
        case ButtonRelease:
          PMF_DEBUG_OBJECT(e, "button %d released over window at %d,%d", event.xbutton.button,
                           event.xbutton.x, event.xbutton.y);
          lock.unlock();
          pmf_navigation_send_mouse_event(PMF_NAVIGATION(e), "mouse-button-release",
                                          int(event.xbutton.button), event.xbutton.x,
                                          event.xbutton.y);
          lock.lock();
          break;
        default:
          PMF_DEBUG_OBJECT(e, "unhandled X event (%d)", event.type);
          break;
      }
    }
  }
  XEvent event;
  // Drawing uses the record's current window id, not the copy taken at the top, because the handle
  // may have changed while the mutex was released.
  while (XCheckWindowEvent(xv->dpy, window, StructureNotifyMask, &event))
    if (event.type == ConfigureNotify)
      update_geometry(xv, v4l2object->xwindow_id);
  return TRUE;
}

}  // namespace

// Without a window id nothing is opened yet; the overlay is then opened later, when a handle is
// set or a window has to be created.
void pmf_v4l2_xoverlay_start(PmfV4l2Object *v4l2object) {
  if (v4l2object->xwindow_id)
    xoverlay_open(v4l2object);
}

void pmf_v4l2_xoverlay_stop(PmfV4l2Object *v4l2object) {
  PmfV4l2Xv *xv = v4l2object->xv;
  if (!xv)
    return;
  // Has to come before the display is closed, since it stops the video and the notifications
  // through that display. It also clears the window id, so the next start needs a new one.
  if (v4l2object->xwindow_id)
    pmf_v4l2_xoverlay_set_window_handle(v4l2object, 0);
  // Closing the connection also destroys a window that was created here, as X frees a client's
  // resources with it.
  XCloseDisplay(xv->dpy);
  if (xv->idle_id)
    g_source_remove(xv->idle_id);
  if (xv->event_id)
    g_source_remove(xv->event_id);
  delete xv;
  v4l2object->xv = nullptr;
}

void pmf_v4l2_xoverlay_set_window_handle(PmfV4l2Object *v4l2object, gulong id) {
  PMF_DEBUG_OBJECT(v4l2object->element, "Setting XID to %lx", id);
  if (!v4l2object->xv && PMF_V4L2_IS_OPEN(v4l2object))
    xoverlay_open(v4l2object);
  PmfV4l2Xv *xv = v4l2object->xv;
  // Without an overlay the id is just remembered; pmf_v4l2_xoverlay_start() picks it up.
  if (!xv) {
    v4l2object->xwindow_id = id;
    return;
  }
  // Locked only after the opening above, because xoverlay_open() may call this function again, and
  // that inner call takes the mutex itself.
  pmf::MutexGuard guard(&xv->mutex);
  // With an unchanged id the port is left running, and the call merely redraws and queues another
  // refresh.
  const bool change = v4l2object->xwindow_id != id;
  if (change) {
    // The old window has to be released before its id is overwritten, as these calls still need
    // it.
    if (v4l2object->xwindow_id) {
      PMF_DEBUG_OBJECT(v4l2object->element, "Deactivating old port %lx", v4l2object->xwindow_id);
      XvSelectPortNotify(xv->dpy, xv->port, 0);
      XvSelectVideoNotify(xv->dpy, v4l2object->xwindow_id, 0);
      XvStopVideo(xv->dpy, xv->port, v4l2object->xwindow_id);
    }
    v4l2object->xwindow_id = id;
  }
  if (id) {
    if (change) {
      PMF_DEBUG_OBJECT(v4l2object->element, "Activating new port %lx", id);
      XvSelectPortNotify(xv->dpy, xv->port, 1);
      XvSelectVideoNotify(xv->dpy, v4l2object->xwindow_id, 1);
    }
    update_geometry(xv, v4l2object->xwindow_id);
    // Replaces a refresh that is still waiting, so at most one is pending.
    if (xv->idle_id)
      g_source_remove(xv->idle_id);
    // Added while the mutex is held: idle_refresh() takes it before clearing idle_id, so it cannot
    // clear the id before it has been stored.
    xv->idle_id = g_idle_add(idle_refresh, v4l2object);
  }
}

void pmf_v4l2_xoverlay_prepare_xwindow_id(PmfV4l2Object *v4l2object, gboolean required) {
  if (!PMF_V4L2_IS_OVERLAY(v4l2object))
    return;
  PmfElement *e = v4l2object->element;
  // Comes before the test of the window id, so that a handle set by the application during this
  // call is used and no window is made here.
  pmf_x_overlay_prepare_xwindow_id(PMF_X_OVERLAY(e));
  if (!required || v4l2object->xwindow_id)
    return;
  if (!v4l2object->xv && !PMF_V4L2_IS_OPEN(v4l2object))
    return;
  if (!v4l2object->xv)
    xoverlay_open(v4l2object);
  PmfV4l2Xv *xv = v4l2object->xv;
  if (!xv)
    return;
  PMF_DEBUG_OBJECT(e, "creating window");
  Window win;
  {
    pmf::MutexGuard guard(&xv->mutex);
    const int screen = DefaultScreen(xv->dpy);
    PMF_DEBUG_OBJECT(e, "dpy=%p", xv->dpy);
    // Created at the size of the whole screen, with no border and a black background.
    win = XCreateSimpleWindow(
        xv->dpy, DefaultRootWindow(xv->dpy), 0, 0, unsigned(DisplayWidth(xv->dpy, screen)),
        unsigned(DisplayHeight(xv->dpy, screen)), 0, 0, BlackPixel(xv->dpy, screen));
    PMF_DEBUG_OBJECT(e, "win=%lu", win);
    long mask = ExposureMask | StructureNotifyMask;
    // Input events are selected only if the element can forward them; structure events are needed
    // in either case to follow resizes.
    if (PMF_IS_NAVIGATION(e))
      mask |=
          PointerMotionMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask;
    XSelectInput(xv->dpy, win, mask);
    xv->event_id = g_timeout_add(45, event_refresh, v4l2object);
    XMapRaised(xv->dpy, win);
    // Waits until the server has handled the requests so far, so the window exists there before
    // the video is directed to it.
    XSync(xv->dpy, FALSE);
  }
  PMF_DEBUG_OBJECT(e, "got window");
  // Called outside the block above because it locks the same mutex.
  pmf_v4l2_xoverlay_set_window_handle(v4l2object, win);
}

// Reports the whole window, with its origin at 0,0. Without an overlay or a window it returns
// FALSE and leaves the outputs untouched.
gboolean pmf_v4l2_xoverlay_get_render_rect(PmfV4l2Object *v4l2object, gint *x, gint *y, gint *width,
                                           gint *height) {
  PmfV4l2Xv *xv = v4l2object->xv;
  if (!xv || !xv->dpy || !v4l2object->xwindow_id)
    return FALSE;
  pmf::MutexGuard guard(&xv->mutex);
  XWindowAttributes attributes;
  XGetWindowAttributes(xv->dpy, v4l2object->xwindow_id, &attributes);
  *x = 0;
  *y = 0;
  *width = attributes.width;
  *height = attributes.height;
  return TRUE;
}
