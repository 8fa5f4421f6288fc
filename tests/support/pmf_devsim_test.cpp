// The interposition layer's waits, copies and mappings: poll and ppoll over simulated and real
// descriptors together (as a poll set waits on a device and its control channel), dup of a
// device's descriptor, and device memory handed out by mmap and taken back by munmap.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pmf/pmfpoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/pmf_devsim.h"

namespace pmf::test {
namespace {

// A device that is readable once a test says so and maps one block of memory.
class ReadyDevice : public devsim::Device {
 public:
  // Atomic because tests set it from a second thread while the main thread is polling.
  std::atomic<bool> readable{false};
  // Never resized, so data() is a stable address that the tests compare with what mmap returns.
  std::vector<unsigned char> memory = std::vector<unsigned char>(4096);
  std::atomic<int> unmapped{0};

  mode_t mode() const override { return S_IFCHR | 0660; }
  // Writable at all times, readable only on request; the select test relies on the constant
  // POLLOUT.
  short poll(int, short events) override {
    return short(events & (readable ? POLLIN | POLLOUT : POLLOUT));
  }
  int mmap(int, std::size_t length, int, off_t offset, void **address) override {
    // Only mappings from the start of the block are accepted, up to its 4096 bytes. The layer
    // turns the refusal into MAP_FAILED with errno EINVAL.
    if (offset != 0 || length > memory.size())
      return -EINVAL;
    *address = memory.data();
    return 0;
  }
  void munmap(void *address, std::size_t) override {
    if (address == memory.data())
      ++unmapped;
  }
};

// Gives each test an open simulated device and a real pipe, to wait on side by side. The
// attachment is a member, so the path is served before SetUp opens it and until after TearDown has
// closed the descriptor.
class DevsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(pipe_), 0);
    fd_ = open("/dev/simulated0", O_RDWR);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    close(fd_);
    close(pipe_[0]);
    close(pipe_[1]);
  }

  // Declared before |attachment_|, whose initialiser copies it.
  std::shared_ptr<ReadyDevice> device_ = std::make_shared<ReadyDevice>();
  devsim::Attachment attachment_{"/dev/simulated0", device_};
  int fd_ = -1;
  int pipe_[2] = {-1, -1};
};

TEST_F(DevsimTest, PollAnswersForDevicesAndRealDescriptorsTogether) {
  struct pollfd fds[2] = {{fd_, POLLIN, 0}, {pipe_[0], POLLIN, 0}};
  EXPECT_EQ(poll(fds, 2, 20), 0) << "neither is readable: the time runs out";

  ASSERT_EQ(write(pipe_[1], "x", 1), 1);
  // There is no time limit, so the call returns only if the pipe's readiness gets through the
  // mixed wait.
  EXPECT_EQ(poll(fds, 2, -1), 1);
  EXPECT_EQ(fds[0].revents, 0);
  EXPECT_EQ(fds[1].revents, POLLIN);

  char byte;
  // The byte is taken out so that the pipe is quiet again and the device alone can end the next
  // wait.
  ASSERT_EQ(read(pipe_[0], &byte, 1), 1);
  device_->readable = true;
  const struct timespec second = {1, 0};
  EXPECT_EQ(ppoll(fds, 2, &second, nullptr), 1);
  EXPECT_EQ(fds[0].revents, POLLIN);
  EXPECT_EQ(fds[1].revents, 0);
}

// select, as an input library waits on a device and its own pipe: each set answered for the
// descriptors ready in it, the time left cleared.
TEST_F(DevsimTest, SelectAnswersForDevicesAndRealDescriptorsTogether) {
  // Fills the sets afresh for each call, since select overwrites them with its results.
  const auto wait = [this](fd_set *readers, fd_set *writers, long usec) {
    FD_ZERO(readers);
    FD_SET(fd_, readers);
    FD_SET(pipe_[0], readers);
    if (writers) {
      FD_ZERO(writers);
      FD_SET(fd_, writers);
    }
    struct timeval timeout = {0, usec};
    return select(std::max(fd_, pipe_[0]) + 1, readers, writers, nullptr, &timeout);
  };
  fd_set readers, writers;
  EXPECT_EQ(wait(&readers, nullptr, 20000), 0) << "neither is readable: the time runs out";
  EXPECT_FALSE(FD_ISSET(fd_, &readers));

  ASSERT_EQ(write(pipe_[1], "x", 1), 1);
  // Two, from different sets: the pipe is readable and the device is writable. The device is not
  // readable yet, so it adds nothing to |readers|.
  EXPECT_EQ(wait(&readers, &writers, 1000000), 2);
  EXPECT_FALSE(FD_ISSET(fd_, &readers));
  EXPECT_TRUE(FD_ISSET(pipe_[0], &readers));
  EXPECT_TRUE(FD_ISSET(fd_, &writers));

  char byte;
  ASSERT_EQ(read(pipe_[0], &byte, 1), 1);
  // Turns the device readable about 20 ms into a wait of up to one second, so select has to notice
  // a change made while it waits.
  std::thread maker([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    device_->readable = true;
  });
  EXPECT_EQ(wait(&readers, nullptr, 1000000), 1);
  EXPECT_TRUE(FD_ISSET(fd_, &readers));
  EXPECT_FALSE(FD_ISSET(pipe_[0], &readers));
  maker.join();
}

