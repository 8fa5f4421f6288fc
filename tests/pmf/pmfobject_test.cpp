// Objects: floating references, names, parents, ancestry, path strings, deep notification,
// the default printers and bad arguments.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// A concrete object with one integer property, to drive notifications.
struct TestThing {
  // First member, so that one pointer serves as TestThing, PmfObject and GObject in the casts
  // below.
  PmfObject parent;
  int level;
};
struct TestThingClass {
  PmfObjectClass parent_class;
};
// Generates test_thing_get_type and declares the class_init and init functions defined below, so
// their names must keep the test_thing prefix.
G_DEFINE_TYPE(TestThing, test_thing, PMF_TYPE_OBJECT)

void test_thing_set_property(GObject *object, guint, const GValue *value, GParamSpec *) {
  // Stores the value without comparing it to the old one. GObject then notifies after each
  // g_object_set, even for an unchanged level, and the two-thread test counts on that.
  reinterpret_cast<TestThing *>(object)->level = g_value_get_int(value);
}
void test_thing_get_property(GObject *object, guint, GValue *value, GParamSpec *) {
  // Needed by the default notification printer, which reads the current level through the property
  // to print it.
  g_value_set_int(value, reinterpret_cast<TestThing *>(object)->level);
}
void test_thing_class_init(TestThingClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = test_thing_set_property;
  gobject_class->get_property = test_thing_get_property;
  // Values must stay within 0 to 100, or GObject would adjust them before the setter sees them;
  // the tests use 5, 7 and i % 100.
  g_object_class_install_property(
      gobject_class, 1,
      g_param_spec_int("level", "Level", "A level", 0, 100, 0, G_PARAM_READWRITE));
}
void test_thing_init(TestThing *) {}

// A new floating object named |name| (NULL: the default name).
PmfObject *new_thing(const gchar *name = nullptr) {
  // A null name is passed as the property's value and does not end the argument list; the second
  // null does. The caller receives a floating reference and has to sink it or give the object a
  // parent.
  return PMF_OBJECT(g_object_new(test_thing_get_type(), "name", name, nullptr));
}

using ObjRef = pmf::ObjectRef<PmfObject>;

// Copies the path into a std::string and frees the C string on return. The path must not be null,
// so use it with valid objects only.
std::string path_of(PmfObject *object) {
  pmf::GCharPtr path(pmf_object_get_path_string(object));
  return path.get();
}

// The name arrives as a copy owned by the caller, which the smart pointer frees. A null name
// becomes an empty string, so the result can be compared directly.
std::string name_of(PmfObject *object) {
  pmf::GCharPtr name(pmf_object_get_name(object));
  return name ? name.get() : "";
}

TEST(ObjectTest, FloatingReferenceSinksOnce) {
  PmfObject *object = new_thing();
  EXPECT_TRUE(g_object_is_floating(object));
  EXPECT_TRUE(PMF_OBJECT_IS_FLOATING(object));

  pmf_object_ref_sink(object);  // takes over the floating reference
  EXPECT_FALSE(PMF_OBJECT_IS_FLOATING(object));
  EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(object), 1);

  pmf_object_ref_sink(object);  // no longer floating: a new reference
  EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(object), 2);
  pmf_object_sink(object);  // nothing floating: nothing dropped
  EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(object), 2);
  // Two references are left, one from each ref_sink call, so two unrefs are needed to free the
  // object.
  pmf_object_unref(object);
  pmf_object_unref(object);
}

TEST(ObjectTest, SinkDropsTheFloatingReference) {
  PmfObject *object = new_thing();
  bool finalized = false;
  // The weak notification fires when the object is disposed, which lets the test see its end
  // without touching freed memory. The flag must outlive the object because the callback writes to
  // it.
  g_object_weak_ref(
      G_OBJECT(object), [](gpointer data, GObject *) { *static_cast<bool *>(data) = true; },
      &finalized);
  // The floating reference is the only one, so dropping it ends the object; the pointer must not
  // be used after this call.
  pmf_object_sink(object);
  EXPECT_TRUE(finalized);
}

