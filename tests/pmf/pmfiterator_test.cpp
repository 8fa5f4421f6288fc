// Iterators: list walks with cookie resync, item functions, filter, fold, foreach,
// find_custom, single-item and pushed iterators, item ownership and bad input.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <thread>
#include <vector>

namespace {

// A GObject carrying a number, as the items of the collections below.
struct TestItem {
  // Must stay the first member: GObject code and the casts in this file treat a TestItem pointer
  // as a GObject pointer.
  GObject parent;
  int id;
};
struct TestItemClass {
  GObjectClass parent_class;
};
// Defines test_item_get_type and refers to the class and instance init functions below, which have
// to exist even though they do nothing.
G_DEFINE_TYPE(TestItem, test_item, G_TYPE_OBJECT)
void test_item_class_init(TestItemClass *) {}
void test_item_init(TestItem *) {}

// Returns the item with one reference, which belongs to the caller.
TestItem *new_item(int id) {
  auto *item = static_cast<TestItem *>(g_object_new(test_item_get_type(), nullptr));
  item->id = id;
  return item;
}

// Casts without a type check, so it may be used on TestItem pointers alone, not on the boxed or
// mini object items further down.
int id_of(gpointer item) {
  return static_cast<TestItem *>(item)->id;
}

guint refs_of(gpointer object) {
  return g_atomic_int_get(&G_OBJECT(object)->ref_count);
}

// A list of items guarded by a lock, with a cookie bumped at every change, as an element keeps
// its pads.
class Collection {
 public:
  // Goes through add(), so the cookie starts out at the number of ids.
  explicit Collection(std::initializer_list<int> ids) {
    for (int id : ids)
      add(id);
  }
  // Iterators hold the addresses of the lock, the cookie and the list head, so a collection must
  // not be copied or moved.
  Collection(const Collection &) = delete;
  Collection &operator=(const Collection &) = delete;
  ~Collection() {
    g_list_free_full(items_, g_object_unref);
    g_object_unref(owner_);
  }

  void add(int id) {
    pmf::MutexGuard guard(&lock_);
    items_ = g_list_append(items_, new_item(id));
    ++cookie_;
  }
  // Appends |id| and drops the first item in one change.
  void rotate(int id) {
    // Appending, dropping and bumping the cookie happen under one lock, so a walk sees the list
    // before or after the change but not between. {0, 1, 2, 3} with id 4 becomes {1, 2, 3, 4}.
    pmf::MutexGuard guard(&lock_);
    items_ = g_list_append(items_, new_item(id));
    // The item is released before its list node, since the pointer to it is read from that node.
    g_object_unref(items_->data);
    items_ = g_list_delete_link(items_, items_);
    ++cookie_;
  }
  void remove_first() {
    pmf::MutexGuard guard(&lock_);
    // Needs a list that is not empty, as the head is read without a check.
    g_object_unref(items_->data);
    items_ = g_list_delete_link(items_, items_);
    ++cookie_;
  }
  // Hands the iterator the addresses of the cookie and the list head, not their values, so it
  // notices later changes. The iterator's reference keeps the owner object alive but not this
  // collection, which must therefore outlive any step of the walk.
  PmfIterator *iterate(PmfIteratorItemFunction item = nullptr) {
    pmf::MutexGuard guard(&lock_);
    return pmf_iterator_new_list(test_item_get_type(), lock_.native(), &cookie_, &items_,
                                 G_OBJECT(owner_), item);
  }
  // Returns the item without a new reference, so it is valid while the list still holds it.
  gpointer first() const {
    pmf::MutexGuard guard(&lock_);
    return items_->data;
  }
  GMutex *lock() { return lock_.native(); }
  TestItem *owner() const { return owner_; }

