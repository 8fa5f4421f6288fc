// ximagesink on real Xvfb servers: the module's record, test pictures read back from the
// window with XGetImage (16- and 24-bit screens, with and without MIT-SHM, in the
// application's window or the sink's own, centred in a larger window), the window request
// from the streaming thread, navigation events and their switch, and a display that is not
// there.
#include <gtest/gtest.h>
#include <pmf/interfaces/xoverlay.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_xvfb.h"
// Xlib's macros after the test framework's headers, which use their names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pmf::ximagesink::test {
namespace {

using pmf::test::LaunchPipeline;

// What the test sees of the sink: its window request and the last frame it got.
struct Observed {
  std::mutex lock;
  int window_requests = 0;
  bool request_from_streaming_thread = false;
  Window answer = 0;  // the window given on request, 0: none
  PmfBuffer *last = nullptr;
  std::vector<std::string> navigation;  // event names seen upstream
  double last_x = -1, last_y = -1;
  GThread *test_thread = g_thread_self();

  ~Observed() {
    if (last)
      pmf_buffer_unref(last);
  }
};

PmfBusSyncReply answer_window_request(PmfBus *, PmfMessage *message, gpointer data) {
  auto *observed = static_cast<Observed *>(data);
  const PmfStructure *s = pmf_message_get_structure(message);
  if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_ELEMENT || !s ||
      !pmf_structure_has_name(s, "prepare-xwindow-id"))
    return PMF_BUS_PASS;
  std::lock_guard guard(observed->lock);
  ++observed->window_requests;
  observed->request_from_streaming_thread = g_thread_self() != observed->test_thread;
  if (observed->answer)
    pmf_x_overlay_set_window_handle(PMF_X_OVERLAY(PMF_MESSAGE_SRC(message)), observed->answer);
  return PMF_BUS_DROP;
}

gboolean keep_last(PmfPad *, PmfBuffer *buffer, gpointer data) {
  auto *observed = static_cast<Observed *>(data);
  std::lock_guard guard(observed->lock);
  if (observed->last)
    pmf_buffer_unref(observed->last);
  observed->last = pmf_buffer_ref(buffer);
  return TRUE;
}

gboolean record_navigation(PmfPad *, PmfEvent *event, gpointer data) {
  auto *observed = static_cast<Observed *>(data);
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_NAVIGATION)
    return TRUE;
  const PmfStructure *s = pmf_event_get_structure(event);
  std::lock_guard guard(observed->lock);
  observed->navigation.emplace_back(pmf_structure_get_string(s, "event"));
  pmf_structure_get_double(s, "pointer_x", &observed->last_x);
  pmf_structure_get_double(s, "pointer_y", &observed->last_y);
  return TRUE;
}

// The window named |name| among the children of the root window, or 0.
Window find_window(Display *dpy, const char *name) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n))
    return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char *window_name = nullptr;
    if (XFetchName(dpy, children[i], &window_name) && window_name) {
      if (std::string(window_name) == name)
        found = children[i];
      XFree(window_name);
    }
  }
  XFree(children);
  return found;
}

// The pixel at |x|,|y| of a frame of |width| pixels of |bpp| bits in rows padded to 4 bytes,
// as the little-endian word the display's pixels are.
gulong frame_pixel(PmfBuffer *frame, int width, int bpp, int x, int y) {
  const int bytes = bpp / 8;
  const int stride = (width * bytes + 3) & ~3;
  const guint8 *p = PMF_BUFFER_DATA(frame) + y * stride + x * bytes;
  gulong value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | p[i];
  return value;
}

struct Screen {
  const char *screen;
  bool shm;
};

class XImageSink : public ::testing::Test {
 protected:
  // A server of |screen| and a connection of the test's own to it; false (test skipped)
  // without Xvfb.
  bool start_server(const Screen &screen) {
    std::vector<std::string> args = {"-screen", "0", screen.screen};
    if (!screen.shm)
      args.insert(args.end(), {"-extension", "MIT-SHM"});
    xvfb_ = std::make_unique<pmf::test::Xvfb>(args);
    if (!xvfb_->running())
      return false;
    dpy_ = XOpenDisplay(xvfb_->display().c_str());
    return dpy_ != nullptr;
  }

  void TearDown() override {
    pipeline_.reset();
    if (dpy_)
      XCloseDisplay(dpy_);
  }

