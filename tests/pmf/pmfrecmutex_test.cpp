// The recursive mutex of stream locks: taken again by its holder, exclusive between threads,
// free once unlocked as often as locked.

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class RecMutexTest : public testing::Test {
 protected:
  RecMutexTest() { pmf_rec_mutex_init(&mutex_); }
  ~RecMutexTest() override { pmf_rec_mutex_clear(&mutex_); }

  // Whether another thread can take the mutex now (it gives it back at once).
  bool free_for_others() {
    bool taken = false;
    std::thread other([&] {
      taken = pmf_rec_mutex_trylock(&mutex_);
      if (taken)
        pmf_rec_mutex_unlock(&mutex_);
    });
    other.join();
    return taken;
  }

  PmfRecMutex mutex_;
};

TEST_F(RecMutexTest, TheHolderTakesItAgainAndOthersWaitUntilEveryHoldIsGivenBack) {
  pmf_rec_mutex_lock(&mutex_);
  EXPECT_TRUE(pmf_rec_mutex_trylock(&mutex_));
  pmf_rec_mutex_lock(&mutex_);
  EXPECT_FALSE(free_for_others());
  pmf_rec_mutex_unlock(&mutex_);
  pmf_rec_mutex_unlock(&mutex_);
  EXPECT_FALSE(free_for_others());
  pmf_rec_mutex_unlock(&mutex_);
  EXPECT_TRUE(free_for_others());
}

TEST_F(RecMutexTest, ThreadsTakeTurns) {
  constexpr int kRounds = 20000;
  int shared = 0;  // guarded by mutex_
  auto work = [&] {
    for (int i = 0; i < kRounds; i++) {
      pmf_rec_mutex_lock(&mutex_);
      pmf_rec_mutex_lock(&mutex_);
      const int seen = shared;
      shared = seen + 1;
      pmf_rec_mutex_unlock(&mutex_);
      pmf_rec_mutex_unlock(&mutex_);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(shared, 2 * kRounds);
}

}  // namespace