TEST(ObjectTest, DefaultNamesAreUniquePerType) {
  // The sink turns the floating reference into an ordinary one, which kAdopt then takes over, so
  // the count stays 1 and the smart pointer releases it.
  ObjRef a(pmf::kAdopt, PMF_OBJECT(pmf_object_ref_sink(new_thing())));
  ObjRef b(pmf::kAdopt, PMF_OBJECT(pmf_object_ref_sink(new_thing())));
  std::string name_a = name_of(a.get());
  std::string name_b = name_of(b.get());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // default name begins with the type name in lower case.
  EXPECT_EQ(name_a.rfind("testthing", 0), 0u) << name_a;
  EXPECT_NE(name_a, name_b);

  EXPECT_TRUE(pmf_object_set_name(a.get(), "custom"));
  EXPECT_EQ(name_of(a.get()), "custom");
  EXPECT_STREQ(PMF_OBJECT_NAME(a.get()), "custom");
  gchar *via_property = nullptr;
  // Reading a string property yields a new copy, which the test has to free.
  g_object_get(a.get(), "name", &via_property, nullptr);
  EXPECT_STREQ(via_property, "custom");
  g_free(via_property);
}

TEST(ObjectTest, SetParentRefusesASecondParent) {
  ObjRef bin(pmf::kAdopt, PMF_OBJECT(pmf_object_ref_sink(new_thing("bin"))));
  ObjRef other(pmf::kAdopt, PMF_OBJECT(pmf_object_ref_sink(new_thing("other"))));
  PmfObject *child = new_thing("child");

  ASSERT_TRUE(pmf_object_set_parent(child, bin.get()));
  EXPECT_FALSE(PMF_OBJECT_IS_FLOATING(child));
  EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(child), 1);  // the parent took the floating reference
  // The refused call must leave the first parent in place, as the get_parent check below confirms.
  EXPECT_FALSE(pmf_object_set_parent(child, other.get()));
  EXPECT_FALSE(pmf_object_set_name(child, "renamed"));  // parented objects keep their name
  EXPECT_EQ(name_of(child), "child");

  // get_parent returns a reference of its own, so it is adopted here; dropping the raw result
  // would leak the parent.
  ObjRef parent(pmf::kAdopt, pmf_object_get_parent(child));
  EXPECT_EQ(parent.get(), bin.get());

  // A child the caller already owns gets a reference of the parent's own.
  ObjRef owned(pmf::kAdopt, PMF_OBJECT(pmf_object_ref_sink(new_thing("owned"))));
  // This child was sunk beforehand, so there is no floating reference to take over: the count
  // rises from 1 to 2, and unparent brings it back to 1.
  ASSERT_TRUE(pmf_object_set_parent(owned.get(), other.get()));
  EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(owned.get()), 2);
  pmf_object_unparent(owned.get());
  EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(owned.get()), 1);
  EXPECT_EQ(pmf_object_get_parent(owned.get()), nullptr);

  pmf_object_unparent(child);  // drops the last reference
}

// Two bins racing for the same child: exactly one gets it, and the child ends up owned once.
TEST(ObjectTest, ConcurrentSetParentHasOneWinner) {
  ObjRef bin_a(pmf::kAdopt, PMF_OBJECT(pmf_object_ref_sink(new_thing("a"))));
  ObjRef bin_b(pmf::kAdopt, PMF_OBJECT(pmf_object_ref_sink(new_thing("b"))));
  // One round may happen to run the two threads one after the other; repeating gives the calls
  // many chances to overlap.
  for (int round = 0; round < 200; ++round) {
    // A fresh floating child each round. Whichever bin wins takes over the floating reference, so
    // the count must still be 1 and a single unparent frees it.
    PmfObject *child = new_thing("child");
    std::atomic<int> winners{0};
    // Captures by reference, which works because both threads are joined before child and winners
    // go out of scope. The counter is atomic since both threads may increment it.
    auto adopt = [&](PmfObject *bin) {
      if (pmf_object_set_parent(child, bin))
        ++winners;
    };
    std::thread first(adopt, bin_a.get());
    std::thread second(adopt, bin_b.get());
    first.join();
    second.join();
    ASSERT_EQ(winners.load(), 1);
    EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(child), 1);
    pmf_object_unparent(child);
  }
}

