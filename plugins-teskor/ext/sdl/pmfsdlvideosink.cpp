// "sdlvideosink": raw YUV video through an SDL 1.2 YUV overlay.
#include "plugins-teskor/ext/sdl/pmfsdlvideosink.h"

#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/navigation.h>
#include <pmf/interfaces/xoverlay.h>

#include <glib/gi18n-lib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "plugins-teskor/ext/sdl/sdl_debug.h"

// Puts planar and packed YUV frames on screen through an SDL overlay and passes keys and mouse
// back upstream. Going to READY starts SDL and the event thread; set_caps then records the frame
// layout and has create_mode build the screen and overlay that show_frame fills. Both the event
// thread and show_frame drain SDL's queue, and a resize or a new window handle rebuilds the mode.
// The lock is let go while a window is asked for, an event is handled or the event thread is
// joined, so state read before such a call must be read again after it.
#define PMF_CAT_DEFAULT pmf_sdl_debug

namespace {

// These formats are the ones overlay_format maps. A format added to just one of the two places
// would either be refused in set_caps or not be offered to upstream.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-yuv, format = (fourcc) I420, width = (int) [ 1, 2147483647 ], "
                    "height = (int) [ 1, 2147483647 ], framerate = (fraction) [ 0/1, 100/1 ]; "
                    "video/x-raw-yuv, format = (fourcc) YV12, width = (int) [ 1, 2147483647 ], "
                    "height = (int) [ 1, 2147483647 ], framerate = (fraction) [ 0/1, 100/1 ]; "
                    "video/x-raw-yuv, format = (fourcc) YUY2, width = (int) [ 1, 2147483647 ], "
                    "height = (int) [ 1, 2147483647 ], framerate = (fraction) [ 0/1, 100/1 ]; "
                    "video/x-raw-yuv, format = (fourcc) YVYU, width = (int) [ 1, 2147483647 ], "
                    "height = (int) [ 1, 2147483647 ], framerate = (fraction) [ 0/1, 100/1 ]; "
                    "video/x-raw-yuv, format = (fourcc) UYVY, width = (int) [ 1, 2147483647 ], "
                    "height = (int) [ 1, 2147483647 ], framerate = (fraction) [ 0/1, 100/1 ]"));

// GObject reserves property id 0, so real ids start at 1.
enum { PROP_0, PROP_FULLSCREEN };

// SDL_Init flags: the video subsystem without SDL's signal handlers.
constexpr Uint32 kInitFlags = SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE;
// The SDL events the event thread reads.
constexpr Uint32 kEventMask = SDL_KEYDOWNMASK | SDL_KEYUPMASK | SDL_MOUSEMOTIONMASK |
                              SDL_MOUSEBUTTONDOWNMASK | SDL_MOUSEBUTTONUPMASK | SDL_QUITMASK |
                              SDL_VIDEORESIZEMASK;
// In microseconds, so 50 ms between polls. deinitsdl joins the event thread and may have to wait
// for one such sleep to end.
constexpr gulong kEventPeriodUs = 50000;
// SDL's video drivers that need no terminal, in SDL's own order of trying them. Its text-mode
// drivers (libcaca, aalib) end the process when they cannot open a terminal.
constexpr const char *kNoTerminalDrivers[] = {"x11", "dga", "fbcon", "directfb", "svgalib", "ggi"};

// Being constexpr lets the codes stand as case labels in overlay_format.
constexpr guint32 fourcc(char a, char b, char c, char d) {
  return PMF_MAKE_FOURCC(a, b, c, d);
}

// The SDL overlay format of a caps fourcc; 0 for none.
guint32 overlay_format(guint32 caps_fourcc) {
  switch (caps_fourcc) {
    // I420 and YV12 differ just in the order of their chroma planes, so both use the YV12 overlay;
    // show_frame looks at the caps' own fourcc to tell the planes apart.
    case fourcc('I', '4', '2', '0'):
    case fourcc('Y', 'V', '1', '2'):
      return SDL_YV12_OVERLAY;
    case fourcc('Y', 'U', 'Y', '2'):
      return SDL_YUY2_OVERLAY;
    case fourcc('Y', 'V', 'Y', 'U'):
      return SDL_YVYU_OVERLAY;
    case fourcc('U', 'Y', 'V', 'Y'):
      return SDL_UYVY_OVERLAY;
    default:
      // Zero makes set_caps refuse the caps before it touches the current mode.
      return 0;
  }
}

