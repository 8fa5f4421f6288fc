// "xvimagesink" on Xvfb, the XVideo adaptors given by the libXv stand-in: the frames' bytes go
// to the port in the formats it lists, into the sink's own window or the application's; going
// to READY fails, saying which, without a display, without XVideo or without an image adaptor.
#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/interfaces/xoverlay.h>
#include <pmf/pmf.h>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_rawvideo.h"
#include "tests/support/pmf_test_tempdir.h"
#include "tests/support/pmf_test_xvfb.h"
// Xlib's macros after the test framework's headers, which use their names.
#include "tests/support/pmf_xv_standin.h"

#include <string>
#include <vector>

namespace pmf::xvimage::test {
namespace {

namespace xv = pmf::test::xv;

constexpr int fourcc(const char (&code)[5]) {
  return code[0] | code[1] << 8 | code[2] << 16 | code[3] << 24;
}

// One server for the whole program.
pmf::test::Xvfb &server() {
  static pmf::test::Xvfb xvfb;
  return xvfb;
}

void use_adaptors(std::vector<xv::Adaptor> adaptors, bool extension = true) {
  xv::reset();
  std::lock_guard guard(xv::lock());
  xv::script().adaptors = std::move(adaptors);
  xv::script().extension = extension;
}

const xv::Adaptor kImageAdaptor{"Xvfb image", 80, true, {fourcc("YUY2"), fourcc("I420")}};

TEST(XvImageSink, TheModuleRegistersTheElement) {
  pmf::test::expect_factory_details("xvimagesink", PMF_RANK_PRIMARY, "xvimagesink", "Video sink",
                                    "Sink/Video", "A Xv based videosink");
}

std::string upstream(const char *format) {
  return std::string(
             "videotestsrc num-buffers=2 pattern=smpte ! video/x-raw-yuv, "
             "format=(fourcc)") +
         format + ", width=(int)64, height=(int)48";
}

// The frames videotestsrc makes, as they reach a sink.
std::vector<std::vector<unsigned char>> frames_of(const char *format) {
  pmf::test::CapturePipeline pipeline(upstream(format));
  EXPECT_EQ(pipeline.play_to_end(), "");
  std::vector<std::vector<unsigned char>> frames;
  for (const auto &buffer : pipeline.buffers())
    frames.emplace_back(PMF_BUFFER_DATA(buffer.get()),
                        PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
  return frames;
}

// 64 x 48 frames have the same layout in the frame and in the port's image.
TEST(XvImageSink, PutsTheFramesBytesThroughTheGrabbedPort) {
  if (!server().running())
    GTEST_SKIP() << "no Xvfb";
  for (const char *format : {"I420", "YUY2"}) {
    use_adaptors({{"Xvfb video", 70}, kImageAdaptor});
    {
      pmf::test::LaunchPipeline pipeline(upstream(format) + " ! xvimagesink name=sink display=" +
                                         server().display() + " sync=false");
      EXPECT_EQ(pipeline.play_to_end(), "");
      std::lock_guard guard(xv::lock());
      EXPECT_EQ(xv::script().grabbed, std::vector<unsigned long>{80});
    }
    const auto expected = frames_of(format);
    std::lock_guard guard(xv::lock());
    const auto &images = xv::script().images;
    ASSERT_GE(images.size(), expected.size()) << format;
    // The first frame is shown at preroll and again when playing.
    const std::size_t first = images.size() - expected.size();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const xv::PutImage &image = images[first + i];
      EXPECT_EQ(image.port, 80u);
      EXPECT_EQ(image.id, fourcc(format == std::string("I420") ? "I420" : "YUY2"));
      EXPECT_EQ(image.src_width, 64u);
      EXPECT_EQ(image.src_height, 48u);
      EXPECT_EQ(image.dst_width, 64u);  // the sink's own window, of the video's size
      EXPECT_TRUE(image.bytes == expected[i]) << format << " frame " << i;
    }
    EXPECT_TRUE(xv::script().grabbed.empty());
  }
}

// A bus handler answers "prepare-xwindow-id" with a window of the application's, larger than
// the video: the frames are scaled into it.
TEST(XvImageSink, DrawsIntoTheApplicationsWindow) {
  if (!server().running())
    GTEST_SKIP() << "no Xvfb";
  use_adaptors({kImageAdaptor});
  Display *display = XOpenDisplay(server().display().c_str());
  ASSERT_NE(display, nullptr);
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
  XSync(display, False);
  {
    pmf::test::LaunchPipeline pipeline(upstream("I420") + " ! xvimagesink name=sink display=" +
                                       server().display() + " sync=false");
    struct Answer {
      Window window;
      int asked = 0;
    } answer{window};
    pmf_bus_set_sync_handler(
        pipeline.bus(),
        [](PmfBus *, PmfMessage *message, gpointer data) noexcept {
          auto *a = static_cast<Answer *>(data);
          const PmfStructure *s = pmf_message_get_structure(message);
          if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT && s &&
              pmf_structure_has_name(s, "prepare-xwindow-id")) {
            ++a->asked;
            pmf_x_overlay_set_window_handle(PMF_X_OVERLAY(PMF_MESSAGE_SRC(message)), a->window);
            return PMF_BUS_DROP;
          }
          return PMF_BUS_PASS;
        },
        &answer);
    EXPECT_EQ(pipeline.play_to_end(), "");
    EXPECT_EQ(answer.asked, 1);
    pmf_bus_set_sync_handler(pipeline.bus(), nullptr, nullptr);
  }
  std::lock_guard guard(xv::lock());
  ASSERT_FALSE(xv::script().images.empty());
  for (const xv::PutImage &image : xv::script().images) {
    EXPECT_EQ(image.window, window);
    EXPECT_EQ(image.dst_width, 200u);
    EXPECT_EQ(image.dst_height, 100u);
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

// pmf-launch with the stand-in preloaded and scripted by the environment: the frames' bytes
// land in the record (the first frame twice: at preroll and when playing). The sanitizers'
// runtime of the test tree's program tolerates the library loaded before it.
TEST(XvImageSink, TheStandInPreloadsIntoPrograms) {
  if (!server().running())
    GTEST_SKIP() << "no Xvfb";
  pmf::test::TempDir dir;
  const std::string record = dir.path("record.raw");
  const pmf::test::ProgramRun run = pmf::test::run_program(
      {PMF_LAUNCH_PROGRAM, "videotestsrc", "num-buffers=2", "pattern=smpte", "!",
       "video/x-raw-yuv,format=(fourcc)I420,width=(int)64,height=(int)48", "!", "xvimagesink",
       "display=" + server().display(), "sync=false"},
      {{"LD_PRELOAD", PMF_XVSTANDIN_LIBRARY},
       {"ASAN_OPTIONS", "verify_asan_link_order=0"},
       {"PMF_XVSTANDIN_ADAPTORS", "Xvfb video:70;Xvfb image:80:YUY2,I420"},
       {"PMF_XVSTANDIN_RECORD", record}});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const auto frames = frames_of("I420");
  ASSERT_EQ(frames.size(), 2u);
  std::vector<unsigned char> expected = frames[0];
  for (const auto &frame : frames)
    expected.insert(expected.end(), frame.begin(), frame.end());
  EXPECT_TRUE(pmf::test::read_bytes(record) == expected);
}

TEST(XvImageSink, ReadyFailsSayingWhatIsMissing) {
  if (!server().running())
    GTEST_SKIP() << "no Xvfb";
  struct Case {
    const char *what;
    std::string display;  // "": DISPLAY unset
    bool extension;
    std::vector<xv::Adaptor> adaptors;
    const char *message;
  };
  const Case kCases[] = {
      {"no display", "", true, {kImageAdaptor}, "could not open display"},
      {"no XVideo", server().display(), false, {kImageAdaptor}, "no XVideo extension"},
      {"bare Xvfb", server().display(), true, {}, "no XVideo image adaptor"},
      {"video adaptor only",
       server().display(),
       true,
       {{"Xvfb video", 70}},
       "no XVideo image adaptor"},
  };
  gchar *saved = g_strdup(g_getenv("DISPLAY"));
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    use_adaptors(c.adaptors, c.extension);
    if (c.display.empty())
      g_unsetenv("DISPLAY");
    else
      g_setenv("DISPLAY", c.display.c_str(), TRUE);
    pmf::ObjectRef<PmfElement> sink(pmf::kAdopt, pmf_element_factory_make("xvimagesink", nullptr));
    ASSERT_TRUE(sink);
    pmf::ObjectRef<PmfBus> bus(pmf::kAdopt, pmf_bus_new());
    pmf_element_set_bus(sink.get(), bus.get());
    EXPECT_EQ(pmf_element_set_state(sink.get(), PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
    pmf::MiniObjectRef<PmfMessage> message;
    while (PmfMessage *m = pmf_bus_pop(bus.get())) {
      if (PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_ERROR && !message)
        message.reset(m);
      else
        pmf_message_unref(m);
    }
    ASSERT_TRUE(message);
    GError *error = nullptr;
    gchar *debug = nullptr;
    pmf_message_parse_error(message.get(), &error, &debug);
    EXPECT_EQ(error->domain, PMF_RESOURCE_ERROR);
    EXPECT_NE(std::string(debug).find(c.message), std::string::npos) << debug;
    g_error_free(error);
    g_free(debug);
    pmf_element_set_state(sink.get(), PMF_STATE_NULL);
    pmf_element_set_bus(sink.get(), nullptr);
  }
  if (saved)
    g_setenv("DISPLAY", saved, TRUE);
  else
    g_unsetenv("DISPLAY");
  g_free(saved);
}

}  // namespace
}  // namespace pmf::xvimage::test
