// sdlvideosink with SDL's X11 driver under Xvfb (pictures read back from SDL's screen surface
// and from an embedding window) and its dummy driver (events pushed into SDL's queue): each
// of the five formats against libswscale's RGB conversion of the same frame, odd heights,
// unsupported formats, frames before caps, resize, Escape and quit, and navigation.
#include <gtest/gtest.h>
#include <pmf/interfaces/navigation.h>
#include <pmf/interfaces/xoverlay.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_xvfb.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
// SDL's and Xlib's macros after the test framework's headers, which use their names.
#include <SDL/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "plugins-teskor/ext/sdl/pmfsdlvideosink.h"

namespace pmf::sdl::test {
namespace {

using pmf::test::LaunchPipeline;

// The sink's fields: its type lives in the module, which the registry loads.
PmfSDLVideoSink *sdl_sink(PmfElement *element) {
  return reinterpret_cast<PmfSDLVideoSink *>(element);
}

// The last frame that reached the sink, and the navigation events seen upstream.
struct Seen {
  std::mutex lock;
  std::vector<guint8> frame;
  std::vector<std::string> navigation;
  Window answer = 0;  // the window given on request
  int frames = 0;
  // Whether a window request made from the sink's event thread (a resize handled there)
  // waits until two more frames came, one of which met the sink re-making its mode; and
  // whether one did.
  bool hold_request = false;
  bool held = false;
};

gboolean keep_frame(PmfPad *, PmfBuffer *buffer, gpointer data) {
  auto *seen = static_cast<Seen *>(data);
  std::lock_guard guard(seen->lock);
  seen->frame.assign(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  ++seen->frames;
  return TRUE;
}

gboolean keep_navigation(PmfPad *, PmfEvent *event, gpointer data) {
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_NAVIGATION)
    return TRUE;
  auto *seen = static_cast<Seen *>(data);
  const PmfStructure *s = pmf_event_get_structure(event);
  const gchar *key = pmf_structure_get_string(s, "key");
  std::lock_guard guard(seen->lock);
  seen->navigation.push_back(std::string(pmf_structure_get_string(s, "event")) +
                             (key ? std::string(" ") + key : ""));
  return TRUE;
}

PmfBusSyncReply answer_window(PmfBus *, PmfMessage *message, gpointer data) {
  auto *seen = static_cast<Seen *>(data);
  const PmfStructure *s = pmf_message_get_structure(message);
  if (!s || !pmf_structure_has_name(s, "prepare-xwindow-id"))
    return PMF_BUS_PASS;
  if (seen->answer)
    pmf_x_overlay_set_window_handle(PMF_X_OVERLAY(PMF_MESSAGE_SRC(message)), seen->answer);
  bool from_event_thread = false;
  {
    PmfSDLVideoSink *sdl = sdl_sink(PMF_ELEMENT(PMF_MESSAGE_SRC(message)));
    pmf::MutexGuard guard(&sdl->lock);
    from_event_thread = g_thread_self() == sdl->event_thread;
  }
  int wanted = -1;
  {
    std::lock_guard guard(seen->lock);
    if (from_event_thread && std::exchange(seen->hold_request, false)) {
      wanted = seen->frames + 2;
      seen->held = true;
    }
  }
  const auto frames_reached = [&] {
    std::lock_guard guard(seen->lock);
    return seen->frames >= wanted;
  };
  if (wanted >= 0)
    pmf::test::eventually(frames_reached);
  return PMF_BUS_PASS;
}

// The environment an SDL test runs in, restored afterwards.
class SdlEnvironment : public ::testing::Test {
 protected:
  void use(const char *driver, const std::string &display = "") {
    g_setenv("SDL_VIDEODRIVER", driver, TRUE);
    if (!display.empty())
      g_setenv("DISPLAY", display.c_str(), TRUE);
  }
  // SDL's X11 driver on a server of the test's own, which outlives the pipeline; false
  // without Xvfb.
  bool use_x11() {
    xvfb_ = std::make_unique<pmf::test::Xvfb>();
    if (!xvfb_->running())
      return false;
    use("x11", xvfb_->display());
    return true;
  }
  void TearDown() override {
    pipeline_.reset();
    g_unsetenv("SDL_VIDEODRIVER");
    g_unsetenv("SDL_WINDOWID");
    if (saved_display_)
      g_setenv("DISPLAY", saved_display_, TRUE);
    else
      g_unsetenv("DISPLAY");
    g_free(saved_display_);
  }