  // Builds |description| (which names the sink "sink" and may say DISPLAY where the display
  // name goes), with the window request answered and the sink's frames kept.
  void build(std::string description) {
    const std::string marker = "DISPLAY";
    description.replace(description.find(marker), marker.size(), xvfb_->display());
    pipeline_ = std::make_unique<LaunchPipeline>(description);
    pmf_bus_set_sync_handler(pipeline_->bus(), answer_window_request, &observed_);
    PmfPad *pad = pmf_element_get_static_pad(pipeline_->sink(), "sink");
    pmf_pad_add_buffer_probe(pad, G_CALLBACK(keep_last), &observed_);
    pmf_object_unref(pad);
  }

  Window make_window(int width, int height) {
    const Window w = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, guint(width),
                                         guint(height), 0, 0, WhitePixel(dpy_, 0));
    XMapWindow(dpy_, w);
    XSync(dpy_, False);
    return w;
  }

  // The last frame equals what |window| shows at |x0|,|y0|.
  void expect_frame_shown(Window window, int x0, int y0, int width, int height) {
    std::lock_guard guard(observed_.lock);
    ASSERT_NE(observed_.last, nullptr);
    XImage *shown =
        XGetImage(dpy_, window, x0, y0, guint(width), guint(height), AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    Visual *visual = DefaultVisual(dpy_, 0);
    const gulong mask = visual->red_mask | visual->green_mask | visual->blue_mask;
    int differing = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if ((XGetPixel(shown, x, y) & mask) !=
            (frame_pixel(observed_.last, width, shown->bits_per_pixel, x, y) & mask))
          ++differing;
    EXPECT_EQ(differing, 0) << "of " << width * height << " pixels";
    XDestroyImage(shown);
  }

  std::unique_ptr<pmf::test::Xvfb> xvfb_;
  Display *dpy_ = nullptr;
  Observed observed_;
  std::unique_ptr<LaunchPipeline> pipeline_;
};

TEST(XImageSinkModule, RegistersTheSinkAsSecondary) {
  pmf::test::expect_module({"ximagesink", "X11 video output element based on standard Xlib calls",
                            "0.10.35.1", "pmf-plugins-vellam", "Plumora Vellam",
                            "2012-01-13T19:02Z"});
  pmf::test::expect_factory("ximagesink", PMF_RANK_SECONDARY, "ximagesink");
}

// A picture case: the screen, whether the application answers the window request with a
// window of its own and how large.
struct PictureCase {
  Screen screen;
  int window_width, window_height;  // 0: no answer, the sink opens its own
};

class Pictures : public XImageSink, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(Pictures, TheWindowShowsTheLastFrame) {
  const PictureCase &c = GetParam();
  if (!start_server(c.screen))
    GTEST_SKIP() << "Xvfb is not available";
  constexpr int kWidth = 33, kHeight = 17;  // odd: rows of 16-bit frames are padded
  if (c.window_width)
    observed_.answer = make_window(c.window_width, c.window_height);
  build(
      "videotestsrc num-buffers=2 pattern=smpte ! video/x-raw-rgb,width=33,height=17 ! "
      "ximagesink name=sink display=DISPLAY");
  ASSERT_EQ(pipeline_->play_to_end(), "");
  EXPECT_EQ(observed_.window_requests, 1);
  EXPECT_TRUE(observed_.request_from_streaming_thread);
  if (c.window_width) {
    const int x0 = (c.window_width - kWidth) / 2, y0 = (c.window_height - kHeight) / 2;
    expect_frame_shown(observed_.answer, x0, y0, kWidth, kHeight);
    if (x0 > 0) {
      XImage *corner = XGetImage(dpy_, observed_.answer, 0, 0, 1, 1, AllPlanes, ZPixmap);
      EXPECT_EQ(XGetPixel(corner, 0, 0), BlackPixel(dpy_, 0));
      XDestroyImage(corner);
    }
  } else {
    const Window own = find_window(dpy_, "Plumora video output");
    ASSERT_NE(own, 0u);
    XWindowAttributes attr;
    XGetWindowAttributes(dpy_, own, &attr);
    EXPECT_EQ(attr.width, kWidth);
    EXPECT_EQ(attr.height, kHeight);
    expect_frame_shown(own, 0, 0, kWidth, kHeight);
  }
  // The sink's own window goes with it; the application's stays.
  pmf_element_set_state(pipeline_->pipeline(), PMF_STATE_NULL);
  XSync(dpy_, False);
  EXPECT_EQ(find_window(dpy_, "Plumora video output"), 0u);
}