TEST_F(DevsimTest, WaitEndsWhenAnotherThreadMakesTheDeviceReady) {
  struct pollfd fds[1] = {{fd_, POLLIN, 0}};
  std::thread maker([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    device_->readable = true;
  });
  // Nothing wakes this call: the other thread only sets a flag, and the next round of the layer
  // finds it.
  EXPECT_EQ(poll(fds, 1, -1), 1);
  EXPECT_EQ(fds[0].revents, POLLIN);
  maker.join();
}

TEST_F(DevsimTest, PollSetWaitsOnADeviceAndStopsWhenFlushing) {
  PmfPoll *set = pmf_poll_new(TRUE);
  ASSERT_NE(set, nullptr);
  PmfPollFD pfd = PMF_POLL_FD_INIT;
  pfd.fd = fd_;
  ASSERT_TRUE(pmf_poll_add_fd(set, &pfd));
  ASSERT_TRUE(pmf_poll_fd_ctl_read(set, &pfd, TRUE));

  // The device is not readable yet, so the 10 ms run out and the answer is 0.
  EXPECT_EQ(pmf_poll_wait(set, 10 * PMF_MSECOND), 0);

  std::thread flusher([set] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pmf_poll_set_flushing(set, TRUE);
  });
  // With no time limit and a silent device, only the flushing from the other thread can end this
  // wait.
  EXPECT_EQ(pmf_poll_wait(set, PMF_CLOCK_TIME_NONE), -1);
  EXPECT_EQ(errno, EBUSY);
  flusher.join();

  // Once flushing is off, the same set must wait normally again and find the device readable.
  pmf_poll_set_flushing(set, FALSE);
  device_->readable = true;
  EXPECT_EQ(pmf_poll_wait(set, PMF_CLOCK_TIME_NONE), 1);
  EXPECT_TRUE(pmf_poll_fd_can_read(set, &pfd));
  pmf_poll_free(set);
}

TEST_F(DevsimTest, DupOpensTheDeviceAgain) {
  // The fixture's own descriptor is already counted, so the test compares with this number and not
  // with zero.
  const std::size_t before = devsim::open_descriptors();
  const int copy = dup(fd_);
  ASSERT_GE(copy, 0);
  EXPECT_NE(copy, fd_);
  EXPECT_EQ(devsim::open_descriptors(), before + 1);
  device_->readable = true;
  struct pollfd fds[1] = {{copy, POLLIN, 0}};
  // A zero timeout makes a single pass, which is enough because the device is readable already.
  EXPECT_EQ(poll(fds, 1, 0), 1) << "the copy reaches the device";
  close(copy);
  EXPECT_EQ(devsim::open_descriptors(), before);
}

TEST_F(DevsimTest, MmapHandsOutDeviceMemoryUntilMunmap) {
  void *mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  ASSERT_EQ(mapped, device_->memory.data());
  EXPECT_EQ(devsim::open_mappings(), 1u);
  // Writes 16 bytes through the mapping; index 15, the last of them, is then read from the
  // device's side to show that both are the same memory.
  std::memset(mapped, 0x5a, 16);
  EXPECT_EQ(device_->memory[15], 0x5a);

  // The offset lies just past the block, so the device refuses it and no mapping is recorded.
  EXPECT_EQ(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd_, 4096), MAP_FAILED);
  EXPECT_EQ(errno, EINVAL);

  EXPECT_EQ(munmap(mapped, 4096), 0);
  EXPECT_EQ(device_->unmapped, 1);
  EXPECT_EQ(devsim::open_mappings(), 0u);

  // The descriptor is -1 and the address is not in the registry, so both this mmap and its munmap
  // reach libc.
  void *anonymous = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(anonymous, MAP_FAILED) << "other mappings go to libc";
  EXPECT_EQ(munmap(anonymous, 4096), 0);
}

}  // namespace
}  // namespace pmf::test
