// "ssim" in real pipelines behind videotestsrc, through the module of the build tree: maps of
// identical inputs, maps equal to the plain transcription for several windows and both SSIM
// types, the measured event ahead of each map, two modified streams, position answers, a
// cycle without an original, pad requests, a flushing seek, and window settings read by
// another thread while a cycle posts its message.

#include "tests/plugins-teskor/pmf/videomeasure/ssim_reference.h"
#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_property_reader.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace pmf::videomeasure::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::LaunchPipeline;

// Runs ssim on test pictures and compares what leaves it with known answers or with
// reference_ssim. source() builds one input branch that feeds a named pad of the element s, and a
// test joins such branches with the ssim part into one pipeline description. Watch gathers the
// messages on the bus and the items reaching a pad while streaming threads run, and tests read
// them back as copies. Watching has to begin before playback, or the early items are missed. The
// pad and module tests work on the element and its factories without a pipeline.
constexpr int kWidth = 38;  // not a multiple of 4: rows are 40 bytes
constexpr int kHeight = 30;

std::string yuv_caps(int width = kWidth) {
  return "video/x-raw-yuv,format=(fourcc)I420,width=" + std::to_string(width) +
         ",height=" + std::to_string(kHeight) + ",framerate=(fraction)10/1";
}

// The branch ends in a link to a pad of an element called s, so the rest of the description has to
// contain "ssim name=s". The closing space lets another branch follow directly.
std::string source(const std::string &pattern, int frames, const std::string &pad) {
  return "videotestsrc num-buffers=" + std::to_string(frames) + " pattern=" + pattern + " ! " +
         yuv_caps() + " ! s." + pad + " ";
}

// The element messages posted on a pipeline's bus, and what reaches a pad, in order.
class Watch {
 public:
  // A sync handler runs in the thread that posts, so messages are recorded at the moment of
  // posting; on_message passes them on so that play_to_end still sees the end or an error.
  void watch_bus(PmfBus *bus) { pmf_bus_set_sync_handler(bus, on_message, this); }
  void watch_pad(PmfPad *pad) { pmf_pad_add_data_probe(pad, G_CALLBACK(on_data), this); }

  // Returns copies, so the caller can read them without the lock while streaming goes on.
  std::vector<StructurePtr> messages(const char *name) {
    std::lock_guard guard(lock_);
    std::vector<StructurePtr> found;
    for (const StructurePtr &s : messages_) {
      if (pmf_structure_has_name(s.get(), name))
        found.emplace_back(pmf_structure_copy(s.get()));
    }
    return found;
  }
  std::vector<std::string> flow() {
    std::lock_guard guard(lock_);
    return flow_;
  }

 private:
  static PmfBusSyncReply on_message(PmfBus *, PmfMessage *message, gpointer data) noexcept {
    auto *self = static_cast<Watch *>(data);
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT) {
      std::lock_guard guard(self->lock_);
      // The structure belongs to the message, which may be gone by the time a test looks, hence
      // the copy.
      self->messages_.emplace_back(pmf_structure_copy(pmf_message_get_structure(message)));
    }
    return PMF_BUS_PASS;
  }
  static gboolean on_data(PmfPad *, PmfMiniObject *data, gpointer user) noexcept {
    auto *self = static_cast<Watch *>(user);
    std::string item = "buffer";
    if (PMF_IS_EVENT(data)) {
      PmfEvent *event = PMF_EVENT_CAST(data);
      item = PMF_EVENT_TYPE_NAME(event);
      const PmfStructure *s = pmf_event_get_structure(event);
      // Custom events share one type name, so the structure's name is recorded for them, such as
      // application/x-videomeasure.
      if (PMF_EVENT_TYPE(event) == PMF_EVENT_CUSTOM_DOWNSTREAM && s)
        item = pmf_structure_get_name(s);
    }
    std::lock_guard guard(self->lock_);
    self->flow_.push_back(item);
    // TRUE lets the item go on to the pad; FALSE would drop it.
    return TRUE;
  }

  // Guards the two lists below, which streaming threads fill and the test thread reads.
  std::mutex lock_;
  std::vector<StructurePtr> messages_;
  std::vector<std::string> flow_;
};