// A three-level tree: pipeline0 > bin > elem, each parent owning its child.
class TreeTest : public ::testing::Test {
 protected:
  // Only the pipeline is sunk by hand. The other two stay floating until set_parent, which passes
  // their one reference to the parent, so the raw pointers below own nothing.
  void SetUp() override {
    pipeline_.reset(PMF_OBJECT(pmf_object_ref_sink(new_thing("pipeline0"))));
    bin_ = new_thing("bin");
    elem_ = new_thing("elem");
    ASSERT_TRUE(pmf_object_set_parent(bin_, pipeline_.get()));
    ASSERT_TRUE(pmf_object_set_parent(elem_, bin_));
  }
  void TearDown() override {
    // Goes from the leaf upwards: unparenting bin_ drops its last reference, so elem_ has to leave
    // while its parent still exists. The pipeline follows when the fixture is destroyed.
    pmf_object_unparent(elem_);
    pmf_object_unparent(bin_);
  }

  ObjRef pipeline_;
  PmfObject *bin_ = nullptr;   // owned by pipeline_
  PmfObject *elem_ = nullptr;  // owned by bin_
};

TEST_F(TreeTest, PathStringNamesEveryAncestor) {
  EXPECT_EQ(path_of(elem_), "/pipeline0/bin/elem");
  EXPECT_EQ(path_of(bin_), "/pipeline0/bin");
  EXPECT_EQ(path_of(pipeline_.get()), "/pipeline0");
}

TEST_F(TreeTest, HasAncestorWalksUp) {
  EXPECT_TRUE(pmf_object_has_ancestor(elem_, pipeline_.get()));
  EXPECT_TRUE(pmf_object_has_ancestor(elem_, bin_));
  // An object counts as its own ancestor, so callers that want a strict ancestor must exclude
  // equality themselves.
  EXPECT_TRUE(pmf_object_has_ancestor(elem_, elem_));
  EXPECT_FALSE(pmf_object_has_ancestor(bin_, elem_));
  EXPECT_FALSE(pmf_object_has_ancestor(pipeline_.get(), bin_));
}

struct Notification {
  // Plain pointers without references, used for comparison; the tree built by the fixture outlives
  // each list of notifications.
  PmfObject *receiver;
  PmfObject *orig;
  std::string property;
};

// The user data is the vector to append to, so one handler serves several lists. The property name
// is copied into the entry and does not depend on the param spec afterwards.
void record_deep_notify(PmfObject *receiver, PmfObject *orig, GParamSpec *pspec, gpointer data) {
  static_cast<std::vector<Notification> *>(data)->push_back(
      {receiver, orig, g_param_spec_get_name(pspec)});
}

TEST_F(TreeTest, DeepNotifyReachesEveryAncestor) {
  std::vector<Notification> seen;
  // Connected from the top down, while the expected order below is element, bin, pipeline. The
  // delivery order therefore comes from the walk up the tree and not from the order of connecting.
  for (PmfObject *receiver : {pipeline_.get(), bin_, elem_})
    g_signal_connect(receiver, "deep-notify::level", G_CALLBACK(record_deep_notify), &seen);
  std::vector<Notification> names_seen;
  g_signal_connect(pipeline_.get(), "deep-notify::name", G_CALLBACK(record_deep_notify),
                   &names_seen);

  g_object_set(elem_, "level", 5, nullptr);

  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].receiver, elem_);
  EXPECT_EQ(seen[1].receiver, bin_);
  EXPECT_EQ(seen[2].receiver, pipeline_.get());
  for (const Notification &n : seen) {
    EXPECT_EQ(n.orig, elem_);
    EXPECT_EQ(n.property, "level");
  }
  EXPECT_TRUE(names_seen.empty());  // the detail filters other properties out

  // The handlers hold pointers to local vectors, while the objects live on into TearDown, so they
  // are disconnected before the vectors disappear.
  g_signal_handlers_disconnect_by_data(pipeline_.get(), &names_seen);
  for (PmfObject *receiver : {pipeline_.get(), bin_, elem_})
    g_signal_handlers_disconnect_by_data(receiver, &seen);
}

