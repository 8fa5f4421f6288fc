// Buffer lists: building groups with the iterator, walking, removing, stealing and replacing
// buffers, foreach with replacement and removal, merging a group, copies, and bad arguments.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using BufferRef = pmf::MiniObjectRef<PmfBuffer>;
using ListRef = pmf::MiniObjectRef<PmfBufferList>;
using Layout = std::vector<std::vector<std::string>>;

// memcpy is skipped for empty text, as it must not be given a null pointer even for a length of 0.
PmfBuffer *text_buffer(const std::string &text) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(text.size());
  if (!text.empty())
    std::memcpy(PMF_BUFFER_DATA(buffer), text.data(), text.size());
  return buffer;
}

std::string text_of(PmfBuffer *buffer) {
  return std::string(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)),
                     PMF_BUFFER_SIZE(buffer));
}

// A list with one group per entry of |layout|, each holding buffers with those texts.
PmfBufferList *make_list(const Layout &layout) {
  // The iterator starts before the first group. Each added group becomes the current one and each
  // added buffer goes in at the cursor, which moves past it, so the list comes out in the order of
  // |layout|.
  PmfBufferList *list = pmf_buffer_list_new();
  PmfBufferListIterator *it = pmf_buffer_list_iterate(list);
  for (const auto &group : layout) {
    // Done before looking at the texts, so an empty entry still leaves an empty group behind.
    pmf_buffer_list_iterator_add_group(it);
    for (const std::string &text : group)
      pmf_buffer_list_iterator_add(it, text_buffer(text));
  }
  // Frees just the iterator; the list keeps the groups and the buffers, whose references it took
  // over.
  pmf_buffer_list_iterator_free(it);
  return list;
}

// The texts of |list|, group by group, read with the iterator.
Layout layout_of(PmfBufferList *list) {
  Layout layout;
  PmfBufferListIterator *it = pmf_buffer_list_iterate(list);
  // An empty group is visited too and gives an empty entry, so groups and entries match one to
  // one. Buffers returned by the iterator still belong to the list and are not released here.
  while (pmf_buffer_list_iterator_next_group(it)) {
    layout.emplace_back();
    while (PmfBuffer *buffer = pmf_buffer_list_iterator_next(it))
      layout.back().push_back(text_of(buffer));
  }
  pmf_buffer_list_iterator_free(it);
  return layout;
}

TEST(BufferList, IteratorBuildsAndWalksGroups) {
  ListRef list(pmf::kAdopt, make_list({{"hdr1", "payload1"}, {}, {"hdr2"}}));
  EXPECT_EQ(pmf_buffer_list_n_groups(list.get()), 3u);
  EXPECT_EQ(layout_of(list.get()), (Layout{{"hdr1", "payload1"}, {}, {"hdr2"}}));
  EXPECT_EQ(text_of(pmf_buffer_list_get(list.get(), 0, 1)), "payload1");
  // An empty group, and then a group index past the last one, both give null without a critical.
  EXPECT_EQ(pmf_buffer_list_get(list.get(), 1, 0), nullptr);
  EXPECT_EQ(pmf_buffer_list_get(list.get(), 3, 0), nullptr);

  PmfBufferListIterator *it = pmf_buffer_list_iterate(list.get());
  EXPECT_EQ(pmf_buffer_list_iterator_n_buffers(it), 0u);  // before the first group
  EXPECT_EQ(pmf_buffer_list_iterator_next(it), nullptr);
  ASSERT_TRUE(pmf_buffer_list_iterator_next_group(it));
  // The count is of the buffers still ahead of the cursor in the group, not of the whole group: 2
  // on entering it, 1 after one step.
  EXPECT_EQ(pmf_buffer_list_iterator_n_buffers(it), 2u);
  pmf_buffer_list_iterator_next(it);
  EXPECT_EQ(pmf_buffer_list_iterator_n_buffers(it), 1u);
  // Moving on does not need the first group to be finished, and the empty second group counts as a
  // step of its own.
  ASSERT_TRUE(pmf_buffer_list_iterator_next_group(it));
  ASSERT_TRUE(pmf_buffer_list_iterator_next_group(it));
  EXPECT_FALSE(pmf_buffer_list_iterator_next_group(it));
  pmf_buffer_list_iterator_free(it);
}

TEST(BufferList, AddInsertsAtTheCursorAndAddGroupAfterTheCurrentGroup) {
  ListRef list(pmf::kAdopt, make_list({{"a", "c"}, {"z"}}));
  PmfBufferListIterator *it = pmf_buffer_list_iterate(list.get());
  pmf_buffer_list_iterator_next_group(it);
  // Puts the cursor between "a" and "c". The buffer added there is not returned by the next step,
  // which goes on to "c".
  pmf_buffer_list_iterator_next(it);
  pmf_buffer_list_iterator_add(it, text_buffer("b"));
  EXPECT_EQ(text_of(pmf_buffer_list_iterator_next(it)), "c");
  // The new group goes in behind the current one, ahead of "z", and becomes current itself, so the
  // next buffer lands in it.
  pmf_buffer_list_iterator_add_group(it);
  pmf_buffer_list_iterator_add(it, text_buffer("new"));
  EXPECT_TRUE(pmf_buffer_list_iterator_next_group(it));
  EXPECT_EQ(text_of(pmf_buffer_list_iterator_next(it)), "z");
  pmf_buffer_list_iterator_free(it);
  EXPECT_EQ(layout_of(list.get()), (Layout{{"a", "b", "c"}, {"new"}, {"z"}}));
}

