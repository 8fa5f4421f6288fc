// The tag-setter interface on a small object that implements it.

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include "tests/support/pmf_test_log.h"

#include <thread>
#include <vector>

namespace {

// A plain GObject that declares the interface, as an encoder element would.
GType test_setter_get_type() {
  // Registers the type on first use, once per process, since a type name can be registered only
  // one time. Threads that arrive together wait until g_once_init_leave publishes the result.
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    GType registered =
        g_type_register_static_simple(G_TYPE_OBJECT, "PmfTestTagSetter", sizeof(GObjectClass),
                                      nullptr, sizeof(GObject), nullptr, GTypeFlags(0));
    const GInterfaceInfo info = {nullptr, nullptr, nullptr};
    // The interface is added before the type is published, so no caller can get a type that lacks
    // it. It needs no setup functions, hence the empty info.
    g_type_add_interface_static(registered, PMF_TYPE_TAG_SETTER, &info);
    g_once_init_leave(&type, registered);
  }
  return type;
}

// Gives each test a new object, so tags and merge mode never carry over. Both members point to the
// same object, and only one reference is held and released.
class TagSetter : public ::testing::Test {
 protected:
  void SetUp() override {
    object_ = g_object_new(test_setter_get_type(), nullptr);
    setter_ = PMF_TAG_SETTER(object_);
  }
  void TearDown() override { g_object_unref(object_); }

  // Returns the merged title, or an empty string when there is no list or no title. The text is
  // copied before it is freed, and g_free accepts the null left by a failed lookup.
  std::string title() {
    gchar *text = nullptr;
    const PmfTagList *list = pmf_tag_setter_get_tag_list(setter_);
    std::string out = list && pmf_tag_list_get_string(list, PMF_TAG_TITLE, &text) ? text : "";
    g_free(text);
    return out;
  }

  gpointer object_ = nullptr;
  PmfTagSetter *setter_ = nullptr;
};

TEST_F(TagSetter, KeepsApplicationTagsUnderItsMergeMode) {
  EXPECT_EQ(pmf_tag_setter_get_tag_merge_mode(setter_), PMF_TAG_MERGE_KEEP);
  EXPECT_EQ(pmf_tag_setter_get_tag_list(setter_), nullptr);

  pmf_tag_setter_add_tags(setter_, PMF_TAG_MERGE_REPLACE, PMF_TAG_TITLE, "app", NULL);
  EXPECT_EQ(title(), "app");

  PmfTagList *stream = pmf_tag_list_new_full(PMF_TAG_TITLE, "stream", PMF_TAG_ARTIST, "x", NULL);
  // Under keep, the title stays "app" because the setter already has one, while the artist is new
  // and gets added.
  pmf_tag_setter_merge_tags(setter_, stream, pmf_tag_setter_get_tag_merge_mode(setter_));
  EXPECT_EQ(title(), "app");
  EXPECT_EQ(pmf_tag_list_get_tag_size(pmf_tag_setter_get_tag_list(setter_), PMF_TAG_ARTIST), 1u);

  pmf_tag_setter_set_tag_merge_mode(setter_, PMF_TAG_MERGE_APPEND);
  // The same stream list is merged again, since merging leaves it with the caller. Append now
  // gives "app, stream".
  pmf_tag_setter_merge_tags(setter_, stream, pmf_tag_setter_get_tag_merge_mode(setter_));
  EXPECT_EQ(title(), "app, stream");
  pmf_tag_list_free(stream);

  // A reset drops the tags, back to a null list, but leaves the merge mode as it was last set.
  pmf_tag_setter_reset_tags(setter_);
  EXPECT_EQ(pmf_tag_setter_get_tag_list(setter_), nullptr);
  EXPECT_EQ(pmf_tag_setter_get_tag_merge_mode(setter_), PMF_TAG_MERGE_APPEND);
}

TEST_F(TagSetter, RefusesBadArguments) {
  GObject *plain = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  // The plain object lacks the interface. The raw cast avoids the checked cast macro, so the
  // function's own argument check is what gets tested.
  PMF_EXPECT_CRITICAL(pmf_tag_setter_add_tags(reinterpret_cast<PmfTagSetter *>(plain),
                                              PMF_TAG_MERGE_REPLACE, PMF_TAG_TITLE, "t", NULL));
  g_object_unref(plain);
  PMF_EXPECT_CRITICAL(pmf_tag_setter_set_tag_merge_mode(setter_, PMF_TAG_MERGE_COUNT));
  PMF_EXPECT_CRITICAL(pmf_tag_setter_merge_tags(setter_, nullptr, PMF_TAG_MERGE_REPLACE));
  PMF_EXPECT_CRITICAL(
      pmf_tag_setter_add_tags(setter_, PMF_TAG_MERGE_REPLACE, "no-such-tag", 5, NULL));
  EXPECT_EQ(pmf_tag_setter_get_tag_merge_mode(setter_), PMF_TAG_MERGE_KEEP);
}

// The application thread and streaming threads add tags to a fresh setter at once.
TEST_F(TagSetter, ConcurrentAddsAllArrive) {
  constexpr guint kThreads = 4;
  constexpr guint kEach = 50;
  std::vector<std::thread> threads;
  for (guint t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop goes on changing it while the
    // threads run.
    threads.emplace_back([this, t] {
      // Each thread adds its own range, for example 150 to 199 for thread 3. Append drops repeated
      // values, so only distinct numbers make the final count equal 4 * 50 = 200.
      for (guint i = 0; i < kEach; ++i)
        pmf_tag_setter_add_tags(setter_, PMF_TAG_MERGE_APPEND, PMF_TAG_TRACK_NUMBER, t * kEach + i,
                                NULL);
    });
  }
  // All threads must finish before the list is read, as the count is taken from the setter's own
  // list.
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(pmf_tag_list_get_tag_size(pmf_tag_setter_get_tag_list(setter_), PMF_TAG_TRACK_NUMBER),
            kThreads * kEach);
}

}  // namespace