  // Builds |description| (whose sink is named "sink") with the frames and the navigation
  // events upstream of the sink watched.
  void build(const std::string &description) {
    pipeline_ = std::make_unique<LaunchPipeline>(description);
    PmfPad *pad = pmf_element_get_static_pad(pipeline_->sink(), "sink");
    pmf_pad_add_buffer_probe(pad, G_CALLBACK(keep_frame), &seen_);
    PmfPad *peer = pmf_pad_get_peer(pad);
    if (peer) {
      pmf_pad_add_event_probe(peer, G_CALLBACK(keep_navigation), &seen_);
      pmf_object_unref(peer);
    }
    pmf_object_unref(pad);
    pmf_bus_set_sync_handler(pipeline_->bus(), answer_window, &seen_);
  }

  gchar *saved_display_ = g_strdup(g_getenv("DISPLAY"));
  std::unique_ptr<pmf::test::Xvfb> xvfb_;
  Seen seen_;
  std::unique_ptr<LaunchPipeline> pipeline_;
};

TEST(SdlVideoSinkModule, RegistersBothSinks) {
  pmf::test::expect_module({"sdl", "SDL (Simple DirectMedia Layer) support for Plumora",
                            "0.10.22.1", "pmf-plugins-teskor", "Plumora Teskor",
                            "2012-01-14T20:54Z"});
  pmf::test::expect_factory_order("sdl", {"sdlvideosink", "sdlaudiosink"});
  pmf::test::expect_factory("sdlvideosink", PMF_RANK_NONE, "sdl");
  pmf::test::expect_factory("sdlaudiosink", PMF_RANK_NONE, "sdl");
}

// libswscale's RGB24 picture of a frame of |fourcc|.
std::vector<guint8> reference_rgb(const std::vector<guint8> &frame, const char *fourcc, int w,
                                  int h) {
  const std::string f = fourcc;
  AVPixelFormat format = AV_PIX_FMT_YUV420P;
  const guint8 *planes[4] = {frame.data(), nullptr, nullptr, nullptr};
  int strides[4] = {0, 0, 0, 0};
  if (f == "I420" || f == "YV12") {
    const int y_stride = (w + 3) & ~3, c_stride = ((w + 7) & ~7) / 2, even_h = (h + 1) & ~1;
    const guint8 *first = frame.data() + y_stride * even_h;
    const guint8 *second = first + c_stride * even_h / 2;
    planes[1] = f == "I420" ? first : second;
    planes[2] = f == "I420" ? second : first;
    strides[0] = y_stride;
    strides[1] = strides[2] = c_stride;
  } else {
    format =
        f == "YUY2" ? AV_PIX_FMT_YUYV422 : (f == "YVYU" ? AV_PIX_FMT_YVYU422 : AV_PIX_FMT_UYVY422);
    strides[0] = (2 * w + 3) & ~3;
  }
  // libswscale scales the chroma of an odd height by 24/47, not 1/2: planar frames are
  // converted at their even height (the frame holds that many rows) and cut.
  const int sh = format == AV_PIX_FMT_YUV420P ? (h + 1) & ~1 : h;
  std::vector<guint8> rgb(size_t(w) * size_t(sh) * 3);
  SwsContext *sws =
      sws_getContext(w, sh, format, w, sh, AV_PIX_FMT_RGB24,
                     SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
  // SDL's software overlay reads luma as full range, with BT.601 chroma.
  const int *coefficients = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
  guint8 *out[4] = {rgb.data(), nullptr, nullptr, nullptr};
  int out_strides[4] = {w * 3, 0, 0, 0};
  sws_scale(sws, planes, strides, 0, sh, out, out_strides);
  sws_freeContext(sws);
  return rgb;
}

struct FormatCase {
  const char *fourcc;
  int width, height;
};

class SdlFormats : public SdlEnvironment, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(SdlFormats, TheScreenShowsTheFrameAsLibswscaleConvertsIt) {
  const FormatCase &c = GetParam();
  if (!use_x11())
    GTEST_SKIP() << "Xvfb is not available";
  build(std::string("videotestsrc num-buffers=1 pattern=smpte ! video/x-raw-yuv,format=(fourcc)") +
        c.fourcc + ",width=" + std::to_string(c.width) + ",height=" + std::to_string(c.height) +
        " ! sdlvideosink name=sink");
  ASSERT_EQ(pipeline_->play_to_end(), "");
  SDL_Surface *screen = SDL_GetVideoSurface();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->w, c.width);
  ASSERT_EQ(screen->h, c.height);
  const std::vector<guint8> expected = reference_rgb(seen_.frame, c.fourcc, c.width, c.height);
  int worst = 0, worst_row = -1;
  SDL_LockSurface(screen);
  // SDL's overlay keeps height / 2 chroma rows: it cannot show the last row of an odd height
  // as the frame has it (below, the overlay holds that row all the same).
  const int rows = c.height & ~1;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const guint8 *p = static_cast<guint8 *>(screen->pixels) + y * screen->pitch +
                        x * screen->format->BytesPerPixel;
      Uint32 pixel = 0;
      memcpy(&pixel, p, screen->format->BytesPerPixel);
      guint8 rgb[3];
      SDL_GetRGB(pixel, screen->format, &rgb[0], &rgb[1], &rgb[2]);
      for (int k = 0; k < 3; ++k) {
        const int d =
            std::abs(int(rgb[k]) - int(expected[size_t(y * c.width + x) * 3 + size_t(k)]));
        if (d > worst) {
          worst = d;
          worst_row = y;
        }
      }
    }
  }
  SDL_UnlockSurface(screen);
  // SDL's and libswscale's integer conversions round differently.
  EXPECT_LE(worst, 4) << "worst in row " << worst_row;