void implements_init(gpointer g_iface, gpointer) noexcept;
void x_overlay_init(gpointer g_iface, gpointer) noexcept;
void navigation_init(gpointer g_iface, gpointer) noexcept;

}  // namespace

// The macro also defines pmf_sdlvideosink_parent_class, through which change_state and finalize
// chain up.
G_DEFINE_TYPE_WITH_CODE(PmfSDLVideoSink, pmf_sdlvideosink, PMF_TYPE_VIDEO_SINK,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, implements_init);
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_X_OVERLAY, x_overlay_init);
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_NAVIGATION, navigation_init))

namespace {

// Asks the application for a window, without the lock: it may answer at once through
// set_window_handle, which takes it.
void request_window(PmfSDLVideoSink *self) PMF_REQUIRES(self->lock) {
  self->lock.unlock();
  pmf_x_overlay_prepare_xwindow_id(PMF_X_OVERLAY(self));
  // By now set_window_handle may have stored a handle and even restarted SDL, so callers must not
  // rely on what they read before the call.
  self->lock.lock();
}

// Frees the overlay and the screen; the window is asked for again at the next creation.
// Lock held.
void destroy_mode(PmfSDLVideoSink *self) PMF_REQUIRES(self->lock) {
  // The overlay was created for the screen, so it goes first. Cleared pointers let this run with
  // nothing to free, as when create_mode calls it for the first caps.
  if (self->overlay) {
    SDL_FreeYUVOverlay(self->overlay);
    self->overlay = nullptr;
  }
  if (self->screen) {
    SDL_FreeSurface(self->screen);
    self->screen = nullptr;
  }
  // create_mode and initsdl take zero as the reason to ask the application; set_window_handle,
  // which already has a new handle, puts it back after this call.
  self->xwindow_id = 0;
}

void handle_events(PmfSDLVideoSink *self) PMF_REQUIRES(self->lock);
bool create_mode(PmfSDLVideoSink *self) PMF_REQUIRES(self->lock);

// Event thread: polls SDL's queue until told to stop.
gpointer event_thread(gpointer data) noexcept {
  auto *self = static_cast<PmfSDLVideoSink *>(data);
  self->lock.lock();
  // The flag is tested with the lock held, and the lock is dropped for the sleep so that the
  // streaming and application threads can get in.
  while (self->running) {
    handle_events(self);
    self->lock.unlock();
    g_usleep(kEventPeriodUs);
    self->lock.lock();
  }
  self->lock.unlock();
  return nullptr;
}

// Lock held; only when initialised.
void deinitsdl(PmfSDLVideoSink *self) PMF_REQUIRES(self->lock) {
  // Lets initsdl call this on a first start, when there is nothing to undo.
  if (!self->init)
    return;
  self->running = FALSE;
  if (GThread *thread = self->event_thread) {
    // The event thread needs the lock to see that running is FALSE; joining it with the lock held
    // would leave each waiting for the other.
    self->lock.unlock();
    g_thread_join(thread);
    self->lock.lock();
    self->event_thread = nullptr;
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  self->init = FALSE;
}

// SDL_Init of the video subsystem: SDL's choice of driver, or SDL_VIDEODRIVER's. Without a
// terminal (TERM unset or empty) and without a driver chosen, only the drivers that need no
// terminal are tried; SDL_GetError() tells why none works. Lock held.
int init_video() {
  const gchar *term = g_getenv("TERM");
  if ((term && *term) || g_getenv("SDL_VIDEODRIVER"))
    return SDL_Init(kInitFlags);
  for (const char *driver : kNoTerminalDrivers) {
    // Naming one driver per attempt keeps SDL from moving on by itself to its text-mode drivers.
    g_setenv("SDL_VIDEODRIVER", driver, TRUE);
    const int result = SDL_Init(kInitFlags);
    // Removed after each attempt, or the next call of init_video would take the leftover value for
    // a driver chosen by the user.
    g_unsetenv("SDL_VIDEODRIVER");
    if (result >= 0)
      return result;
    PMF_DEBUG("SDL video driver %s: %s", driver, SDL_GetError());
  }
  // Replaces the last driver's own message, which has already gone to the debug log.
  SDL_SetError("No available video device");
  return -1;
}

// Lock held.
bool initsdl(PmfSDLVideoSink *self) PMF_REQUIRES(self->lock) {
  // SDL is stopped before the window is asked for. With init FALSE, a handle given at once through
  // set_window_handle is just stored; otherwise it would start SDL from inside this call.
  deinitsdl(self);
  if (!self->xwindow_id && self->is_xwindows)
    request_window(self);
  // SDL reads SDL_WINDOWID while it starts, so the variable must be settled before init_video.
  // Without a handle it is removed, or the window of an earlier start would be used again.
  if (self->xwindow_id) {
    gchar *id = g_strdup_printf("%lu", self->xwindow_id);
    g_setenv("SDL_WINDOWID", id, TRUE);
    g_free(id);
  } else {
    g_unsetenv("SDL_WINDOWID");
  }
  if (init_video() < 0) {
    PMF_ELEMENT_ERROR(self, LIBRARY, INIT, (nullptr),
                      ("Couldn't initialize SDL: %s", SDL_GetError()));
    return false;
  }
  self->init = TRUE;
  self->running = TRUE;
  // The caller still holds the lock, so the new thread waits at its first step until event_thread
  // is stored. set_window_handle needs that field to recognise the thread.
  self->event_thread = g_thread_new("sdlvideosink-events", event_thread, self);
  return true;
}

// Lock held.
bool create_mode(PmfSDLVideoSink *self) PMF_REQUIRES(self->lock) {
  // With no window size yet, the window opens at the video's size. A size already there, such as
  // one from a resize, is kept.
  if (PMF_VIDEO_SINK_WIDTH(self) < 1)
    PMF_VIDEO_SINK_WIDTH(self) = self->width;
  if (PMF_VIDEO_SINK_HEIGHT(self) < 1)
    PMF_VIDEO_SINK_HEIGHT(self) = self->height;
  destroy_mode(self);
  if (self->is_xwindows && !self->xwindow_id) {
    // There is no overlay while the application is asked, and the flag has show_frame drop frames
    // meanwhile. The old value is put back rather than FALSE, because set_window_handle may have
    // set the flag around this call and clears it itself when done.
    const gboolean remaking = self->remaking_mode;
    self->remaking_mode = TRUE;
    request_window(self);
    self->remaking_mode = remaking;
  }
  // The fullscreen property takes effect here, so a change to it shows when the mode is next
  // built.
  const Uint32 flags = self->full_screen ? SDL_FULLSCREEN : (SDL_HWSURFACE | SDL_RESIZABLE);
  // A depth of 0 asks SDL for the display's current depth.
  self->screen =
      SDL_SetVideoMode(PMF_VIDEO_SINK_WIDTH(self), PMF_VIDEO_SINK_HEIGHT(self), 0, flags);
  if (!self->screen) {
    PMF_ELEMENT_ERROR(self, LIBRARY, TOO_LAZY, (nullptr),
                      ("SDL: Couldn't set %dx%d: %s", PMF_VIDEO_SINK_WIDTH(self),
                       PMF_VIDEO_SINK_HEIGHT(self), SDL_GetError()));
    return false;
  }
  const guint32 f = self->format;
  // The overlay has the video's size, not the window's; SDL scales it to rect when it is
  // displayed.
  self->overlay = SDL_CreateYUVOverlay(self->width, self->height, f, self->screen);
  // The screen stays set on this failure. With the overlay null, show_frame answers "not
  // negotiated" until a later create_mode succeeds.
  if (!self->overlay) {
    PMF_ELEMENT_ERROR(
        self, LIBRARY, TOO_LAZY, (nullptr),
        ("SDL: Couldn't create SDL YUV overlay (%dx%d '%c%c%c%c'): %s", self->width, self->height,
         char(f), char(f >> 8), char(f >> 16), char(f >> 24), SDL_GetError()));
    return false;
  }
  PMF_DEBUG_OBJECT(self, "Using a %dx%d %dbpp SDL screen with a %dx%d '%c%c%c%c' YUV overlay",
                   PMF_VIDEO_SINK_WIDTH(self), PMF_VIDEO_SINK_HEIGHT(self),
                   self->screen->format->BitsPerPixel, self->width, self->height, char(f),
                   char(f >> 8), char(f >> 16), char(f >> 24));
  PMF_DEBUG_OBJECT(self, "sdlvideosink: setting %08x (%c%c%c%c)", f, char(f), char(f >> 8),
                   char(f >> 16), char(f >> 24));
  // The target is the whole window, so the picture is stretched without keeping its proportions: a
  // 320x240 video in an 800x400 window fills all of it.
  self->rect.x = 0;
  self->rect.y = 0;
  self->rect.w = Uint16(PMF_VIDEO_SINK_WIDTH(self));
  self->rect.h = Uint16(PMF_VIDEO_SINK_HEIGHT(self));
  return true;
}

// Lock held; released around each event's handling.
void handle_events(PmfSDLVideoSink *self) PMF_REQUIRES(self->lock) {
  SDL_PumpEvents();
  SDL_Event event;
  // Events are taken one at a time into a local copy, which can still be read once the lock is
  // dropped. Taking an event removes it from the queue, so the event thread and show_frame do not
  // both handle it. Types outside the mask are left in the queue.
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, kEventMask) > 0) {
    const char *keyname = nullptr;
    // The name comes from SDL, so it is fetched while the lock is still held.
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
      keyname = SDL_GetKeyName(event.key.keysym.sym);
    // Navigation events arrive in send_event, which takes the lock itself, so they must be sent
    // without it.
    self->lock.unlock();
    bool quit = false;
    switch (event.type) {
      case SDL_KEYDOWN:
        // Escape is the quit key and its press is not passed upstream, though its release is.
        if (event.key.keysym.sym == SDLK_ESCAPE)
          quit = true;
        else
          pmf_navigation_send_key_event(PMF_NAVIGATION(self), "key-press", keyname);
        break;
      case SDL_KEYUP:
        pmf_navigation_send_key_event(PMF_NAVIGATION(self), "key-release", keyname);
        break;
      case SDL_MOUSEMOTION:
        pmf_navigation_send_mouse_event(PMF_NAVIGATION(self), "mouse-move", 0, event.motion.x,
                                        event.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
        pmf_navigation_send_mouse_event(PMF_NAVIGATION(self), "mouse-button-press",
                                        event.button.button, event.button.x, event.button.y);
        break;
      case SDL_MOUSEBUTTONUP:
        pmf_navigation_send_mouse_event(PMF_NAVIGATION(self), "mouse-button-release",
                                        event.button.button, event.button.x, event.button.y);
        break;
      case SDL_QUIT:
        quit = true;
        break;
      case SDL_VIDEORESIZE:
        // create_mode needs the lock. Just the window size changes here; the video's width and
        // height, and with them the overlay's size, stay as the caps gave them.
        self->lock.lock();
        PMF_VIDEO_SINK_WIDTH(self) = event.resize.w;
        PMF_VIDEO_SINK_HEIGHT(self) = event.resize.h;
        create_mode(self);
        self->lock.unlock();
        break;
      default:
        break;
    }
    if (quit) {
      // Ends the event thread's loop after this function returns. The thread is still joined by
      // deinitsdl.
      self->lock.lock();
      self->running = FALSE;
      self->lock.unlock();
      PMF_ELEMENT_ERROR(self, RESOURCE, OPEN_WRITE, (_("Video output device is gone.")),
                        ("We were running fullscreen and user pressed the ESC key, stopping "
                         "playback."));
    }
    // Taken again for the next SDL call and for the caller, which expects to hold the lock on
    // return.
    self->lock.lock();
  }
}

// Streaming thread.
gboolean set_caps(PmfBaseSink *base, PmfCaps *caps) noexcept {
  auto *self = PMF_SDLVIDEOSINK(base);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  guint32 caps_fourcc = 0;
  gint width = 0, height = 0;
  // Nothing is stored until all three fields have been read, so incomplete caps leave the current
  // format alone.
  if (!pmf_structure_get_fourcc(s, "format", &caps_fourcc) ||
      !pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "height", &height))
    return FALSE;
  const GValue *rate = pmf_structure_get_value(s, "framerate");
  self->lock.lock();
  self->fourcc = caps_fourcc;
  self->format = overlay_format(caps_fourcc);
  self->width = width;
  self->height = height;
  // Without a fraction the earlier rate stays in force; get_times uses it for buffers that carry
  // no duration.
  if (rate && PMF_VALUE_HOLDS_FRACTION(rate)) {
    self->framerate_n = pmf_value_get_fraction_numerator(rate);
    self->framerate_d = pmf_value_get_fraction_denominator(rate);
  }
  // An unsupported format stops here, before create_mode would tear down the existing screen and
  // overlay.
  const bool ok = self->format != 0 && create_mode(self);
  self->lock.unlock();
  return ok;
}

