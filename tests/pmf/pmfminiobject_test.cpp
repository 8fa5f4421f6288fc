// Mini-objects: references, finalize and revival, copy and writability, replace, GValue and
// param-spec support, and bad arguments.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A mini-object subtype that is not a buffer: a payload, a count of finalizations and,
// when it belongs to a pool, revival into that pool.
struct Pool;

struct TestMini {
  // Must stay the first member: the casts between TestMini and PmfMiniObject, here and in the
  // GType code, rely on both starting at the same address.
  PmfMiniObject mini_object;
  int payload;
  Pool *pool;  // not a reference; the pool outlives its objects
};

struct TestMiniClass {
  PmfMiniObjectClass mini_object_class;
};

struct Pool {
  std::vector<TestMini *> free_objects;  // each holds the reference its revival took
  // Once true, test_mini_finalize stops reviving and chains up, which is how a test gets pooled
  // objects freed in the end.
  bool closed = false;
};

// Counts runs of test_mini_finalize, including those that end in revival, so it can exceed the
// number of objects freed.
int finalize_count = 0;
PmfMiniObjectClass *parent_class = nullptr;

// Runs when the last reference goes. With an open pool it takes a new reference and returns
// without chaining up, so the object survives with that reference owned by the pool. Without a
// pool, or with a closed one, the parent's finalize completes the release.
void test_mini_finalize(PmfMiniObject *obj) noexcept {
  auto *self = reinterpret_cast<TestMini *>(obj);
  ++finalize_count;
  if (self->pool && !self->pool->closed) {
    self->pool->free_objects.push_back(reinterpret_cast<TestMini *>(pmf_mini_object_ref(obj)));
    return;
  }
  parent_class->finalize(obj);
}

// The parent's copy makes the new instance, and this override then adds the subtype's payload,
// which the parent class knows nothing about. The result belongs to the caller.
PmfMiniObject *test_mini_copy(const PmfMiniObject *obj) noexcept {
  auto *copy = reinterpret_cast<TestMini *>(parent_class->copy(obj));
  copy->payload = reinterpret_cast<const TestMini *>(obj)->payload;
  return &copy->mini_object;
}

void test_mini_class_init(gpointer g_class, gpointer) noexcept {
  // Saved before any instance can exist, because both overrides chain up through this pointer.
  parent_class = static_cast<PmfMiniObjectClass *>(g_type_class_peek_parent(g_class));
  auto *klass = static_cast<PmfMiniObjectClass *>(g_class);
  klass->finalize = test_mini_finalize;
  klass->copy = test_mini_copy;
}

// The function-local static runs the registration once, even with concurrent callers; a second
// registration under the same name would be refused by GType. The positional GTypeInfo fields that
// matter here are the class size, the class_init function and the instance size.
GType test_mini_get_type() {
  static GType type = [] {
    const GTypeInfo info = {sizeof(TestMiniClass),
                            nullptr,
                            nullptr,
                            test_mini_class_init,
                            nullptr,
                            nullptr,
                            sizeof(TestMini),
                            0,
                            nullptr,
                            nullptr};
    return g_type_register_static(PMF_TYPE_MINI_OBJECT, "TestMini", &info, GTypeFlags(0));
  }();
  return type;
}

// Returns an object with one reference, owned by the caller. Tests either unref it by hand or pass
// it to a TestMiniRef with kAdopt, which takes that reference over without adding one.
TestMini *new_test_mini(int payload, Pool *pool = nullptr) {
  auto *obj = reinterpret_cast<TestMini *>(pmf_mini_object_new(test_mini_get_type()));
  obj->payload = payload;
  obj->pool = pool;
  return obj;
}

PmfMiniObject *mini(TestMini *obj) {
  return &obj->mini_object;
}

using TestMiniRef = pmf::MiniObjectRef<TestMini>;

class MiniObjectTest : public ::testing::Test {
 protected:
  // The counter is a global shared by the whole test program, so each test has to start it from
  // zero.
  void SetUp() override { finalize_count = 0; }
};