// A missing or wrongly typed field gives -100, far outside what SSIM can be, so a comparison with
// an expected value fails instead of passing by chance.
float float_field(const PmfStructure *s, const char *name) {
  const GValue *v = pmf_structure_get_value(s, name);
  return v && G_VALUE_HOLDS_FLOAT(v) ? g_value_get_float(v) : -100.0f;
}

// The luma plane of the first frame of videotestsrc's |pattern| at the test size.
std::vector<std::uint8_t> pattern_luma(const std::string &pattern) {
  CapturePipeline p("videotestsrc num-buffers=1 pattern=" + pattern + " ! " + yuv_caps());
  EXPECT_EQ(p.play_to_end(), "");
  auto buffers = p.buffers();
  if (buffers.empty())
    return {};
  const guint8 *data = PMF_BUFFER_DATA(buffers[0].get());
  // In I420 the luma plane comes first, so it is the first 40 * 30 = 1200 bytes, padding included;
  // chroma is left behind. The copy outlives the captured buffer.
  return std::vector<std::uint8_t>(data, data + ref_stride(kWidth) * kHeight);
}

TEST(SsimPipeline, IdenticalInputsMapTo254Or255AndTheCollectorAgrees) {
  pmf::test::TempDir dir;
  const std::string csv = dir.path("ssim.csv");
  CapturePipeline p(source("smpte", 3, "original") + source("smpte", 3, "modified0") +
                    "ssim name=s s.src0 ! measurecollector name=mc flags=1 filename=" + csv);
  Watch watch;
  watch.watch_bus(p.bus());
  PmfPad *sinkpad = pmf_element_get_static_pad(p.sink(), "sink");
  watch.watch_pad(sinkpad);
  // The probe stays on the pad, which the sink keeps alive, so this reference can go at once.
  pmf_object_unref(PMF_OBJECT(sinkpad));
  ASSERT_EQ(p.play_to_end(), "");

  const auto maps = p.buffers();
  ASSERT_EQ(maps.size(), 3u);
  for (size_t i = 0; i < maps.size(); i++) {
    PmfBuffer *map = maps[i].get();
    ASSERT_EQ(PMF_BUFFER_SIZE(map), static_cast<guint>(ref_stride(kWidth) * kHeight));
    EXPECT_EQ(PMF_BUFFER_OFFSET(map), i);
    // At 10 frames per second the maps are 100 ms apart: 0, 0.1 s and 0.2 s.
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(map), i * PMF_SECOND / 10);
    GCharPtr caps(pmf_caps_to_string(PMF_BUFFER_CAPS(map)));
    EXPECT_STREQ(caps.get(),
                 "video/x-raw-gray, width=(int)38, height=(int)30, "
                 "framerate=(fraction)10/1, bpp=(int)8, depth=(int)8");
    for (int y = 0; y < kHeight; y++) {
      // Stops at the 38 visible pixels; the two padding bytes of each row are not checked.
      for (int x = 0; x < kWidth; x++) {
        ASSERT_GE(PMF_BUFFER_DATA(map)[y * ref_stride(kWidth) + x], 254) << x << "," << y;
      }
    }
  }

  const auto ssim = watch.messages("SSIM");
  ASSERT_EQ(ssim.size(), 3u);
  for (const StructurePtr &s : ssim) {
    EXPECT_NEAR(float_field(s.get(), "mean"), 1.0f, 1e-5);
    EXPECT_NEAR(float_field(s.get(), "lowest"), 1.0f, 1e-5);
    EXPECT_NEAR(float_field(s.get(), "highest"), 1.0f, 1e-5);
  }
  const auto result = watch.messages("PmfMeasureCollector");
  ASSERT_EQ(result.size(), 1u);
  // The result is a GValue boxed inside a GValue, so it is unwrapped twice.
  const GValue *boxed = pmf_structure_get_value(result[0].get(), "measure-result");
  ASSERT_TRUE(boxed && G_VALUE_HOLDS(boxed, G_TYPE_VALUE));
  const auto *inner = static_cast<const GValue *>(g_value_get_boxed(boxed));
  ASSERT_TRUE(inner && G_VALUE_HOLDS_FLOAT(inner));
  EXPECT_NEAR(g_value_get_float(inner), 1.0f, 1e-5);

  // The measured event goes ahead of each map, after the new segment.
  const std::vector<std::string> expected = {
      "newsegment", "application/x-videomeasure", "buffer", "application/x-videomeasure",
      "buffer",     "application/x-videomeasure", "buffer", "eos"};
  EXPECT_EQ(watch.flow(), expected);

  std::ifstream in(csv, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  EXPECT_EQ(content.rfind("event;offset;timestamp;metric;mean;lowest;highest\n"
                          "frame-measured;0;0;SSIM;",
                          0),
            0u)
      << content;
  // The header and three rows are separated by newlines with none at the end, hence 3.
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 3);
  EXPECT_NE(content.back(), '\n');
}

