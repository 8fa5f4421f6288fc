// camerabin2 and wrappercamerabinsrc through the modules of the build tree: still images into
// JPEG files at the asked size with a preview and "image-done" each, in order; "idle" around
// each capture; zoom cropping the source; the photography settings and autofocus; a recorded
// clip that ffprobe reads, at the source's frame rate or the one asked; and the failures (a
// missing encoder or frame-rate converter, a camera source without the camera pads, a capture
// before the camera runs). Then camerabin over it: images with "image-captured", previews only
// with preview caps, "image-done" handlers that ask for more pictures, the source's filter caps,
// the encoders given, and recordings with and without sound, held by "capture-pause", at the
// frame rate asked with the resolution.

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_registry.h"
#include "tests/support/pmf_test_tempdir.h"

#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/photography/photography.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using ElementRef = pmf::ObjectRef<PmfElement>;
using BusRef = pmf::ObjectRef<PmfBus>;
using PadRef = pmf::ObjectRef<PmfPad>;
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

// ffprobe's "codec,width,height,duration" line per stream of |path|.
std::vector<std::string> probe_streams(const std::string &path) {
  const pmf::test::ProgramRun probe =
      pmf::test::run_program({program_path("ffprobe"), "-v", "error", "-show_entries",
                              "stream=codec_name,width,height,duration", "-of", "csv=p=0", path},
                             {});
  return probe.exit_status == 0 ? pmf::test::lines_of(probe.out) : std::vector<std::string>{};
}

// |fraction| ("num/den") as a number; 0 when it is none.
double fraction_value(const std::string &fraction) {
  int num = 0, den = 0;
  return sscanf(fraction.c_str(), "%d/%d", &num, &den) == 2 && den > 0 ? double(num) / den : 0;
}

// Expects the video stream of |path| to run at |rate| frames a second: the rate ffprobe reads
// from its timestamps, its average, and its frame count over its duration.
void expect_frame_rate(const std::string &path, double rate) {
  const pmf::test::ProgramRun probe = pmf::test::run_program(
      {program_path("ffprobe"), "-v", "error", "-select_streams", "v", "-show_entries",
       "stream=r_frame_rate,avg_frame_rate,nb_frames,duration", "-of", "default=nw=1", path},
      {});
  ASSERT_EQ(probe.exit_status, 0) << probe.err;
  std::map<std::string, std::string> fields;
  for (const std::string &line : pmf::test::lines_of(probe.out))
    if (const size_t eq = line.find('='); eq != std::string::npos)
      fields[line.substr(0, eq)] = line.substr(eq + 1);
  const double duration = atof(fields["duration"].c_str());
  const double frames = atof(fields["nb_frames"].c_str());
  ASSERT_GT(duration, 0.5) << probe.out;
  EXPECT_NEAR(fraction_value(fields["r_frame_rate"]), rate, 0.01) << probe.out;
  EXPECT_NEAR(fraction_value(fields["avg_frame_rate"]), rate, 0.05) << probe.out;
  EXPECT_NEAR(frames / duration, rate, 0.05) << probe.out;
}