TEST_F(MiniObjectTest, LastUnrefFinalizesOnce) {
  TestMini *obj = new_test_mini(7);
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(obj), 1);
  EXPECT_TRUE(PMF_IS_MINI_OBJECT(obj));

  pmf_mini_object_ref(mini(obj));
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(obj), 2);
  // Drops the count from 2 to 1, so finalize must not run yet; the next unref takes it to 0.
  pmf_mini_object_unref(mini(obj));
  EXPECT_EQ(finalize_count, 0);
  pmf_mini_object_unref(mini(obj));
  EXPECT_EQ(finalize_count, 1);
}

// A finalize that takes a reference keeps the object: it comes back from the pool with its
// memory intact, and is freed only once the pool stops reviving.
TEST_F(MiniObjectTest, FinalizeThatRevivesKeepsTheObject) {
  // Declared outside the object's own lifetime: finalize reads the pool through a raw pointer, so
  // the pool has to exist until the last unref below.
  Pool pool;
  TestMini *obj = new_test_mini(42, &pool);
  pmf_mini_object_unref(mini(obj));

  ASSERT_EQ(pool.free_objects.size(), 1u);
  EXPECT_EQ(pool.free_objects[0], obj);
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(obj), 1);
  EXPECT_EQ(obj->payload, 42);

  // Used again and released again: revived a second time.
  pool.free_objects.clear();
  // Clearing the vector dropped only the pointer, so the reference taken by the revival now
  // belongs to the test. The count goes 1, 2, 1 here without a finalize, and the unref after the
  // check triggers the second one.
  pmf_mini_object_ref(mini(obj));
  pmf_mini_object_unref(mini(obj));
  EXPECT_TRUE(pool.free_objects.empty());
  pmf_mini_object_unref(mini(obj));
  ASSERT_EQ(pool.free_objects.size(), 1u);
  EXPECT_EQ(finalize_count, 2);

  // Has to be set before the unref, or finalize would put the object back into the pool a third
  // time.
  pool.closed = true;
  pmf_mini_object_unref(mini(pool.free_objects[0]));
  EXPECT_EQ(finalize_count, 3);  // freed now; the sanitizer would see a leak otherwise
}

TEST_F(MiniObjectTest, WritableMeansOnlyReferenceAndNotReadOnly) {
  TestMiniRef obj(pmf::kAdopt, new_test_mini(1));
  EXPECT_TRUE(pmf_mini_object_is_writable(mini(obj.get())));

  // Copying the smart pointer adds a reference, so the count is 2 and neither holder may write;
  // reset() brings it back to 1.
  TestMiniRef second(obj);
  EXPECT_FALSE(pmf_mini_object_is_writable(mini(obj.get())));
  second.reset();
  EXPECT_TRUE(pmf_mini_object_is_writable(mini(obj.get())));

  // The count is still 1 here, so the flag alone is what makes the object non-writable.
  PMF_MINI_OBJECT_FLAG_SET(obj.get(), PMF_MINI_OBJECT_FLAG_READONLY);
  EXPECT_TRUE(PMF_MINI_OBJECT_FLAG_IS_SET(obj.get(), PMF_MINI_OBJECT_FLAG_READONLY));
  EXPECT_FALSE(pmf_mini_object_is_writable(mini(obj.get())));
  PMF_MINI_OBJECT_FLAG_UNSET(obj.get(), PMF_MINI_OBJECT_FLAG_READONLY);
  EXPECT_TRUE(pmf_mini_object_is_writable(mini(obj.get())));
}

