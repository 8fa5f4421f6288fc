// The X overlay of the V4L2 device record under a real Xvfb, with a libXv stand-in for the
// adaptors that Xvfb lacks: no display, no XVideo, no adaptor for the device, the port chosen by
// the device's minor number, setting, refitting and clearing windows with their real geometry,
// the overlay's own window when one is required, and refits when that window changes size.
#include <gtest/gtest.h>

#include <pmf/interfaces/navigation.h>
#include <pmf/interfaces/xoverlay.h>
#include "plugins-oskel/sys/v4l2/pmfv4l2xoverlay.h"
#include "plugins-oskel/sys/v4l2/v4l2_calls.h"
#include "tests/plugins-oskel/sys/v4l2/v4l2_fixture.h"
#include "tests/support/pmf_test_xvfb.h"
// Xlib's macros after the test framework's headers, which use their names.
#include <X11/extensions/XTest.h>
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_xv_standin.h"

namespace pmf::v4l2::test {
namespace {

namespace xv = pmf::test::xv;

class Overlay : public V4l2Device {
 protected:
  void SetUp() override { xv::reset(); }
  void TearDown() override {
    // A skipped test gets here without having called open_camera(), so src_ is checked before
    // object() is used. The overlay has to stop before the base TearDown() takes down the record
    // it belongs to.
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
    // The string from g_getenv() may become invalid once the variable is set again, so a copy is
    // kept; nullptr records that DISPLAY was unset. Call open_camera() once per test, since a
    // second call would overwrite this copy with the test's own value.
    saved_display_ = g_strdup(g_getenv("DISPLAY"));
    if (display)
      g_setenv("DISPLAY", display, TRUE);
    else
      g_unsetenv("DISPLAY");
    auto setup = SimV4l2Device::camera();
    // The flags are added to those of the simulated camera, so passing 0 leaves the camera as it
    // is, which is how a test gets a device without the overlay capability.
    setup.capabilities |= capabilities;
    // The minor number selects among adaptors of the same name: with ids 60, 61 and 62 the tests
    // expect port 61, and with 40 and 41 they expect port 41.
    setup.minor = 1;
    attach(setup);
    ASSERT_TRUE(pmf_v4l2_open(object()));
  }

  // A window of |width|x|height| on the server, through a connection of the test's own.
  Window make_window(Display *dpy, unsigned width, unsigned height) {
    // The window is never mapped; the overlay is expected to read its geometry all the same.
    const Window w =
        XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10, 10, width, height, 0, 0, 0);
    // Xlib buffers requests. Without the round trip the overlay, which has a connection of its
    // own, could ask for the window before the server has created it.
    XSync(dpy, False);
    return w;
  }

