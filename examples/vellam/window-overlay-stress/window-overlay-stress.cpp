// window-overlay-stress: runs a pipeline whose video sink takes a window of ours, and keeps
// resizing, moving and replacing that window and toggling its event handling.

#include <pmf/interfaces/xoverlay.h>
#include <pmf/pmf.h>

#include <X11/Xlib.h>

#include <cmath>

namespace {

// Makes a video sink draw into an X window owned by this program, then disturbs that window from
// timers. When the sink asks for a window, create_window answers on the posting thread by calling
// cycle_window directly, and only then starts the timers that resize, move, replace and toggle.
// Those run in the main loop and work on the globals below, which hold the current window, its
// size and its position. Two one-shot timers also pause and resume the pipeline meanwhile.
GMainLoop *loop;
Display *disp;
Window root, win = 0;
GC gc;
gint width = 320, height = 240, x = 0, y = 0;
gint disp_width, disp_height;
gboolean events_toggled;

// Wall-clock milliseconds, read afresh for each value.
double now_ms() {
  // Seconds and remainder are converted apart, which keeps the fraction: 1500250 us gives 1000 +
  // 500.25 = 1500.25 ms.
  const gint64 us = g_get_real_time();
  return static_cast<double>(us / G_USEC_PER_SEC) * 1000.0 +
         static_cast<double>(us % G_USEC_PER_SEC) / 1000.0;
}

gboolean resize_window(gpointer) {
  // The width swings between 440 and 840 and the height below between 280 and 680, one full swing
  // taking about 1.9 seconds (2 pi x 300 ms).
  width = static_cast<gint>(640 + 200 * sin(now_ms() / 300));
  height = static_cast<gint>(480 + 200 * sin(now_ms() / 300));
  XResizeWindow(disp, win, width, height);
  XSync(disp, FALSE);
  return TRUE;
}

gboolean move_window(gpointer) {
  x += 5;
  // The top edge swings by one window height around the spot where the window rests on the bottom
  // of the screen: on a 1080 line display with height 480, from 120 to 1080.
  y = static_cast<gint>(disp_height - height + height * sin(now_ms() / 300));
  if (x > disp_width)
    x = 0;
  XMoveWindow(disp, win, x, y);
  XSync(disp, FALSE);
  return TRUE;
}

gboolean toggle_events(gpointer data) {
  auto *ov = static_cast<PmfXOverlay *>(data);
  // The flag holds the setting to apply now and is flipped afterwards. It starts as FALSE, so the
  // first call turns event handling off.
  pmf_x_overlay_handle_events(ov, events_toggled);
  if (events_toggled) {
    g_print("Events are handled\n");
    events_toggled = FALSE;
  } else {
    g_print("Events are NOT handled\n");
    events_toggled = TRUE;
  }
  return TRUE;
}

gboolean cycle_window(gpointer data) {
  auto *ov = static_cast<PmfXOverlay *>(data);
  const Window old_win = win;
  GC old_gc = gc;
  win = XCreateSimpleWindow(disp, root, 0, 0, width, height, 0, 0, 0);
  // Without a background the server does not paint the window itself, which avoids flicker between
  // video frames.
  XSetWindowBackgroundPixmap(disp, win, None);
  gc = XCreateGC(disp, win, 0, nullptr);
  XMapRaised(disp, win);
  XSync(disp, FALSE);
  // The sink gets the new window before the old one is destroyed, so that its handle is not left
  // pointing at a dead window. The sync above makes sure the server has processed the creation
  // first.
  pmf_x_overlay_set_window_handle(ov, win);
  // On the first call there is no earlier window to destroy.
  if (old_win) {
    XDestroyWindow(disp, old_win);
    XFreeGC(disp, old_gc);
    XSync(disp, FALSE);
  }
  return TRUE;
}

// The thread that posts: the sink asking for a window gets ours.
PmfBusSyncReply create_window(PmfBus *, PmfMessage *message, gpointer) {
  if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_ELEMENT ||
      !pmf_structure_has_name(message->structure, "prepare-xwindow-id"))
    return PMF_BUS_PASS;
  PmfXOverlay *ov = PMF_X_OVERLAY(PMF_MESSAGE_SRC(message));
  g_print("Creating our own window\n");
  cycle_window(ov);
  g_timeout_add(50, resize_window, nullptr);
  g_timeout_add(50, move_window, nullptr);
  g_timeout_add(100, cycle_window, ov);
  g_timeout_add(2000, toggle_events, ov);
  // Dropping releases the message.
  return PMF_BUS_DROP;
}

// Returning FALSE removes the timer, so this runs once; the window timers return TRUE and repeat.
gboolean pause_playback(gpointer data) {
  g_print("Pausing playback\n");
  pmf_element_set_state(PMF_ELEMENT(data), PMF_STATE_PAUSED);
  return FALSE;
}

gboolean start_playback(gpointer data) {
  g_print("Starting playback\n");
  pmf_element_set_state(PMF_ELEMENT(data), PMF_STATE_PLAYING);
  return FALSE;
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  if (argc != 2) {
    g_print("Usage: %s \"pipeline description with launch format\"\n", argv[0]);
    g_print("The pipeline should contain an element implementing XOverlay.\n");
    g_print("Example: %s \"videotestsrc ! ximagesink\"\n", argv[0]);
    return -1;
  }
  GError *error = nullptr;
  PmfElement *pipeline = pmf_parse_launch(argv[1], &error);
  if (error) {
    g_print("Error while parsing pipeline description: %s\n", error->message);
    return -1;
  }
  loop = g_main_loop_new(nullptr, FALSE);

  // The sink's streaming thread makes the first window calls, the main loop the later ones,
  // on the same connection.
  XInitThreads();
  disp = XOpenDisplay(nullptr);
  if (!disp) {
    g_printerr("Could not open the X display\n");
    return -1;
  }
  root = DefaultRootWindow(disp);
  disp_width = DisplayWidth(disp, DefaultScreen(disp));
  disp_height = DisplayHeight(disp, DefaultScreen(disp));

  PmfBus *bus = pmf_element_get_bus(pipeline);
  // Installed before the state change, because the sink may ask for its window during it.
  pmf_bus_set_sync_handler(bus, create_window, pipeline);
  pmf_object_unref(bus);
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  g_timeout_add(10000, pause_playback, pipeline);
  g_timeout_add(20000, start_playback, pipeline);
  g_main_loop_run(loop);
  return 0;
}