INSTANTIATE_TEST_SUITE_P(ScreensAndWindows, Pictures,
                         ::testing::Values(PictureCase{{"640x480x24", true}, 33, 17},
                                           PictureCase{{"640x480x24", false}, 0, 0},
                                           PictureCase{{"640x480x16", true}, 0, 0},
                                           PictureCase{{"640x480x16", false}, 60, 41},
                                           PictureCase{{"640x480x24", true}, 80, 30}));

// Played again from NULL, as a program shows one picture after another with one pipeline: the
// pad keeps its caps and no new ones come, and the sink still knows the frames' size.
TEST_F(XImageSink, PlaysAgainFromNull) {
  if (!start_server({"640x480x24", true}))
    GTEST_SKIP() << "Xvfb is not available";
  build(
      "videotestsrc num-buffers=2 pattern=smpte ! video/x-raw-rgb,width=33,height=17 ! "
      "ximagesink name=sink display=DISPLAY");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(pipeline_->play_to_end(), "");
    const Window own = find_window(dpy_, "Plumora video output");
    ASSERT_NE(own, 0u);
    expect_frame_shown(own, 0, 0, 33, 17);
    pmf_element_set_state(pipeline_->pipeline(), PMF_STATE_NULL);
  }
}

TEST_F(XImageSink, PointerEventsGoUpstreamWhileEventsAreHandled) {
  if (!start_server({"640x480x24", true}))
    GTEST_SKIP() << "Xvfb is not available";
  observed_.answer = make_window(64, 48);
  build(
      "videotestsrc is-live=true ! video/x-raw-rgb,width=32,height=24,framerate=50/1 ! "
      "identity name=up ! ximagesink name=sink display=DISPLAY");
  PmfPad *up = pmf_element_get_static_pad(pipeline_->element("up"), "src");
  pmf_pad_add_event_probe(up, G_CALLBACK(record_navigation), &observed_);
  pmf_object_unref(up);
  pmf_x_overlay_handle_events(PMF_X_OVERLAY(pipeline_->sink()), FALSE);
  ASSERT_NE(pmf_element_set_state(pipeline_->pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);

  auto press = [&] {
    XEvent e = {};
    e.xbutton.type = ButtonPress;
    e.xbutton.window = observed_.answer;
    e.xbutton.button = 1;
    e.xbutton.x = 20;
    e.xbutton.y = 30;
    XSendEvent(dpy_, observed_.answer, True, ButtonPressMask, &e);
    XSync(dpy_, False);
  };
  auto seen = [&] {
    std::lock_guard guard(observed_.lock);
    return observed_.navigation.size();
  };
  // Wait for frames, so that the window is the sink's before the first press.
  for (int i = 0; i < pmf::test::bound_count(200) &&
                  (std::lock_guard(observed_.lock), observed_.last == nullptr);
       ++i)
    g_usleep(10000);
  press();
  g_usleep(200000);
  EXPECT_EQ(seen(), 0u);

  pmf_x_overlay_handle_events(PMF_X_OVERLAY(pipeline_->sink()), TRUE);
  press();
  for (int i = 0; i < pmf::test::bound_count(500) && seen() == 0; ++i)
    g_usleep(10000);
  std::lock_guard guard(observed_.lock);
  ASSERT_EQ(observed_.navigation.size(), 1u);
  EXPECT_EQ(observed_.navigation[0], "mouse-button-press");
  // In picture coordinates: the 32x24 picture sits at 16,12 in the 64x48 window.
  EXPECT_DOUBLE_EQ(observed_.last_x, 4);
  EXPECT_DOUBLE_EQ(observed_.last_y, 18);
}

TEST(XImageSinkDisplay, AMissingDisplayFailsTheStart) {
  PmfElement *sink = pmf_element_factory_make("ximagesink", nullptr);
  ASSERT_NE(sink, nullptr);
  pmf_object_ref_sink(sink);
  g_object_set(sink, "display", ":9999", nullptr);
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(sink, bus);
  EXPECT_EQ(pmf_element_set_state(sink, PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
  pmf::test::MessageRef error = pmf::test::pop_message(bus, PMF_MESSAGE_ERROR, 0);
  ASSERT_TRUE(error);
  GError *gerror = nullptr;
  pmf_message_parse_error(error.get(), &gerror, nullptr);
  EXPECT_STREQ(gerror->message, "Could not initialise X output");
  g_error_free(gerror);
  pmf_element_set_state(sink, PMF_STATE_NULL);
  pmf_element_set_bus(sink, nullptr);
  pmf_object_unref(bus);
  pmf_object_unref(sink);
}

}  // namespace
}  // namespace pmf::ximagesink::test