  gchar *saved_display_ = nullptr;
};

// One server with XVideo for the tests that need it, up for the whole program.
pmf::test::Xvfb &xvideo_server() {
  // Built at the first call, so a run in which no test asks for XVideo starts no shared server.
  static pmf::test::Xvfb server;  // stopped when the program ends
  return server;
}

// Replaces the whole adaptor list. Each test calls it before it sets or prepares a window, since
// the list must be in place when the overlay looks for its port.
void use_adaptors(std::vector<xv::Adaptor> adaptors) {
  std::lock_guard guard(xv::lock());
  xv::script().adaptors = std::move(adaptors);
}

TEST_F(Overlay, WithoutADisplayTheWindowIsOnlyKept) {
  open_camera(nullptr);
  // With no server to ask, the id need not name a real window; it has to come back unchanged from
  // xwindow_id.
  pmf_v4l2_xoverlay_set_window_handle(object(), 0x1234);
  EXPECT_EQ(object()->xv, nullptr);
  EXPECT_EQ(object()->xwindow_id, 0x1234u);
  EXPECT_TRUE(xv::script().puts.empty());
}

TEST_F(Overlay, WithoutXVideoThereIsNoOverlay) {
  // The shared server offers XVideo, so this test starts one of its own with the extension
  // switched off.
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
  // Both adaptors have id 61, the port that the next test expects for minor number 1. Neither an
  // id on its own nor a name that merely begins with "video4linux2" may be enough for a match.
  use_adaptors({{"video4linux2-extra", 61}, {"xvimagesink", 61}});
  open_camera(server.display().c_str());
  pmf_v4l2_xoverlay_set_window_handle(object(), 0x1234);
  EXPECT_EQ(object()->xv, nullptr);
}

TEST_F(Overlay, PutsTheVideoIntoTheWindowThroughTheDevicesPort) {
  pmf::test::Xvfb &server = xvideo_server();
  if (!server.running())
    GTEST_SKIP() << "no Xvfb";
  // Three adaptors share the device's name and one with a longer name sits between them with the
  // same id as the right one. Minor number 1 has to lead to 61, neither to the first match, 60,
  // nor to the last, 62.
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
    // The guard lives in a block of its own so that the lock is free again before the next overlay
    // call, which adds to the same script.
    std::lock_guard guard(xv::lock());
    const auto &s = xv::script();
    // A fatal check, because the lines below index puts[0].
    ASSERT_EQ(s.puts.size(), 1u);
    EXPECT_EQ(s.puts[0].port, 61u);  // the first id 60 plus minor 1
    EXPECT_EQ(s.puts[0].window, window);
    EXPECT_EQ(s.puts[0].width, 200u);
    EXPECT_EQ(s.puts[0].height, 100u);
    EXPECT_EQ(s.port_notify, (std::vector<std::pair<unsigned long, bool>>{{61, true}}));
    EXPECT_EQ(s.video_notify, (std::vector<std::pair<unsigned long, bool>>{{window, true}}));
  }
  // The start values differ from the expected results, so 0, 200 and 100 can only have been
  // written by the call.
  gint x = -1, y = -1, w = 0, h = 0;
  EXPECT_TRUE(pmf_v4l2_xoverlay_get_render_rect(object(), &x, &y, &w, &h));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);

  // The same window again: refitted, notifications untouched.
  XResizeWindow(dpy, window, 120, 90);
  // The resize must have reached the server before the overlay asks for the geometry over its own
  // connection; otherwise it could still see 200x100.
  XSync(dpy, False);
  pmf_v4l2_xoverlay_set_window_handle(object(), window);
  {
    std::lock_guard guard(xv::lock());
    const auto &s = xv::script();
    ASSERT_EQ(s.puts.size(), 2u);
    EXPECT_EQ(s.puts[1].width, 120u);
    EXPECT_EQ(s.puts[1].height, 90u);
    // Still the single entry from the first call: setting the same window again must not switch
    // the port notification on a second time.
    EXPECT_EQ(s.port_notify.size(), 1u);
  }

  // Cleared: the video stops in the old window, its notifications go off.
  pmf_v4l2_xoverlay_set_window_handle(object(), 0);
  {
    std::lock_guard guard(xv::lock());
    const auto &s = xv::script();
    // Each pair is the port followed by the window, so the stop must name the old window although
    // the handle is already being set to 0.
    EXPECT_EQ(s.stops, (std::vector<std::pair<unsigned long, unsigned long>>{{61, window}}));
    EXPECT_EQ(s.port_notify.back(), (std::pair<unsigned long, bool>{61, false}));
    EXPECT_EQ(s.video_notify.back(), (std::pair<unsigned long, bool>{window, false}));
  }
  EXPECT_FALSE(pmf_v4l2_xoverlay_get_render_rect(object(), &x, &y, &w, &h));
  // After this xv is null, so TearDown() does not stop the overlay a second time.
  pmf_v4l2_xoverlay_stop(object());
  EXPECT_EQ(object()->xv, nullptr);
  // Closing the connection destroys the window that was created through it, so it comes after the
  // overlay has let go of that window.
  XCloseDisplay(dpy);
}

TEST_F(Overlay, ARequiredWindowIsMadeAndRefittedWhenItChanges) {
  pmf::test::Xvfb &server = xvideo_server();
  if (!server.running())
    GTEST_SKIP() << "no Xvfb";
  // The shorter name "video4linux" has to be accepted too. The device still has minor number 1, so
  // the second of the two ports, 41, is expected.
  use_adaptors({{"video4linux", 40}, {"video4linux", 41}});
  open_camera(server.display().c_str());
  pmf_v4l2_xoverlay_prepare_xwindow_id(object(), TRUE);
  // The application was asked first.
  bool asked = false;
  // Popping hands over the message, so each one is released, and the loop goes on until the bus is
  // empty whether or not the request was found.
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
    // back() on an empty vector is undefined, so the test must end here if no video was put. The
    // wait loop further down relies on this check as well.
    ASSERT_FALSE(xv::script().puts.empty());
    EXPECT_EQ(xv::script().puts.back().port, 41u);
    EXPECT_EQ(xv::script().puts.back().width, 640u);  // the screen's size
    EXPECT_EQ(xv::script().puts.back().height, 480u);
  }
  Display *dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  // X lets any client resize a window, so a second connection can play the part of a user who
  // changes the overlay's own window.
  XResizeWindow(dpy, own, 320, 200);
  XSync(dpy, False);
  const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(2 * G_USEC_PER_SEC);
  bool refitted = false;
  while (!refitted && g_get_monotonic_time() < end) {
    // The refit is expected from work done on the default main context, which nothing else runs
    // here. The call does not block, so the deadline is still checked when no event arrives.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(5000);
    // Taken after the main context has run and released at the end of each pass, so the lock is
    // not held while the overlay may be adding a put.
    std::lock_guard guard(xv::lock());
    refitted = xv::script().puts.back().width == 320 && xv::script().puts.back().height == 200;
  }
  EXPECT_TRUE(refitted);
  pmf_v4l2_xoverlay_stop(object());
  XCloseDisplay(dpy);
}