void get_times(PmfBaseSink *base, PmfBuffer *buffer, PmfClockTime *start,
               PmfClockTime *end) noexcept {
  auto *self = PMF_SDLVIDEOSINK(base);
  // Without a timestamp neither start nor end is written, so the caller's values stand.
  if (!PMF_BUFFER_TIMESTAMP_IS_VALID(buffer))
    return;
  *start = PMF_BUFFER_TIMESTAMP(buffer);
  if (PMF_BUFFER_DURATION_IS_VALID(buffer)) {
    *end = *start + PMF_BUFFER_DURATION(buffer);
    return;
  }
  pmf::MutexGuard guard(&self->lock);
  // The end is one frame later: at 25/1 that is one second * 1 / 25 = 40 ms. A rate of 0/1 leaves
  // the end unset, and the test also keeps zero from being the divisor.
  if (self->framerate_n > 0)
    *end = *start + pmf_util_uint64_scale_int(PMF_SECOND, self->framerate_d, self->framerate_n);
}

// Copies |rows| rows of |bytes| from |in| (advancing |in_stride|) into |out| (advancing
// |out_stride|).
void copy_rows(guint8 *out, int out_stride, const guint8 *in, int in_stride, int bytes, int rows) {
  // Offsets are computed in gsize, since a row number times a stride can exceed an int in a large
  // frame. Padding at the end of a row is skipped, not copied.
  for (int y = 0; y < rows; ++y)
    memcpy(out + gsize(y) * gsize(out_stride), in + gsize(y) * gsize(in_stride), gsize(bytes));
}

