// The ring buffer without a device thread: the test plays the part of the device, advancing
// segments by hand, and looks into the memory.

#include <gtest/gtest.h>
#include <pmf/audio/pmfringbuffer.h>
#include <pmf/cxx/ref.h>

#include <algorithm>
#include <vector>

namespace {

struct PmfTestRingBuffer {
  PmfRingBuffer parent;
};
struct PmfTestRingBufferClass {
  PmfRingBufferClass parent_class;
};

GType pmf_test_ring_buffer_get_type();
G_DEFINE_TYPE(PmfTestRingBuffer, pmf_test_ring_buffer, PMF_TYPE_RING_BUFFER)
void pmf_test_ring_buffer_class_init(PmfTestRingBufferClass *) {}
void pmf_test_ring_buffer_init(PmfTestRingBuffer *) {}

// Four segments of four 8-bit unsigned mono frames; silence is 0x80.
class RingBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    buf_ =
        pmf::ObjectRef<PmfRingBuffer>(pmf::kAdopt, PMF_RING_BUFFER(pmf_object_ref_sink(g_object_new(
                                                       pmf_test_ring_buffer_get_type(), nullptr))));
    pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string(
                                       "audio/x-raw-int, width=(int)8, depth=(int)8, "
                                       "signed=(boolean)false, rate=(int)4000, channels=(int)1"));
    PmfRingBufferSpec spec{};
    spec.latency_time = 1000;  // 4 frames
    spec.buffer_time = 4000;   // 4 segments
    ASSERT_TRUE(pmf_ring_buffer_parse_caps(&spec, caps.get()));
    ASSERT_TRUE(pmf_ring_buffer_open_device(buf_.get()));
    ASSERT_TRUE(pmf_ring_buffer_acquire(buf_.get(), &spec));
    pmf_ring_buffer_spec_clear(&spec);
    pmf_ring_buffer_set_flushing(buf_.get(), FALSE);
    ASSERT_EQ(buf_->samples_per_seg, 4);
    ASSERT_EQ(buf_->spec.segtotal, 4);
  }
  void TearDown() override {
    pmf_ring_buffer_release(buf_.get());
    pmf_ring_buffer_close_device(buf_.get());
  }

  // The 16 bytes of memory, segment 0 first.
  std::vector<guint8> memory() const { return {buf_->memory, buf_->memory + 16}; }

  pmf::ObjectRef<PmfRingBuffer> buf_;
};

constexpr guint8 S = 0x80;  // silence

TEST_F(RingBufferTest, CommitsAtPositionsAcrossSegments) {
  guint8 data[] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(pmf_ring_buffer_commit(buf_.get(), 2, data, 6), 6u);
  EXPECT_EQ(memory(), (std::vector<guint8>{S, S, 1, 2, 3, 4, 5, 6, S, S, S, S, S, S, S, S}));
  EXPECT_EQ(pmf_ring_buffer_samples_done(buf_.get()), 0u);
}

TEST_F(RingBufferTest, StretchesSqueezesAndReverses) {
  guint8 data[] = {1, 2, 3, 4};
  gint accum = 0;
  guint64 sample = 0;
  // Four frames over eight positions: each twice.
  EXPECT_EQ(pmf_ring_buffer_commit_full(buf_.get(), &sample, data, 4, 8, &accum), 4u);
  EXPECT_EQ(sample, 8u);
  // Four frames over two positions: every other one.
  accum = 0;
  EXPECT_EQ(pmf_ring_buffer_commit_full(buf_.get(), &sample, data, 4, 2, &accum), 4u);
  EXPECT_EQ(sample, 10u);
  // Backwards from position 15 down to 12.
  accum = 0;
  sample = 15;
  EXPECT_EQ(pmf_ring_buffer_commit_full(buf_.get(), &sample, data, 4, -4, &accum), 4u);
  EXPECT_EQ(sample, 11u);
  EXPECT_EQ(memory(), (std::vector<guint8>{1, 1, 2, 2, 3, 3, 4, 4, 1, 3, S, S, 4, 3, 2, 1}));
}

