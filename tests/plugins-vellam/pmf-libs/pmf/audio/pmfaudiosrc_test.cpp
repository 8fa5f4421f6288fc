// An audio source subclass in a pipeline: it pushes the segments its device recorded, in
// order, stamped by its own clock or by the pipeline's.

#include "tests/plugins-vellam/pmf-libs/pmf/audio/audio_test_elements.h"

#include <gtest/gtest.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <atomic>

#include "tests/support/pmf_test_base.h"
#include "tests/support/pmf_test_bound.h"

namespace {

using pmf::test::SrcSinkPipeline;

struct Pushed {
  guint64 offset;
  PmfClockTime timestamp;
  PmfClockTime duration;
  bool discont;
  std::vector<gint16> samples;
};

// Records every buffer the source pushes.
class PushLog {
 public:
  explicit PushLog(PmfElement *src) {
    g_mutex_init(&lock_);
    PmfPad *pad = pmf_element_get_static_pad(src, "src");
    pmf_pad_add_buffer_probe(pad, G_CALLBACK(on_buffer), this);
    pmf_object_unref(pad);
  }
  ~PushLog() { g_mutex_clear(&lock_); }

  // Waits up to ten seconds for |count| buffers; a copy of what came.
  std::vector<Pushed> wait_for(std::size_t count) {
    const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(10 * G_USEC_PER_SEC);
    pmf::MutexGuard guard(&lock_);
    while (pushed_.size() < count && g_get_monotonic_time() < end) {
      g_mutex_unlock(&lock_);
      g_usleep(5000);
      g_mutex_lock(&lock_);
    }
    return pushed_;
  }

 private:
  static gboolean on_buffer(PmfPad *, PmfBuffer *buf, gpointer data) noexcept {
    auto *self = static_cast<PushLog *>(data);
    Pushed p{PMF_BUFFER_OFFSET(buf), PMF_BUFFER_TIMESTAMP(buf), PMF_BUFFER_DURATION(buf),
             PMF_BUFFER_FLAG_IS_SET(buf, PMF_BUFFER_FLAG_DISCONT) != 0,
             std::vector<gint16>(PMF_BUFFER_SIZE(buf) / sizeof(gint16))};
    memcpy(p.samples.data(), PMF_BUFFER_DATA(buf), p.samples.size() * sizeof(gint16));
    pmf::MutexGuard guard(&self->lock_);
    self->pushed_.push_back(std::move(p));
    return TRUE;
  }

  GMutex lock_;  // guards pushed_
  std::vector<Pushed> pushed_;
};

class AudioSrcTest : public ::testing::Test {
 protected:
  AudioSrcTest()
      : p_(pmf::test::test_audio_dev_src_get_type(), pmf::test::test_base_sink_get_type()),
        log_(p_.src()) {
    // Two seconds of ring buffer: the contiguity checks below must not depend on the
    // streaming thread keeping up with the device on a busy machine (a longer stall than the
    // buffer drops a segment, as it should).
    g_object_set(p_.src(), "latency-time", G_GINT64_CONSTANT(10000), "buffer-time",
                 G_GINT64_CONSTANT(2000000), nullptr);
  }

  PmfClock *src_clock() { return PMF_BASE_AUDIO_SRC(p_.src())->clock; }