TEST_F(Overlay, ADeviceWithoutOverlayNeverAsksForAWindow) {
  // With 0 no overlay capability is added, and DISPLAY is unset. Even with a window required, the
  // record must keep handle 0 and post neither an error nor a window request.
  open_camera(nullptr, 0);
  pmf_v4l2_xoverlay_prepare_xwindow_id(object(), TRUE);
  EXPECT_EQ(object()->xwindow_id, 0u);
  EXPECT_TRUE(posted().empty());
  PmfMessage *m = pmf_bus_pop(bus_);
  EXPECT_EQ(m, nullptr);
  if (m)
    pmf_message_unref(m);
}

// An element that embeds the device record and implements the X overlay and navigation
// interfaces, keeping the navigation events it is sent.
struct NavElement {
  // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
  // parent type, and the casts in this test depend on that.
  PmfElement element;
  PmfV4l2Object *v4l2object;
  std::vector<std::string> *events;
};
struct NavElementClass {
  PmfElementClass parent_class;
};

// Together with nav_set_no_input() this fills the two input callbacks that the record is created
// with; the element has no inputs to report or to switch.
gboolean nav_no_input(PmfV4l2Object *, gint *) {
  return FALSE;
}
gboolean nav_set_no_input(PmfV4l2Object *, gint) {
  return FALSE;
}

GType nav_element_get_type() {
  // A type name can be registered once per process, so the result is kept in a static that is
  // initialised on the first call.
  static GType type = [] {
    const GTypeInfo info = {sizeof(NavElementClass),
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            sizeof(NavElement),
                            0,
                            [](GTypeInstance *instance, gpointer) {
                              auto *self = reinterpret_cast<NavElement *>(instance);
                              self->v4l2object = pmf_v4l2_object_new(
                                  PMF_ELEMENT(self), V4L2_BUF_TYPE_VIDEO_CAPTURE, kVideo,
                                  nav_no_input, nav_set_no_input, nullptr);
                              // GObject hands out zeroed memory and runs no C++ constructors, so
                              // the vector is held by pointer and made here. The type has no
                              // finalizer: the test itself destroys the record and deletes the
                              // vector.
                              self->events = new std::vector<std::string>;
                            },
                            nullptr};
    GType t =
        g_type_register_static(PMF_TYPE_ELEMENT, "PmfTestV4l2NavElement", &info, GTypeFlags(0));
    // No interface init function: both interfaces keep whatever their defaults provide.
    const GInterfaceInfo plain = {nullptr, nullptr, nullptr};
    g_type_add_interface_static(t, PMF_TYPE_IMPLEMENTS_INTERFACE, &plain);
    g_type_add_interface_static(t, PMF_TYPE_X_OVERLAY, &plain);
    const GInterfaceInfo navigation = {
        [](gpointer iface, gpointer) {
          static_cast<PmfNavigationInterface *>(iface)->send_event = [](PmfNavigation *nav,
                                                                        PmfStructure *structure) {
            // The handler takes over the structure, so it saves the text form for the test and
            // then frees both the text and the structure.
            gchar *text = pmf_structure_to_string(structure);
            reinterpret_cast<NavElement *>(nav)->events->push_back(text);
            g_free(text);
            pmf_structure_free(structure);
          };
        },
        nullptr, nullptr};
    g_type_add_interface_static(t, PMF_TYPE_NAVIGATION, &navigation);
    return t;
  }();
  return type;
}

