// camerabin2 and wrappercamerabinsrc through the modules of the build tree: still images into
// JPEG files at the asked size with a preview and "image-done" each, in order; "idle" around
// each capture; zoom cropping the source; the photography settings and autofocus; a recorded
// clip that ffprobe reads; and the failures (a missing encoder factory, a camera source
// without the camera pads, a capture before the camera runs).

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_registry.h"
#include "tests/support/pmf_test_tempdir.h"

#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/photography/photography.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using ElementRef = pmf::ObjectRef<PmfElement>;
using BusRef = pmf::ObjectRef<PmfBus>;
using MessageRef = pmf::MiniObjectRef<PmfMessage>;

pmf::CapsRef caps(const std::string &text) {
  return pmf::CapsRef(pmf::kAdopt, pmf_caps_from_string(text.c_str()));
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The size a baseline or progressive JPEG says it has (its first start-of-frame segment).
std::pair<int, int> jpeg_size(const std::string &data) {
  for (size_t i = 2; i + 9 < data.size();) {
    if (static_cast<guint8>(data[i]) != 0xff)
      return {0, 0};
    const guint8 marker = static_cast<guint8>(data[i + 1]);
    const size_t length =
        (static_cast<guint8>(data[i + 2]) << 8) | static_cast<guint8>(data[i + 3]);
    if (marker == 0xc0 || marker == 0xc2) {
      const int height = (static_cast<guint8>(data[i + 5]) << 8) | static_cast<guint8>(data[i + 6]);
      const int width = (static_cast<guint8>(data[i + 7]) << 8) | static_cast<guint8>(data[i + 8]);
      return {width, height};
    }
    i += 2 + length;
  }
  return {0, 0};
}

std::string program_path(const char *name) {
  gchar *path = g_find_program_in_path(name);
  std::string result = path ? path : name;
  g_free(path);
  return result;
}

const char *kPreviewCaps =
    "video/x-raw-rgb, bpp=(int)24, depth=(int)24, endianness=(int)4321, red_mask=(int)16711680, "
    "green_mask=(int)65280, blue_mask=(int)255, width=(int)160, height=(int)120";

// A camerabin2 over a wrapper on "videotestsrc" (SMPTE bars, 320x240), a fakesink viewfinder
// synchronised to the clock.
struct Camera {
  ElementRef bin;
  ElementRef wrapper;
  BusRef bus;
  std::vector<bool> idle_changes;

  Camera() {
    bin = ElementRef(pmf::kAdopt, pmf_element_factory_make("camerabin2", nullptr));
    EXPECT_TRUE(bin);
    if (!bin)
      return;
    pmf_object_ref_sink(bin.get());
    wrapper = ElementRef(pmf::kAdopt, pmf_element_factory_make("wrappercamerabinsrc", nullptr));
    pmf_object_ref_sink(wrapper.get());
    PmfElement *source = pmf_element_factory_make("videotestsrc", nullptr);
    g_object_set(wrapper.get(), "video-source", source, nullptr);
    // The viewfinder paces the source as a display would.
    PmfElement *viewfinder = pmf_element_factory_make("fakesink", nullptr);
    g_object_set(viewfinder, "sync", TRUE, nullptr);
    g_object_set(bin.get(), "camera-source", wrapper.get(), "viewfinder-sink", viewfinder,
                 "preview-caps", caps(kPreviewCaps).get(), nullptr);
    g_signal_connect(bin.get(), "notify::idle",
                     G_CALLBACK(+[](GObject *o, GParamSpec *, gpointer d) {
                       gboolean idle;
                       g_object_get(o, "idle", &idle, nullptr);
                       static_cast<Camera *>(d)->idle_changes.push_back(idle);
                     }),
                     this);
    bus = BusRef(pmf::kAdopt, pmf_element_get_bus(bin.get()));
  }
  ~Camera() {
    if (bin)
      pmf_element_set_state(bin.get(), PMF_STATE_NULL);
  }

  // Starts the camera and waits until it runs.
  bool play() {
    return pmf_element_set_state(bin.get(), PMF_STATE_PLAYING) != PMF_STATE_CHANGE_FAILURE &&
           pmf_element_get_state(bin.get(), nullptr, nullptr, 20 * PMF_SECOND) ==
               PMF_STATE_CHANGE_SUCCESS;
  }

  // The next element or error message, or none after 20 s.
  MessageRef next_message() {
    return MessageRef(pmf::kAdopt,
                      pmf_bus_timed_pop_filtered(
                          bus.get(), 20 * PMF_SECOND,
                          static_cast<PmfMessageType>(PMF_MESSAGE_ELEMENT | PMF_MESSAGE_ERROR)));
  }

  // The next message named |name| (element messages of other names are skipped); none on
  // an error or after 20 s.
  MessageRef wait_for(const char *name) {
    for (;;) {
      MessageRef message = next_message();
      if (!message || PMF_MESSAGE_TYPE(message.get()) == PMF_MESSAGE_ERROR) {
        ADD_FAILURE() << "no " << name << " message";
        return MessageRef();
      }
      const PmfStructure *s = pmf_message_get_structure(message.get());
      if (s && pmf_structure_has_name(s, name))
        return message;
    }
  }
};

TEST(CameraBin2, EachImageCaptureWritesItsJpegAtTheAskedSizeAfterItsPreview) {
  pmf::test::TempDir dir;
  Camera camera;
  ASSERT_TRUE(camera.bin);
  g_object_set(camera.bin.get(), "location", dir.path("img_%02d.jpg").c_str(), "image-capture-caps",
               caps("video/x-raw-yuv, width=(int)640, height=(int)480").get(), nullptr);
  ASSERT_TRUE(camera.play());
  for (int i = 0; i < 3; ++i) {
    g_signal_emit_by_name(camera.bin.get(), "start-capture");
    MessageRef preview = camera.wait_for("preview-image");
    ASSERT_TRUE(preview);
    EXPECT_EQ(PMF_MESSAGE_SRC(preview.get()), PMF_OBJECT(camera.bin.get()));
    PmfBuffer *buffer = pmf_value_get_buffer(
        pmf_structure_get_value(pmf_message_get_structure(preview.get()), "buffer"));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(PMF_BUFFER_SIZE(buffer), 160u * 120u * 3u);
    MessageRef done = camera.wait_for("image-done");
    ASSERT_TRUE(done);
    const std::string name =
        pmf_structure_get_string(pmf_message_get_structure(done.get()), "filename");
    EXPECT_EQ(name, dir.path("img_0" + std::to_string(i) + ".jpg"));
    const std::string data = read_file(name);
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(data.substr(0, 2), "\xff\xd8");
    EXPECT_EQ(jpeg_size(data), std::make_pair(640, 480));
  }
  // Busy from each start until its image is saved.
  EXPECT_EQ(camera.idle_changes, (std::vector<bool>{false, true, false, true, false, true}));
  gboolean idle = FALSE;
  g_object_get(camera.bin.get(), "idle", &idle, nullptr);
  EXPECT_TRUE(idle);
}

// The preview's first pixel: SMPTE bars start with grey, then yellow from 1/7 of the width.
guint8 first_blue(Camera &camera) {
  g_signal_emit_by_name(camera.bin.get(), "start-capture");
  MessageRef preview = camera.wait_for("preview-image");
  if (!preview)
    return 0;
  PmfBuffer *buffer = pmf_value_get_buffer(
      pmf_structure_get_value(pmf_message_get_structure(preview.get()), "buffer"));
  camera.wait_for("image-done");
  return PMF_BUFFER_DATA(buffer)[2];
}

TEST(CameraBin2, ZoomCropsTheSourceAndTheImageKeepsItsSize) {
  pmf::test::TempDir dir;
  Camera camera;
  ASSERT_TRUE(camera.bin);
  g_object_set(camera.bin.get(), "location", dir.path("zoom_%d.jpg").c_str(), "image-capture-caps",
               caps("video/x-raw-yuv, width=(int)320, height=(int)240").get(), nullptr);
  ASSERT_TRUE(camera.play());
  EXPECT_GT(first_blue(camera), 150);  // grey
  g_object_set(camera.bin.get(), "zoom", 2.0f, nullptr);
  EXPECT_LT(first_blue(camera), 60);  // yellow: the left quarter is cut away
  ElementRef crop(pmf::kAdopt, pmf_bin_get_by_name(PMF_BIN(camera.wrapper.get()), "zoom-crop"));
  ASSERT_TRUE(crop);
  gint left, right, top, bottom;
  g_object_get(crop.get(), "left", &left, "right", &right, "top", &top, "bottom", &bottom, nullptr);
  EXPECT_EQ(std::vector<int>({left, right, top, bottom}), std::vector<int>({80, 80, 60, 60}));
  EXPECT_EQ(jpeg_size(read_file(dir.path("zoom_1.jpg"))), std::make_pair(320, 240));
}

TEST(WrapperCameraBinSrc, KeepsPhotographySettingsAndFocusesAtOnce) {
  Camera camera;
  ASSERT_TRUE(camera.bin);
  auto *photo = PMF_PHOTOGRAPHY(camera.wrapper.get());
  ASSERT_TRUE(PMF_IS_PHOTOGRAPHY(camera.wrapper.get()));
  EXPECT_TRUE(pmf_photography_set_ev_compensation(photo, 1.5f));
  EXPECT_TRUE(pmf_photography_set_iso_speed(photo, 400));
  EXPECT_TRUE(pmf_photography_set_exposure(photo, 33));
  g_object_set(camera.wrapper.get(), "scene-mode", 2, "white-balance-mode", 3, nullptr);
  gfloat ev = 0;
  guint iso = 0;
  gint64 exposure = 0;
  gint scene = 0, wb = 0;
  EXPECT_TRUE(pmf_photography_get_ev_compensation(photo, &ev));
  EXPECT_TRUE(pmf_photography_get_iso_speed(photo, &iso));
  EXPECT_TRUE(pmf_photography_get_exposure(photo, &exposure));
  g_object_get(camera.wrapper.get(), "scene-mode", &scene, "white-balance-mode", &wb, nullptr);
  EXPECT_FLOAT_EQ(ev, 1.5f);
  EXPECT_EQ(iso, 400u);
  EXPECT_EQ(exposure, 33);
  EXPECT_EQ(scene, 2);
  EXPECT_EQ(wb, 3);

  ASSERT_TRUE(camera.play());
  pmf_photography_set_autofocus(photo, TRUE);
  MessageRef done = camera.wait_for(PMF_PHOTOGRAPHY_AUTOFOCUS_DONE);
  ASSERT_TRUE(done);
  EXPECT_EQ(PMF_MESSAGE_SRC(done.get()), PMF_OBJECT(camera.wrapper.get()));
}

TEST(CameraBin2, RecordsAClipWithPictureAndSoundUntilStopped) {
  pmf::test::TempDir dir;
  Camera camera;
  ASSERT_TRUE(camera.bin);
  const std::string clip = dir.path("clip.mov");
  g_object_set(camera.bin.get(), "mode", 2, "location", clip.c_str(), nullptr);
  ASSERT_TRUE(camera.play());
  GMainContext *context = g_main_context_default();
  g_signal_emit_by_name(camera.bin.get(), "start-capture");
  g_usleep(1500 * 1000);
  g_signal_emit_by_name(camera.bin.get(), "stop-capture");
  const gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while ((camera.idle_changes.size() < 2) && g_get_monotonic_time() < end) {
    g_main_context_iteration(context, FALSE);
    g_usleep(10000);
  }
  ASSERT_EQ(camera.idle_changes, (std::vector<bool>{false, true}));
  const pmf::test::ProgramRun probe =
      pmf::test::run_program({program_path("ffprobe"), "-v", "error", "-show_entries",
                              "stream=codec_name,width,height,duration", "-of", "csv=p=0", clip},
                             {});
  ASSERT_EQ(probe.exit_status, 0) << probe.err;
  const std::vector<std::string> lines = pmf::test::lines_of(probe.out);
  ASSERT_EQ(lines.size(), 2u) << probe.out;
  double video = 0, audio = 0;
  for (const std::string &line : lines) {
    if (line.rfind("mjpeg,320,240,", 0) == 0)
      video = std::stod(line.substr(14));
    else if (line.rfind("pcm_s16", 0) == 0)
      audio = std::stod(line.substr(line.rfind(',') + 1));
  }
  EXPECT_NEAR(video, 1.5, 0.6) << probe.out;
  EXPECT_NEAR(audio, 1.5, 0.8) << probe.out;
}

TEST(CameraBin2, FailuresAreReportedOnTheBus) {
  {
    // No image encoder: the camera cannot start, and says which factory is missing.
    pmf::test::WithoutFactory no_jpeg("jpegenc");
    ASSERT_TRUE(no_jpeg.taken());
    Camera camera;
    ASSERT_TRUE(camera.bin);
    EXPECT_EQ(pmf_element_set_state(camera.bin.get(), PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
    MessageRef error = camera.next_message();
    ASSERT_TRUE(error);
    ASSERT_EQ(PMF_MESSAGE_TYPE(error.get()), PMF_MESSAGE_ERROR);
    GError *err = nullptr;
    gchar *debug = nullptr;
    pmf_message_parse_error(error.get(), &err, &debug);
    EXPECT_TRUE(g_error_matches(err, PMF_CORE_ERROR, PMF_CORE_ERROR_MISSING_PLUGIN));
    EXPECT_NE(std::string(debug).find("'jpegenc'"), std::string::npos) << debug;
    g_clear_error(&err);
    g_free(debug);
  }
  {
    // A camera source without the camera pads.
    Camera camera;
    ASSERT_TRUE(camera.bin);
    g_object_set(camera.bin.get(), "camera-source", pmf_element_factory_make("fakesrc", nullptr),
                 nullptr);
    EXPECT_EQ(pmf_element_set_state(camera.bin.get(), PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
    MessageRef error = camera.next_message();
    ASSERT_TRUE(error);
    EXPECT_EQ(PMF_MESSAGE_TYPE(error.get()), PMF_MESSAGE_ERROR);
  }
  {
    // A capture before the camera is set up is refused with a warning and leaves it idle.
    Camera camera;
    ASSERT_TRUE(camera.bin);
    g_signal_emit_by_name(camera.bin.get(), "start-capture");
    MessageRef warning(pmf::kAdopt,
                       pmf_bus_timed_pop_filtered(camera.bus.get(), 0, PMF_MESSAGE_WARNING));
    EXPECT_TRUE(warning);
    EXPECT_TRUE(camera.idle_changes.empty());
  }
}

}  // namespace
