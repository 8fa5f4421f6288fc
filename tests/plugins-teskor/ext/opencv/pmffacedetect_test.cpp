// "facedetect" in real pipelines: the astronaut portrait that python3-skimage installs (one
// frontal face), turned into raw RGB frames by ffmpeg, gives one "face" message and then one
// "facedetect" message per frame with the same rectangle and the frame's times, and the face
// circled; test patterns give nothing; the default profile finds opencv-data's cascade.

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace pmf::opencv::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::TempDir;

constexpr int kSize = 512;
constexpr const char *kPortrait = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// Two frames of the portrait as raw 24-bit RGB; made once.
class Portrait {
 public:
  static const std::string &path() {
    static Portrait portrait;
    return portrait.path_;
  }

 private:
  Portrait() {
    path_ = dir_.path("astronaut.rgb");
    const auto run = pmf::test::run_program(
        {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-y", "-loop", "1", "-i", kPortrait,
         "-frames:v", "2", "-f", "rawvideo", "-pix_fmt", "rgb24", path_},
        {});
    EXPECT_EQ(run.exit_status, 0) << run.err;
  }
  TempDir dir_;
  std::string path_;
};

std::string portrait_pipeline(const std::string &facedetect) {
  return "filesrc location=" + Portrait::path() +
         " ! videoparse format=rgb width=" + std::to_string(kSize) +
         " height=" + std::to_string(kSize) + " framerate=25/1 ! facedetect name=fd " + facedetect;
}

// The element messages of "facedetect" and "face" of |pipeline|'s bus, in order, as copies.
// Gone first, on every path of a test (a failed assertion too), it stops the pipeline, so that
// no streaming thread is still in its handler, and then removes the handler.
class FaceWatch {
 public:
  explicit FaceWatch(const CapturePipeline &pipeline)
      : pipeline_(pipeline.pipeline()), bus_(pipeline.bus()) {
    pmf_bus_set_sync_handler(bus_, on_message, this);
  }
  ~FaceWatch() {
    pmf_element_set_state(pipeline_, PMF_STATE_NULL);
    pmf_bus_set_sync_handler(bus_, nullptr, nullptr);
  }
  FaceWatch(const FaceWatch &) = delete;
  FaceWatch &operator=(const FaceWatch &) = delete;
  std::vector<StructurePtr> take() {
    std::lock_guard guard(lock_);
    return std::move(messages_);
  }

 private:
  static PmfBusSyncReply on_message(PmfBus *, PmfMessage *message, gpointer data) noexcept {
    auto *self = static_cast<FaceWatch *>(data);
    const PmfStructure *s = pmf_message_get_structure(message);
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT &&
        (pmf_structure_has_name(s, "face") || pmf_structure_has_name(s, "facedetect"))) {
      std::lock_guard guard(self->lock_);
      self->messages_.emplace_back(pmf_structure_copy(s));
    }
    return PMF_BUS_PASS;
  }
  PmfElement *const pipeline_;  // the pipeline holder outlives the watch
  PmfBus *const bus_;
  std::mutex lock_;
  std::vector<StructurePtr> messages_;
};

struct Face {
  guint x, y, width, height;
  bool operator==(const Face &) const = default;
};

Face face_of(const PmfStructure *s) {
  Face f{};
  pmf_structure_get_uint(s, "x", &f.x);
  pmf_structure_get_uint(s, "y", &f.y);
  pmf_structure_get_uint(s, "width", &f.width);
  pmf_structure_get_uint(s, "height", &f.height);
  return f;
}

guint64 uint64_field(const PmfStructure *s, const char *name) {
  const GValue *v = pmf_structure_get_value(s, name);
  return v && G_VALUE_HOLDS_UINT64(v) ? g_value_get_uint64(v) : ~guint64{0};
}