  std::vector<Pushed> record(std::size_t buffers) {
    EXPECT_NE(p_.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
    std::vector<Pushed> pushed = log_.wait_for(buffers);
    EXPECT_GE(pushed.size(), buffers);
    return pushed;
  }

  // Every buffer holds one segment of samples recorded one after the other, at the offsets
  // they were recorded at.
  static void expect_contiguous(const std::vector<Pushed> &pushed) {
    for (std::size_t i = 0; i < pushed.size(); i++) {
      const Pushed &p = pushed[i];
      ASSERT_EQ(p.samples.size(), 80u);
      EXPECT_EQ(p.duration, 10 * PMF_MSECOND);
      EXPECT_EQ(p.discont, i == 0);
      if (i > 0) {
        ASSERT_EQ(p.offset, pushed[i - 1].offset + 80) << "buffer " << i;
      }
      for (std::size_t s = 0; s < p.samples.size(); s++) {
        ASSERT_EQ(p.samples[s], static_cast<gint16>(p.offset + s + 1)) << "buffer " << i;
      }
    }
  }

  SrcSinkPipeline p_;
  PushLog log_;
};

TEST_F(AudioSrcTest, PushesRecordedSegmentsStampedByItsOwnClock) {
  const std::vector<Pushed> pushed = record(20);
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_pipeline_get_clock(PMF_PIPELINE(p_.pipeline())));
  EXPECT_EQ(clock.get(), src_clock());
  EXPECT_EQ(pmf_element_set_state(p_.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);

  expect_contiguous(pushed);
  // On its own clock, a buffer's time is the time of its first sample.
  for (std::size_t i = 1; i < pushed.size(); i++) {
    EXPECT_EQ(pushed[i].timestamp - pushed[i - 1].timestamp, 10 * PMF_MSECOND) << i;
  }
}

class ForeignClockTest : public AudioSrcTest,
                         public ::testing::WithParamInterface<PmfBaseAudioSrcSlaveMethod> {};

TEST_P(ForeignClockTest, StampsInStepWithIt) {
  g_object_set(p_.src(), "provide-clock", FALSE, "slave-method", GetParam(), nullptr);
  const std::vector<Pushed> pushed = record(10);
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_pipeline_get_clock(PMF_PIPELINE(p_.pipeline())));
  EXPECT_NE(clock.get(), src_clock());
  EXPECT_EQ(pmf_element_set_state(p_.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);

  expect_contiguous(pushed);
#ifdef __SANITIZE_THREAD__
  // Under ThreadSanitizer the device thread runs many times slower than the pipeline clock,
  // so that the bounds below say nothing: the run is there for the races it may show.
  GTEST_SKIP() << "timing bounds do not hold under ThreadSanitizer";
#endif
  // Running times of the pipeline clock: valid, in order, and not ahead of the recording by
  // more than a second.
  for (std::size_t i = 0; i < pushed.size(); i++) {
    ASSERT_TRUE(PMF_CLOCK_TIME_IS_VALID(pushed[i].timestamp)) << i;
    EXPECT_LT(pushed[i].timestamp, PMF_SECOND) << i;
    if (i > 0) {
      EXPECT_GE(pushed[i].timestamp, pushed[i - 1].timestamp) << i;
    }
  }
}

// Holds the first buffer pushed for a while, as a busy machine may hold the streaming
// thread: the device records on, and the source then reads what it missed in one burst.
gboolean stall_once(PmfPad *, PmfBuffer *, gpointer data) noexcept {
  auto *stalled = static_cast<std::atomic<bool> *>(data);
  if (!stalled->exchange(true))
    g_usleep(100 * 1000);
  return TRUE;
}

TEST_P(ForeignClockTest, StampsInOrderAfterTheStreamingThreadStalls) {
  g_object_set(p_.src(), "provide-clock", FALSE, "slave-method", GetParam(), nullptr);
  // The sink takes the burst as it comes, without waiting for the buffers' times.
  g_object_set(p_.sink(), "sync", FALSE, nullptr);
  std::atomic<bool> stalled{false};
  pmf::ObjectRef<PmfPad> pad(pmf::kAdopt, pmf_element_get_static_pad(p_.src(), "src"));
  pmf_pad_add_buffer_probe(pad.get(), G_CALLBACK(stall_once), &stalled);
  const std::vector<Pushed> pushed = record(30);
  EXPECT_EQ(pmf_element_set_state(p_.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);

  expect_contiguous(pushed);
  for (std::size_t i = 1; i < pushed.size(); i++) {
    EXPECT_GE(pushed[i].timestamp, pushed[i - 1].timestamp) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(SlaveMethods, ForeignClockTest,
                         ::testing::Values(PMF_BASE_AUDIO_SRC_SLAVE_RESAMPLE,
                                           PMF_BASE_AUDIO_SRC_SLAVE_RETIMESTAMP,
                                           PMF_BASE_AUDIO_SRC_SLAVE_SKEW,
                                           PMF_BASE_AUDIO_SRC_SLAVE_NONE));

TEST_F(AudioSrcTest, RecordsAgainAfterAPause) {
  const std::size_t before = record(5).size();
  ASSERT_NE(p_.set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  ASSERT_NE(p_.wait_state(), PMF_STATE_CHANGE_FAILURE);
  const std::vector<Pushed> pushed = record(before + 5);
  EXPECT_EQ(pmf_element_set_state(p_.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  for (std::size_t i = 1; i < pushed.size(); i++) {
    EXPECT_GT(pushed[i].offset, pushed[i - 1].offset) << i;
  }
}

// READY lets go of the device's format; the next start, in the same caps, sets it again.
TEST_F(AudioSrcTest, RecordsAgainAfterReady) {
  const std::size_t before = record(5).size();
  ASSERT_EQ(p_.set_state(PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_GE(record(before + 5).size(), before + 5);
  EXPECT_EQ(pmf_element_set_state(p_.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
}

TEST_F(AudioSrcTest, ReportsTheLayoutItGotAndItsLatency) {
  record(1);
  gint64 buffer_time = 0, latency_time = 0;
  g_object_get(p_.src(), "actual-buffer-time", &buffer_time, "actual-latency-time", &latency_time,
               nullptr);
  EXPECT_EQ(buffer_time, 2000000);
  EXPECT_EQ(latency_time, 10000);
  pmf::MiniObjectRef<PmfQuery> query(pmf::kAdopt, pmf_query_new_latency());
  ASSERT_TRUE(pmf_element_query(p_.src(), query.get()));
  gboolean live = FALSE;
  PmfClockTime min = 0, max = 0;
  pmf_query_parse_latency(query.get(), &live, &min, &max);
  EXPECT_TRUE(live);
  EXPECT_EQ(min, 10 * PMF_MSECOND);
  EXPECT_EQ(max, 2 * PMF_SECOND);
  EXPECT_EQ(pmf_element_set_state(p_.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
}

}  // namespace