// Preroll and render, streaming thread.
PmfFlowReturn show_frame(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  auto *self = PMF_SDLVIDEOSINK(base);
  self->lock.lock();
  // Tested first: the overlay is null while the mode is being rebuilt, and the next test would
  // turn that into an error.
  if (self->remaking_mode) {
    self->lock.unlock();
    return PMF_FLOW_OK;
  }
  if (!self->init || !self->overlay || !self->overlay->pixels) {
    self->lock.unlock();
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("not negotiated."));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  if (!self->screen) {
    self->lock.unlock();
    PMF_ELEMENT_ERROR(self, LIBRARY, TOO_LAZY, (nullptr),
                      ("Tried to lock screen without being set-up"));
    return PMF_FLOW_ERROR;
  }
  const int w = self->width, h = self->height;
  // Luma rows are padded to 4 bytes, and chroma rows are half the width rounded up to 8. A 5x3
  // frame gives y_stride 8, c_stride 8 / 2 = 4, even_h 4 and y_size 32.
  const int y_stride = (w + 3) & ~3;
  const int c_stride = ((w + 7) & ~7) / 2;
  const int even_h = (h + 1) & ~1;
  const gsize y_size = gsize(y_stride) * gsize(even_h);
  const bool planar = self->format == SDL_YV12_OVERLAY;
  const int packed_stride = (2 * w + 3) & ~3;
  // For 5x3, planar data needs 32 + 4 * 4 = 48 bytes, 8 for each chroma plane. Packed rows take 12
  // bytes, and 12 * 2 + 10 = 34 are needed because the last row may come without its padding.
  const gsize needed = planar ? y_size + gsize(c_stride) * gsize(even_h)
                              : gsize(packed_stride) * gsize(h - 1) + gsize(2 * w);
  // The copies below read up to this many bytes, so a short buffer is refused before anything is
  // locked. Extra bytes at the end are ignored.
  if (PMF_BUFFER_SIZE(buffer) < needed) {
    self->lock.unlock();
    PMF_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr),
                      ("frame of %u bytes where %" G_GSIZE_FORMAT " are needed",
                       PMF_BUFFER_SIZE(buffer), needed));
    return PMF_FLOW_ERROR;
  }
  // SDL wants some surfaces locked before their pixels are touched. The answer is kept so that
  // each way out unlocks exactly when this locked.
  const bool lock_screen = SDL_MUSTLOCK(self->screen);
  if (lock_screen && SDL_LockSurface(self->screen) < 0) {
    self->lock.unlock();
    PMF_ELEMENT_ERROR(self, LIBRARY, TOO_LAZY, (nullptr),
                      ("SDL: couldn't lock the SDL video window: %s", SDL_GetError()));
    return PMF_FLOW_ERROR;
  }
  if (SDL_LockYUVOverlay(self->overlay) < 0) {
    // The surface was locked first and must not stay locked when the overlay's lock fails.
    if (lock_screen)
      SDL_UnlockSurface(self->screen);
    self->lock.unlock();
    PMF_ELEMENT_ERROR(self, LIBRARY, TOO_LAZY, (nullptr),
                      ("SDL: couldn't lock the SDL YUV overlay: %s", SDL_GetError()));
    return PMF_FLOW_ERROR;
  }
  SDL_Overlay *overlay = self->overlay;
  const guint8 *in = PMF_BUFFER_DATA(buffer);
  if (planar) {
    // Chroma planes are located as if the height were even; an odd height still has its
    // last chroma row.
    const guint8 *u = in + y_size;
    // In the 5x3 example u starts at 32 and v at 32 + 4 * 4 / 2 = 40.
    const guint8 *v = in + y_size + gsize(c_stride) * gsize(even_h) / 2;
    // YV12 data has V before U, so the two pointers trade places: v at 32, u at 40.
    if (self->fourcc == fourcc('Y', 'V', '1', '2'))
      std::swap(u, v);
    // Rounded up so that an odd width keeps its last chroma column: 5 gives 3.
    const int chroma_w = (w + 1) / 2;
    copy_rows(overlay->pixels[0], overlay->pitches[0], in, y_stride,
              std::min<int>(w, overlay->pitches[0]), h);
    // SDL's YV12 overlay keeps V in plane 1 and U in plane 2. Limiting the copied width to the
    // pitch keeps a row from running into the one after it.
    copy_rows(overlay->pixels[1], overlay->pitches[1], v, c_stride,
              std::min<int>(chroma_w, overlay->pitches[1]), (h + 1) / 2);
    copy_rows(overlay->pixels[2], overlay->pitches[2], u, c_stride,
              std::min<int>(chroma_w, overlay->pitches[2]), (h + 1) / 2);
  } else {
    // Packed formats have one plane with two bytes for each pixel.
    copy_rows(overlay->pixels[0], overlay->pitches[0], in, packed_stride,
              std::min<int>(2 * w, overlay->pitches[0]), h);
  }
  // Unlocking goes in the reverse order of locking, and the overlay must be unlocked before it is
  // displayed.
  SDL_UnlockYUVOverlay(overlay);
  if (lock_screen)
    SDL_UnlockSurface(self->screen);
  SDL_DisplayYUVOverlay(overlay, &self->rect);
  // Done last, because a resize handled here frees the overlay and resets rect; the local overlay
  // pointer must not be used after this call.
  handle_events(self);
  self->lock.unlock();
  return PMF_FLOW_OK;
}