  if (c.height % 2 == 1 && std::string(c.fourcc) == "I420") {
    // The last chroma row went into the overlay: U is its third plane, the input's first
    // chroma plane (located as if the height were even).
    PmfSDLVideoSink *sdl = sdl_sink(pipeline_->sink());
    SDL_Overlay *overlay;
    {
      pmf::MutexGuard guard(&sdl->lock);
      overlay = sdl->overlay;
    }
    ASSERT_NE(overlay, nullptr);
    const int y_stride = (c.width + 3) & ~3, c_stride = ((c.width + 7) & ~7) / 2;
    const guint8 *u = seen_.frame.data() + y_stride * (c.height + 1);
    const int last = c.height / 2;
    EXPECT_EQ(memcmp(overlay->pixels[2] + last * overlay->pitches[2], u + last * c_stride,
                     size_t(c.width + 1) / 2),
              0);
  }
}

std::string format_case_name(const ::testing::TestParamInfo<FormatCase> &info) {
  return std::string(info.param.fourcc) + "_" + std::to_string(info.param.width) + "x" +
         std::to_string(info.param.height);
}

INSTANTIATE_TEST_SUITE_P(FiveFormats, SdlFormats,
                         ::testing::Values(FormatCase{"I420", 64, 48}, FormatCase{"YV12", 64, 48},
                                           FormatCase{"YUY2", 64, 48}, FormatCase{"YVYU", 64, 48},
                                           FormatCase{"UYVY", 64, 48},
                                           // odd sizes: the last chroma row, padded rows
                                           FormatCase{"I420", 36, 47}, FormatCase{"YV12", 20, 15}),
                         format_case_name);

class SdlDummyDriver : public SdlEnvironment {
 protected:
  void SetUp() override { use("dummy"); }
};

TEST_F(SdlDummyDriver, AFrameBeforeCapsIsNotNegotiated) {
  build("fakesrc num-buffers=1 sizetype=fixed sizemax=64 ! sdlvideosink name=sink");
  const std::string error = pipeline_->play_to_end();
  EXPECT_NE(error.find("not negotiated."), std::string::npos) << error;
}