TEST(OverlayNavigation, PointerKeysAndButtonsOfTheOwnWindowBecomeNavigationEvents) {
  pmf::test::Xvfb &server = xvideo_server();
  // The skip comes before DISPLAY is changed or anything is allocated, so nothing has to be
  // undone.
  if (!server.running())
    GTEST_SKIP() << "no Xvfb";
  xv::reset();
  use_adaptors({{"video4linux2", 70}});
  gchar *saved = g_strdup(g_getenv("DISPLAY"));
  g_setenv("DISPLAY", server.display().c_str(), TRUE);
  auto setup = SimV4l2Device::camera();
  setup.capabilities |= V4L2_CAP_VIDEO_OVERLAY;
  setup.path = kVideo;
  auto device = std::make_shared<SimV4l2Device>(setup);
  pmf::test::devsim::Attachment attached(kVideo, device);
  auto *element = reinterpret_cast<NavElement *>(g_object_new(nav_element_get_type(), NULL));
  pmf_object_ref_sink(element);
  PmfV4l2Object *object = element->v4l2object;
  ASSERT_TRUE(pmf_v4l2_open(object));
  pmf_v4l2_xoverlay_prepare_xwindow_id(object, TRUE);
  const Window own = object->xwindow_id;
  ASSERT_NE(own, 0u);

  Display *dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  const int screen = DefaultScreen(dpy);
  // Let the window be mapped and its events selected before anything happens in it.
  const gint64 mapped_by = g_get_monotonic_time() + pmf::test::bound_us(G_USEC_PER_SEC);
  // The wait matters because X delivers pointer events to viewable windows only, and
  // XSetInputFocus() fails with an error on a window that is not viewable.
  while (g_get_monotonic_time() < mapped_by) {
    XWindowAttributes attributes;
    XGetWindowAttributes(dpy, own, &attributes);
    if (attributes.map_state == IsViewable)
      break;
    g_usleep(5000);
  }
  // Runs the main context until |count| events have been collected in total or the time is up. It
  // reports nothing itself, so each caller checks the size afterwards; the extra 100 ms lets a
  // surplus event show up in that check.
  auto wait_for = [&](std::size_t count) {
    const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(2 * G_USEC_PER_SEC);
    while (element->events->size() < count && g_get_monotonic_time() < end) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
    // One more period: nothing else comes.
    const gint64 settle = g_get_monotonic_time() + 100000;
    while (g_get_monotonic_time() < settle) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
  };
  // Three moves at once give one event at the last place.
  XTestFakeMotionEvent(dpy, screen, 10, 20, 0);
  XTestFakeMotionEvent(dpy, screen, 30, 40, 0);
  XTestFakeMotionEvent(dpy, screen, 50, 60, 0);
  // The round trip makes the server handle all three moves before wait_for() first runs the main
  // context, so they are waiting together when the events are read.
  XSync(dpy, False);
  wait_for(1);
  ASSERT_EQ(element->events->size(), 1u);
  EXPECT_NE(element->events->at(0).find("mouse-move"), std::string::npos) << element->events->at(0);
  // A single structure in text form is also valid caps text, so the caps parser turns the event
  // back into fields that can be read by type.
  PmfCaps *move = pmf_caps_from_string(element->events->at(0).c_str());
  ASSERT_NE(move, nullptr);
  gdouble x = 0, y = 0;
  EXPECT_TRUE(pmf_structure_get_double(pmf_caps_get_structure(move, 0), "pointer_x", &x));
  EXPECT_TRUE(pmf_structure_get_double(pmf_caps_get_structure(move, 0), "pointer_y", &y));
  // The fake moves use screen coordinates and the event those of the window; they agree because
  // the window starts at the screen's origin.
  EXPECT_EQ(x, 50.0);
  EXPECT_EQ(y, 60.0);
  pmf_caps_unref(move);

  XTestFakeButtonEvent(dpy, 1, True, 0);
  XTestFakeButtonEvent(dpy, 1, False, 0);
  // Key events go to the window with the input focus, and no window manager runs on this server to
  // assign it.
  XSetInputFocus(dpy, own, RevertToParent, CurrentTime);
  // Key codes depend on the server's keymap, so the code for "a" is looked up, not written as a
  // number.
  const KeyCode a = XKeysymToKeycode(dpy, XStringToKeysym("a"));
  XTestFakeKeyEvent(dpy, a, True, 0);
  XTestFakeKeyEvent(dpy, a, False, 0);
  XSync(dpy, False);
  // The count includes the earlier move: 1 move, 2 button events and 2 key events make 5.
  wait_for(5);
  ASSERT_EQ(element->events->size(), 5u);
  EXPECT_NE(element->events->at(1).find("mouse-button-press"), std::string::npos);
  EXPECT_NE(element->events->at(1).find("button=(int)1"), std::string::npos);
  EXPECT_NE(element->events->at(2).find("mouse-button-release"), std::string::npos);
  EXPECT_NE(element->events->at(3).find("key-press"), std::string::npos);
  EXPECT_NE(element->events->at(3).find("key=(string)a"), std::string::npos)
      << element->events->at(3);
  EXPECT_NE(element->events->at(4).find("key-release"), std::string::npos);

  XCloseDisplay(dpy);
  // The order matters: the overlay stops before the vector it reports into is deleted, and the
  // record goes before the element it was created with.
  pmf_v4l2_xoverlay_stop(object);
  pmf_v4l2_close(object);
  pmf_v4l2_object_destroy(object);
  delete element->events;
  pmf_object_unref(element);
  if (saved)
    g_setenv("DISPLAY", saved, TRUE);
  else
    g_unsetenv("DISPLAY");
  g_free(saved);
}

}  // namespace
}  // namespace pmf::v4l2::test
