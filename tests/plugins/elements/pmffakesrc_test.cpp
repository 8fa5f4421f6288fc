// "fakesrc": sizes, contents, offsets and times of the buffers it makes, its reports, and
// its push, pull and live modes.

#include "plugins/elements/pmffakesrc.h"

#include "tests/plugins/elements/element_pipeline.h"
#include "tests/support/pmf_case_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using BufferRef = pmf::MiniObjectRef<PmfBuffer>;
using pmf::test::ElementPipeline;
using pmf::test::HandoffCollector;
using pmf::test::make_fake_sink;
using pmf::test::make_fake_src;

// Runs |src| (transfer full) into a fakesink to the end of the stream; the buffers that
// arrived.
std::vector<BufferRef> run_to_end(PmfElement *src, bool pull = false) {
  PmfElement *sink = make_fake_sink(pull);
  // Declared before the pipeline and so destroyed after it: no handoff can reach a collector that
  // is gone.
  HandoffCollector collector(sink);
  ElementPipeline pipeline({src, sink});
  // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
  // that returns one.
  EXPECT_EQ(pmf::test::message_type_name(pipeline.run()), "eos");
  return collector.buffers();
}

// A fakesrc of |count| buffers of |size| bytes.
PmfElement *make_fixed_src(gint count, gint size) {
  PmfElement *src = make_fake_src(count);
  // With the fixed size type, "sizemax" is the size of each buffer.
  g_object_set(src, "sizetype", PMF_FAKE_SRC_SIZETYPE_FIXED, "sizemax", size, nullptr);
  return src;
}

struct FillCase {
  const char *name;
  // Given as text and turned into the enum value by pmf_util_set_object_arg().
  const char *filltype;
  // byte |i| of buffer |n| (buffers of 300 bytes)
  guint8 (*expected)(guint n, guint i);
};

// Must stay in the namespace of FillCase, where googletest looks for it by the argument's type.
void PrintTo(const FillCase &c, std::ostream *os) {
  *os << c.name;
}

class FakeSrcFillTest : public testing::TestWithParam<FillCase> {};

// 300 bytes are more than a byte can count, so the patterns wrap inside each buffer: byte 255 is
// 255 and byte 256 is 0 again.
TEST_P(FakeSrcFillTest, FillsEachBufferAsAsked) {
  PmfElement *src = make_fixed_src(3, 300);
  pmf_util_set_object_arg(G_OBJECT(src), "filltype", GetParam().filltype);
  auto buffers = run_to_end(src);
  ASSERT_EQ(buffers.size(), 3u);
  for (guint n = 0; n < buffers.size(); ++n) {
    ASSERT_EQ(PMF_BUFFER_SIZE(buffers[n].get()), 300u);
    for (guint i = 0; i < 300; ++i)
      ASSERT_EQ(PMF_BUFFER_DATA(buffers[n].get())[i], GetParam().expected(n, i))
          << "buffer " << n << ", byte " << i;
  }
}

// The two patterns differ from the second buffer on. "pattern" starts each buffer at 0, while
// "pattern-span" counts on: buffer 1 starts at 300 modulo 256, which is 44, and buffer 2 at 600
// modulo 256, which is 88. The "zero" lambda names its return type because a plain 0 would make it
// int, and it would no longer convert to the function pointer.
INSTANTIATE_TEST_SUITE_P(
    FillTypes, FakeSrcFillTest,
    testing::Values(FillCase{"zero", "zero", [](guint, guint) -> guint8 { return 0; }},
                    FillCase{"pattern", "pattern",
                             [](guint, guint i) { return static_cast<guint8>(i); }},
                    FillCase{"pattern_span", "pattern-span",
                             [](guint n, guint i) { return static_cast<guint8>(n * 300 + i); }}),
    pmf::test::CaseName());

// Both bounds are allowed sizes. The contents are random too, so only the sizes are checked.
TEST(FakeSrcTest, RandomSizesStayWithinTheBounds) {
  PmfElement *src = make_fake_src(50);
  g_object_set(src, "sizetype", PMF_FAKE_SRC_SIZETYPE_RANDOM, "sizemin", 10, "sizemax", 20,
               "filltype", PMF_FAKE_SRC_FILLTYPE_RANDOM, nullptr);
  auto buffers = run_to_end(src);
  ASSERT_EQ(buffers.size(), 50u);
  for (const auto &buffer : buffers) {
    EXPECT_GE(PMF_BUFFER_SIZE(buffer.get()), 10u);
    EXPECT_LE(PMF_BUFFER_SIZE(buffer.get()), 20u);
  }
}

// At 1000 bytes a second, 100 bytes last 100 ms. Buffer 2 therefore covers bytes 200 to 300,
// starts at 200 ms and lasts 100 ms.
TEST(FakeSrcTest, OffsetsCountBytesAndTheDatarateGivesTimes) {
  PmfElement *src = make_fixed_src(3, 100);
  g_object_set(src, "datarate", 1000, nullptr);
  auto buffers = run_to_end(src);
  ASSERT_EQ(buffers.size(), 3u);
  for (guint n = 0; n < 3; ++n) {
    PmfBuffer *buffer = buffers[n].get();
    EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), n * 100u);
    EXPECT_EQ(PMF_BUFFER_OFFSET_END(buffer), (n + 1) * 100u);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer), n * 100 * PMF_MSECOND);
    EXPECT_EQ(PMF_BUFFER_DURATION(buffer), 100 * PMF_MSECOND);
  }
}

