// The application buffer: application memory without a copy, and the application's callback
// when the last reference goes, in whatever thread drops it.

#include "tests/support/pmf_test_log.h"

#include <pmf/app/pmfappbuffer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// The application's side: its memory, and what its callback saw.
struct AppMemory {
  guint8 bytes[64] = {};
  std::atomic<int> released{0};
  std::thread::id released_in;
};

// `priv` is the `AppMemory` passed as the last argument of `pmf_app_buffer_new`. The thread is
// noted before the count goes up, so a count of 1 implies that `released_in` has been filled in.
void release(void *priv) {
  auto *memory = static_cast<AppMemory *>(priv);
  memory->released_in = std::this_thread::get_id();
  ++memory->released;
}

TEST(AppBuffer, WrapsTheApplicationsMemoryWithoutACopy) {
  AppMemory memory;
  PmfBuffer *buffer = pmf_app_buffer_new(memory.bytes, sizeof memory.bytes, release, &memory);
  ASSERT_NE(buffer, nullptr);
  EXPECT_TRUE(PMF_IS_APP_BUFFER(buffer));
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(buffer), "PmfAppBuffer");
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(buffer), 1);
  EXPECT_EQ(PMF_BUFFER_DATA(buffer), memory.bytes);
  EXPECT_EQ(PMF_BUFFER_SIZE(buffer), sizeof memory.bytes);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer), PMF_CLOCK_TIME_NONE);

  // A copy owns copied bytes and goes without calling the application.
  PmfBuffer *copy = pmf_buffer_copy(buffer);
  EXPECT_NE(PMF_BUFFER_DATA(copy), memory.bytes);
  pmf_buffer_unref(copy);
  // The copy does not inherit the callback: had it done so, dropping it would have made this 1
  // while the original still points at the memory.
  EXPECT_EQ(memory.released, 0);

  pmf_buffer_unref(buffer);
  EXPECT_EQ(memory.released, 1);
}

TEST(AppBuffer, TheLastReferenceCallsBackInTheThreadThatDropsIt) {
  AppMemory memory;
  PmfBuffer *buffer = pmf_app_buffer_new(memory.bytes, 16, release, &memory);
  constexpr int kThreads = 4;
  // The buffer starts with one reference and this adds three, for i = 1, 2 and 3, so the four
  // threads below each have exactly one to drop.
  for (int i = 1; i < kThreads; ++i)
    pmf_buffer_ref(buffer);

  std::vector<std::thread> threads;
  std::vector<std::thread::id> ids;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([buffer] { pmf_buffer_unref(buffer); });
  for (std::thread &thread : threads) {
    // The id has to be read before the join, because a joined `std::thread` reports the id of no
    // thread.
    ids.push_back(thread.get_id());
    thread.join();
  }
  EXPECT_EQ(memory.released, 1);
  EXPECT_NE(std::find(ids.begin(), ids.end(), memory.released_in), ids.end());
}

TEST(AppBuffer, WithoutACallbackNothingOfTheApplicationRuns) {
  AppMemory memory;
  PmfBuffer *buffer = pmf_app_buffer_new(memory.bytes, 8, nullptr, &memory);
  ASSERT_NE(buffer, nullptr);
  pmf_buffer_unref(buffer);
  EXPECT_EQ(memory.released, 0);
}

TEST(AppBuffer, ALengthThatCannotBeRightIsRefused) {
  AppMemory memory;
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_app_buffer_new(memory.bytes, -1, release, &memory), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_app_buffer_new(nullptr, 4, release, &memory), nullptr));
  // A null pointer is accepted with a length of 0, while the same pointer with a length of 4 is
  // refused above.
  PmfBuffer *empty = pmf_app_buffer_new(nullptr, 0, release, &memory);
  ASSERT_NE(empty, nullptr);
  pmf_buffer_unref(empty);
  // The two refused calls never ran `release`: the single call counted here comes from the empty
  // buffer.
  EXPECT_EQ(memory.released, 1);
}

}  // namespace