 private:
  // Guards items_ and cookie_.
  mutable pmf::Mutex lock_;
  GList *items_ PMF_GUARDED_BY(lock_) = nullptr;
  // Any difference from the value an iterator remembers means the list changed, so every change
  // has to bump it under the lock.
  guint32 cookie_ PMF_GUARDED_BY(lock_) = 0;
  // Plays the object that owns the list. Its id of -1 differs from those of the list items, and
  // the destructor drops this reference.
  TestItem *owner_ = new_item(-1);
};

// Takes steps until one does not answer OK; returns the ids met and stores that last result.
std::vector<int> walk(PmfIterator *it, PmfIteratorResult *last = nullptr) {
  std::vector<int> ids;
  gpointer item = nullptr;
  PmfIteratorResult result;
  while ((result = pmf_iterator_next(it, &item)) == PMF_ITERATOR_OK) {
    ids.push_back(id_of(item));
    // Each step hands over a reference, so the walk releases it once the id is noted.
    g_object_unref(item);
  }
  if (last)
    *last = result;
  return ids;
}

using Ids = std::vector<int>;

TEST(PmfIterator, ListGivesEachItemWithANewReferenceThenDone) {
  Collection items{0, 1, 2};
  PmfIterator *it = items.iterate();
  gpointer item = nullptr;
  ASSERT_EQ(pmf_iterator_next(it, &item), PMF_ITERATOR_OK);
  EXPECT_EQ(id_of(item), 0);
  // One reference is held by the list and one by the caller.
  EXPECT_EQ(refs_of(item), 2u);
  g_object_unref(item);

  PmfIteratorResult last;
  EXPECT_EQ(walk(it, &last), (Ids{1, 2}));
  EXPECT_EQ(last, PMF_ITERATOR_DONE);
  // A finished walk keeps answering DONE until it is resynced.
  EXPECT_EQ(pmf_iterator_next(it, &item), PMF_ITERATOR_DONE);
  pmf_iterator_free(it);
}

TEST(PmfIterator, ListKeepsItsOwnerAliveUntilFreed) {
  Collection items{0};
  const guint before = refs_of(items.owner());
  PmfIterator *it = items.iterate();
  EXPECT_EQ(refs_of(items.owner()), before + 1);
  pmf_iterator_free(it);
  EXPECT_EQ(refs_of(items.owner()), before);
}

TEST(PmfIterator, ChangeDuringTheWalkAnswersResyncUntilResynced) {
  Collection items{0, 1, 2};
  PmfIterator *it = items.iterate();
  gpointer item = nullptr;
  ASSERT_EQ(pmf_iterator_next(it, &item), PMF_ITERATOR_OK);
  g_object_unref(item);

  items.add(3);  // a pad added while the walk is under way
  EXPECT_EQ(pmf_iterator_next(it, &item), PMF_ITERATOR_RESYNC);
  // Asking again does not help: the iterator stays out of step until it is resynced explicitly.
  EXPECT_EQ(pmf_iterator_next(it, &item), PMF_ITERATOR_RESYNC);

  pmf_iterator_resync(it);
  // Resyncing starts over from the head, so item 0, already seen before the change, comes again.
  EXPECT_EQ(walk(it), (Ids{0, 1, 2, 3}));
  pmf_iterator_free(it);
}

TEST(PmfIterator, RemovalOfTheNextNodeIsNeverTouched) {
  Collection items{0, 1};
  PmfIterator *it = items.iterate();
  items.remove_first();  // frees the node the walk would read next
  gpointer item = nullptr;
  // The node the iterator was about to visit is freed, so the cookie has to be compared before
  // that node is read.
  EXPECT_EQ(pmf_iterator_next(it, &item), PMF_ITERATOR_RESYNC);
  pmf_iterator_resync(it);
  EXPECT_EQ(walk(it), (Ids{1}));
  pmf_iterator_free(it);
}

TEST(PmfIterator, WalksStayConsistentWhileAnotherThreadChangesTheList) {
  Collection items{0, 1, 2, 3};
  std::atomic<bool> stop{false};
  // Each rotation keeps four consecutive ids in the list, so a consistent walk can be told by its
  // length and by steps of one.
  std::thread writer([&] {
    for (int id = 4; !stop; ++id)
      items.rotate(id);
  });
  PmfIterator *it = items.iterate();
  for (int walks = 0; walks < 500; ++walks) {
    PmfIteratorResult last;
    Ids ids = walk(it, &last);
    if (last == PMF_ITERATOR_DONE) {
      // A walk that ends without a resync saw one state of the list, not a mix.
      ASSERT_EQ(ids.size(), 4u);
      for (size_t i = 1; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i], ids[i - 1] + 1);
      }
    } else {
      ASSERT_EQ(last, PMF_ITERATOR_RESYNC);
    }
    // Needed after both results: it restarts a finished walk as well as an interrupted one.
    pmf_iterator_resync(it);
  }
  // Has to be set before join(), because the writer loops until it sees the flag.
  stop = true;
  writer.join();
  pmf_iterator_free(it);
}