TEST_F(MiniObjectTest, MakeWritableCopiesOnlyWhenShared) {
  TestMini *obj = new_test_mini(5);
  // With a single reference the same pointer comes back and the caller's reference carries over,
  // so there is nothing extra to release.
  PmfMiniObject *same = pmf_mini_object_make_writable(mini(obj));
  EXPECT_EQ(same, mini(obj));

  // Raises the count to 2, which forces the next call to copy. The keeper also holds the original
  // alive afterwards, so its count can still be read.
  TestMiniRef keeper(pmf::kNewRef, obj);
  PmfMiniObject *copy = pmf_mini_object_make_writable(mini(obj));
  ASSERT_NE(copy, mini(obj));
  EXPECT_EQ(PMF_MINI_OBJECT_TYPE(copy), test_mini_get_type());
  EXPECT_EQ(reinterpret_cast<TestMini *>(copy)->payload, 5);
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(obj), 1);  // the caller's reference was dropped
  EXPECT_TRUE(pmf_mini_object_is_writable(copy));
  pmf_mini_object_unref(copy);
}

TEST_F(MiniObjectTest, CopyOfReadOnlyObjectIsWritable) {
  TestMiniRef obj(pmf::kAdopt, new_test_mini(9));
  // Sets two flags to tell them apart: the copy must lose READONLY but keep LAST, so the flags are
  // neither all cleared nor all copied.
  PMF_MINI_OBJECT_FLAG_SET(obj.get(), PMF_MINI_OBJECT_FLAG_READONLY | PMF_MINI_OBJECT_FLAG_LAST);
  TestMiniRef copy(pmf::kAdopt,
                   reinterpret_cast<TestMini *>(pmf_mini_object_copy(mini(obj.get()))));
  EXPECT_TRUE(pmf_mini_object_is_writable(mini(copy.get())));
  EXPECT_TRUE(PMF_MINI_OBJECT_FLAG_IS_SET(copy.get(), PMF_MINI_OBJECT_FLAG_LAST));
  EXPECT_EQ(copy->payload, 9);
}

TEST_F(MiniObjectTest, ReplaceMovesReferences) {
  TestMini *a = new_test_mini(1);
  TestMini *b = new_test_mini(2);
  PmfMiniObject *slot = nullptr;

  // The slot owns a reference of its own beside the test's. Counts for a run 1, 2, 2, 1 and for b
  // 1, 2, 1 through the four calls; putting in the object already held changes nothing.
  pmf_mini_object_replace(&slot, mini(a));
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(a), 2);
  pmf_mini_object_replace(&slot, mini(a));
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(a), 2);
  pmf_mini_object_replace(&slot, mini(b));
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(a), 1);
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(b), 2);
  pmf_mini_object_replace(&slot, nullptr);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(b), 1);

  pmf_mini_object_unref(mini(a));
  pmf_mini_object_unref(mini(b));
  EXPECT_EQ(finalize_count, 2);
}

TEST_F(MiniObjectTest, ValuesHoldReferences) {
  TestMiniRef obj(pmf::kAdopt, new_test_mini(3));
  pmf::ScopedValue value(test_mini_get_type());
  EXPECT_TRUE(PMF_VALUE_HOLDS_MINI_OBJECT(value.get()));
  // A value that was initialized but never set holds null, and reading it is legal.
  EXPECT_EQ(pmf_value_get_mini_object(value.get()), nullptr);

  pmf_value_set_mini_object(value.get(), mini(obj.get()));
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(obj.get()), 2);
  EXPECT_EQ(pmf_value_get_mini_object(value.get()), mini(obj.get()));
  {
    // The inner scope ends the copied value's life, which returns its reference: the count goes 2,
    // 3 and back to 2 before the dup below.
    pmf::ScopedValue copy(test_mini_get_type());
    g_value_copy(value.get(), copy.get());
    EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(obj.get()), 3);
  }
  PmfMiniObject *dup = pmf_value_dup_mini_object(value.get());
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(obj.get()), 3);
  pmf_mini_object_unref(dup);

  // Take hands over the new object's only reference, so the test must not unref it. The value
  // drops its old content at the same time, leaving obj with the one reference of its smart
  // pointer.
  pmf_value_take_mini_object(value.get(), mini(new_test_mini(4)));
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(obj.get()), 1);
  EXPECT_EQ(reinterpret_cast<TestMini *>(pmf_value_get_mini_object(value.get()))->payload, 4);
}

