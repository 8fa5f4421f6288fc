// "tee": fan-out to linked and unlinked branches, the flow result rules, the allocation pad,
// "last-message", and branches released while a real pipeline streams.

#include "plugins/elements/pmftee.h"
#include "tests/plugins/elements/routing_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace pmf::elements::test {
namespace {

using pmf::test::Recorder;

// Drives a tee by hand from the test thread: request() opens branches and push() sends numbered
// buffers through the linked input pad. The branches have their data when a push returns, so tests
// read the recorders without waiting.
class TeeTest : public ::testing::Test {
 protected:
  void SetUp() override { input_ = feed(static_pad(tee_.get(), "sink").get()); }
  // The tee is stopped before its pads are given back. Every pad still in the list is released
  // here, so a test that releases one itself must also erase it from the list.
  void TearDown() override {
    pmf_element_set_state(tee_.get(), PMF_STATE_NULL);
    for (PadRef &pad : requested_)
      pmf_element_release_request_pad(tee_.get(), pad.get());
  }

  // The list owns the reference and the caller gets a borrowed pointer, which is good until the
  // entry is erased or the fixture ends.
  PmfPad *request() {
    requested_.push_back(request_pad(tee_.get(), "src%d"));
    return requested_.back().get();
  }
  void start() {
    ASSERT_NE(pmf_element_set_state(tee_.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  }
  // The push takes over the buffer. Its number is what the recorders show, as in "buffer 2".
  PmfFlowReturn push(guint64 number) {
    return pmf_pad_push(input_.get(), pmf::test::numbered_buffer(number));
  }

  ElementRef tee_ = make_element(PMF_TYPE_TEE, "tee");
  PadRef input_;
  std::vector<PadRef> requested_;
};

TEST_F(TeeTest, CopiesBuffersAndEventsToEveryLinkedBranch) {
  Recorder first, second;
  PadRef first_sink = first.make_sink("first");
  PadRef second_sink = second.make_sink("second");
  link(request(), first_sink.get());
  // An idle branch between two linked ones must neither stop the copying nor spoil the flow
  // result, which stays OK below.
  request();  // left unlinked
  link(request(), second_sink.get());
  start();

  EXPECT_TRUE(pmf_pad_push_event(input_.get(), time_segment()));
  for (guint64 n = 0; n < 3; ++n) {
    EXPECT_EQ(push(n), PMF_FLOW_OK);
  }
  EXPECT_TRUE(pmf_pad_push_event(input_.get(), pmf_event_new_eos()));

  const std::vector<std::string> expected = {"newsegment", "buffer 0", "buffer 1", "buffer 2",
                                             "eos"};
  // Both lists must match in full, so events have to keep their place among the buffers on each
  // branch.
  EXPECT_EQ(first.items(), expected);
  EXPECT_EQ(second.items(), expected);
}

TEST_F(TeeTest, RequestedPadsAreNumberedAndCounted) {
  EXPECT_STREQ(PMF_PAD_NAME(request()), "src0");
  EXPECT_STREQ(PMF_PAD_NAME(request()), "src1");
  gint count = 0;
  g_object_get(tee_.get(), "num-src-pads", &count, nullptr);
  EXPECT_EQ(count, 2);

  pmf_element_release_request_pad(tee_.get(), requested_.front().get());
  // Already released above, so it must leave the list or TearDown would release it a second time.
  requested_.erase(requested_.begin());
  g_object_get(tee_.get(), "num-src-pads", &count, nullptr);
  EXPECT_EQ(count, 1);
  // Numbers are not used again: src0 is gone and one pad remains, yet the next one is src2, not
  // src0.
  EXPECT_STREQ(PMF_PAD_NAME(request()), "src2");
}

// Each branch is unlinked (nullopt) or linked to a pad whose chain answers the given result.
struct FlowCase {
  // Serves as the last part of the test's name, so it may hold only letters, digits and
  // underscores.
  const char *name;
  std::vector<std::optional<PmfFlowReturn>> branches;
  PmfFlowReturn expected;
};

// Lets the test framework print a case by its name rather than as raw bytes.
std::ostream &operator<<(std::ostream &out, const FlowCase &c) {
  return out << c.name;
}

class TeeFlowTest : public TeeTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(TeeFlowTest, CombinesTheBranchResults) {
  const FlowCase &c = GetParam();
  // Recorders are held by pointer, so that they stay in place while the vector grows and the pads
  // made from them are in use.
  std::vector<std::unique_ptr<Recorder>> recorders;
  std::vector<PadRef> sinks;
  for (const std::optional<PmfFlowReturn> &branch : c.branches) {
    PmfPad *srcpad = request();
    // The pad has been requested already, so skipping the rest leaves a real branch without a
    // peer.
    if (!branch)
      continue;
    recorders.push_back(std::make_unique<Recorder>());
    recorders.back()->set_chain_result(*branch);
    sinks.push_back(recorders.back()->make_sink());
    link(srcpad, sinks.back().get());
  }
  start();
  EXPECT_EQ(push(7), c.expected);
}

// Branches that are not linked, or that answer NOT_LINKED, do not count as long as another one
// takes the data: {NOT_LINKED, OK} gives OK. If no branch takes it, the result is NOT_LINKED, also
// with no branches at all. Any other failure wins over OK, so {UNEXPECTED, OK} gives UNEXPECTED.
INSTANTIATE_TEST_SUITE_P(
    Branches, TeeFlowTest,
    ::testing::Values(
        FlowCase{"NoBranch", {}, PMF_FLOW_NOT_LINKED},
        FlowCase{"AllUnlinked", {std::nullopt, std::nullopt}, PMF_FLOW_NOT_LINKED},
        FlowCase{"OneLinked", {std::nullopt, PMF_FLOW_OK, std::nullopt}, PMF_FLOW_OK},
        FlowCase{"DownstreamNotLinked", {PMF_FLOW_NOT_LINKED, PMF_FLOW_OK}, PMF_FLOW_OK},
        FlowCase{"AllDownstreamNotLinked",
                 {PMF_FLOW_NOT_LINKED, std::nullopt, PMF_FLOW_NOT_LINKED},
                 PMF_FLOW_NOT_LINKED},
        FlowCase{"FailingBranch", {PMF_FLOW_OK, PMF_FLOW_ERROR}, PMF_FLOW_ERROR},
        FlowCase{"EndedBranch", {PMF_FLOW_UNEXPECTED, PMF_FLOW_OK}, PMF_FLOW_UNEXPECTED},
        FlowCase{"FlushingBranch", {std::nullopt, PMF_FLOW_WRONG_STATE}, PMF_FLOW_WRONG_STATE}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(TeeTest, WithoutChainRefusesPushedData) {
  g_object_set(tee_.get(), "has-chain", FALSE, nullptr);
  Recorder recorder;
  PadRef sink = recorder.make_sink();
  link(request(), sink.get());
  start();
  // The refusal comes from the tee itself, although a branch that would accept the buffer is
  // linked. The recorder stays empty.
  EXPECT_EQ(push(0), PMF_FLOW_NOT_SUPPORTED);
  EXPECT_EQ(recorder.size(), 0u);
}

TEST_F(TeeTest, SilentByDefaultElseDescribesEachBuffer) {
  gchar *message = nullptr;
  g_object_get(tee_.get(), "last-message", &message, nullptr);
  // No buffer has passed yet, so there is no message to return.
  EXPECT_EQ(message, nullptr);

  NotifyCounter notified(tee_.get(), "last-message");
  g_object_set(tee_.get(), "silent", FALSE, nullptr);
  start();
  // No branch exists, so the flow result would be NOT_LINKED and is not looked at. The message
  // must be made all the same, with exactly one notification.
  push(0);
  EXPECT_EQ(notified.count(), 1);
  g_object_get(tee_.get(), "last-message", &message, nullptr);
  ASSERT_NE(message, nullptr);
  // Only the part with the element, the pad and the size is compared, which leaves the rest of the
  // text free to change.
  EXPECT_NE(std::string(message).find("(tee:sink) (4 bytes"), std::string::npos) << message;
  g_free(message);
}

// A buffer allocation function that marks its buffers with the name of the pad that made them.
PmfFlowReturn alloc_named(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                          PmfBuffer **buf) noexcept {
  *buf = pmf_buffer_new_and_alloc(size);
  PMF_BUFFER_OFFSET(*buf) = offset;
  pmf_buffer_set_caps(*buf, caps);
  // The end offset serves as a mark: it carries a hash of the pad's name, by which allocator()
  // tells who made the buffer.
  PMF_BUFFER_OFFSET_END(*buf) = g_str_hash(PMF_PAD_NAME(pad));
  return PMF_FLOW_OK;
}

class TeeAllocTest : public TeeTest {
 protected:
  // The name of the pad that allocated a buffer asked for through the tee, or "" for a plain
  // buffer made upstream.
  std::string allocator() {
    // Asks through the input pad, as an upstream element would, then compares the mark with the
    // hashes of "a" and "b". A buffer without either mark gives "", and no buffer at all gives
    // "none".
    PmfBuffer *buffer = nullptr;
    EXPECT_EQ(pmf_pad_alloc_buffer(input_.get(), 0, 16, nullptr, &buffer), PMF_FLOW_OK);
    if (!buffer)
      return "none";
    // Takes over the reference, so the buffer is freed on each of the returns below.
    BufferRef held(pmf::kAdopt, buffer);
    for (const char *name : {"a", "b"})
      if (PMF_BUFFER_OFFSET_END(buffer) == g_str_hash(name))
        return name;
    return "";
  }
  PadRef sink(const char *name) {
    PadRef pad = recorder_.make_sink(name);
    pmf_pad_set_bufferalloc_function(pad.get(), alloc_named);
    return pad;
  }
  PmfPad *alloc_pad() { return pad_property(tee_.get(), "alloc-pad"); }

  Recorder recorder_;
};

TEST_F(TeeAllocTest, FirstRequestedPadAllocatesUntilReleased) {
  EXPECT_EQ(alloc_pad(), nullptr);
  PmfPad *first = request();
  PmfPad *second = request();
  // The first pad requested becomes the allocation pad by itself, and a later request does not
  // replace it.
  EXPECT_EQ(alloc_pad(), first);

  pmf_element_release_request_pad(tee_.get(), first);
  requested_.erase(requested_.begin());
  // Releasing the allocation pad clears the property. The remaining pad does not move up by
  // itself; it has to be set.
  EXPECT_EQ(alloc_pad(), nullptr);
  g_object_set(tee_.get(), "alloc-pad", second, nullptr);
  EXPECT_EQ(alloc_pad(), second);

  // This pad does not belong to the tee, so setting it must give a warning and leave the earlier
  // choice in place.
  PadRef foreign = pmf::test::make_pad("foreign", PMF_PAD_SRC);
  PMF_EXPECT_WARNING(g_object_set(tee_.get(), "alloc-pad", foreign.get(), nullptr));
  EXPECT_EQ(alloc_pad(), second);
}

TEST_F(TeeAllocTest, AsksTheAllocationPadThenAnyLinkedBranch) {
  PmfPad *first = request();
  PmfPad *second = request();
  PadRef b = sink("b");
  link(second, b.get());
  start();
  // The allocation pad is not linked: the next linked branch answers.
  EXPECT_EQ(allocator(), "b");

  PadRef a = sink("a");
  // Linking the allocation pad while the tee is running is enough: from then on it is asked ahead
  // of the other branch.
  link(first, a.get());
  EXPECT_EQ(allocator(), "a");
  // With both branches linked, the property alone decides, so the answer changes from "a" to "b".
  g_object_set(tee_.get(), "alloc-pad", second, nullptr);
  EXPECT_EQ(allocator(), "b");
}

TEST_F(TeeAllocTest, WithoutLinkedBranchUpstreamAllocatesItself) {
  request();
  start();
  // The request still succeeds, but the buffer carries no pad's mark, so it was not made by a
  // branch.
  EXPECT_EQ(allocator(), "");
}

TEST(TeePipelineTest, EveryBranchGetsTheWholeStreamWhileOthersComeAndGo) {
  Pipeline pipeline;
  PmfElement *src = pipeline.add(pmf::test::test_src_get_type(), "src");
  PmfElement *tee = pipeline.add(PMF_TYPE_TEE, "tee");
  PmfElement *first = pipeline.add(pmf::test::test_sink_get_type(), "first");
  PmfElement *second = pipeline.add(pmf::test::test_sink_get_type(), "second");
  g_object_set(src, "num-buffers", 3000, "buffer-size", 333, nullptr);
  ASSERT_TRUE(pmf_element_link(src, tee));
  ASSERT_TRUE(pmf_element_link(tee, first));
  // Stays without a peer for the whole run, so that the stream is also tested with an idle branch
  // present.
  PadRef unlinked = request_pad(tee, "src%d");
  ASSERT_TRUE(pmf_element_link(tee, second));

  ASSERT_NE(pipeline.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  // Branches requested, fed for a while and released while the stream runs.
  // A push already under way when its branch goes still reaches the branch's former peer:
  // the recorders live until the stream has ended.
  std::vector<std::unique_ptr<Recorder>> recorders;
  std::vector<PadRef> sinks;
  // At most 20 rounds, and fewer if the first sink has seen the end, since a branch added after
  // that would get no data.
  for (int round = 0; round < 20 && !pmf::test::test_sink_get_stats(first).eos; ++round) {
    Recorder &recorder = *recorders.emplace_back(std::make_unique<Recorder>());
    PadRef &sink = sinks.emplace_back(recorder.make_sink());
    PadRef branch = request_pad(tee, "src%d");
    link(branch.get(), sink.get());
    // Lets the new branch receive something before it is released. The end of the stream also ends
    // the wait, as a branch added late may stay empty.
    pmf::test::eventually(
        [&] { return recorder.size() > 0 || pmf::test::test_sink_get_stats(first).eos; });
    pmf_element_release_request_pad(tee, branch.get());
  }

  pmf::test::MessageRef end = pipeline.wait_end();
  EXPECT_EQ(describe(end.get()), "eos");
  // The two lasting branches must have the whole stream, 3000 buffers of 333 bytes, without loss
  // or disorder from the branches that came and went.
  for (PmfElement *sink : {first, second}) {
    pmf::test::TestSinkStats stats = pmf::test::test_sink_get_stats(sink);
    EXPECT_EQ(stats.buffers, 3000u);
    EXPECT_EQ(stats.bytes, 3000u * 333u);
    EXPECT_TRUE(stats.in_order);
    EXPECT_TRUE(stats.eos);
  }
  // The test requested this pad itself, so it also has to give it back; the short-lived ones were
  // released in the loop.
  pmf_element_release_request_pad(tee, unlinked.get());
  pipeline.set_state(PMF_STATE_NULL);
}

}  // namespace
}  // namespace pmf::elements::test