TEST(FaceDetect, FindsTheAstronautsFaceInEveryFrame) {
  CapturePipeline p(portrait_pipeline(""));
  FaceWatch watch(p);
  ASSERT_EQ(p.play_to_end(), "");
  const auto messages = watch.take();
  ASSERT_EQ(messages.size(), 4u);
  for (int frame = 0; frame < 2; frame++) {
    SCOPED_TRACE(frame);
    const PmfStructure *face = messages[2 * frame].get();
    const PmfStructure *summary = messages[2 * frame + 1].get();
    ASSERT_TRUE(pmf_structure_has_name(face, "face"));
    ASSERT_TRUE(pmf_structure_has_name(summary, "facedetect"));
    const Face f = face_of(face);
    // The face holds the point between the eyes.
    EXPECT_LE(f.x, 225u);
    EXPECT_GE(f.x + f.width, 225u);
    EXPECT_LE(f.y, 115u);
    EXPECT_GE(f.y + f.height, 115u);
    EXPECT_GT(f.width, 60u);
    EXPECT_LT(f.width, 200u);
    const guint64 ts = frame * PMF_SECOND / 25;
    EXPECT_EQ(uint64_field(summary, "timestamp"), ts);
    EXPECT_EQ(uint64_field(summary, "stream-time"), ts);
    EXPECT_EQ(uint64_field(summary, "running-time"), ts);
    EXPECT_EQ(uint64_field(summary, "duration"), PMF_SECOND / 25);
    const GValue *faces = pmf_structure_get_value(summary, "faces");
    ASSERT_TRUE(faces && PMF_VALUE_HOLDS_LIST(faces));
    ASSERT_EQ(pmf_value_list_get_size(faces), 1u);
    EXPECT_EQ(face_of(pmf_value_get_structure(pmf_value_list_get_value(faces, 0))), f);

    // The circle: centre and radius rounded half to even, colour 32, 32, 255, 3 pixels wide.
    const auto frames = p.buffers();
    ASSERT_EQ(frames.size(), 2u);
    const int cx = static_cast<int>(std::nearbyint(f.x + f.width * 0.5));
    const int cy = static_cast<int>(std::nearbyint(f.y + f.height * 0.5));
    const int r = static_cast<int>(std::nearbyint((f.width + f.height) * 0.25));
    const guint8 *row = PMF_BUFFER_DATA(frames[frame].get()) + cy * kSize * 3;
    for (int x : {cx - r, cx + r}) {
      EXPECT_EQ(row[x * 3], 32);
      EXPECT_EQ(row[x * 3 + 1], 32);
      EXPECT_EQ(row[x * 3 + 2], 255);
    }
  }
}

TEST(FaceDetect, WithoutDisplayTheFramesPassUnchanged) {
  CapturePipeline plain("filesrc location=" + Portrait::path() + " ! videoparse format=rgb width=" +
                        std::to_string(kSize) + " height=" + std::to_string(kSize));
  ASSERT_EQ(plain.play_to_end(), "");
  CapturePipeline p(portrait_pipeline("display=false"));
  FaceWatch watch(p);
  ASSERT_EQ(p.play_to_end(), "");
  EXPECT_EQ(watch.take().size(), 4u);
  const auto want = plain.buffers();
  const auto got = p.buffers();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); i++) {
    ASSERT_EQ(PMF_BUFFER_SIZE(got[i].get()), PMF_BUFFER_SIZE(want[i].get()));
    EXPECT_EQ(memcmp(PMF_BUFFER_DATA(got[i].get()), PMF_BUFFER_DATA(want[i].get()),
                     PMF_BUFFER_SIZE(want[i].get())),
              0);
  }
}

TEST(FaceDetect, FindsNothingInTestPatterns) {
  for (const char *pattern : {"smpte", "snow", "circular", "ball", "checkers-4"}) {
    SCOPED_TRACE(pattern);
    CapturePipeline p(std::string("videotestsrc num-buffers=2 pattern=") + pattern +
                      " ! video/x-raw-rgb,bpp=24,depth=24,width=320,height=240 ! facedetect");
    FaceWatch watch(p);
    ASSERT_EQ(p.play_to_end(), "");
    EXPECT_TRUE(watch.take().empty());
  }
}

TEST(FaceDetect, AProfileThatDoesNotLoadPassesFrames) {
  TempDir dir;
  const std::string bad = dir.write_file("bad.xml", "<opencv_storage><cascade");
  for (const std::string &profile : {bad, dir.path("missing.xml")}) {
    CapturePipeline p(portrait_pipeline("profile=" + profile));
    FaceWatch watch(p);
    ASSERT_EQ(p.play_to_end(), "");
    EXPECT_TRUE(watch.take().empty());
    EXPECT_EQ(p.buffers().size(), 2u);
  }
  // The default names the older location; the same file name is found in opencv-data's.
  ObjectRef<PmfElement> fd(kAdopt, pmf_element_factory_make("facedetect", nullptr));
  pmf_object_ref_sink(fd.get());
  gchar *profile = nullptr;
  g_object_get(fd.get(), "profile", &profile, nullptr);
  EXPECT_STREQ(profile, "/usr/share/opencv/haarcascades/haarcascade_frontalface_default.xml");
  g_free(profile);
}

}  // namespace
}  // namespace pmf::opencv::test
