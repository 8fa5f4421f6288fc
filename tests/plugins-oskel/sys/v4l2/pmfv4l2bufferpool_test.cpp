// The memory-mapped buffer pool on a simulated device: the buffers the driver grants, requeue
// on release, buffers held after the pool is destroyed, the field flags, and the errors of
// requesting and dequeuing buffers.
#include <gtest/gtest.h>

#include "plugins-oskel/sys/v4l2/pmfv4l2bufferpool.h"
#include "plugins-oskel/sys/v4l2/v4l2_calls.h"
#include "tests/plugins-oskel/sys/v4l2/v4l2_fixture.h"

namespace pmf::v4l2::test {
namespace {

// Checks the capture buffer pool against a simulated camera by following each buffer between the
// pool, the driver and the holder of a reference. A test opens the camera, makes a pool on the
// element's descriptor and, if it needs frames, queues the buffers and starts streaming before it
// dequeues. Streaming is stopped before the pool is destroyed. The simulation's counts of
// mappings, descriptors and VIDIOC_QBUF requests show where a buffer is at each step, and messages
// taken from the bus show which failures are reported.
class Pool : public V4l2Device {
 protected:
  // An open camera whose frames are |frames| (three small ones by default).
  SimV4l2Device &open_camera(std::uint32_t max_buffers = 32,
                             std::vector<std::uint32_t> fields = {}) {
    auto setup = SimV4l2Device::camera();
    // Length and fill byte both differ per frame, so a dequeued buffer's size and first byte tell
    // which frame it holds.
    setup.frames = {std::vector<std::uint8_t>(100, 1), std::vector<std::uint8_t>(200, 2),
                    std::vector<std::uint8_t>(300, 3)};
    setup.frame_period = std::chrono::milliseconds(1);
    setup.max_buffers = max_buffers;
    setup.fields = std::move(fields);
    SimV4l2Device &device = attach(setup);
    // A gtest ASSERT returns no value, so it cannot stand in a function returning a reference; a
    // failed open is recorded and the test goes on.
    EXPECT_TRUE(pmf_v4l2_open(object()));
    return device;
  }

  // Needs open_camera first, since the pool is built on the record's video_fd. The result is null
  // when the driver grants nothing or a request fails.
  PmfV4l2BufferPool *make_pool(gint count) {
    return pmf_v4l2_buffer_pool_new(src_, object()->video_fd, count, nullptr, TRUE,
                                    V4L2_BUF_TYPE_VIDEO_CAPTURE);
  }

  // Queues every buffer of |pool| and starts streaming.
  void stream(PmfV4l2BufferPool *pool) {
    // Goes by the granted buffer_count, which can be lower than the count asked for.
    for (guint n = 0; n < pool->buffer_count; n++) {
      ASSERT_TRUE(pmf_v4l2_buffer_pool_qbuf(pool, pmf_v4l2_buffer_pool_get(pool, FALSE)));
    }
    ASSERT_TRUE(pmf_v4l2_object_start_streaming(object()));
  }
};

TEST_F(Pool, UsesTheBuffersTheDriverGrants) {
  SimV4l2Device &device = open_camera(2);
  PmfV4l2BufferPool *pool = make_pool(4);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->buffer_count, 2u);
  EXPECT_EQ(device.mapped_buffers(), 2u);
  // The count is of buffers queued at the driver, not of idle ones, so a fresh pool reports 0;
  // after stream() a pool of two reports 2.
  EXPECT_EQ(pmf_v4l2_buffer_pool_available_buffers(pool), 0);
  pmf_v4l2_buffer_pool_destroy(pool);
  EXPECT_EQ(device.mapped_buffers(), 0u);
  EXPECT_EQ(pmf::test::devsim::open_mappings(), 0u);
  EXPECT_TRUE(posted().empty());
}

TEST_F(Pool, NoBuffersGrantedIsAnError) {
  open_camera(0);
  EXPECT_EQ(make_pool(2), nullptr);
  Posted p = one_posted();
  EXPECT_EQ(p.code, PMF_RESOURCE_ERROR_READ);
  EXPECT_EQ(p.text, std::string("Could not get enough buffers from device '") + kVideo + "'.");
  EXPECT_EQ(p.debug, std::string("we received 0 from device '") + kVideo + "', we want at least 1");
}

TEST_F(Pool, RequestAndQueryFailures) {
  SimV4l2Device &device = open_camera();
  // The failure is used up by one request, so the second make_pool gets past VIDIOC_REQBUFS and
  // meets the VIDIOC_QUERYBUF failure.
  device.fail(VIDIOC_REQBUFS, EINVAL, true);
  EXPECT_EQ(make_pool(2), nullptr);
  Posted p = one_posted();
  EXPECT_EQ(p.text, std::string("Could not get buffers from device '") + kVideo + "'.");
  device.fail(VIDIOC_QUERYBUF, EINVAL, true);
  EXPECT_EQ(make_pool(2), nullptr);
  // A failed query gives a null pool without a message, unlike the failed request above.
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(pmf::test::devsim::open_mappings(), 0u);
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 1u);  // the element's own
}

