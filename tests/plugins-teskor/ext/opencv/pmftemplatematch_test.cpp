// "templatematch" in real pipelines: a patch cut from a frame of noise is found at its offset
// by all six methods, with the scores the methods give a perfect match; frames pass unchanged
// without a template; the result follows a template of another size.

#include "tests/plugins-teskor/ext/opencv/opencv_test_frames.h"
#include "tests/support/pmf_test_capture.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace pmf::opencv::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::TempDir;

// Runs a matching element over two frames of noise and reads its findings from the messages it
// posts on the bus. A fixture writes the noise file and cuts PNG patches out of its first frame,
// so the right offset is known in advance. A watcher, attached to the bus before the pipeline
// plays, collects one record per match message, and the tests compare these records or the output
// pixels. The frame size is odd in both directions and is shared by the source, the patches and
// the expected images.
constexpr int kWidth = 61;
constexpr int kHeight = 45;

// One match message: where the template was found, the template's size and the score.
struct Match {
  guint x, y, width, height;
  double result;
};

// Collects matches as they are posted. It hands its own address to the bus, so it must stay in
// place while the pipeline plays, and it must exist before play starts or early matches are
// missed.
class MatchWatch {
 public:
  explicit MatchWatch(PmfBus *bus) { pmf_bus_set_sync_handler(bus, on_message, this); }
  std::vector<Match> take() {
    // Messages may arrive on a streaming thread, so the list is locked here and in the handler.
    std::lock_guard guard(lock_);
    return std::move(matches_);
  }

 private:
  // The bus calls this through a plain function pointer, with the watcher passed as user data.
  static PmfBusSyncReply on_message(PmfBus *, PmfMessage *message, gpointer data) noexcept {
    auto *self = static_cast<MatchWatch *>(data);
    const PmfStructure *s = pmf_message_get_structure(message);
    // The type is tested before the name, so the structure is looked into for element messages
    // alone.
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT &&
        pmf_structure_has_name(s, "template_match")) {
      // Zeroed first, so a field absent from the message reads as 0.
      Match m{};
      pmf_structure_get_uint(s, "x", &m.x);
      pmf_structure_get_uint(s, "y", &m.y);
      pmf_structure_get_uint(s, "width", &m.width);
      pmf_structure_get_uint(s, "height", &m.height);
      pmf_structure_get_double(s, "result", &m.result);
      std::lock_guard guard(self->lock_);
      self->matches_.push_back(m);
    }
    // Passing the message on leaves it for the bus's other readers.
    return PMF_BUS_PASS;
  }
  std::mutex lock_;
  std::vector<Match> matches_;
};

// The noise frame, and a PNG of the |w| x |h| patch at (x, y) of it (stored blue first, as
// image files are).
struct Fixture {
  // Declared before the raw file, since members are initialised in order and the file is written
  // into this directory.
  TempDir dir;
  std::string raw = noise_file(dir, kWidth, kHeight, 2);
  std::string patch(int x, int y, int w, int h, const char *name = "patch.png") {
    CapturePipeline p(raw_source(raw, kWidth, kHeight));
    EXPECT_EQ(p.play_to_end(), "");
    const cv::Mat frame = rgb_image(p.buffers().at(0).get(), kWidth, kHeight);
    cv::Mat bgr;
    // The image writer expects blue first while the frame is red first; without the swap the patch
    // would not match its own frame. PNG is lossless, so the pixels come back exactly.
    cv::cvtColor(frame(cv::Rect(x, y, w, h)), bgr, cv::COLOR_RGB2BGR);
    const std::string file = dir.path(name);
    EXPECT_TRUE(cv::imwrite(file, bgr));
    return file;
  }
};

TEST(TemplateMatch, FindsAPatchOfTheFrameByEveryMethod) {
  Fixture f;
  const std::string patch = f.patch(37, 21, 12, 9);
  for (int method = 0; method <= 5; method++) {
    SCOPED_TRACE(method);
    CapturePipeline p(raw_source(f.raw, kWidth, kHeight) + " ! templatematch display=false " +
                      "method=" + std::to_string(method) + " template=" + patch);
    MatchWatch watch(p.bus());
    ASSERT_EQ(p.play_to_end(), "");
    const auto matches = watch.take();
    ASSERT_EQ(matches.size(), 2u);
    // There is one match per frame, but the patch was cut from the first, so just the first record
    // has a known position.
    EXPECT_EQ(matches[0].x, 37u);
    EXPECT_EQ(matches[0].y, 21u);
    EXPECT_EQ(matches[0].width, 12u);
    EXPECT_EQ(matches[0].height, 9u);
    // A perfect match: no difference (method 0), 1 - 0 (method 1), full correlation (3, 5).
    if (method == 0) {
      EXPECT_NEAR(matches[0].result, 0, 1e-3);
    }
    // The scores of methods 2 and 4 are not checked; for them the position is the whole test.
    if (method == 1 || method == 3 || method == 5) {
      EXPECT_NEAR(matches[0].result, 1, 1e-3);
    }
  }
}