// Skips odd numbers and ends the walk at 4; checks that the step runs under the lock.
GMutex *expected_lock;
PmfIteratorItem even_below_four(PmfIterator *it, gpointer item) noexcept {
  EXPECT_EQ(it->lock, expected_lock);
  // The lock is expected to be held already, so trying to take it must fail.
  EXPECT_FALSE(g_mutex_trylock(it->lock)) << "the item function runs with the lock held";
  // In {0, 1, 2, 3, 4, 6} the ids 1 and 3 are skipped and 4 ends the walk, so 6 is not reached
  // although it is even.
  if (id_of(item) >= 4)
    return PMF_ITERATOR_ITEM_END;
  return id_of(item) % 2 ? PMF_ITERATOR_ITEM_SKIP : PMF_ITERATOR_ITEM_PASS;
}

TEST(PmfIterator, ItemFunctionSkipsAndEndsUnderTheLock) {
  Collection items{0, 1, 2, 3, 4, 6};
  // The item function has no user data, so the lock it compares against is passed through a global
  // that must be set before the first step.
  expected_lock = items.lock();
  PmfIterator *it = items.iterate(even_below_four);
  PmfIteratorResult last;
  EXPECT_EQ(walk(it, &last), (Ids{0, 2}));
  EXPECT_EQ(last, PMF_ITERATOR_DONE);
  pmf_iterator_free(it);
  // Skipped and ending items were never referenced for the caller.
  EXPECT_EQ(refs_of(items.first()), 1u);
}

// Follows the comparison convention of GLib: 0 means a match, so even ids match.
gint compare_even(gconstpointer item, gconstpointer) {
  return id_of(const_cast<gpointer>(item)) % 2;
}

TEST(PmfIterator, FilterKeepsMatchingItemsAndReleasesTheOthers) {
  Collection items{0, 1, 2, 3, 4};
  // The filter takes over the iterator it is given, so the test frees just the filter.
  PmfIterator *filtered = pmf_iterator_filter(items.iterate(), compare_even, nullptr);
  ASSERT_NE(filtered, nullptr);
  EXPECT_EQ(walk(filtered), (Ids{0, 2, 4}));

  // A change under the filter reaches its caller; resyncing the filter restarts the list.
  pmf_iterator_resync(filtered);
  gpointer item = nullptr;
  ASSERT_EQ(pmf_iterator_next(filtered, &item), PMF_ITERATOR_OK);
  g_object_unref(item);
  items.add(6);
  EXPECT_EQ(pmf_iterator_next(filtered, &item), PMF_ITERATOR_RESYNC);
  pmf_iterator_resync(filtered);
  EXPECT_EQ(walk(filtered), (Ids{0, 2, 4, 6}));
  pmf_iterator_free(filtered);
  EXPECT_EQ(refs_of(items.first()), 1u);
}

gboolean sum_ids(gpointer item, GValue *ret, gpointer stop_at) {
  // Adds the id before testing it, so the item at which the fold stops is part of the sum.
  g_value_set_int(ret, g_value_get_int(ret) + id_of(item));
  return id_of(item) != GPOINTER_TO_INT(stop_at);
}

TEST(PmfIterator, FoldSumsStopsEarlyAndReportsResync) {
  Collection items{1, 2, 3};
  GValue sum = G_VALUE_INIT;
  g_value_init(&sum, G_TYPE_INT);

  PmfIterator *it = items.iterate();
  // No item has the id -1, so the fold runs to the end: 1 + 2 + 3 = 6.
  EXPECT_EQ(pmf_iterator_fold(it, sum_ids, &sum, GINT_TO_POINTER(-1)), PMF_ITERATOR_DONE);
  EXPECT_EQ(g_value_get_int(&sum), 6);

  g_value_set_int(&sum, 0);
  pmf_iterator_resync(it);
  // Stops at id 2 with 1 + 2 = 3. OK and not DONE tells the caller that the function ended the
  // fold before the list did.
  EXPECT_EQ(pmf_iterator_fold(it, sum_ids, &sum, GINT_TO_POINTER(2)), PMF_ITERATOR_OK);
  EXPECT_EQ(g_value_get_int(&sum), 3);

  items.add(10);
  EXPECT_EQ(pmf_iterator_fold(it, sum_ids, &sum, GINT_TO_POINTER(-1)), PMF_ITERATOR_RESYNC);
  // The fold keeps adding to the value it is given, so after a resync the caller has to clear it,
  // or items would be counted twice. The new total is 1 + 2 + 3 + 10 = 16.
  g_value_set_int(&sum, 0);
  pmf_iterator_resync(it);
  EXPECT_EQ(pmf_iterator_fold(it, sum_ids, &sum, GINT_TO_POINTER(-1)), PMF_ITERATOR_DONE);
  EXPECT_EQ(g_value_get_int(&sum), 16);
  pmf_iterator_free(it);
  EXPECT_EQ(refs_of(items.first()), 1u);
}