TEST_F(TreeTest, DeepNotifyPassesAncestorsThatDoNotListen) {
  // Only the outermost ancestor listens, to every property; a blocked handler on the element
  // hears nothing.
  std::vector<Notification> seen, blocked_seen;
  g_signal_connect(pipeline_.get(), "deep-notify", G_CALLBACK(record_deep_notify), &seen);
  const gulong blocked =
      g_signal_connect(elem_, "deep-notify", G_CALLBACK(record_deep_notify), &blocked_seen);
  // The handler stays connected but is skipped. Together with the bin, which has no handler at
  // all, this checks that the walk still goes on to the pipeline.
  g_signal_handler_block(elem_, blocked);

  g_object_set(elem_, "level", 7, nullptr);

  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].receiver, pipeline_.get());
  EXPECT_EQ(seen[0].orig, elem_);
  EXPECT_EQ(seen[0].property, "level");
  EXPECT_TRUE(blocked_seen.empty());

  g_signal_handler_disconnect(elem_, blocked);
  g_signal_handlers_disconnect_by_data(pipeline_.get(), &seen);
}

// Counts, per notifying object, the deep notifications a handler received with that object
// and the "level" property as their arguments; anything else counts as wrong.
struct NotificationCounts {
  // Set before the threads start and only read afterwards, so these two need no atomics, unlike
  // the counters that both emitting threads update.
  PmfObject *first;
  PmfObject *second;
  std::atomic<int> from_first{0};
  std::atomic<int> from_second{0};
  std::atomic<int> wrong{0};
};

// Runs on whichever thread changed the property, possibly on both at once. It checks the property
// before the object, so a mixed-up param spec counts as wrong even when the object is right.
void count_deep_notify(PmfObject *, PmfObject *orig, GParamSpec *pspec, gpointer data) {
  auto *counts = static_cast<NotificationCounts *>(data);
  if (!g_str_equal(g_param_spec_get_name(pspec), "level"))
    counts->wrong++;
  else if (orig == counts->first)
    counts->from_first++;
  else if (orig == counts->second)
    counts->from_second++;
  else
    counts->wrong++;
}

TEST_F(TreeTest, DeepNotifyFromTwoThreadsDeliversEveryNotification) {
  // Two children change a property at once, as two streaming threads do: every handler of
  // their common ancestors hears each change once, with its own object and property, however
  // the emissions overlap.
  PmfObject *other = new_thing("other");
  ASSERT_TRUE(pmf_object_set_parent(other, bin_));
  // Created after the child has its parent, and connected after that too, so the handler without a
  // detail sees only the level changes made below.
  NotificationCounts at_pipeline{elem_, other}, at_bin{elem_, other},
      also_at_pipeline{elem_, other};
  g_signal_connect(pipeline_.get(), "deep-notify::level", G_CALLBACK(count_deep_notify),
                   &at_pipeline);
  g_signal_connect(pipeline_.get(), "deep-notify", G_CALLBACK(count_deep_notify),
                   &also_at_pipeline);
  g_signal_connect(bin_, "deep-notify::level", G_CALLBACK(count_deep_notify), &at_bin);

  constexpr int kChanges = 5000;
  auto change = [](PmfObject *object) {
    // Each thread writes to its own object, so the level fields are not shared; what overlaps is
    // the emission on the common ancestors. The values run from 0 to 99, within the property's
    // range.
    for (int i = 0; i < kChanges; ++i)
      g_object_set(object, "level", i % 100, nullptr);
  };
  std::thread first(change, elem_);
  std::thread second(change, other);
  first.join();
  second.join();

  // Read after both joins, so the totals are final: each of the three handlers expects 5000 from
  // elem_ and 5000 from other. Pointers are used because the atomics make the struct non-copyable.
  for (NotificationCounts *counts : {&at_pipeline, &also_at_pipeline, &at_bin}) {
    EXPECT_EQ(counts->from_first, kChanges);
    EXPECT_EQ(counts->from_second, kChanges);
    EXPECT_EQ(counts->wrong, 0);
  }
  g_signal_handlers_disconnect_by_data(pipeline_.get(), &at_pipeline);
  g_signal_handlers_disconnect_by_data(pipeline_.get(), &also_at_pipeline);
  g_signal_handlers_disconnect_by_data(bin_, &at_bin);
  // Removes the extra child while bin_ still exists; TearDown knows only elem_ and bin_.
  pmf_object_unparent(other);
}