// Whether the X overlay can be used: SDL's driver is the X11 one. Lock taken here.
bool x_driver_in_use(PmfSDLVideoSink *self) {
  self->lock.lock();
  bool x11 = false;
  // Room for "x11" and its terminator; longer driver names are cut short.
  char name[4] = "";
  if (self->init) {
    x11 = SDL_VideoDriverName(name, sizeof(name)) && strcmp(name, "x11") == 0;
  } else if (init_video() >= 0) {
    // SDL is not running, so it was started just to learn its driver and is stopped again at once.
    // No event thread is involved.
    x11 = SDL_VideoDriverName(name, sizeof(name)) && strcmp(name, "x11") == 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  self->lock.unlock();
  return x11;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  g_return_val_if_fail(PMF_IS_SDLVIDEOSINK(element), PMF_STATE_CHANGE_FAILURE);
  auto *self = PMF_SDLVIDEOSINK(element);
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY) {
    // Probed before the lock is taken, since the probe takes it itself. initsdl then uses the
    // answer to decide whether to ask for a window.
    const bool x11 = x_driver_in_use(self);
    self->lock.lock();
    self->is_xwindows = x11;
    const bool ok = initsdl(self);
    self->lock.unlock();
    if (!ok) {
      PMF_DEBUG_OBJECT(self, "init failed");
      return PMF_STATE_CHANGE_FAILURE;
    }
    PMF_OBJECT_FLAG_SET(self, PMF_SDLVIDEOSINK_OPEN);
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_sdlvideosink_parent_class)->change_state(element, transition);
  // Cleanup on the way down runs after the parent class has made its transition. destroy_mode also
  // forgets the window handle, so under X11 the next mode asks for one again.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    self->lock.lock();
    self->framerate_n = 0;
    self->framerate_d = 1;
    destroy_mode(self);
    self->lock.unlock();
  } else if (transition == PMF_STATE_CHANGE_READY_TO_NULL) {
    self->lock.lock();
    deinitsdl(self);
    self->lock.unlock();
    PMF_OBJECT_FLAG_UNSET(self, PMF_SDLVIDEOSINK_OPEN);
  }
  return ret;
}