TEST(PmfIterator, ForeachVisitsEveryItem) {
  Collection items{5, 6, 7};
  PmfIterator *it = items.iterate();
  Ids seen;
  // A lambda without captures converts to the C callback type, so the vector has to travel as user
  // data.
  auto record = [](gpointer item, gpointer ids) {
    static_cast<Ids *>(ids)->push_back(id_of(item));
  };
  EXPECT_EQ(pmf_iterator_foreach(it, record, &seen), PMF_ITERATOR_DONE);
  EXPECT_EQ(seen, (Ids{5, 6, 7}));
  pmf_iterator_free(it);
}

struct Search {
  int wanted;
  Collection *add_to = nullptr;  // when set, the first comparison adds |wanted| to it
};

gint compare_search(gconstpointer item, gconstpointer data) {
  auto *search = static_cast<Search *>(const_cast<gpointer>(data));
  if (search->add_to) {
    // Runs with no lock held: changing the collection here must not deadlock.
    search->add_to->add(search->wanted);
    // Cleared after the first addition. Otherwise each comparison would change the list again and
    // the search would resync without end.
    search->add_to = nullptr;
  }
  return id_of(const_cast<gpointer>(item)) == search->wanted ? 0 : 1;
}

TEST(PmfIterator, FindCustomReturnsAReferenceAndResyncsByItself) {
  Collection items{0, 1, 2};
  PmfIterator *it = items.iterate();
  Search search{1};
  gpointer found = pmf_iterator_find_custom(it, compare_search, &search);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(id_of(found), 1);
  // The found item carries a reference for the caller on top of the one the list holds.
  EXPECT_EQ(refs_of(found), 2u);
  g_object_unref(found);

  search = {42};
  pmf_iterator_resync(it);
  EXPECT_EQ(pmf_iterator_find_custom(it, compare_search, &search), nullptr);

  // Comparing item 0 appends 9 and so changes the cookie. The search has to resync by itself and
  // start over to reach 9 at the end of {0, 1, 2, 9}.
  search = {9, &items};
  pmf_iterator_resync(it);
  found = pmf_iterator_find_custom(it, compare_search, &search);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(id_of(found), 9);
  g_object_unref(found);
  pmf_iterator_free(it);
  EXPECT_EQ(refs_of(items.first()), 1u);
}

gpointer ref_object(gpointer object) {
  return g_object_ref(object);
}

TEST(PmfIterator, SingleGivesItsItemOnceAgainAfterResync) {
  TestItem *object = new_item(7);
  // The iterator takes a reference of its own through ref_object and gives it back through
  // g_object_unref when freed, which the counts of 2 and 1 below confirm.
  PmfIterator *it =
      pmf_iterator_new_single(test_item_get_type(), object, ref_object, g_object_unref);
  EXPECT_EQ(refs_of(object), 2u);
  PmfIteratorResult last;
  EXPECT_EQ(walk(it, &last), (Ids{7}));
  EXPECT_EQ(last, PMF_ITERATOR_DONE);
  pmf_iterator_resync(it);
  EXPECT_EQ(walk(it), (Ids{7}));
  pmf_iterator_free(it);
  EXPECT_EQ(refs_of(object), 1u);
  g_object_unref(object);

  // A null item is allowed and makes an iterator that is done at once.
  PmfIterator *empty =
      pmf_iterator_new_single(test_item_get_type(), nullptr, ref_object, g_object_unref);
  gpointer item = nullptr;
  EXPECT_EQ(pmf_iterator_next(empty, &item), PMF_ITERATOR_DONE);
  pmf_iterator_free(empty);
}