// A GObject with a mini-object property, to carry mini-objects through g_object_set/get.
struct Holder {
  GObject parent;
  PmfMiniObject *item;
};
struct HolderClass {
  GObjectClass parent_class;
};
// Also defines holder_get_type and holder_parent_class, and declares the class_init and init
// functions that must follow under these exact names.
G_DEFINE_TYPE(Holder, holder, G_TYPE_OBJECT)

void holder_set_property(GObject *object, guint, const GValue *value, GParamSpec *) {
  // The getter only lends the pointer, so replace takes the holder's own reference and releases
  // the previous item. The property id is ignored because there is just one property.
  pmf_mini_object_replace(&reinterpret_cast<Holder *>(object)->item,
                          pmf_value_get_mini_object(value));
}
void holder_get_property(GObject *object, guint, GValue *value, GParamSpec *) {
  pmf_value_set_mini_object(value, reinterpret_cast<Holder *>(object)->item);
}
void holder_finalize(GObject *object) {
  // Releases the holder's reference, which would otherwise leak. Replace also copes with an item
  // that was never set.
  pmf_mini_object_replace(&reinterpret_cast<Holder *>(object)->item, nullptr);
  G_OBJECT_CLASS(holder_parent_class)->finalize(object);
}
void holder_class_init(HolderClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = holder_set_property;
  gobject_class->get_property = holder_get_property;
  gobject_class->finalize = holder_finalize;
  g_object_class_install_property(
      gobject_class, 1,
      pmf_param_spec_mini_object("item", "Item", "A test item", test_mini_get_type(),
                                 G_PARAM_READWRITE));
}
// Nothing to set: GObject zero-fills instances, so item starts as null, as the first replace
// requires.
void holder_init(Holder *) {}

TEST_F(MiniObjectTest, PropertiesCarryMiniObjects) {
  pmf::ObjectRef<Holder> holder(pmf::kAdopt,
                                static_cast<Holder *>(g_object_new(holder_get_type(), nullptr)));
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(holder.get()), "item");
  ASSERT_TRUE(PMF_IS_PARAM_SPEC_MINI_OBJECT(pspec));
  EXPECT_EQ(pspec->value_type, test_mini_get_type());

  TestMiniRef obj(pmf::kAdopt, new_test_mini(11));
  g_object_set(holder.get(), "item", obj.get(), nullptr);
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(obj.get()), 2);

  TestMini *got = nullptr;
  // g_object_get returns a reference the caller owns, hence the count of 3 (smart pointer, holder,
  // got) and the unref at the end.
  g_object_get(holder.get(), "item", &got, nullptr);
  ASSERT_EQ(got, obj.get());
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(obj.get()), 3);
  pmf_mini_object_unref(mini(got));
}

TEST_F(MiniObjectTest, BadArgumentsGiveCriticals) {
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_mini_object_ref(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(pmf_mini_object_unref(nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_mini_object_copy(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_mini_object_is_writable(nullptr)));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_mini_object_make_writable(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(pmf_mini_object_replace(nullptr, nullptr));
  // Two kinds of type are refused: one outside the mini-object hierarchy, and the mini-object base
  // type itself, which cannot be instantiated.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_mini_object_new(G_TYPE_OBJECT), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_mini_object_new(PMF_TYPE_MINI_OBJECT), nullptr));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_param_spec_mini_object("p", "P", "P", G_TYPE_INT, G_PARAM_READWRITE), nullptr));

  // A properly initialized value of the wrong type, so the accessors have to check what it holds
  // and not merely whether it is null.
  pmf::ScopedValue int_value(G_TYPE_INT);
  PMF_EXPECT_CRITICAL(pmf_value_set_mini_object(int_value.get(), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_value_get_mini_object(int_value.get()), nullptr));
}

}  // namespace
