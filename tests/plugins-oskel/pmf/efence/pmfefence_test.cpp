// efence: the layout of fenced mappings (table with 4096-byte pages, and the mappings the
// element makes with the system's pages), a write one byte past a buffer faulting in a forked
// child, fenced buffers passing unchanged, copies aligned to the top with their metadata, the
// pull mode, and the module's record.
#include "plugins-oskel/pmf/efence/pmfefence.h"
#include "plugins-oskel/pmf/efence/fencelayout.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_pads.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pmf::efence::test {
namespace {

using pmf::test::PadRef;

// The table fixes the page size at 4096 so its numbers hold on any system. Top placement puts the
// data against the upper guard page, rounded down to a multiple of four: 4097 bytes in 16384 would
// start at 12288 - 4097 = 8191, so the offset is 8188. Bottom placement starts right after the
// lower guard page, at 4096.
TEST(FenceLayout, GuardPagesAroundTheData) {
  struct Case {
    size_t size;
    bool top;
    size_t length, offset;
  };
  for (const Case &c :
       {Case{100, true, 12288, 8092}, Case{100, false, 12288, 4096}, Case{4096, true, 12288, 4096},
        Case{4097, true, 16384, 8188}, Case{4097, false, 16384, 4096}, Case{1, true, 12288, 8188},
        Case{8192, true, 16384, 4096}}) {
    const FenceLayout layout = fence_layout(c.size, 4096, c.top);
    EXPECT_EQ(layout.length, c.length) << c.size << " " << c.top;
    EXPECT_EQ(layout.offset, c.offset) << c.size << " " << c.top;
    // Whatever the placement, the data must end before the last page, which is the upper guard.
    EXPECT_LE(layout.offset + c.size, layout.length - 4096) << c.size << " " << c.top;
  }
}

const PmfFencedBuffer *as_fenced(PmfBuffer *buffer) {
  // The runtime type name is compared before the cast, so each test that reads region or length
  // through here also checks that efence made the buffer.
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(buffer), "PmfFencedBuffer");
  return reinterpret_cast<const PmfFencedBuffer *>(buffer);
}

// Where the data of |buffer| starts in its mapping.
size_t data_offset(PmfBuffer *buffer) {
  // region is the start of the whole mapping, so the result includes the lower guard page and
  // compares directly with FenceLayout::offset.
  return static_cast<size_t>(PMF_BUFFER_DATA(buffer) -
                             static_cast<guint8 *>(as_fenced(buffer)->region));
}