// Drops its own reference after creation, so the item lives through the iterator alone and goes
// away with it.
PmfIterator *single(int id) {
  TestItem *object = new_item(id);
  PmfIterator *it =
      pmf_iterator_new_single(test_item_get_type(), object, ref_object, g_object_unref);
  g_object_unref(object);
  return it;
}

TEST(PmfIterator, PushedIteratorsComeFirstDepthFirst) {
  Collection items{0, 1};
  PmfIterator *it = items.iterate();
  gpointer item = nullptr;
  ASSERT_EQ(pmf_iterator_next(it, &item), PMF_ITERATOR_OK);
  g_object_unref(item);

  // The outer iterator takes over the pushed one, so the test does not free it.
  pmf_iterator_push(it, single(10));
  ASSERT_EQ(pmf_iterator_next(it, &item), PMF_ITERATOR_OK);
  EXPECT_EQ(id_of(item), 10);
  g_object_unref(item);
  pmf_iterator_push(it, single(20));  // while 10's iterator is still open
  // The walk gives 20 first, finds the iterator of 10 already used up, and returns to the list,
  // where 0 was taken before the pushes and 1 is next.
  EXPECT_EQ(walk(it), (Ids{20, 1}));

  // Resyncing drops what was pushed.
  pmf_iterator_push(it, single(30));
  pmf_iterator_resync(it);
  EXPECT_EQ(walk(it), (Ids{0, 1}));
  pmf_iterator_push(it, single(40));  // freed with the iterator
  pmf_iterator_free(it);
}

TEST(PmfIterator, BoxedItemsAreCopiesAndPointersAreBorrowed) {
  const gchar *const words[] = {"a", "b", nullptr};
  GList *list = g_list_append(nullptr, const_cast<gchar **>(words));
  // Lock, cookie, owner and item function may all be null for a list that nobody changes during
  // the walk.
  PmfIterator *it = pmf_iterator_new_list(G_TYPE_STRV, nullptr, nullptr, &list, nullptr, nullptr);
  gpointer item = nullptr;
  ASSERT_EQ(pmf_iterator_next(it, &item), PMF_ITERATOR_OK);
  // A boxed type is copied for the caller, so the pointer differs and the array has to be freed
  // with g_strfreev.
  EXPECT_NE(item, words);
  EXPECT_STREQ(static_cast<gchar **>(item)[1], "b");
  g_strfreev(static_cast<gchar **>(item));
  pmf_iterator_free(it);

  it = pmf_iterator_new_list(G_TYPE_POINTER, nullptr, nullptr, &list, nullptr, nullptr);
  ASSERT_EQ(pmf_iterator_next(it, &item), PMF_ITERATOR_OK);
  // A plain pointer type has nothing to copy or count, so the original pointer comes back and must
  // not be freed.
  EXPECT_EQ(item, words);
  pmf_iterator_free(it);
  g_list_free(list);
}

GType iter_mini_get_type() {
  // The static initialiser registers the type once, since GLib refuses to register the same name
  // again. The sizes equal those of the parent because no fields are added.
  static GType type = [] {
    const GTypeInfo info = {sizeof(PmfMiniObjectClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                            sizeof(PmfMiniObject),      0,       nullptr, nullptr};
    return g_type_register_static(PMF_TYPE_MINI_OBJECT, "IterTestMini", &info, GTypeFlags(0));
  }();
  return type;
}

TEST(PmfIterator, MiniObjectItemsAreNewReferences) {
  PmfMiniObject *obj = pmf_mini_object_new(iter_mini_get_type());
  GList *list = g_list_append(nullptr, obj);
  PmfIterator *it =
      pmf_iterator_new_list(iter_mini_get_type(), nullptr, nullptr, &list, nullptr, nullptr);
  gpointer item = nullptr;
  ASSERT_EQ(pmf_iterator_next(it, &item), PMF_ITERATOR_OK);
  EXPECT_EQ(item, obj);
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(obj), 2);
  // Gives back the reference received from the step, so the count of 1 checked at the end is due
  // to foreach alone.
  pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(item));

  // The walks built on next release what they were handed.
  pmf_iterator_resync(it);
  int visited = 0;
  pmf_iterator_foreach(
      it, [](gpointer, gpointer data) { ++*static_cast<int *>(data); }, &visited);
  EXPECT_EQ(visited, 1);
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(obj), 1);
  pmf_iterator_free(it);
  g_list_free(list);
  pmf_mini_object_unref(obj);
}

