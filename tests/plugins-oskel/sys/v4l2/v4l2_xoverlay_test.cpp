// The X overlay of the V4L2 device record under a real Xvfb, with a libXv stand-in for the
// adaptors that Xvfb lacks: no display, no XVideo, no adaptor for the device, the port chosen by
// the device's minor number, setting, refitting and clearing windows with their real geometry,
// the overlay's own window when one is required, and refits when that window changes size.
#include <gtest/gtest.h>

#include "plugins-oskel/sys/v4l2/pmfv4l2xoverlay.h"
#include "plugins-oskel/sys/v4l2/v4l2_calls.h"
#include "tests/plugins-oskel/sys/v4l2/v4l2_fixture.h"
#include "tests/support/pmf_test_xvfb.h"
// Xlib's macros after the test framework's headers, which use their names.
#include "tests/support/pmf_xv_standin.h"

namespace pmf::v4l2::test {
namespace {

namespace xv = pmf::test::xv;

class Overlay : public V4l2Device {
 protected:
  void SetUp() override { xv::reset(); }
  void TearDown() override {
    if (src_ && object()->xv)
      pmf_v4l2_xoverlay_stop(object());
    V4l2Device::TearDown();
    if (saved_display_)
      g_setenv("DISPLAY", saved_display_, TRUE);
    else
      g_unsetenv("DISPLAY");
    g_free(saved_display_);
  }

  // Opens a camera with the overlay capability and minor number 1, with DISPLAY set to
  // |display| (nullptr: unset).
  void open_camera(const char *display, std::uint32_t capabilities = V4L2_CAP_VIDEO_OVERLAY) {
    saved_display_ = g_strdup(g_getenv("DISPLAY"));
    if (display)
      g_setenv("DISPLAY", display, TRUE);
    else
      g_unsetenv("DISPLAY");
    auto setup = SimV4l2Device::camera();
    setup.capabilities |= capabilities;
    setup.minor = 1;
    attach(setup);
    ASSERT_TRUE(pmf_v4l2_open(object()));
  }

  // A window of |width|x|height| on the server, through a connection of the test's own.
  Window make_window(Display *dpy, unsigned width, unsigned height) {
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10, 10, width, height, 0,
                                         0, 0);
    XSync(dpy, False);
    return w;
  }

  gchar *saved_display_ = nullptr;
};

// One server with XVideo for the tests that need it, up for the whole program.
pmf::test::Xvfb &xvideo_server() {
  static pmf::test::Xvfb server;  // stopped when the program ends
  return server;
}

void use_adaptors(std::vector<xv::Adaptor> adaptors) {
  std::lock_guard guard(xv::lock());
  xv::script().adaptors = std::move(adaptors);
}

TEST_F(Overlay, WithoutADisplayTheWindowIsOnlyKept) {
  open_camera(nullptr);
  pmf_v4l2_xoverlay_set_window_handle(object(), 0x1234);
  EXPECT_EQ(object()->xv, nullptr);
  EXPECT_EQ(object()->xwindow_id, 0x1234u);
  EXPECT_TRUE(xv::script().puts.empty());
}

TEST_F(Overlay, WithoutXVideoThereIsNoOverlay) {
  pmf::test::Xvfb server({"-extension", "XVideo"});
  if (!server.running())
    GTEST_SKIP() << "no Xvfb";
  use_adaptors({{"video4linux2", 60}});
  open_camera(server.display().c_str());
  pmf_v4l2_xoverlay_set_window_handle(object(), 0x1234);
  EXPECT_EQ(object()->xv, nullptr);
}

TEST_F(Overlay, WithoutAnAdaptorForTheDeviceThereIsNoOverlay) {
  pmf::test::Xvfb &server = xvideo_server();
  if (!server.running())
    GTEST_SKIP() << "no Xvfb";
  use_adaptors({{"video4linux2-extra", 61}, {"xvimagesink", 61}});
  open_camera(server.display().c_str());
  pmf_v4l2_xoverlay_set_window_handle(object(), 0x1234);
  EXPECT_EQ(object()->xv, nullptr);
}

TEST_F(Overlay, PutsTheVideoIntoTheWindowThroughTheDevicesPort) {
  pmf::test::Xvfb &server = xvideo_server();
  if (!server.running())
    GTEST_SKIP() << "no Xvfb";
  use_adaptors({{"video4linux2", 60},
                {"video4linux2-extra", 61},
                {"video4linux2", 61},
                {"video4linux2", 62}});
  open_camera(server.display().c_str());
  Display *dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  const Window window = make_window(dpy, 200, 100);

  pmf_v4l2_xoverlay_set_window_handle(object(), window);
  ASSERT_NE(object()->xv, nullptr);
  {
    std::lock_guard guard(xv::lock());
    const auto &s = xv::script();
    ASSERT_EQ(s.puts.size(), 1u);
    EXPECT_EQ(s.puts[0].port, 61u);  // the first id 60 plus minor 1
    EXPECT_EQ(s.puts[0].window, window);
    EXPECT_EQ(s.puts[0].width, 200u);
    EXPECT_EQ(s.puts[0].height, 100u);
    EXPECT_EQ(s.port_notify, (std::vector<std::pair<unsigned long, bool>>{{61, true}}));
    EXPECT_EQ(s.video_notify, (std::vector<std::pair<unsigned long, bool>>{{window, true}}));
  }
  gint x = -1, y = -1, w = 0, h = 0;
  EXPECT_TRUE(pmf_v4l2_xoverlay_get_render_rect(object(), &x, &y, &w, &h));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);