// windowtype and ssimtype are the element's numeric property values; the test turns them into
// flags for the reference, true for windowtype 1 and for ssimtype 0.
struct WindowCase {
  const char *name;
  int windowsize;
  int windowtype;
  int ssimtype;
};

class SsimWindowTest : public ::testing::TestWithParam<WindowCase> {};

// Different pictures: the map and the statistics equal the plain transcription over the same
// frames.
TEST_P(SsimWindowTest, MapEqualsTheTranscription) {
  const WindowCase &c = GetParam();
  // The reference gets its pictures from separate pipelines, which works because both patterns
  // give the same first frame on each run.
  const std::vector<std::uint8_t> org = pattern_luma("smpte");
  const std::vector<std::uint8_t> mod = pattern_luma("circular");
  ASSERT_FALSE(org.empty());
  ASSERT_FALSE(mod.empty());
  // The pipeline sets no property for the 1.5f, so in the Gaussian cases the element's own default
  // has to agree with it.
  const ReferenceResult ref = reference_ssim(org.data(), mod.data(), kWidth, kHeight, c.windowsize,
                                             c.windowtype == 1, 1.5f, c.ssimtype == 0);

  CapturePipeline p(source("smpte", 1, "original") + source("circular", 1, "modified0") +
                    "ssim name=s window-size=" + std::to_string(c.windowsize) +
                    " window-type=" + std::to_string(c.windowtype) +
                    " ssim-type=" + std::to_string(c.ssimtype) + " s.src0");
  Watch watch;
  watch.watch_bus(p.bus());
  ASSERT_EQ(p.play_to_end(), "");
  const auto maps = p.buffers();
  ASSERT_EQ(maps.size(), 1u);
  const guint8 *data = PMF_BUFFER_DATA(maps[0].get());
  // Compares whole buffers, so the padding bytes have to match too.
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + PMF_BUFFER_SIZE(maps[0].get())), ref.map);
  const auto ssim = watch.messages("SSIM");
  ASSERT_EQ(ssim.size(), 1u);
  EXPECT_FLOAT_EQ(float_field(ssim[0].get(), "mean"), ref.mean);
  EXPECT_FLOAT_EQ(float_field(ssim[0].get(), "lowest"), ref.lowest);
  EXPECT_FLOAT_EQ(float_field(ssim[0].get(), "highest"), ref.highest);
  // Guards the test itself: two nearly equal pictures would score high whatever the window did.
  EXPECT_LT(ref.mean, 0.9f);
}

// The sizes include an even one, which has no middle pixel, and 1, where the window is a single
// pixel.
INSTANTIATE_TEST_SUITE_P(Windows, SsimWindowTest,
                         ::testing::Values(WindowCase{"Gaussian11", 11, 1, 0},
                                           WindowCase{"Gaussian10", 10, 1, 0},
                                           WindowCase{"Flat1", 1, 0, 0},
                                           WindowCase{"FixedMean", 11, 1, 1}),
                         pmf::test::CaseName());

