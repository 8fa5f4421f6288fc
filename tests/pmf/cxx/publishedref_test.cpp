// PublishedRef: the reference it holds follows what was set last, and a reader always gets a
// live object with a reference of its own, however often the writer replaces it meanwhile.

#include <pmf/cxx/publishedref.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<int> live{0};

// An object freed when its last reference goes (a use after that is the sanitizer's to find).
struct Counted {
  Counted() { ++live; }
  ~Counted() { --live; }
  Counted(const Counted &) = delete;
  Counted &operator=(const Counted &) = delete;
  std::atomic<int> refs{1};
  int number = 0;
};

void ref(Counted *object) {
  object->refs.fetch_add(1, std::memory_order_relaxed);
}
void unref(Counted *object) {
  if (object->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete object;
}

using Slot = pmf::PublishedRef<Counted, ref, unref>;

TEST(PublishedRefTest, HoldsOneReferenceToWhatWasSetLast) {
  auto *a = new Counted;
  auto *b = new Counted;
  {
    Slot slot;
    EXPECT_EQ(slot.get(), nullptr);
    slot.set(a);
    EXPECT_EQ(a->refs, 2);
    slot.set(a);  // again: no second reference
    EXPECT_EQ(a->refs, 2);

    Counted *got = slot.get();
    EXPECT_EQ(got, a);
    EXPECT_EQ(a->refs, 3);  // the caller's and the slot's
    unref(got);

    slot.set(b);
    EXPECT_EQ(a->refs, 1);
    EXPECT_EQ(b->refs, 2);
    slot.set(nullptr);
    EXPECT_EQ(b->refs, 1);
    EXPECT_EQ(slot.get(), nullptr);
    slot.set(a);
  }
  // The slot's reference goes with it.
  EXPECT_EQ(a->refs, 1);
  unref(a);
  unref(b);
  EXPECT_EQ(live, 0);
}

TEST(PublishedRefTest, TakesOverTheCallersReference) {
  auto *a = new Counted;
  auto *b = new Counted;
  {
    Slot slot;
    slot.take(a);
    EXPECT_EQ(a->refs, 1);
    ref(a);
    slot.take(a);  // again: the slot had a reference already, the caller's goes
    EXPECT_EQ(a->refs, 1);

    Counted *got = slot.get();
    EXPECT_EQ(got, a);
    EXPECT_EQ(a->refs, 2);
    slot.take(b);
    EXPECT_EQ(a->refs, 1);  // the reader's
    EXPECT_EQ(b->refs, 1);
    unref(got);
    EXPECT_EQ(live, 1);
    slot.take(nullptr);
    EXPECT_EQ(live, 0);
  }
}

TEST(PublishedRefTest, ReadersGetLiveObjectsWhileTheWriterReplacesThem) {
  constexpr int kObjects = 20000;
  constexpr int kReaders = 3;
  {
    Slot slot;
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (int r = 0; r < kReaders; ++r) {
      readers.emplace_back([&] {
        int last = -1;
        while (!done.load(std::memory_order_acquire)) {
          Counted *got = slot.get();
          if (!got)
            continue;
          // Objects are set in increasing order, and each is still alive here.
          if (got->number < last || got->refs.load() < 1)
            ++wrong;
          last = got->number;
          unref(got);
        }
      });
    }
    for (int n = 0; n < kObjects; ++n) {
      auto *object = new Counted;
      object->number = n;
      // Half with a reference of the slot's own, half with the writer's handed over.
      if (n % 2 == 0) {
        slot.set(object);
        unref(object);
      } else {
        slot.take(object);
      }
      // Now and then the slot is emptied, as a sink does when it stops.
      if (n % 1000 == 500)
        slot.set(nullptr);
    }
    done.store(true, std::memory_order_release);
    for (std::thread &reader : readers)
      reader.join();
    EXPECT_EQ(wrong, 0);
    Counted *kept = slot.get();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->number, kObjects - 1);
    unref(kept);
  }
  EXPECT_EQ(live, 0);
}

}  // namespace