// Without a datarate the buffers carry no times, but the stream starts at time 0: its first
// buffer, at offset 0, is stamped 0, and the others stay without a time.
TEST(FakeSrcTest, WithoutADatarateOnlyTheFirstBufferIsStampedZero) {
  auto buffers = run_to_end(make_fixed_src(3, 100));
  ASSERT_EQ(buffers.size(), 3u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[0].get()), 0u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[1].get()), PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[2].get()), PMF_CLOCK_TIME_NONE);
}

TEST(FakeSrcTest, SubbuffersAreCutFromParentBuffers) {
  PmfElement *src = make_fixed_src(5, 100);
  // A parent of 250 bytes gives the pieces 0 to 99 and 100 to 199. The 50 bytes left are too few
  // for a third, so buffer 2 comes from a new parent and starts at 0 again.
  g_object_set(src, "data", PMF_FAKE_SRC_DATA_SUBBUFFER, "parentsize", 250, "filltype",
               PMF_FAKE_SRC_FILLTYPE_PATTERN, nullptr);
  auto buffers = run_to_end(src);
  ASSERT_EQ(buffers.size(), 5u);
  // Two pieces fit in each parent, which the pattern fills from its start.
  const guint8 first_bytes[] = {0, 100, 0, 100, 0};
  for (guint n = 0; n < 5; ++n) {
    ASSERT_EQ(PMF_BUFFER_SIZE(buffers[n].get()), 100u);
    EXPECT_EQ(PMF_BUFFER_DATA(buffers[n].get())[0], first_bytes[n]) << "buffer " << n;
  }
}

TEST(FakeSrcTest, ReportsEachBufferThroughHandoffAndLastMessage) {
  PmfElement *src = pmf::test::make_test_element(PMF_TYPE_FAKE_SRC, "src");
  g_object_set(src, "num-buffers", 2, "signal-handoffs", TRUE, nullptr);
  std::vector<PmfPad *> pads;
  // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast. Such
  // a lambda cannot capture, so the vector travels as the user data.
  g_signal_connect(src, "handoff",
                   G_CALLBACK(+[](PmfElement *, PmfBuffer *, PmfPad *pad, gpointer data) {
                     static_cast<std::vector<PmfPad *> *>(data)->push_back(pad);
                   }),
                   &pads);
  // run_to_end() takes over the caller's reference and drops its pipeline on return. This extra
  // one keeps the source alive for the pad and message checks below.
  pmf::ObjectRef<PmfElement> keep(pmf::kNewRef, src);
  run_to_end(src);

  pmf::ObjectRef<PmfPad> srcpad(pmf::kAdopt, pmf_element_get_static_pad(src, "src"));
  EXPECT_EQ(pads, (std::vector<PmfPad *>{srcpad.get(), srcpad.get()}));
  gchar *message = nullptr;
  g_object_get(src, "last-message", &message, nullptr);
  pmf::GCharPtr held(message);
  ASSERT_TRUE(message);
  // Tests a prefix, since the search can match only at position 0. No size type was set, and the
  // buffers are empty by default, hence "0 bytes".
  EXPECT_EQ(std::string(message).rfind("create   ******* (src:src) (0 bytes, ", 0), 0u) << message;
}

// The sink asks to pull both times. When the source refuses, the sink must fall back to push mode,
// and all four buffers arrive either way.
TEST(FakeSrcTest, DownstreamCanPullAndTheSourceCanRefuseIt) {
  // The casts give both values one type, which a braced list needs: in C++, TRUE is a bool
  // expression and FALSE an int.
  for (gboolean can_pull : {gboolean(TRUE), gboolean(FALSE)}) {
    PmfElement *src = make_fixed_src(4, 64);
    g_object_set(src, "can-activate-pull", can_pull, nullptr);
    PmfElement *sink = make_fake_sink(true);
    HandoffCollector collector(sink);
    ElementPipeline pipeline({src, sink});
    ASSERT_EQ(pmf::test::message_type_name(pipeline.run()), "eos");
    // Read while the pipeline still exists, as it shows the mode the pad was activated in.
    EXPECT_EQ(PMF_BASE_SINK(sink)->pad_mode, can_pull ? PMF_ACTIVATE_PULL : PMF_ACTIVATE_PUSH);
    EXPECT_EQ(collector.buffers().size(), 4u);
  }
}

// A live source makes no data in PAUSED, so the sink has nothing to preroll with and the state
// change says so instead of waiting.
TEST(FakeSrcTest, ALiveSourceDoesNotPreroll) {
  PmfElement *src = make_fake_src(-1);
  g_object_set(src, "is-live", TRUE, nullptr);
  ElementPipeline pipeline({src, make_fake_sink()});
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PAUSED),
            PMF_STATE_CHANGE_NO_PREROLL);
}

}  // namespace