// --- interfaces ---

gboolean iface_supported(PmfImplementsInterface *iface, GType type) noexcept {
  auto *self = PMF_SDLVIDEOSINK(iface);
  if (type == PMF_TYPE_NAVIGATION)
    return TRUE;
  if (type == PMF_TYPE_X_OVERLAY) {
    self->lock.lock();
    const bool init = self->init;
    const bool x11 = self->is_xwindows;
    self->lock.unlock();
    // is_xwindows is settled when SDL starts, so before that the driver is probed. The probe takes
    // the lock, which is why it was released above.
    return init ? x11 : x_driver_in_use(self);
  }
  return FALSE;
}

void implements_init(gpointer g_iface, gpointer) noexcept {
  static_cast<PmfImplementsInterfaceClass *>(g_iface)->supported = iface_supported;
}

// Application thread (or the streaming thread answering the window request).
void set_window_handle(PmfXOverlay *overlay, guintptr handle) noexcept {
  auto *self = PMF_SDLVIDEOSINK(overlay);
  self->lock.lock();
  // Giving the current handle again does not restart SDL.
  if (self->xwindow_id == gulong(handle)) {
    self->lock.unlock();
    return;
  }
  self->xwindow_id = gulong(handle);
  // Asked from the event thread (a resize re-creating the mode), SDL cannot be started again
  // there: that would join the thread from itself. The window is used at the next start.
  if (self->init && g_thread_self() != self->event_thread) {
    // A live picture has to be rebuilt in the new window, so both SDL and the mode are made again.
    if (self->overlay) {
      destroy_mode(self);
      // destroy_mode has just zeroed the handle; without this, initsdl would ask the application
      // for one instead of using the one given.
      self->xwindow_id = gulong(handle);
      self->remaking_mode = TRUE;
      if (initsdl(self))
        create_mode(self);
      self->remaking_mode = FALSE;
    } else {
      // Without an overlay just SDL is restarted. The mode comes with the next caps, or from the
      // create_mode call that asked for this window and is waiting in request_window.
      initsdl(self);
    }
  }
  self->lock.unlock();
}