// A global, because GLib's print handlers receive the text alone and no user data.
std::string captured_output;
void capture_print(const gchar *text) {
  // Appends, since one message may arrive in several pieces and the test compares the joined text.
  captured_output += text;
}

TEST_F(TreeTest, DefaultPrintersNameTheSource) {
  captured_output.clear();
  // The handlers apply to the whole process, so the old ones are kept and put back at the end.
  // Sending both streams to one function records them in a single string.
  GPrintFunc old_print = g_set_print_handler(capture_print);
  GPrintFunc old_printerr = g_set_printerr_handler(capture_print);

  g_object_set(elem_, "level", 7, nullptr);
  GParamSpec *level = g_object_class_find_property(G_OBJECT_GET_CLASS(elem_), "level");
  // Calls the printer directly instead of connecting it, so the g_object_set above prints nothing.
  // The path in the output is that of elem_, the source, and not of the pipeline passed as
  // receiver.
  pmf_object_default_deep_notify(G_OBJECT(pipeline_.get()), elem_, level, nullptr);
  EXPECT_EQ(captured_output, "/pipeline0/bin/elem: level = 7\n");

  captured_output.clear();
  // The user data is a null-terminated list of property names to leave out; the final null is what
  // ends the search.
  gchar *excluded[] = {const_cast<gchar *>("level"), nullptr};
  pmf_object_default_deep_notify(G_OBJECT(pipeline_.get()), elem_, level, excluded);
  EXPECT_EQ(captured_output, "");

  GError *error = g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_NOENT, "No such file");
  pmf_object_default_error(elem_, error, "some detail");
  // A null source is printed as (unknown), and a null debug text leaves out the additional section
  // altogether.
  pmf_object_default_error(nullptr, error, nullptr);
  // The printer only reads the error, which is why it could be passed twice and is freed here.
  g_error_free(error);
  EXPECT_EQ(captured_output,
            "ERROR: from element /pipeline0/bin/elem: No such file\n"
            "Additional debug info:\nsome detail\n"
            "ERROR: from element (unknown): No such file\n");

  g_set_print_handler(old_print);
  g_set_printerr_handler(old_printerr);
}

TEST(ObjectTest, ReplaceMovesReferences) {
  ObjRef a(pmf::kAdopt, PMF_OBJECT(pmf_object_ref_sink(new_thing())));
  PmfObject *slot = nullptr;
  // The slot adds its own reference, 1 to 2, and storing null gives it back, so the smart pointer
  // is again the sole owner.
  pmf_object_replace(&slot, a.get());
  EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(a.get()), 2);
  pmf_object_replace(&slot, nullptr);
  EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(a.get()), 1);
}

TEST(ObjectTest, BadArgumentsGiveCriticals) {
  ObjRef object(pmf::kAdopt, PMF_OBJECT(pmf_object_ref_sink(new_thing())));
  // A valid GObject that is not a PmfObject, to show that pmf_object_ref checks the type as well
  // as null.
  GObject *plain = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));

  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_object_ref(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_object_ref(plain), nullptr));
  PMF_EXPECT_CRITICAL(pmf_object_unref(nullptr));
  PMF_EXPECT_CRITICAL(pmf_object_sink(nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_object_set_name(nullptr, "x")));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_object_get_name(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_object_set_parent(object.get(), nullptr)));
  // An object cannot be its own parent; such a loop would leave a walk up the ancestors without an
  // end.
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_object_set_parent(object.get(), object.get())));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_object_get_parent(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(pmf_object_unparent(nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_object_has_ancestor(object.get(), nullptr)));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_object_get_path_string(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(pmf_object_default_error(object.get(), nullptr, nullptr));
  PMF_EXPECT_CRITICAL(pmf_object_replace(nullptr, nullptr));

  // The refused pmf_object_ref added nothing, so one plain GObject unref releases it.
  g_object_unref(plain);
}

}  // namespace