TEST(SsimPipeline, TwoModifiedStreamsEachGetTheirMap) {
  // Each output has its own queue and so its own thread, so that one sink waiting on its first
  // buffer does not block the other.
  LaunchPipeline p(source("smpte", 2, "original") + source("smpte", 2, "modified0") +
                   source("snow", 2, "modified1") +
                   "ssim name=s s.src0 ! queue ! fakesink s.src1 ! queue ! fakesink name=sink");
  Watch watch;
  watch.watch_bus(p.bus());
  ASSERT_EQ(p.play_to_end(), "");
  const auto ssim = watch.messages("SSIM");
  // Two frames on each of two modified inputs make four messages; only the smpte pair scores near
  // 1, giving the two counted below.
  ASSERT_EQ(ssim.size(), 4u);
  int identical = 0;
  for (const StructurePtr &s : ssim) {
    if (float_field(s.get(), "mean") > 0.9999f)
      identical++;
  }
  EXPECT_EQ(identical, 2);

  // The position counters moved with the two output frames.
  PmfPad *src0 = pmf_element_get_static_pad(p.element("s"), "src0");
  ASSERT_NE(src0, nullptr);
  // The format is passed by address, so it is set anew before each query. The default format
  // counts frames, 2; time gives 2 / 10 s = 200 ms; bytes are refused.
  PmfFormat format = PMF_FORMAT_DEFAULT;
  gint64 position = -1;
  EXPECT_TRUE(pmf_pad_query_position(src0, &format, &position));
  EXPECT_EQ(position, 2);
  format = PMF_FORMAT_TIME;
  EXPECT_TRUE(pmf_pad_query_position(src0, &format, &position));
  EXPECT_EQ(position, static_cast<gint64>(2 * PMF_SECOND / 10));
  format = PMF_FORMAT_BYTES;
  EXPECT_FALSE(pmf_pad_query_position(src0, &format, &position));
  pmf_object_unref(PMF_OBJECT(src0));
}

TEST(SsimPipeline, AnotherThreadReadsTheWindowSizeWhileACyclePosts) {
  LaunchPipeline p(source("smpte", 3, "original") + source("snow", 3, "modified0") +
                   "ssim name=s s.src0 ! fakesink name=sink");
  // The "SSIM" messages are posted with no lock held that the window settings need.
  pmf::test::PropertyReader reader(p.bus(), PMF_MESSAGE_ELEMENT, "window-size", "SSIM");
  ASSERT_EQ(p.play_to_end(), "");
  // A read held up by a lock of the posting thread would count as unanswered. Three frames post
  // three SSIM messages, so three answers are due.
  EXPECT_EQ(reader.unanswered(), 0);
  EXPECT_EQ(reader.answered(), 3);
}

TEST(SsimPipeline, ACycleWithoutAnOriginalIsAStreamError) {
  LaunchPipeline p(source("smpte", 2, "modified0") + "ssim name=s s.src0 ! fakesink name=sink");
  const std::string error = p.play_to_end();
  EXPECT_NE(error.find("No original stream"), std::string::npos) << error;
}

TEST(SsimPipeline, AFlushingSeekGivesAFlushAndANewSegment) {
  // Thirty frames at 10 per second last 3 s, so the seek to the stretch from 1 s to 2 s lies
  // inside the stream.
  CapturePipeline p(source("smpte", 30, "original") + source("smpte", 30, "modified0") +
                    "ssim name=s s.src0");
  Watch watch;
  PmfPad *sinkpad = pmf_element_get_static_pad(p.sink(), "sink");
  watch.watch_pad(sinkpad);
  pmf_object_unref(PMF_OBJECT(sinkpad));
  ASSERT_TRUE(p.preroll());
  ASSERT_TRUE(p.seek(PMF_SECOND, 2 * PMF_SECOND));
  // Taken before playback goes on, only to be printed if that fails.
  const std::vector<std::string> flow0 = watch.flow();
  ASSERT_EQ(p.play_to_end(), "") << ::testing::PrintToString(flow0);
  const std::vector<std::string> flow = watch.flow();
  // Returns the index of the first match from a position on, or flow.size() if there is none. The
  // later searches start at the previous hit, so the segment sent before the flush cannot stand in
  // for the one after it.
  auto at = [&](const char *name, size_t from = 0) {
    return std::find(flow.begin() + static_cast<long>(from), flow.end(), name) - flow.begin();
  };
  const size_t flush_start = at("flush-start");
  ASSERT_LT(flush_start, flow.size());
  const size_t flush_stop = at("flush-stop", flush_start);
  ASSERT_LT(flush_stop, flow.size());
  EXPECT_LT(at("newsegment", flush_stop), flow.size());
  EXPECT_EQ(flow.back(), "eos");
}