TEST_F(Pool, ReleasedBuffersGoBackToTheDriver) {
  SimV4l2Device &device = open_camera();
  PmfV4l2BufferPool *pool = make_pool(2);
  ASSERT_NE(pool, nullptr);
  stream(pool);
  EXPECT_EQ(pmf_v4l2_buffer_pool_available_buffers(pool), 2);
  for (int frame = 0; frame < 5; frame++) {
    PmfV4l2Buffer *buffer = pmf_v4l2_buffer_pool_dqbuf(pool);
    ASSERT_NE(buffer, nullptr);
    // The frames repeat after the third, so the five sizes are 100, 200, 300, 100 and 200.
    EXPECT_EQ(PMF_BUFFER_SIZE(buffer), 100u * (frame % 3 + 1));
    EXPECT_EQ(PMF_BUFFER_DATA(buffer)[0], frame % 3 + 1);
    EXPECT_EQ(pmf_v4l2_buffer_pool_available_buffers(pool), 1);
    // Dropping the reference queues the buffer again. Two buffers can only carry five frames
    // because of this.
    pmf_buffer_unref(PMF_BUFFER(buffer));
    EXPECT_EQ(pmf_v4l2_buffer_pool_available_buffers(pool), 2);
  }
  // Two requests from stream() and one for each of the five releases.
  EXPECT_EQ(device.requests(VIDIOC_QBUF), 2u + 5u);
  pmf_v4l2_object_stop_streaming(object());
  pmf_v4l2_buffer_pool_destroy(pool);
  EXPECT_EQ(pmf::test::devsim::open_mappings(), 0u);
}

TEST_F(Pool, BuffersHeldAfterDestroyAreUnmappedWhenReleased) {
  SimV4l2Device &device = open_camera();
  PmfV4l2BufferPool *pool = make_pool(3);
  ASSERT_NE(pool, nullptr);
  stream(pool);
  PmfV4l2Buffer *held = pmf_v4l2_buffer_pool_dqbuf(pool);
  ASSERT_NE(held, nullptr);
  pmf_v4l2_object_stop_streaming(object());
  pmf_v4l2_buffer_pool_destroy(pool);
  // Destroying unmaps the two buffers nobody holds; the third stays mapped for its holder, and its
  // data is still readable below.
  EXPECT_EQ(device.mapped_buffers(), 1u);
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 2u);  // the pool's copy lives on
  EXPECT_EQ(PMF_BUFFER_DATA(held)[0], 1);
  pmf_buffer_unref(PMF_BUFFER(held));
  EXPECT_EQ(device.mapped_buffers(), 0u);
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 1u);
  // The three requests are those of stream(): a release after destroy unmaps the buffer instead.
  EXPECT_EQ(device.requests(VIDIOC_QBUF), 3u);  // not queued again
}

TEST_F(Pool, FieldOrderSetsAndClearsTheTopFieldFirstFlag) {
  open_camera(32, {V4L2_FIELD_INTERLACED_TB, V4L2_FIELD_INTERLACED_BT});
  // With a single buffer the second frame arrives in the same one, so a flag left over from the
  // first frame would show.
  PmfV4l2BufferPool *pool = make_pool(1);
  ASSERT_NE(pool, nullptr);
  stream(pool);
  PmfV4l2Buffer *buffer = pmf_v4l2_buffer_pool_dqbuf(pool);
  ASSERT_NE(buffer, nullptr);
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_MEDIA1));
  // Has to come before the next dequeue, as the driver has no other buffer to fill.
  pmf_buffer_unref(PMF_BUFFER(buffer));
  buffer = pmf_v4l2_buffer_pool_dqbuf(pool);
  ASSERT_NE(buffer, nullptr);
  EXPECT_FALSE(PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_MEDIA1));
  pmf_buffer_unref(PMF_BUFFER(buffer));
  pmf_v4l2_object_stop_streaming(object());
  pmf_v4l2_buffer_pool_destroy(pool);
}

struct DequeueFailure {
  const char *name;
  int error;
  gint code;  // 0: nothing is posted
  std::string text;
};

class DequeueFails : public Pool, public ::testing::WithParamInterface<DequeueFailure> {};

TEST_P(DequeueFails, GivesNoBufferAndPostsWhatTheTableSays) {
  SimV4l2Device &device = open_camera();
  PmfV4l2BufferPool *pool = make_pool(2);
  ASSERT_NE(pool, nullptr);
  stream(pool);
  // Armed once streaming runs and for one request only, which lets the dequeue at the end succeed.
  device.fail(VIDIOC_DQBUF, GetParam().error, true);
  EXPECT_EQ(pmf_v4l2_buffer_pool_dqbuf(pool), nullptr);
  const auto all = posted();
  if (GetParam().code == 0) {
    EXPECT_TRUE(all.empty());
  } else {
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].type, PMF_MESSAGE_ERROR);
    EXPECT_EQ(all[0].code, GetParam().code);
    EXPECT_EQ(all[0].text, GetParam().text);
  }
  // The next dequeue works again.
  PmfV4l2Buffer *buffer = pmf_v4l2_buffer_pool_dqbuf(pool);
  ASSERT_NE(buffer, nullptr);
  pmf_buffer_unref(PMF_BUFFER(buffer));
  pmf_v4l2_object_stop_streaming(object());
  pmf_v4l2_buffer_pool_destroy(pool);
}

const std::string kFrames =
    std::string("Failed trying to get video frames from device '") + kVideo + "'.";

// Only EINVAL and ENOMEM post an error; the other codes just give a null buffer. The row names
// become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DequeueFails,
    ::testing::Values(DequeueFailure{"again", EAGAIN, 0, ""},
                      DequeueFailure{"invalid", EINVAL, PMF_RESOURCE_ERROR_FAILED, kFrames},
                      DequeueFailure{
                          "no_memory", ENOMEM, PMF_RESOURCE_ERROR_FAILED,
                          std::string("Failed trying to get video frames from device '") + kVideo +
                              "'. Not enough memory."},
                      DequeueFailure{"io", EIO, 0, ""}, DequeueFailure{"interrupted", EINTR, 0, ""},
                      DequeueFailure{"other", EPERM, 0, ""}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace pmf::v4l2::test