void x_overlay_init(gpointer g_iface, gpointer) noexcept {
  static_cast<PmfXOverlayClass *>(g_iface)->set_window_handle = set_window_handle;
}

// Application thread: window coordinates to video coordinates, then upstream.
void send_event(PmfNavigation *navigation, PmfStructure *structure) noexcept {
  auto *self = PMF_SDLVIDEOSINK(navigation);
  self->lock.lock();
  const PmfVideoRectangle src = {0, 0, PMF_VIDEO_SINK_WIDTH(self), PMF_VIDEO_SINK_HEIGHT(self)};
  const PmfVideoRectangle dst = {0, 0, self->width, self->height};
  self->lock.unlock();
  // The video's size as taken under the lock: the caps may change it meanwhile.
  const gint width = dst.w, height = dst.h;
  PmfVideoRectangle result;
  pmf_video_sink_center_rect(src, dst, &result, FALSE);
  double x = 0, y = 0;
  if (pmf_structure_get_double(structure, "pointer_x", &x)) {
    const double old_x = x;
    // A position outside the rectangle becomes 0, and the test on the width prevents a division by
    // zero. With result.x 80, result.w 160 and width 320, x = 120 becomes 320 * 40 / 160 = 80.
    x = (x >= result.x && x <= result.x + result.w && result.w > 0)
            ? double(width) * (x - result.x) / result.w
            : 0;
    PMF_DEBUG_OBJECT(self, "translated navigation event x coordinate from %f to %f", old_x, x);
    pmf_structure_set(structure, "pointer_x", G_TYPE_DOUBLE, x, nullptr);
  }
  if (pmf_structure_get_double(structure, "pointer_y", &y)) {
    const double old_y = y;
    y = (y >= result.y && y <= result.y + result.h && result.h > 0)
            ? double(height) * (y - result.y) / result.h
            : 0;
    PMF_DEBUG_OBJECT(self, "translated navigation event y coordinate from %f to %f", old_y, y);
    pmf_structure_set(structure, "pointer_y", G_TYPE_DOUBLE, y, nullptr);
  }
  PmfEvent *event = pmf_event_new_navigation(structure);
  PmfPad *peer = pmf_pad_get_peer(PMF_BASE_SINK_PAD(self));
  // Sending hands the event over to the peer; without a peer it has to be released here.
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
  auto *self = PMF_SDLVIDEOSINK(object);
  switch (prop_id) {
    case PROP_FULLSCREEN:
      self->lock.lock();
      self->full_screen = g_value_get_boolean(value);
      self->lock.unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  auto *self = PMF_SDLVIDEOSINK(object);
  switch (prop_id) {
    case PROP_FULLSCREEN:
      self->lock.lock();
      g_value_set_boolean(value, self->full_screen);
      self->lock.unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // Pairs with the placement new in pmf_sdlvideosink_init, as GObject runs no C++ destructors.
  PMF_SDLVIDEOSINK(object)->lock.~Mutex();
  G_OBJECT_CLASS(pmf_sdlvideosink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_sdlvideosink_class_init(PmfSDLVideoSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_FULLSCREEN,
      g_param_spec_boolean("fullscreen", "Fullscreen", "If true it will be Full screen", FALSE,
                           GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "SDL video sink", "Sink/Video",
                                       "An SDL-based videosink",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSinkClass *base_class = PMF_BASE_SINK_CLASS(klass);
  base_class->set_caps = set_caps;
  base_class->get_times = get_times;
  // The preroll frame is drawn like any other, so a paused sink already shows a picture.
  base_class->preroll = show_frame;
  base_class->render = show_frame;
}

// No other thread sees the instance yet: the fields are written without the lock.
static void pmf_sdlvideosink_init(PmfSDLVideoSink *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // GObject allocates zero-filled memory and runs no constructors, so the mutex is built in place.
  // Fields not set here start out as zero: no overlay, no thread, init FALSE.
  new (&self->lock) pmf::Mutex();
  self->width = -1;
  self->height = -1;
  self->framerate_n = 0;
  self->framerate_d = 1;
}