TEST_F(SdlDummyDriver, AnUnsupportedFormatIsRefused) {
  PmfElement *sink = pmf_element_factory_make("sdlvideosink", nullptr);
  pmf_object_ref_sink(sink);
  ASSERT_EQ(pmf_element_set_state(sink, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  PmfCaps *caps = pmf_caps_from_string(
      "video/x-raw-yuv, format=(fourcc)Y41B, width=(int)16, height=(int)16, "
      "framerate=(fraction)25/1");
  EXPECT_FALSE(PMF_BASE_SINK_GET_CLASS(sink)->set_caps(PMF_BASE_SINK(sink), caps));
  {
    PmfSDLVideoSink *sdl = sdl_sink(sink);
    pmf::MutexGuard guard(&sdl->lock);
    EXPECT_EQ(sdl->screen, nullptr);
    EXPECT_EQ(sdl->format, 0u);
  }
  pmf_caps_unref(caps);
  pmf_element_set_state(sink, PMF_STATE_NULL);
  pmf_object_unref(sink);
}

// SDL's dummy driver has only an 8-bit screen, on which SDL makes no YUV overlay: the
// cases that show pictures use the X11 driver on Xvfb.
class SdlX11Driver : public SdlEnvironment {
 protected:
  void SetUp() override {
    if (!use_x11())
      GTEST_SKIP() << "Xvfb is not available";
  }

  // Pushes |event| into SDL's queue and waits until |done| holds.
  template <typename Done>
  void push_until(SDL_Event event, Done done) {
    SDL_PushEvent(&event);
    for (int i = 0; i < pmf::test::bound_count(300) && !done(); ++i)
      g_usleep(10000);
  }
};

TEST_F(SdlX11Driver, ResizeEscapeAndKeysComeFromTheEventThread) {
  build(
      "videotestsrc is-live=true ! video/x-raw-yuv,format=(fourcc)I420,width=32,height=24,"
      "framerate=25/1 ! sdlvideosink name=sink");
  ASSERT_NE(pmf_element_set_state(pipeline_->pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  auto has_frame = [&] {
    std::lock_guard guard(seen_.lock);
    return !seen_.frame.empty();
  };
  for (int i = 0; i < pmf::test::bound_count(300) && !has_frame(); ++i)
    g_usleep(10000);
  ASSERT_TRUE(has_frame());
  EXPECT_TRUE(PMF_OBJECT_FLAG_IS_SET(pipeline_->sink(), PMF_SDLVIDEOSINK_OPEN));

  // The sink's event thread or its streaming thread, whichever looks first, sets the new
  // mode; SDL has no screen while it does. Frames that come while the event thread asks for a
  // window are dropped, not refused (no error): the window is resized until the event thread
  // was the one.
  const auto screen_is = [](int w, int h) {
    const SDL_Surface *screen = SDL_GetVideoSurface();
    return screen && screen->w == w && screen->h == h;
  };
  const auto held = [&] {
    std::lock_guard guard(seen_.lock);
    return seen_.held;
  };
  int width = 100;
  for (int tries = 0; tries < pmf::test::bound_count(50) && !held(); ++tries, width += 2) {
    {
      std::lock_guard guard(seen_.lock);
      seen_.hold_request = true;
    }
    SDL_Event resize = {};
    resize.type = SDL_VIDEORESIZE;
    resize.resize.w = Uint16(width);
    resize.resize.h = 80;
    push_until(resize, [&] { return screen_is(width, 80); });
    ASSERT_TRUE(screen_is(width, 80));
  }
  ASSERT_TRUE(held());
  {
    PmfSDLVideoSink *sdl = sdl_sink(pipeline_->sink());
    pmf::MutexGuard guard(&sdl->lock);
    EXPECT_EQ(sdl->overlay->w, 32);
  }

  SDL_Event key = {};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_a;
  push_until(key, [&] {
    std::lock_guard guard(seen_.lock);
    return !seen_.navigation.empty();
  });
  {
    std::lock_guard guard(seen_.lock);
    ASSERT_FALSE(seen_.navigation.empty());
    EXPECT_EQ(seen_.navigation[0], "key-press a");
  }

  SDL_Event escape = {};
  escape.type = SDL_KEYDOWN;
  escape.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&escape);
  pmf::test::MessageRef error =
      pmf::test::pop_message(pipeline_->bus(), PMF_MESSAGE_ERROR, 5 * PMF_SECOND);
  ASSERT_TRUE(error);
  GError *gerror = nullptr;
  pmf_message_parse_error(error.get(), &gerror, nullptr);
  EXPECT_STREQ(gerror->message, "Video output device is gone.");
  g_error_free(gerror);
  {
    PmfSDLVideoSink *sdl = sdl_sink(pipeline_->sink());
    pmf::MutexGuard guard(&sdl->lock);
    EXPECT_FALSE(sdl->running);
  }
  pmf_element_set_state(pipeline_->pipeline(), PMF_STATE_NULL);
  EXPECT_FALSE(PMF_OBJECT_FLAG_IS_SET(pipeline_->sink(), PMF_SDLVIDEOSINK_OPEN));
}

TEST_F(SdlX11Driver, NavigationFromTheApplicationIsInVideoCoordinates) {
  build(
      "videotestsrc num-buffers=1 ! video/x-raw-yuv,format=(fourcc)I420,width=40,height=30 "
      "! sdlvideosink name=sink");
  ASSERT_TRUE(pipeline_->preroll());
  PmfElement *sink = pipeline_->sink();
  // A 20x10 window: centred in the 40x30 picture it spans 10..30 and 10..20.
  PMF_VIDEO_SINK_WIDTH(sink) = 20;
  PMF_VIDEO_SINK_HEIGHT(sink) = 10;
  struct Case {
    double x, y, expected_x, expected_y;
  };
  for (const Case &c : {Case{15, 15, 10, 15}, Case{5, 25, 0, 0}, Case{30, 20, 40, 30}}) {
    PmfPad *pad = pmf_element_get_static_pad(sink, "sink");
    PmfPad *peer = pmf_pad_get_peer(pad);
    double got_x = -1, got_y = -1;
    struct Probe {
      double *x, *y;
      static gboolean run(PmfPad *, PmfEvent *event, gpointer data) {
        auto *p = static_cast<Probe *>(data);
        if (PMF_EVENT_TYPE(event) == PMF_EVENT_NAVIGATION) {
          pmf_structure_get_double(pmf_event_get_structure(event), "pointer_x", p->x);
          pmf_structure_get_double(pmf_event_get_structure(event), "pointer_y", p->y);
        }
        return TRUE;
      }
    } probe{&got_x, &got_y};
    const gulong id = pmf_pad_add_event_probe(peer, G_CALLBACK(Probe::run), &probe);
    pmf_navigation_send_mouse_event(PMF_NAVIGATION(sink), "mouse-move", 0, c.x, c.y);
    pmf_pad_remove_event_probe(peer, guint(id));
    EXPECT_DOUBLE_EQ(got_x, c.expected_x) << c.x;
    EXPECT_DOUBLE_EQ(got_y, c.expected_y) << c.y;
    pmf_object_unref(peer);
    pmf_object_unref(pad);
  }
}

class SdlEmbedding : public SdlEnvironment {};

TEST_F(SdlEmbedding, DrawsIntoTheApplicationsWindow) {
  if (!use_x11())
    GTEST_SKIP() << "Xvfb is not available";
  Display *dpy = XOpenDisplay(xvfb_->display().c_str());
  ASSERT_NE(dpy, nullptr);
  seen_.answer = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 48, 32, 0, 0, 0);
  XMapWindow(dpy, seen_.answer);
  XSync(dpy, False);
  build(
      "videotestsrc num-buffers=1 pattern=white ! video/x-raw-yuv,format=(fourcc)I420,"
      "width=48,height=32 ! sdlvideosink name=sink");
  ASSERT_EQ(pipeline_->play_to_end(), "");
  EXPECT_EQ(std::string(g_getenv("SDL_WINDOWID") ? g_getenv("SDL_WINDOWID") : ""),
            std::to_string(seen_.answer));
  XImage *shown = XGetImage(dpy, seen_.answer, 0, 0, 48, 32, AllPlanes, ZPixmap);
  ASSERT_NE(shown, nullptr);
  // White (luma 235, which SDL shows as 235), drawn by SDL into the window that was black.
  EXPECT_EQ(XGetPixel(shown, 24, 16) & 0xffffff, 0xebebebu);
  XDestroyImage(shown);
  pmf_element_set_state(pipeline_->pipeline(), PMF_STATE_NULL);
  XDestroyWindow(dpy, seen_.answer);
  XCloseDisplay(dpy);
}

}  // namespace
}  // namespace pmf::sdl::test