// A counting iterator with state of its own after the PmfIterator.
struct CountIterator {
  // Must stay first, because the callbacks cast the PmfIterator pointer back to CountIterator.
  PmfIterator iterator;
  // Not set by the test: it relies on pmf_iterator_new clearing the extra space, which the check
  // for 0 confirms.
  int next_value;
  int *freed;
};

// Yields 0, 1 and 2, stored in the pointer itself, and leaves the result untouched when it is
// done.
PmfIteratorResult count_next(PmfIterator *it, gpointer *result) noexcept {
  auto *count = reinterpret_cast<CountIterator *>(it);
  if (count->next_value == 3)
    return PMF_ITERATOR_DONE;
  *result = GINT_TO_POINTER(count->next_value++);
  return PMF_ITERATOR_OK;
}
void count_resync(PmfIterator *it) noexcept {
  reinterpret_cast<CountIterator *>(it)->next_value = 0;
}
// Counts the call and frees nothing, since the struct holds no resource of its own.
void count_free(PmfIterator *it) noexcept {
  ++*reinterpret_cast<CountIterator *>(it)->freed;
}

TEST(PmfIterator, CustomIteratorKeepsItsStateAndIsFreedOnce) {
  int freed = 0;
  // The size is that of the whole struct, which makes room for the two fields behind the
  // PmfIterator.
  PmfIterator *it = pmf_iterator_new(sizeof(CountIterator), G_TYPE_POINTER, nullptr, nullptr,
                                     count_next, nullptr, count_resync, count_free);
  auto *count = reinterpret_cast<CountIterator *>(it);
  EXPECT_EQ(count->next_value, 0);
  // Has to be set before the iterator is freed, as count_free writes through it.
  count->freed = &freed;
  std::vector<int> values;
  gpointer item = nullptr;
  while (pmf_iterator_next(it, &item) == PMF_ITERATOR_OK)
    values.push_back(GPOINTER_TO_INT(item));
  EXPECT_EQ(values, (Ids{0, 1, 2}));
  pmf_iterator_free(it);
  EXPECT_EQ(freed, 1);
}

TEST(PmfIterator, BadInputGivesACriticalNotACrash) {
  gpointer item = nullptr;
  GList *list = nullptr;
  // Starts as OK, so the ERROR checked below must come from the call.
  PmfIteratorResult result = PMF_ITERATOR_OK;
  PMF_EXPECT_CRITICAL(result = pmf_iterator_next(nullptr, &item));
  EXPECT_EQ(result, PMF_ITERATOR_ERROR);
  PMF_EXPECT_CRITICAL(pmf_iterator_resync(nullptr));
  PMF_EXPECT_CRITICAL(pmf_iterator_free(nullptr));
  PMF_EXPECT_CRITICAL(result = pmf_iterator_fold(nullptr, sum_ids, nullptr, nullptr));
  EXPECT_EQ(result, PMF_ITERATOR_ERROR);
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_iterator_find_custom(nullptr, compare_even, nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_iterator_filter(nullptr, compare_even, nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(
      pmf_iterator_new_list(G_TYPE_POINTER, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr));
  // One byte less than a PmfIterator is the largest size that cannot hold one, so it has to be
  // refused.
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_iterator_new(sizeof(PmfIterator) - 1, G_TYPE_POINTER, nullptr, nullptr,
                                 count_next, nullptr, count_resync, nullptr),
                nullptr));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_iterator_new_single(G_TYPE_POINTER, &list, nullptr, g_free), nullptr));

  // A null list head is a valid empty list, unlike the null address of a head refused above.
  PmfIterator *it =
      pmf_iterator_new_list(G_TYPE_POINTER, nullptr, nullptr, &list, nullptr, nullptr);
  PMF_EXPECT_CRITICAL(result = pmf_iterator_next(it, nullptr));
  EXPECT_EQ(result, PMF_ITERATOR_ERROR);
  // An iterator pushed onto itself would contain itself, so it is refused. After both failed
  // pushes the iterator still belongs to the test, which frees it once.
  PMF_EXPECT_CRITICAL(pmf_iterator_push(it, it));
  PMF_EXPECT_CRITICAL(pmf_iterator_push(it, nullptr));
  pmf_iterator_free(it);
}

}  // namespace