TEST(SsimPads, RequestsByName) {
  PmfElement *made = pmf_element_factory_make("ssim", nullptr);
  ASSERT_NE(made, nullptr);
  // A new element has a floating reference; ref_sink turns it into a full one, which ObjectRef
  // then owns.
  ObjectRef<PmfElement> ssim(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(PMF_OBJECT(made))));

  // Asking for modified0 also creates src0. The number carries over, so modified7 further down
  // gives src7 without the numbers between having been requested.
  PmfPad *modified = pmf_element_get_request_pad(ssim.get(), "modified0");
  ASSERT_NE(modified, nullptr);
  PmfPad *src0 = pmf_element_get_static_pad(ssim.get(), "src0");
  EXPECT_NE(src0, nullptr);
  if (src0)
    pmf_object_unref(PMF_OBJECT(src0));

  PmfPad *original = pmf_element_get_request_pad(ssim.get(), "original");
  ASSERT_NE(original, nullptr);
  EXPECT_STREQ(PMF_PAD_NAME(original), "original");
  PmfPad *modified7 = pmf_element_get_request_pad(ssim.get(), "modified7");
  ASSERT_NE(modified7, nullptr);
  PmfPad *src7 = pmf_element_get_static_pad(ssim.get(), "src7");
  EXPECT_NE(src7, nullptr);
  if (src7)
    pmf_object_unref(PMF_OBJECT(src7));

  // Refused requests, asked of the element's class directly (the framework finds no
  // template for such names).
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(ssim.get());
  PmfPadTemplate *modified_templ = pmf_element_class_get_pad_template(klass, "modified%d");
  PmfPadTemplate *src_templ = pmf_element_class_get_pad_template(klass, "src%d");
  // Three ways to be wrong: a valid name with a digit added, a number too large even for 64 bits,
  // and a different name altogether.
  for (const char *name : {"original2", "modified99999999999999999999", "sink"}) {
    PmfPad *bad = nullptr;
    PMF_EXPECT_WARNING(bad = klass->request_new_pad(ssim.get(), modified_templ, name));
    EXPECT_EQ(bad, nullptr) << name;
  }
  PmfPad *bad = nullptr;
  PMF_EXPECT_WARNING(bad = klass->request_new_pad(ssim.get(), modified_templ, nullptr));
  EXPECT_EQ(bad, nullptr);
  // A source pad cannot be asked for on its own; it comes with its modified pad.
  PMF_EXPECT_WARNING(bad = klass->request_new_pad(ssim.get(), src_templ, "src3"));
  EXPECT_EQ(bad, nullptr);

  // Releasing takes the pad off the element; the reference from the request is separate and is
  // dropped afterwards.
  pmf_element_release_request_pad(ssim.get(), modified);
  pmf_element_release_request_pad(ssim.get(), modified7);
  pmf_element_release_request_pad(ssim.get(), original);
  pmf_object_unref(PMF_OBJECT(modified));
  pmf_object_unref(PMF_OBJECT(modified7));
  pmf_object_unref(PMF_OBJECT(original));
}

TEST(VideomeasureModule, RegistersBothElementsWithTheirDetails) {
  struct Row {
    const char *name;
    const char *longname;
  };
  for (const Row &row : {Row{"ssim", "SSim"}, Row{"measurecollector", "Video measure collector"}}) {
    PmfElementFactory *factory = pmf_element_factory_find(row.name);
    ASSERT_NE(factory, nullptr) << row.name;
    EXPECT_STREQ(pmf_element_factory_get_longname(factory), row.longname);
    EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), 0u);
    // The lookup returned a reference to the factory, which is given back here.
    pmf_object_unref(PMF_OBJECT(factory));
  }
}

}  // namespace
}  // namespace pmf::videomeasure::test