TEST_F(RingBufferTest, DropsWhatIsPlayedAndStopsWhenFullAndNotStarted) {
  guint8 data[20];
  for (guint8 i = 0; i < 20; i++)
    data[i] = static_cast<guint8>(i + 1);
  // The device played two segments: positions 0 to 7 are past.
  pmf_ring_buffer_advance(buf_.get(), 2);
  EXPECT_EQ(pmf_ring_buffer_samples_done(buf_.get()), 8u);
  // Positions 6 to 23 fit (6 and 7 are dropped), 24 and on would need room: the buffer may
  // not start, so the commit stops there.
  EXPECT_EQ(pmf_ring_buffer_commit(buf_.get(), 6, data, 20), 18u);
  // Segments 2 to 5 take slots 2, 3, 0 and 1.
  EXPECT_EQ(memory(),
            (std::vector<guint8>{11, 12, 13, 14, 15, 16, 17, 18, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// From prepare_read until it advances, the device side plays or records the segment at
// |segdone| without the lock: a commit must not tear it (its frames are dropped as played) and
// a read must not take it for the segment recorded |segtotal| segments earlier.
TEST_F(RingBufferTest, TheSegmentTheDeviceHoldsIsNeitherWrittenNorRead) {
  pmf_ring_buffer_may_start(buf_.get(), TRUE);
  ASSERT_TRUE(pmf_ring_buffer_start(buf_.get()));
  gint segment = -1;
  guint8 *readptr = nullptr;
  gint len = 0;
  ASSERT_TRUE(pmf_ring_buffer_prepare_read(buf_.get(), &segment, &readptr, &len));
  EXPECT_EQ(segment, 0);
  guint8 data[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Positions 0 to 3 are being played: taken and dropped; 4 to 7 land in segment 1.
  EXPECT_EQ(pmf_ring_buffer_commit(buf_.get(), 0, data, 8), 8u);
  EXPECT_EQ(memory(), (std::vector<guint8>{S, S, S, S, 5, 6, 7, 8, S, S, S, S, S, S, S, S}));
  // Played and advanced: segment 1 is next and free until the device takes it.
  pmf_ring_buffer_advance(buf_.get(), 1);
  EXPECT_EQ(pmf_ring_buffer_commit(buf_.get(), 4, data, 4), 4u);
  EXPECT_EQ(memory(), (std::vector<guint8>{S, S, S, S, 1, 2, 3, 4, S, S, S, S, S, S, S, S}));

  // Recording: segments 1 to 3 recorded, then the device takes segment 4, which is slot 0,
  // where segment 0 was.
  pmf_ring_buffer_advance(buf_.get(), 3);
  ASSERT_TRUE(pmf_ring_buffer_prepare_read(buf_.get(), &segment, &readptr, &len));
  EXPECT_EQ(segment, 0);
  std::fill(readptr, readptr + len, guint8{9});  // the device writing
  guint8 out[8];
  EXPECT_EQ(pmf_ring_buffer_read(buf_.get(), 0, out, 8), 8u);
  EXPECT_EQ(std::vector<guint8>(out, out + 8), (std::vector<guint8>{S, S, S, S, 1, 2, 3, 4}));
  ASSERT_TRUE(pmf_ring_buffer_stop(buf_.get()));
}

TEST_F(RingBufferTest, ReadsRecordedSamplesAndSilenceForOverwrittenOnes) {
  // Record positions 0..15 as the device would: fill each segment, then advance.
  for (gint seg = 0; seg < 4; seg++) {
    for (gint i = 0; i < 4; i++)
      buf_->memory[seg * 4 + i] = static_cast<guint8>(seg * 4 + i + 1);
  }
  pmf_ring_buffer_advance(buf_.get(), 4);
  guint8 out[8];
  EXPECT_EQ(pmf_ring_buffer_read(buf_.get(), 2, out, 8), 8u);
  EXPECT_EQ(std::vector<guint8>(out, out + 8), (std::vector<guint8>{3, 4, 5, 6, 7, 8, 9, 10}));
  // One more segment recorded over slot 0: positions 0..3 are gone.
  pmf_ring_buffer_advance(buf_.get(), 1);
  EXPECT_EQ(pmf_ring_buffer_read(buf_.get(), 2, out, 4), 4u);
  EXPECT_EQ(std::vector<guint8>(out, out + 4), (std::vector<guint8>{S, S, 5, 6}));
  // Positions not recorded yet: the buffer may not start, nothing is read.
  EXPECT_EQ(pmf_ring_buffer_read(buf_.get(), 20, out, 4), 0u);
}

TEST_F(RingBufferTest, StatesFollowTheRules) {
  EXPECT_EQ(pmf_ring_buffer_get_state(buf_.get()), PMF_RING_BUFFER_STATE_STOPPED);
  EXPECT_FALSE(pmf_ring_buffer_start(buf_.get()));  // not allowed yet
  pmf_ring_buffer_may_start(buf_.get(), TRUE);
  EXPECT_TRUE(pmf_ring_buffer_start(buf_.get()));
  EXPECT_TRUE(pmf_ring_buffer_pause(buf_.get()));
  EXPECT_EQ(pmf_ring_buffer_get_state(buf_.get()), PMF_RING_BUFFER_STATE_PAUSED);
  EXPECT_TRUE(pmf_ring_buffer_start(buf_.get()));
  // Flushing pauses and forbids starting.
  pmf_ring_buffer_set_flushing(buf_.get(), TRUE);
  EXPECT_EQ(pmf_ring_buffer_get_state(buf_.get()), PMF_RING_BUFFER_STATE_PAUSED);
  EXPECT_FALSE(pmf_ring_buffer_start(buf_.get()));
  pmf_ring_buffer_set_flushing(buf_.get(), FALSE);
  EXPECT_TRUE(pmf_ring_buffer_stop(buf_.get()));
  EXPECT_EQ(pmf_ring_buffer_get_state(buf_.get()), PMF_RING_BUFFER_STATE_STOPPED);
  // A second format needs the first released.
  PmfRingBufferSpec spec = buf_->spec;
  EXPECT_FALSE(pmf_ring_buffer_acquire(buf_.get(), &spec));
}

}  // namespace