// An efence between a source test pad and a sink test pad that keeps what reaches it, in
// PAUSED (push mode).
class EFenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    element_ = pmf_element_factory_make("efence", nullptr);
    ASSERT_NE(element_, nullptr);
    // The fixture takes its own reference here, and TearDown gives it back together with those of
    // the two static pads.
    pmf_object_ref_sink(element_);
    sink_ = pmf_element_get_static_pad(element_, "sink");
    src_ = pmf_element_get_static_pad(element_, "src");
    upstream_ = pmf::test::make_pad("up", PMF_PAD_SRC);
    downstream_ = pmf::test::make_pad("down", PMF_PAD_SINK);
    // keep is a static function without a this pointer, so it finds the fixture through the pad's
    // private pointer, which must be set before the first push.
    pmf_pad_set_element_private(downstream_.get(), this);
    pmf_pad_set_chain_function(downstream_.get(), keep);
    // Only the pull test reaches this function; in push mode the data arrives through
    // pmf_pad_push.
    pmf_pad_set_getrange_function(upstream_.get(), plain_range);
    ASSERT_EQ(pmf_pad_link(upstream_.get(), sink_), PMF_PAD_LINK_OK);
    ASSERT_EQ(pmf_pad_link(src_, downstream_.get()), PMF_PAD_LINK_OK);
  }
  void TearDown() override {
    // Buffers that reached keep belong to the fixture, so a test must not unref what it finds in
    // kept_.
    for (PmfBuffer *buffer : kept_)
      pmf_buffer_unref(buffer);
    pmf_pad_set_active(downstream_.get(), FALSE);
    pmf_pad_set_active(upstream_.get(), FALSE);
    // The element is brought to NULL before its last reference is dropped below.
    pmf_element_set_state(element_, PMF_STATE_NULL);
    pmf_object_unref(sink_);
    pmf_object_unref(src_);
    pmf_object_unref(element_);
  }
  // Kept apart from SetUp because the pull test activates the same pads in the other mode and must
  // not call it.
  void start_push() {
    pmf_pad_set_active(upstream_.get(), TRUE);
    pmf_pad_set_active(downstream_.get(), TRUE);
    ASSERT_NE(pmf_element_set_state(element_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  }
  // A fenced buffer of |size| bytes from efence's buffer allocation.
  PmfBuffer *allocate(guint size) {
    PmfBuffer *buffer = nullptr;
    // The request is made on the upstream pad and answered by efence through the link. The 5 is
    // the buffer offset that BufferAllocationFollowsFenceTop expects to find on the result.
    EXPECT_EQ(pmf_pad_alloc_buffer(upstream_.get(), 5, static_cast<gint>(size), nullptr, &buffer),
              PMF_FLOW_OK);
    return buffer;
  }

  static PmfFlowReturn keep(PmfPad *pad, PmfBuffer *buffer) noexcept {
    // The reference is stored without a copy or an extra ref, so tests can compare pointers with
    // what they pushed.
    static_cast<EFenceTest *>(pmf_pad_get_element_private(pad))->kept_.push_back(buffer);
    return PMF_FLOW_OK;
  }
  // Upstream in pull mode: plain buffers of the length asked for, filled with their offset.
  static PmfFlowReturn plain_range(PmfPad *, guint64 offset, guint length,
                                   PmfBuffer **buffer) noexcept {
    *buffer = pmf_buffer_new_and_alloc(length);
    // memset uses only the low byte of the offset, so a pull at offset 7 gives bytes that are all
    // 7.
    memset(PMF_BUFFER_DATA(*buffer), static_cast<int>(offset), length);
    PMF_BUFFER_OFFSET(*buffer) = offset;
    return PMF_FLOW_OK;
  }

  PmfElement *element_ = nullptr;
  PmfPad *sink_ = nullptr;
  PmfPad *src_ = nullptr;
  PadRef upstream_;
  PadRef downstream_;
  std::vector<PmfBuffer *> kept_;
};

TEST_F(EFenceTest, BufferAllocationFollowsFenceTop) {
  start_push();
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (bool top : {true, false}) {
    // The property changes while the element is already PAUSED, so each allocation has to follow
    // its current value.
    g_object_set(element_, "fence-top", gboolean(top), nullptr);
    // The sizes lie below, on and just over a page boundary: with 4096-byte pages the mappings
    // take 3, 3 and 4 pages, guards included.
    for (guint size : {100u, static_cast<guint>(page), static_cast<guint>(page) + 1}) {
      PmfBuffer *buffer = allocate(size);
      ASSERT_NE(buffer, nullptr);
      const FenceLayout layout = fence_layout(size, page, top);
      EXPECT_EQ(PMF_BUFFER_SIZE(buffer), size);
      EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), 5u);
      EXPECT_EQ(as_fenced(buffer)->length, layout.length) << size << " " << top;
      EXPECT_EQ(data_offset(buffer), layout.offset) << size << " " << top;
      // This buffer is never pushed, so the test still owns it and TearDown will not release it.
      pmf_buffer_unref(buffer);
    }
  }
}

TEST_F(EFenceTest, FencedBufferPassesUnchanged) {
  start_push();
  PmfBuffer *buffer = allocate(64);
  ASSERT_EQ(pmf_pad_push(upstream_.get(), buffer), PMF_FLOW_OK);
  ASSERT_EQ(kept_.size(), 1u);
  // The same pointer, not just equal bytes: a buffer that is already fenced goes through without a
  // copy.
  EXPECT_EQ(kept_[0], buffer);
}