TEST(TemplateMatch, OutlinesTheMatchUnlessDisplayIsOff) {
  Fixture f;
  const std::string patch = f.patch(20, 10, 15, 12);
  CapturePipeline plain(raw_source(f.raw, kWidth, kHeight));
  ASSERT_EQ(plain.play_to_end(), "");
  const cv::Mat input = rgb_image(plain.buffers().at(0).get(), kWidth, kHeight);
  for (bool display : {false, true}) {
    CapturePipeline p(raw_source(f.raw, kWidth, kHeight) + " ! templatematch template=" + patch +
                      (display ? "" : " display=false"));
    ASSERT_EQ(p.play_to_end(), "");
    const cv::Mat out = rgb_image(p.buffers().at(0).get(), kWidth, kHeight);
    // Drawing goes on a copy, so the input stays clean for the other pass. The outline's far
    // corner is offset plus size: 20 + 15 = 35 and 10 + 12 = 22.
    cv::Mat expected = input.clone();
    if (display)
      cv::rectangle(expected, cv::Point(20, 10), cv::Point(35, 22), cv::Scalar(32, 32, 255), 3);
    EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0) << display;
  }
}

TEST(TemplateMatch, WithoutATemplateFramesPassUnchanged) {
  TempDir dir;
  const std::string raw = noise_file(dir, kWidth, kHeight, 2);
  // Two ways to have no template: the property left unset, and a path where no file exists.
  // Neither may stop the stream or post a match.
  for (const std::string &templ : {std::string(), dir.path("missing.png")}) {
    CapturePipeline p(raw_source(raw, kWidth, kHeight) + " ! templatematch" +
                      (templ.empty() ? "" : " template=" + templ));
    MatchWatch watch(p.bus());
    ASSERT_EQ(p.play_to_end(), "");
    EXPECT_EQ(p.buffers().size(), 2u);
    EXPECT_TRUE(watch.take().empty());
  }
}

// Sets the second template before the second frame.
gboolean change_template(PmfPad *pad, PmfBuffer *, gpointer file) noexcept {
  // Counts calls across the whole process: the first buffer makes it 1, the second 2, which
  // triggers the change. The probe runs before the element handles that buffer.
  static int count = 0;
  if (++count % 2 == 0)
    g_object_set(PMF_PAD_PARENT(pad), "template", static_cast<const char *>(file), nullptr);
  return TRUE;
}

TEST(TemplateMatch, FollowsATemplateOfAnotherSize) {
  Fixture f;
  const std::string small = f.patch(3, 4, 8, 6, "small.png");
  // A template the size of the frame matches at (0, 0) with a 1 x 1 result.
  const std::string whole = f.patch(0, 0, kWidth, kHeight, "whole.png");
  // Going from the 8 x 6 patch to the whole frame shrinks the score map from 54 x 40 to 1 x 1 (61
  // - 61 + 1 by 45 - 45 + 1), so anything sized for the first template must be sized again.
  CapturePipeline p(raw_source(f.raw, kWidth, kHeight) + " ! templatematch name=tm method=1 " +
                    "display=false template=" + small);
  ObjectRef<PmfPad> pad(kAdopt, pmf_element_get_static_pad(p.element("tm"), "sink"));
  // The probe receives a bare pointer into the path string, which therefore has to outlive the
  // run.
  pmf_pad_add_buffer_probe(pad.get(), G_CALLBACK(change_template),
                           const_cast<char *>(whole.c_str()));
  MatchWatch watch(p.bus());
  ASSERT_EQ(p.play_to_end(), "");
  const auto matches = watch.take();
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].x, 3u);
  EXPECT_EQ(matches[0].y, 4u);
  EXPECT_EQ(matches[1].x, 0u);
  EXPECT_EQ(matches[1].y, 0u);
  // The width tells the templates apart: 61 for the whole frame, 8 for the patch.
  EXPECT_EQ(matches[1].width, static_cast<guint>(kWidth));
}

}  // namespace
}  // namespace pmf::opencv::test
