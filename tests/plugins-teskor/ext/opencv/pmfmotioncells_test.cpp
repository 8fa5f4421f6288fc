// "motioncells" in real pipelines on a clip ffmpeg makes (a white square still for 2 s,
// moving for 2 s, then still for 8 s, 10 frames/s): when motion begins and finishes, the
// no-motion cadence, the data files, the caps it takes, and its list properties.

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace pmf::opencv::test {
namespace {

using pmf::test::LaunchPipeline;
using pmf::test::TempDir;

constexpr guint64 kFrame = PMF_SECOND / 10;

// The clip as raw 160 x 120 RGB; made once.
class MotionClip {
 public:
  static const std::string &path() {
    static MotionClip clip;
    return clip.path_;
  }

 private:
  MotionClip() {
    path_ = dir_.path("square.rgb");
    const auto run = pmf::test::run_program(
        {PMF_TEST_FFMPEG,
         "-hide_banner",
         "-loglevel",
         "error",
         "-y",
         "-f",
         "lavfi",
         "-i",
         "color=black:s=160x120:r=10:d=12",
         "-f",
         "lavfi",
         "-i",
         "color=white:s=30x30:r=10",
         "-filter_complex",
         "[0][1]overlay=x='if(lt(t,2),20,if(lt(t,4),20+(t-2)*30,80))':y=40:eval=frame:shortest=1",
         "-f",
         "rawvideo",
         "-pix_fmt",
         "rgb24",
         path_},
        {});
    EXPECT_EQ(run.exit_status, 0) << run.err;
  }
  TempDir dir_;
  std::string path_;
};

std::string clip_pipeline(const std::string &motioncells) {
  return "filesrc location=" + MotionClip::path() +
         " ! videoparse format=rgb width=160 height=120 framerate=10/1 ! ffmpegcolorspace ! "
         "motioncells name=mc " +
         motioncells + " ! fakesink name=sink";
}

// The "motion" messages posted on a bus, as copies of their structures.
class MotionWatch {
 public:
  explicit MotionWatch(PmfBus *bus) { pmf_bus_set_sync_handler(bus, on_message, this); }

  std::vector<StructurePtr> take() {
    std::lock_guard guard(lock_);
    return std::move(messages_);
  }

 private:
  static PmfBusSyncReply on_message(PmfBus *, PmfMessage *message, gpointer data) noexcept {
    auto *self = static_cast<MotionWatch *>(data);
    const PmfStructure *s = pmf_message_get_structure(message);
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT && pmf_structure_has_name(s, "motion")) {
      std::lock_guard guard(self->lock_);
      self->messages_.emplace_back(pmf_structure_copy(s));
    }
    return PMF_BUS_PASS;
  }

  std::mutex lock_;
  std::vector<StructurePtr> messages_;
};

// The first field's name and, for the time fields, its value.
struct Event {
  std::string field;
  guint64 time = 0;
  bool operator==(const Event &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Event &e) {
  return os << e.field << "@" << e.time;
}

std::vector<Event> events(const std::vector<StructurePtr> &messages) {
  std::vector<Event> out;
  for (const auto &s : messages) {
    Event e;
    // The indices come first in motion messages; the kind is the field after them.
    const int kind = pmf_structure_has_field(s.get(), "motion_cells_indices") ? 1 : 0;
    if (kind >= pmf_structure_n_fields(s.get()))
      e.field = pmf_structure_nth_field_name(s.get(), 0);
    else
      e.field = pmf_structure_nth_field_name(s.get(), kind);
    const GValue *v = pmf_structure_get_value(s.get(), e.field.c_str());
    if (G_VALUE_HOLDS_UINT64(v))
      e.time = g_value_get_uint64(v);
    out.push_back(e);
  }
  return out;
}

TEST(MotionCells, BeginsAfterTheMinimumFramesAndFinishesAfterTheGap) {
  LaunchPipeline p(clip_pipeline("minimummotionframes=3 gap=5"));
  MotionWatch watch(p.bus());
  ASSERT_EQ(p.play_to_end(), "");
  // Frames 21 to 40 move; the third of them opens the event, and the first frame 5 s after the
  // last one closes it.
  const auto messages = watch.take();
  EXPECT_EQ(events(messages),
            (std::vector<Event>{{"motion_begin", 23 * kFrame}, {"motion_finished", 40 * kFrame}}));
  ASSERT_FALSE(messages.empty());
  const char *indices = pmf_structure_get_string(messages[0].get(), "motion_cells_indices");
  ASSERT_NE(indices, nullptr);
  // Cells "line:column": the square (y 40 to 69) moves from x 26 to 29; its edges change
  // enough of lines 4 and 5 in columns 1 and 3 of the 10 x 10 grid.
  EXPECT_STREQ(indices, "4:1,4:3,5:1,5:3");
}

TEST(MotionCells, PostsEveryMotionFrameWhenAsked) {
  LaunchPipeline p(clip_pipeline("postallmotion=true"));
  MotionWatch watch(p.bus());
  ASSERT_EQ(p.play_to_end(), "");
  const auto got = events(watch.take());
  ASSERT_EQ(got.size(), 21u);
  EXPECT_EQ(got.front(), (Event{"motion_begin", 21 * kFrame}));
  for (std::size_t i = 1; i < 20; i++)
    EXPECT_EQ(got[i], (Event{"motion", (21 + i) * kFrame}));
  EXPECT_EQ(got.back(), (Event{"motion_finished", 40 * kFrame}));
}

TEST(MotionCells, PostsNoMotionAtMostOncePerPeriod) {
  LaunchPipeline p(clip_pipeline("postnomotion=2 gap=60"));
  MotionWatch watch(p.bus());
  ASSERT_EQ(p.play_to_end(), "");
  // Still from 0 (no motion yet: 0) until 2.1 s; then from 4.0 s, 2 s after it and every 2 s.
  std::vector<Event> got;
  for (const Event &e : events(watch.take())) {
    if (e.field == "no_motion")
      got.push_back(e);
  }
  EXPECT_EQ(got, (std::vector<Event>{{"no_motion", 0},
                                     {"no_motion", 40 * kFrame},
                                     {"no_motion", 40 * kFrame},
                                     {"no_motion", 40 * kFrame}}));
}

TEST(MotionCells, WithoutCalculationFramesPassUntouched) {
  TempDir dir;
  LaunchPipeline p(
      clip_pipeline("calculatemotion=false display=true datafile=" + dir.path("none")));
  MotionWatch watch(p.bus());
  ASSERT_EQ(p.play_to_end(), "");
  EXPECT_TRUE(watch.take().empty());
  EXPECT_FALSE(g_file_test(dir.path("none-0.vamc").c_str(), G_FILE_TEST_EXISTS));
}

// Raises "gridx" to 12 when the 61st frame arrives, once the element plays.
gboolean change_grid(PmfPad *pad, PmfBuffer *, gpointer count) noexcept {
  if (++*static_cast<int *>(count) != 61)
    return TRUE;
  PmfElement *mc = PMF_ELEMENT(PMF_PAD_PARENT(pad));
  for (int i = 0; i < pmf::test::bound_count(500) && PMF_STATE(mc) != PMF_STATE_PLAYING; i++)
    g_usleep(10000);
  g_object_set(mc, "gridx", 12, nullptr);
  return TRUE;
}

TEST(MotionCells, StartsANewDataFileWhenTheGridChangesWhilePlaying) {
  TempDir dir;
  const std::string base = dir.path("B");
  LaunchPipeline p(clip_pipeline("datafile=" + base + " motioncellsidx=1:1,2:11"));
  int count = 0;
  ObjectRef<PmfPad> pad(kAdopt, pmf_element_get_static_pad(p.element("mc"), "sink"));
  pmf_pad_add_buffer_probe(pad.get(), G_CALLBACK(change_grid), &count);
  ASSERT_EQ(p.play_to_end(), "");

  const auto first = pmf::test::read_file(base + "-0.vamc");
  const auto second = pmf::test::read_file(base + "-1.vamc");
  // Header of 14 bytes, then one record per frame of 4 + 2 + 13 (10 x 10 cells) or 4 + 2 + 15
  // (12 x 10) bytes: 60 frames before the change (the first compared with itself), 60 after.
  ASSERT_EQ(first.size(), 14u + 60u * 19u);
  ASSERT_EQ(second.size(), 14u + 60u * 21u);
  EXPECT_EQ(std::string(second.begin(), second.begin() + 4), "VAMC");
  EXPECT_EQ(second[14 + 4], 12);
  EXPECT_EQ(second[14 + 5], 10);
  // Relative times start again with the new file.
  EXPECT_EQ(second[14] | second[15] << 8, 0);
  EXPECT_EQ(second[14 + 21] | second[15 + 21] << 8, 100);
  // The cell of interest in column 11 only fits the new grid, and stays.
  gchar *cells = nullptr;
  g_object_get(p.element("mc"), "motioncellsidx", &cells, nullptr);
  EXPECT_STREQ(cells, "1:1,2:11");
  g_free(cells);
}

TEST(MotionCells, PostsOneInitErrorPerDataFile) {
  LaunchPipeline p(clip_pipeline("datafile=/nonexistent-directory/B"));
  MotionWatch watch(p.bus());
  ASSERT_EQ(p.play_to_end(), "");
  const auto messages = watch.take();
  ASSERT_FALSE(messages.empty());
  int errors = 0;
  for (const auto &s : messages) {
    if (pmf_structure_has_field(s.get(), "init_error_code")) {
      errors++;
      int code = 0;
      EXPECT_TRUE(pmf_structure_get_int(s.get(), "init_error_code", &code));
      EXPECT_EQ(code, ENOENT);
      EXPECT_NE(std::string(pmf_structure_get_string(s.get(), "details"))
                    .find("/nonexistent-directory/B-0.vamc"),
                std::string::npos);
    }
  }
  EXPECT_EQ(errors, 1);
}

TEST(MotionCells, TakesOnly24BitRgb) {
  for (const char *caps : {"bpp=32,depth=24", "bpp=16,depth=16"}) {
    SCOPED_TRACE(caps);
    LaunchPipeline p(std::string("videotestsrc num-buffers=2 ! video/x-raw-rgb,") + caps +
                     ",width=64,height=48 ! motioncells ! fakesink name=sink");
    EXPECT_NE(p.play_to_end(), "");
  }
  // Behind a converter it negotiates the 24-bit form.
  LaunchPipeline p(
      "videotestsrc num-buffers=2 ! video/x-raw-yuv,width=64,height=48 ! ffmpegcolorspace ! "
      "motioncells ! fakesink name=sink");
  EXPECT_EQ(p.play_to_end(), "");
}

TEST(MotionCells, ClampsMaskRectanglesToTheFrameOnceCapsArrive) {
  LaunchPipeline p(clip_pipeline("motionmaskcoords=10:10:5000:5000,-3:4:100:200"));
  gchar *before = nullptr;
  g_object_get(p.element("mc"), "motionmaskcoords", &before, nullptr);
  EXPECT_STREQ(before, "10:10:5000:5000,-3:4:100:200");
  g_free(before);
  ASSERT_TRUE(p.preroll());
  gchar *after = nullptr;
  g_object_get(p.element("mc"), "motionmaskcoords", &after, nullptr);
  EXPECT_STREQ(after, "10:10:159:119,0:4:100:119");
  g_free(after);
  g_object_set(p.element("mc"), "motionmaskcoords", "1:2:3:4", "cellscolor", "300,-5,0", nullptr);
  gchar *mask = nullptr, *color = nullptr;
  g_object_get(p.element("mc"), "motionmaskcoords", &mask, "cellscolor", &color, nullptr);
  EXPECT_STREQ(mask, "1:2:3:4");
  EXPECT_STREQ(color, "255,1,1");
  g_free(mask);
  g_free(color);
}

TEST(MotionCells, AMaskOverTheSquareHidesItsMotion) {
  // The square moves within x 20..109, y 40..69.
  LaunchPipeline p(clip_pipeline("motionmaskcoords=0:30:159:79"));
  MotionWatch watch(p.bus());
  ASSERT_EQ(p.play_to_end(), "");
  EXPECT_TRUE(watch.take().empty());
}

}  // namespace
}  // namespace pmf::opencv::test