TEST(BufferList, RemoveStealAndTakeActOnTheLastReturnedBuffer) {
  ListRef list(pmf::kAdopt, make_list({{"1", "2", "3", "4"}}));
  PmfBufferListIterator *it = pmf_buffer_list_iterate(list.get());
  pmf_buffer_list_iterator_next_group(it);

  pmf_buffer_list_iterator_next(it);
  // Removing does not disturb the walk: the next step gives the buffer that followed the removed
  // one.
  pmf_buffer_list_iterator_remove(it);  // "1"
  EXPECT_EQ(text_of(pmf_buffer_list_iterator_next(it)), "2");
  // Stealing takes the buffer out of the list and hands the list's reference to the caller, so the
  // count stays 1.
  BufferRef stolen(pmf::kAdopt, pmf_buffer_list_iterator_steal(it));
  EXPECT_EQ(text_of(stolen.get()), "2");
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(stolen.get()), 1);
  EXPECT_EQ(text_of(pmf_buffer_list_iterator_next(it)), "3");
  // Puts the new buffer in the place of "3" and takes over its reference; the cursor stays behind
  // it, so "4" comes next.
  pmf_buffer_list_iterator_take(it, text_buffer("three"));
  EXPECT_EQ(text_of(pmf_buffer_list_iterator_next(it)), "4");
  EXPECT_EQ(pmf_buffer_list_iterator_next(it), nullptr);
  // Nothing was returned last: nothing to act on.
  PMF_EXPECT_CRITICAL(pmf_buffer_list_iterator_remove(it));
  pmf_buffer_list_iterator_free(it);

  EXPECT_EQ(layout_of(list.get()), (Layout{{"three", "4"}}));
}

// The indexes and the text seen in one call of the foreach function.
struct Visit {
  guint group, idx;
  std::string text;
};

// One answer given at one buffer, and the buffers that should then have been visited. The name
// becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct ForeachCase {
  const char *name;
  // What the function answers for the buffer with this text (CONTINUE otherwise).
  std::string at;
  PmfBufferListItem answer;
  std::vector<std::string> visited;
};

class BufferListForeach : public ::testing::TestWithParam<ForeachCase> {};

TEST_P(BufferListForeach, FollowsTheFunctionsAnswers) {
  const ForeachCase &c = GetParam();
  ListRef list(pmf::kAdopt, make_list({{"a", "b"}, {"c", "d"}}));
  // The foreach function is a C function pointer, so the lambda cannot capture anything; the case
  // and the record of visits reach it through the data pointer.
  struct State {
    const ForeachCase *c;
    std::vector<std::string> visited;
  } state{&c, {}};
  pmf_buffer_list_foreach(
      list.get(),
      [](PmfBuffer **buffer, guint, guint, gpointer data) {
        auto *s = static_cast<State *>(data);
        std::string text = text_of(*buffer);
        // Recorded before answering, so the buffer that ends the walk or skips its group is listed
        // as visited too.
        s->visited.push_back(text);
        return text == s->c->at ? s->c->answer : PMF_BUFFER_LIST_CONTINUE;
      },
      &state);
  EXPECT_EQ(state.visited, c.visited);
}

// The empty text matches no buffer, so the first case continues throughout. Skipping at "a" leaves
// out "b" and goes on with "c"; ending at "b" never reaches the second group.
INSTANTIATE_TEST_SUITE_P(
    Answers, BufferListForeach,
    ::testing::Values(ForeachCase{"all", "", PMF_BUFFER_LIST_CONTINUE, {"a", "b", "c", "d"}},
                      ForeachCase{"skip", "a", PMF_BUFFER_LIST_SKIP_GROUP, {"a", "c", "d"}},
                      ForeachCase{"end", "b", PMF_BUFFER_LIST_END, {"a", "b"}}),
    [](const ::testing::TestParamInfo<ForeachCase> &param) { return param.param.name; });