// Waits until |counter| (counted by another thread) has grown by |count|.
void wait_for_more(const std::atomic<int> &counter, int count) {
  const int until = counter + count;
  const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(120 * G_USEC_PER_SEC);
  while (counter < until && g_get_monotonic_time() < end)
    g_usleep(1000);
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

  // The values "idle" took, in order; the bin notifies them from its own threads.
  std::vector<bool> idle_changes() {
    std::lock_guard<std::mutex> guard(idle_lock);
    return idle_values;
  }
  std::mutex idle_lock;
  std::vector<bool> idle_values;    // guarded by idle_lock
  std::atomic<int> frames_made{0};  // the pictures the video source has made

  // Waits until the video source has made |count| more pictures, as many as a clip of that
  // length holds however slowly the machine runs.
  void wait_for_frames(int count) { wait_for_more(frames_made, count); }

  // |source_description|: the video source's factory, or a launch description of a bin.
  explicit Camera(const char *source_description = "videotestsrc") {
    bin = ElementRef(pmf::kAdopt, pmf_element_factory_make("camerabin2", nullptr));
    EXPECT_TRUE(bin);
    if (!bin)
      return;
    pmf_object_ref_sink(bin.get());
    wrapper = ElementRef(pmf::kAdopt, pmf_element_factory_make("wrappercamerabinsrc", nullptr));
    pmf_object_ref_sink(wrapper.get());
    PmfElement *source = strchr(source_description, '!')
                             ? pmf_parse_bin_from_description(source_description, TRUE, nullptr)
                             : pmf_element_factory_make(source_description, nullptr);
    EXPECT_TRUE(source) << source_description;
    if (!source)
      return;
    PadRef source_pad(pmf::kAdopt, pmf_element_get_static_pad(source, "src"));
    pmf_pad_add_buffer_probe(source_pad.get(),
                             G_CALLBACK(+[](PmfPad *, PmfBuffer *, gpointer d) -> gboolean {
                               static_cast<Camera *>(d)->frames_made++;
                               return TRUE;
                             }),
                             this);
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
                       auto *camera = static_cast<Camera *>(d);
                       std::lock_guard<std::mutex> guard(camera->idle_lock);
                       camera->idle_values.push_back(idle);
                     }),
                     this);
    bus = BusRef(pmf::kAdopt, pmf_element_get_bus(bin.get()));
  }
  ~Camera() {
    if (bin)
      pmf_element_set_state(bin.get(), PMF_STATE_NULL);
  }

  // Waits until "idle" has changed |count| times (a recording: twice).
  void wait_for_idle_changes(size_t count) {
    const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(20 * G_USEC_PER_SEC);
    while (idle_changes().size() < count && g_get_monotonic_time() < end) {
      g_main_context_iteration(g_main_context_default(), FALSE);
      g_usleep(10000);
    }
  }

  // Starts the camera and waits until it runs.
  bool play() {
    return pmf_element_set_state(bin.get(), PMF_STATE_PLAYING) != PMF_STATE_CHANGE_FAILURE &&
           pmf_element_get_state(bin.get(), nullptr, nullptr, pmf::test::bound(20 * PMF_SECOND)) ==
               PMF_STATE_CHANGE_SUCCESS;
  }

  // The next element or error message, or none after 20 s.
  MessageRef next_message() {
    return MessageRef(pmf::kAdopt,
                      pmf_bus_timed_pop_filtered(
                          bus.get(), pmf::test::bound(20 * PMF_SECOND),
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
  EXPECT_EQ(camera.idle_changes(), (std::vector<bool>{false, true, false, true, false, true}));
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

// The zoom crops the source; the image keeps the size asked for, or without one the source's.
TEST(CameraBin2, ZoomCropsTheSourceAndTheImageKeepsItsSize) {
  for (const char *image_caps : {"video/x-raw-yuv, width=(int)320, height=(int)240", ""}) {
    SCOPED_TRACE(*image_caps ? image_caps : "no image caps");
    pmf::test::TempDir dir;
    Camera camera;
    ASSERT_TRUE(camera.bin);
    g_object_set(camera.bin.get(), "location", dir.path("zoom_%d.jpg").c_str(), nullptr);
    if (*image_caps)
      g_object_set(camera.bin.get(), "image-capture-caps", caps(image_caps).get(), nullptr);
    ASSERT_TRUE(camera.play());
    EXPECT_GT(first_blue(camera), 150);  // grey
    g_object_set(camera.bin.get(), "zoom", 2.0f, nullptr);
    EXPECT_LT(first_blue(camera), 60);  // yellow: the left quarter is cut away
    ElementRef crop(pmf::kAdopt, pmf_bin_get_by_name(PMF_BIN(camera.wrapper.get()), "zoom-crop"));
    ASSERT_TRUE(crop);
    gint left, right, top, bottom;
    g_object_get(crop.get(), "left", &left, "right", &right, "top", &top, "bottom", &bottom,
                 nullptr);
    EXPECT_EQ(std::vector<int>({left, right, top, bottom}), std::vector<int>({80, 80, 60, 60}));
    EXPECT_EQ(jpeg_size(read_file(dir.path("zoom_1.jpg"))), std::make_pair(320, 240));
  }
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
  // The pictures are stamped by their count, the sound (a live source) by the clock: the clip
  // holds the pictures made while it recorded, and sound under all of them but no longer than
  // the recording took.
  const gint64 started = g_get_monotonic_time();
  g_signal_emit_by_name(camera.bin.get(), "start-capture");
  camera.wait_for_frames(45);  // 1.5 s at 30 frames a second
  g_signal_emit_by_name(camera.bin.get(), "stop-capture");
  const double recorded = double(g_get_monotonic_time() - started) / G_USEC_PER_SEC;
  camera.wait_for_idle_changes(2);
  ASSERT_EQ(camera.idle_changes(), (std::vector<bool>{false, true}));
  const std::vector<std::string> lines = probe_streams(clip);
  ASSERT_EQ(lines.size(), 2u);
  double video = 0, audio = 0;
  for (const std::string &line : lines) {
    if (line.rfind("mjpeg,320,240,", 0) == 0)
      video = std::stod(line.substr(14));
    else if (line.rfind("pcm_s16", 0) == 0)
      audio = std::stod(line.substr(line.rfind(',') + 1));
  }
  EXPECT_NEAR(video, 1.5, 0.6) << lines[0];
  EXPECT_GE(audio, video - 0.2) << lines[1];
  EXPECT_LE(audio, recorded + 0.5) << lines[1];
}

// The frame rate of the video capture caps is the recording's, not the source's (a camera
// that gives only 30 frames a second).
TEST(CameraBin2, RecordsAtTheFrameRateOfTheVideoCaptureCaps) {
  pmf::test::TempDir dir;
  Camera camera("videotestsrc ! capsfilter caps=\"video/x-raw-yuv, framerate=(fraction)30/1\"");
  ASSERT_TRUE(camera.bin);
  const std::string clip = dir.path("clip.mov");
  g_object_set(camera.bin.get(), "mode", 2, "location", clip.c_str(), "video-capture-caps",
               caps("video/x-raw-yuv, framerate=(fraction)2825/100").get(), nullptr);
  ASSERT_TRUE(camera.play());
  g_signal_emit_by_name(camera.bin.get(), "start-capture");
  camera.wait_for_frames(45);
  g_signal_emit_by_name(camera.bin.get(), "stop-capture");
  camera.wait_for_idle_changes(2);
  ASSERT_EQ(camera.idle_changes(), (std::vector<bool>{false, true}));
  expect_frame_rate(clip, 28.25);
}

TEST(CameraBin2, FailuresAreReportedOnTheBus) {
  // No image encoder, no frame-rate converter for the recordings: the camera cannot start, and
  // says which factory is missing.
  for (const char *factory : {"jpegenc", "videorate"}) {
    SCOPED_TRACE(factory);
    pmf::test::WithoutFactory missing(factory);
    ASSERT_TRUE(missing.taken());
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
    EXPECT_NE(std::string(debug).find(std::string("'") + factory + "'"), std::string::npos)
        << debug;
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
    EXPECT_TRUE(camera.idle_changes().empty());
  }
}

ElementRef element_property(PmfElement *element, const char *name) {
  PmfElement *value = nullptr;
  g_object_get(element, name, &value, nullptr);
  return ElementRef(pmf::kAdopt, value);
}

// A camerabin on "videotestsrc" with a fakesink viewfinder synchronised to the clock.
struct CameraV1 {
  ElementRef bin;
  BusRef bus;
  // The "image-done" handler runs in the bin's streaming thread.
  std::mutex lock;
  std::vector<std::string> done;     // the "image-done" file names; guarded by lock
  int more = 0;                      // pictures the handler still asks for; guarded by lock
  std::string next_name;             // the file name it sets for them; guarded by lock
  std::atomic<int> frames_shown{0};  // the pictures the viewfinder has had

  std::vector<std::string> done_names() {
    std::lock_guard<std::mutex> guard(lock);
    return done;
  }
  // The handler asks for |count| more pictures, named |name| and their number.
  void ask_for_more(int count, const std::string &name) {
    std::lock_guard<std::mutex> guard(lock);
    more = count;
    next_name = name;
  }

  CameraV1() {
    bin = ElementRef(pmf::kAdopt, pmf_element_factory_make("camerabin", nullptr));
    EXPECT_TRUE(bin);
    if (!bin)
      return;
    pmf_object_ref_sink(bin.get());
    PmfElement *viewfinder = pmf_element_factory_make("fakesink", nullptr);
    g_object_set(viewfinder, "sync", TRUE, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(viewfinder, "handoff",
                     G_CALLBACK(+[](PmfElement *, PmfBuffer *, PmfPad *, gpointer d) {
                       static_cast<CameraV1 *>(d)->frames_shown++;
                     }),
                     this);
    g_object_set(bin.get(), "viewfinder-sink", viewfinder, nullptr);
    g_signal_connect(bin.get(), "image-done",
                     G_CALLBACK(+[](PmfElement *bin, const gchar *name, gpointer d) -> gboolean {
                       auto *self = static_cast<CameraV1 *>(d);
                       std::string next;
                       {
                         std::lock_guard<std::mutex> guard(self->lock);
                         self->done.push_back(name);
                         if (self->more == 0)
                           return FALSE;
                         --self->more;
                         next = self->next_name + std::to_string(self->more);
                       }
                       g_object_set(bin, "filename", next.c_str(), nullptr);
                       return TRUE;
                     }),
                     this);
    bus = BusRef(pmf::kAdopt, pmf_element_get_bus(bin.get()));
  }
  ~CameraV1() {
    if (bin)
      pmf_element_set_state(bin.get(), PMF_STATE_NULL);
  }
  bool play() {
    return pmf_element_set_state(bin.get(), PMF_STATE_PLAYING) != PMF_STATE_CHANGE_FAILURE &&
           pmf_element_get_state(bin.get(), nullptr, nullptr, pmf::test::bound(20 * PMF_SECOND)) ==
               PMF_STATE_CHANGE_SUCCESS;
  }
  // The names of the element messages up to the |count|th "image-done", or until 20 s pass.
  std::vector<std::string> capture(size_t count) {
    std::vector<std::string> names;
    const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(20 * G_USEC_PER_SEC);
    while (done_names().size() < count && g_get_monotonic_time() < end) {
      MessageRef message(pmf::kAdopt, pmf_bus_timed_pop_filtered(bus.get(), 10 * PMF_MSECOND,
                                                                 PMF_MESSAGE_ELEMENT));
      if (message)
        names.push_back(pmf_structure_get_name(pmf_message_get_structure(message.get())));
    }
    // The last picture's messages are on the bus before its "image-done".
    for (MessageRef m; (m = MessageRef(pmf::kAdopt, pmf_bus_timed_pop_filtered(
                                                        bus.get(), 0, PMF_MESSAGE_ELEMENT)));)
      names.push_back(pmf_structure_get_name(pmf_message_get_structure(m.get())));
    return names;
  }
};

TEST(CameraBin, TakesPicturesIntoTheFileNamedAndMoreWhileImageDoneAsks) {
  pmf::test::TempDir dir;
  CameraV1 camera;
  ASSERT_TRUE(camera.bin);
  // A "%" in the name is part of the name.
  const std::string first = dir.path("shot 100%.jpg");
  g_object_set(camera.bin.get(), "mode", 0, "filename", first.c_str(), nullptr);
  g_signal_emit_by_name(camera.bin.get(), "set-image-resolution", 640, 480);
  ASSERT_TRUE(camera.play());
  gint flags = 0;
  g_object_get(camera.bin.get(), "flags", &flags, nullptr);
  EXPECT_EQ(flags, 79);
  g_signal_emit_by_name(camera.bin.get(), "capture-start");
  // No preview caps: no previews.
  EXPECT_EQ(camera.capture(1), std::vector<std::string>{"image-captured"});
  ASSERT_EQ(camera.done_names(), std::vector<std::string>{first});
  EXPECT_EQ(jpeg_size(read_file(first)), std::make_pair(640, 480));

  // With preview caps each picture has its preview; the handler asks for two more pictures,
  // and a start asked for meanwhile is refused.
  g_object_set(camera.bin.get(), "preview-caps", caps(kPreviewCaps).get(), nullptr);
  camera.ask_for_more(2, dir.path("burst_"));
  g_object_set(camera.bin.get(), "filename", dir.path("burst.jpg").c_str(), nullptr);
  g_signal_emit_by_name(camera.bin.get(), "capture-start");
  g_signal_emit_by_name(camera.bin.get(), "capture-start");
  const std::vector<std::string> names = camera.capture(4);
  EXPECT_EQ(names, (std::vector<std::string>{"image-captured", "preview-image", "image-captured",
                                             "preview-image", "image-captured", "preview-image"}));
  EXPECT_EQ(camera.done_names(),
            (std::vector<std::string>{first, dir.path("burst.jpg"), dir.path("burst_1"),
                                      dir.path("burst_0")}));
  for (const char *name : {"burst.jpg", "burst_1", "burst_0"})
    EXPECT_EQ(jpeg_size(read_file(dir.path(name))), std::make_pair(640, 480)) << name;
  // The bin tells the encoder it made.
  ElementRef encoder = element_property(camera.bin.get(), "image-encoder");
  ASSERT_TRUE(encoder);
  EXPECT_STREQ(PMF_OBJECT_NAME(pmf_element_get_factory(encoder.get())), "jpegenc");
}

TEST(CameraBin, FilterCapsShapeTheSourceAndItsCapsAreReadable) {
  pmf::test::TempDir dir;
  CameraV1 camera;
  ASSERT_TRUE(camera.bin);
  PmfElement *source = pmf_element_factory_make("videotestsrc", nullptr);
  g_object_set(camera.bin.get(), "video-source", source, "filename", dir.path("small.jpg").c_str(),
               "filter-caps", caps("video/x-raw-yuv, width=(int)176, height=(int)144").get(),
               nullptr);
  ElementRef read_back = element_property(camera.bin.get(), "video-source");
  EXPECT_EQ(read_back.get(), source);
  ASSERT_EQ(pmf_element_set_state(camera.bin.get(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  PmfCaps *offered = nullptr;
  g_object_get(camera.bin.get(), "video-source-caps", &offered, nullptr);
  ASSERT_NE(offered, nullptr);
  EXPECT_TRUE(pmf_caps_can_intersect(offered, caps("video/x-raw-yuv, width=(int)176").get()));
  pmf_caps_unref(offered);
  // Images keep the source's size unless one is asked for.
  ASSERT_TRUE(camera.play());
  g_signal_emit_by_name(camera.bin.get(), "capture-start");
  camera.capture(1);
  EXPECT_EQ(jpeg_size(read_file(dir.path("small.jpg"))), std::make_pair(176, 144));
}

// Records in video mode until |stop| returns, then waits for the file to be complete.
void record(CameraV1 &camera, const std::function<void()> &stop) {
  ASSERT_TRUE(camera.play());
  g_signal_emit_by_name(camera.bin.get(), "capture-start");
  stop();
  ElementRef muxer = element_property(camera.bin.get(), "video-muxer");
  ASSERT_TRUE(muxer);
  EXPECT_STREQ(PMF_OBJECT_NAME(pmf_element_get_factory(muxer.get())), "qtmux");
  g_signal_emit_by_name(camera.bin.get(), "capture-stop");
  const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(20 * G_USEC_PER_SEC);
  gboolean idle = FALSE;
  while (!idle && g_get_monotonic_time() < end) {
    g_usleep(20000);
    g_object_get(camera.bin.get(), "idle", &idle, nullptr);
  }
  EXPECT_TRUE(idle);
}

// Records a muted clip into |path| at 160x120 and |fps_n|/|fps_d| frames a second, until
// |stop| returns.
void record_muted(const std::string &path, gint fps_n, gint fps_d,
                  const std::function<void(CameraV1 &)> &stop) {
  CameraV1 camera;
  ASSERT_TRUE(camera.bin);
  g_object_set(camera.bin.get(), "mode", 1, "filename", path.c_str(), "mute", TRUE, nullptr);
  g_signal_emit_by_name(camera.bin.get(), "set-video-resolution-fps", 160, 120, fps_n, fps_d);
  record(camera, [&] { stop(camera); });
}

TEST(CameraBin, RecordsWithSoundOrWithoutAndHoldsWhilePaused) {
  pmf::test::TempDir dir;
  // A second and a half held between two halves of a second: about a second of pictures.
  record_muted(dir.path("clip.mp4"), 30, 1, [](CameraV1 &camera) {
    g_usleep(500 * 1000);
    g_signal_emit_by_name(camera.bin.get(), "capture-pause");
    g_usleep(1500 * 1000);
    g_signal_emit_by_name(camera.bin.get(), "capture-start");
    g_usleep(500 * 1000);
  });
  const std::vector<std::string> clip = probe_streams(dir.path("clip.mp4"));
  ASSERT_EQ(clip.size(), 2u);
  EXPECT_EQ(clip[0].rfind("mjpeg,160,120,", 0), 0u) << clip[0];
  EXPECT_EQ(clip[1].rfind("pcm_s16", 0), 0u) << clip[1];
  {
    CameraV1 camera;
    ASSERT_TRUE(camera.bin);
    g_object_set(camera.bin.get(), "mode", 1, "filename", dir.path("silent.mp4").c_str(), "flags",
                 79 | 32, nullptr);
    record(camera, [] { g_usleep(700 * 1000); });
  }
  const std::vector<std::string> silent = probe_streams(dir.path("silent.mp4"));
  ASSERT_EQ(silent.size(), 1u);
  EXPECT_EQ(silent[0].rfind("mjpeg,320,240,", 0), 0u) << silent[0];
}

// The frame rate asked for with the resolution is the recording's, not the source's (30).
TEST(CameraBin, RecordsAtTheFrameRateAsked) {
  pmf::test::TempDir dir;
  // A second and a half of the source's pictures, however slowly the machine makes them.
  record_muted(dir.path("clip.mp4"), 2825, 100,
               [](CameraV1 &camera) { wait_for_more(camera.frames_shown, 45); });
  expect_frame_rate(dir.path("clip.mp4"), 28.25);
}

TEST(CameraBin, AMissingDefaultMuxerIsReportedOnTheBus) {
  pmf::test::WithoutFactory no_muxer("qtmux");
  ASSERT_TRUE(no_muxer.taken());
  CameraV1 camera;
  ASSERT_TRUE(camera.bin);
  EXPECT_EQ(pmf_element_set_state(camera.bin.get(), PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
  MessageRef error(pmf::kAdopt, pmf_bus_timed_pop_filtered(camera.bus.get(), 0, PMF_MESSAGE_ERROR));
  ASSERT_TRUE(error);
  GError *err = nullptr;
  gchar *debug = nullptr;
  pmf_message_parse_error(error.get(), &err, &debug);
  EXPECT_TRUE(g_error_matches(err, PMF_CORE_ERROR, PMF_CORE_ERROR_MISSING_PLUGIN));
  EXPECT_NE(std::string(debug).find("'qtmux'"), std::string::npos) << debug;
  g_clear_error(&err);
  g_free(debug);
}

TEST(CameraBin, NoFileNameNoCapture) {
  CameraV1 camera;
  ASSERT_TRUE(camera.bin);
  ASSERT_TRUE(camera.play());
  g_signal_emit_by_name(camera.bin.get(), "capture-start");
  MessageRef warning(pmf::kAdopt,
                     pmf_bus_timed_pop_filtered(camera.bus.get(), pmf::test::bound(PMF_SECOND),
                                                PMF_MESSAGE_WARNING));
  EXPECT_TRUE(warning);
  gboolean idle = FALSE;
  g_object_get(camera.bin.get(), "idle", &idle, nullptr);
  EXPECT_TRUE(idle);
}

}  // namespace