  // The same window again: refitted, notifications untouched.
  XResizeWindow(dpy, window, 120, 90);
  XSync(dpy, False);
  pmf_v4l2_xoverlay_set_window_handle(object(), window);
  {
    std::lock_guard guard(xv::lock());
    const auto &s = xv::script();
    ASSERT_EQ(s.puts.size(), 2u);
    EXPECT_EQ(s.puts[1].width, 120u);
    EXPECT_EQ(s.puts[1].height, 90u);
    EXPECT_EQ(s.port_notify.size(), 1u);
  }

  // Cleared: the video stops in the old window, its notifications go off.
  pmf_v4l2_xoverlay_set_window_handle(object(), 0);
  {
    std::lock_guard guard(xv::lock());
    const auto &s = xv::script();
    EXPECT_EQ(s.stops, (std::vector<std::pair<unsigned long, unsigned long>>{{61, window}}));
    EXPECT_EQ(s.port_notify.back(), (std::pair<unsigned long, bool>{61, false}));
    EXPECT_EQ(s.video_notify.back(), (std::pair<unsigned long, bool>{window, false}));
  }
  EXPECT_FALSE(pmf_v4l2_xoverlay_get_render_rect(object(), &x, &y, &w, &h));
  pmf_v4l2_xoverlay_stop(object());
  EXPECT_EQ(object()->xv, nullptr);
  XCloseDisplay(dpy);
}

TEST_F(Overlay, ARequiredWindowIsMadeAndRefittedWhenItChanges) {
  pmf::test::Xvfb &server = xvideo_server();
  if (!server.running())
    GTEST_SKIP() << "no Xvfb";
  use_adaptors({{"video4linux", 40}, {"video4linux", 41}});
  open_camera(server.display().c_str());
  pmf_v4l2_xoverlay_prepare_xwindow_id(object(), TRUE);
  // The application was asked first.
  bool asked = false;
  while (PmfMessage *m = pmf_bus_pop(bus_)) {
    if (PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_ELEMENT &&
        pmf_structure_has_name(pmf_message_get_structure(m), "prepare-xwindow-id"))
      asked = true;
    pmf_message_unref(m);
  }
  EXPECT_TRUE(asked);
  const Window own = object()->xwindow_id;
  ASSERT_NE(own, 0u);
  {
    std::lock_guard guard(xv::lock());
    ASSERT_FALSE(xv::script().puts.empty());
    EXPECT_EQ(xv::script().puts.back().port, 41u);
    EXPECT_EQ(xv::script().puts.back().width, 640u);  // the screen's size
    EXPECT_EQ(xv::script().puts.back().height, 480u);
  }
  Display *dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  XResizeWindow(dpy, own, 320, 200);
  XSync(dpy, False);
  const gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  bool refitted = false;
  while (!refitted && g_get_monotonic_time() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(5000);
    std::lock_guard guard(xv::lock());
    refitted = xv::script().puts.back().width == 320 && xv::script().puts.back().height == 200;
  }
  EXPECT_TRUE(refitted);
  pmf_v4l2_xoverlay_stop(object());
  XCloseDisplay(dpy);
}

TEST_F(Overlay, ADeviceWithoutOverlayNeverAsksForAWindow) {
  open_camera(nullptr, 0);
  pmf_v4l2_xoverlay_prepare_xwindow_id(object(), TRUE);
  EXPECT_EQ(object()->xwindow_id, 0u);
  EXPECT_TRUE(posted().empty());
  PmfMessage *m = pmf_bus_pop(bus_);
  EXPECT_EQ(m, nullptr);
  if (m)
    pmf_message_unref(m);
}

}  // namespace
}  // namespace pmf::v4l2::test