TEST(BufferList, ForeachReplacesAndRemovesBuffers) {
  ListRef list(pmf::kAdopt, make_list({{"keep", "drop", "swap"}, {"drop"}}));
  std::vector<Visit> visits;
  pmf_buffer_list_foreach(
      list.get(),
      [](PmfBuffer **buffer, guint group, guint idx, gpointer data) {
        std::string text = text_of(*buffer);
        static_cast<std::vector<Visit> *>(data)->push_back({group, idx, text});
        if (text == "drop") {
          // The function owns the reference behind |*buffer| while it runs, so it must release it
          // before storing null, which tells the list to drop the entry.
          pmf_buffer_unref(*buffer);
          *buffer = nullptr;
        } else if (text == "swap") {
          // The old reference is released here and that of the new buffer passes to the list.
          pmf_buffer_unref(*buffer);
          *buffer = text_buffer("swapped");
        }
        return PMF_BUFFER_LIST_CONTINUE;
      },
      &visits);
  // Must stop the test on failure, since the lines below index into the vector.
  ASSERT_EQ(visits.size(), 4u);
  // The calls had the indexes 0, 1, 1 in the first group and 0 in the second.
  EXPECT_EQ(visits[2].idx, 1u);  // the next buffer moved into the removed one's place
  EXPECT_EQ(visits[2].text, "swap");
  EXPECT_EQ(visits[3].group, 1u);
  // A group that lost its last buffer stays in the list as an empty one.
  EXPECT_EQ(layout_of(list.get()), (Layout{{"keep", "swapped"}, {}}));
}

TEST(BufferList, MergeGroupJoinsTheRestOfTheGroup) {
  ListRef list(pmf::kAdopt, make_list({{"RTP|", "pay", "load"}, {}}));
  // The list still owns this buffer, so it is not released here.
  PmfBuffer *first = pmf_buffer_list_get(list.get(), 0, 0);
  PMF_BUFFER_TIMESTAMP(first) = 4242;
  PMF_BUFFER_FLAG_SET(first, PMF_BUFFER_FLAG_DISCONT);

  PmfBufferListIterator *it = pmf_buffer_list_iterate(list.get());
  EXPECT_EQ(pmf_buffer_list_iterator_merge_group(it), nullptr);  // no group yet
  pmf_buffer_list_iterator_next_group(it);
  // The merged buffer is a new one that the caller owns. It takes its timestamp and flags from the
  // first buffer joined.
  BufferRef merged(pmf::kAdopt, pmf_buffer_list_iterator_merge_group(it));
  EXPECT_EQ(text_of(merged.get()), "RTP|payload");
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(merged.get()), 4242u);
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(merged.get()));
  EXPECT_EQ(pmf_buffer_list_iterator_n_buffers(it), 3u);  // the iterator did not move

  // Merging starts at the cursor, so after one step "RTP|" is left out and "pay" and "load" are
  // joined.
  pmf_buffer_list_iterator_next(it);
  BufferRef rest(pmf::kAdopt, pmf_buffer_list_iterator_merge_group(it));
  EXPECT_EQ(text_of(rest.get()), "payload");
  pmf_buffer_list_iterator_next_group(it);
  EXPECT_EQ(pmf_buffer_list_iterator_merge_group(it), nullptr);  // an empty group
  pmf_buffer_list_iterator_free(it);
}

// The copy is a list of its own with the same groups, but it takes references to the buffers
// instead of copying them, hence the count of 2.
TEST(BufferList, CopySharesTheBuffers) {
  ListRef list(pmf::kAdopt, make_list({{"x"}, {"y", "z"}}));
  ListRef copy(pmf::kAdopt, pmf_buffer_list_copy(list.get()));
  EXPECT_EQ(layout_of(copy.get()), layout_of(list.get()));
  EXPECT_EQ(pmf_buffer_list_get(copy.get(), 1, 0), pmf_buffer_list_get(list.get(), 1, 0));
  EXPECT_EQ(PMF_MINI_OBJECT_REFCOUNT_VALUE(pmf_buffer_list_get(list.get(), 1, 0)), 2);
}

TEST(BufferList, SharedListsAndBadArgumentsGiveCriticals) {
  ListRef list(pmf::kAdopt, make_list({{"x"}}));
  // The second reference makes the list shared. Walking it still works; changing it is refused.
  ListRef other(list);
  PmfBufferListIterator *it = pmf_buffer_list_iterate(list.get());
  PMF_EXPECT_CRITICAL(pmf_buffer_list_iterator_add_group(it));  // the list is shared
  ASSERT_TRUE(pmf_buffer_list_iterator_next_group(it));
  pmf_buffer_list_iterator_next(it);
  // The refused steal gives null and leaves the buffer in the list.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_list_iterator_steal(it), nullptr));
  // Back to a single holder, so that the criticals below come from the bad arguments and not from
  // sharing.
  other.reset();

  BufferRef buffer(pmf::kAdopt, text_buffer("b"));
  PMF_EXPECT_CRITICAL(pmf_buffer_list_iterator_take(it, nullptr));
  PMF_EXPECT_CRITICAL(pmf_buffer_list_iterator_add(it, nullptr));
  pmf_buffer_list_iterator_free(it);

  // A fresh iterator stands before the first group, so there is no place to add to. The refused
  // buffer stays with |buffer|, which releases it.
  it = pmf_buffer_list_iterate(list.get());
  PMF_EXPECT_CRITICAL(pmf_buffer_list_iterator_add(it, buffer.get()));  // no current group
  pmf_buffer_list_iterator_free(it);

  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_list_iterate(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_list_n_groups(nullptr), 0u));
  PMF_EXPECT_CRITICAL(pmf_buffer_list_foreach(list.get(), nullptr, nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_buffer_list_iterator_next(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(pmf_buffer_list_iterator_free(nullptr));
}

}  // namespace