TEST_F(EFenceTest, PlainBufferIsCopiedToTheTopWithItsMetadata) {
  start_push();
  // The setting asks for the bottom, yet the copy is expected at the top: fence-top governs
  // allocation requests, not copies made in the chain. With 4096-byte pages, 8192 - 10 = 8182
  // rounds down to 8180.
  g_object_set(element_, "fence-top", FALSE, nullptr);
  const pmf::CapsRef caps = pmf::test::caps("application/x-test");
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(10);
  memcpy(PMF_BUFFER_DATA(buffer), "0123456789", 10);
  PMF_BUFFER_TIMESTAMP(buffer) = 3 * PMF_SECOND;
  PMF_BUFFER_DURATION(buffer) = PMF_SECOND;
  PMF_BUFFER_OFFSET(buffer) = 30;
  PMF_BUFFER_OFFSET_END(buffer) = 40;
  pmf_buffer_set_caps(buffer, caps.get());
  PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_PREROLL);
  PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
  ASSERT_EQ(pmf_pad_push(upstream_.get(), buffer), PMF_FLOW_OK);
  ASSERT_EQ(kept_.size(), 1u);
  PmfBuffer *out = kept_[0];
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(data_offset(out), fence_layout(10, page, true).offset);
  // The ten bytes have no terminating zero, so the string is built with the buffer's size.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(PMF_BUFFER_DATA(out)), PMF_BUFFER_SIZE(out)),
            "0123456789");
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out), 3 * PMF_SECOND);
  EXPECT_EQ(PMF_BUFFER_DURATION(out), PMF_SECOND);
  EXPECT_EQ(PMF_BUFFER_OFFSET(out), 30u);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(out), 40u);
  // Caps are compared by pointer: the copy refers to the same caps object.
  EXPECT_EQ(PMF_BUFFER_CAPS(out), caps.get());
  // DISCONT was set on the input but is missing from the expected value, so within the mask only
  // the other two flags may survive.
  EXPECT_EQ(PMF_MINI_OBJECT_FLAGS(out) & 0x1f0u,
            guint(PMF_BUFFER_FLAG_PREROLL | PMF_BUFFER_FLAG_DELTA_UNIT));

  // Copies of a fenced buffer are fenced again, at the top.
  PmfBuffer *copy = pmf_buffer_copy(out);
  EXPECT_EQ(data_offset(copy), fence_layout(10, page, true).offset);
  pmf_buffer_unref(copy);
}

TEST_F(EFenceTest, PulledBuffersAreFencedAtTheTop) {
  g_object_set(element_, "fence-top", FALSE, nullptr);
  EXPECT_TRUE(pmf_pad_check_pull_range(downstream_.get()));
  // Activation starts at the downstream pad, and no state change is made first; pull_range below
  // depends on it.
  ASSERT_TRUE(pmf_pad_activate_pull(downstream_.get(), TRUE));
  PmfBuffer *buffer = nullptr;
  ASSERT_EQ(pmf_pad_pull_range(downstream_.get(), 7, 100, &buffer), PMF_FLOW_OK);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(data_offset(buffer), fence_layout(100, page, true).offset);
  EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), 7u);
  // Index 99 is the last byte of the 100 asked for, so the copy has to cover the full length.
  EXPECT_EQ(PMF_BUFFER_DATA(buffer)[99], 7);
  pmf_buffer_unref(buffer);
  pmf_pad_activate_pull(downstream_.get(), FALSE);
}

// Runs |write| in a forked child; whether the child got through it alive (a fault kills it,
// or the sanitizer reports it and exits with a failure).
bool survives(const std::function<void()> &write) {
  const pid_t pid = fork();
  if (pid == 0) {
    write();
    // _exit ends the child at once, without exit handlers or a return into the test runner, which
    // would otherwise carry on in both processes.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal fails WIFEXITED, while one stopped by the sanitizer exits normally
  // but with a nonzero status; both count as not surviving.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(EFenceTest, WritingPastTheEndFaults) {
  start_push();
  // 100 is a multiple of four, so at the top no rounding gap is left and data[100] is the first
  // byte of the upper guard. A size of 10 would leave two writable bytes before it. fence-top
  // stays at its default, which must be the top for this to fault.
  PmfBuffer *buffer = allocate(100);
  ASSERT_NE(buffer, nullptr);
  // The pointer itself is volatile, so the compiler must load it at run time and cannot reason
  // about which memory the writes hit.
  guint8 *volatile data = PMF_BUFFER_DATA(buffer);
  EXPECT_TRUE(survives([data] { data[99] = 1; }));
  EXPECT_FALSE(survives([data] { data[100] = 1; }));
  // The start of the mapping is the first byte of the lower guard page.
  guint8 *volatile lower_guard = static_cast<guint8 *>(as_fenced(buffer)->region);
  EXPECT_FALSE(survives([lower_guard] { lower_guard[0] = 1; }));
  pmf_buffer_unref(buffer);
}

TEST(EFenceModule, RegistersTheElement) {
  // The adjacent literals join into one description that is compared as a whole, so each piece
  // needs its trailing space.
  pmf::test::expect_module({"efence",
                            "This element converts a stream of normal Plumora buffers into a "
                            "stream of buffers that are allocated in such a way that "
                            "out-of-bounds access to data in the buffer is more likely to cause "
                            "segmentation faults. This allocation method is very similar to the "
                            "one of the memory debuggers that put guard pages around every "
                            "allocation.",
                            "0.10.30.1", "pmf-plugins-oskel", "Plumora Oskel",
                            "2012-01-13T19:16Z"});
  pmf::test::expect_factory("efence", PMF_RANK_NONE, "efence");
}

}  // namespace
}  // namespace pmf::efence::test
