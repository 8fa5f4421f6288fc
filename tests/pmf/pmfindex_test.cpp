// The index base: writer ids and resolvers, entries and "entry-added", the filter, groups and
// certainty, the writable and readable flags, and bad arguments.

#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_objects.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using IndexRef = pmf::ObjectRef<PmfIndex>;
using pmf::test::NestedObject;
using pmf::test::new_named_object;
using pmf::test::ObjRef;

// The reference that pmf_object_ref_sink returns is adopted rather than added to, so the IndexRef
// releases it when it leaves scope and the tests don't unref the index by hand.
IndexRef new_index() {
  return IndexRef(pmf::kAdopt, PMF_INDEX(pmf_object_ref_sink(pmf_index_new())));
}

// Records every entry announced by "entry-added" (copies).
class EntryLog {
 public:
  // The handler keeps a plain pointer to this log and is not disconnected, so nothing may be added
  // to the index once the log is gone. The tests declare the log after the index and add nothing
  // while their locals are destroyed.
  explicit EntryLog(PmfIndex *index) {
    g_signal_connect(index, "entry-added", G_CALLBACK(on_entry_added), this);
  }
  ~EntryLog() {
    for (PmfIndexEntry *entry : entries_)
      pmf_index_entry_free(entry);
  }
  // The pointers stay owned by the log and are valid as long as it lives.
  const std::vector<PmfIndexEntry *> &entries() const { return entries_; }

 private:
  // GLib passes the emitting index first and the user data last, here the log. Copying gives the
  // log entries of its own, which its destructor frees.
  static void on_entry_added(PmfIndex *, PmfIndexEntry *entry, EntryLog *log) {
    log->entries_.push_back(pmf_index_entry_copy(entry));
  }
  // Owned copies in the order of their announcement, so entries_[0] is the first entry added after
  // the log was connected.
  std::vector<PmfIndexEntry *> entries_;
};

TEST(IndexTest, AWriterKeepsItsIdAndIsAnnouncedOnce) {
  IndexRef index = new_index();
  EntryLog log(index.get());
  NestedObject demuxer("pipeline", "demux");
  ObjRef other = new_named_object("other");

  // Starting from the invalid id makes a call that succeeds without storing an id show up in the
  // checks below.
  gint first = PMF_INDEX_ID_INVALID;
  gint again = PMF_INDEX_ID_INVALID;
  gint second = PMF_INDEX_ID_INVALID;
  ASSERT_TRUE(pmf_index_get_writer_id(index.get(), demuxer.child(), &first));
  ASSERT_TRUE(pmf_index_get_writer_id(index.get(), demuxer.child(), &again));
  ASSERT_TRUE(pmf_index_get_writer_id(index.get(), other.get(), &second));
  EXPECT_NE(first, PMF_INDEX_ID_INVALID);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, second);

  // Three calls for two writers give two entries: the repeated call for the demuxer returned its
  // known id without announcing it again.
  ASSERT_EQ(log.entries().size(), 2u);
  const PmfIndexEntry *announced = log.entries()[0];
  EXPECT_EQ(announced->type, PMF_INDEX_ENTRY_ID);
  EXPECT_EQ(announced->id, first);
  // No resolver was set on this index, so this also fixes the default: a writer is described by
  // its object path.
  EXPECT_STREQ(PMF_INDEX_ID_DESCRIPTION(announced), "/pipeline/demux");
}

struct ResolverCase {
  // Becomes the suffix of the test name, so it must be unique and made of letters, digits and
  // underscores.
  const char *label;
  PmfIndexResolverMethod method;
  const char *custom_answer;  // for CUSTOM: the string the resolver gives, NULL to refuse
  const char *expected;       // NULL: no id
};

class IndexResolverTest : public testing::TestWithParam<ResolverCase> {};

TEST_P(IndexResolverTest, NamesTheWriter) {
  const ResolverCase &c = GetParam();
  IndexRef index = new_index();
  EntryLog log(index.get());
  if (c.method == PMF_INDEX_RESOLVER_CUSTOM) {
    // The answer travels as user data. For the refusing case it is null: g_strdup(nullptr) gives a
    // null string and the resolver returns FALSE.
    pmf_index_set_resolver(
        index.get(),
        [](PmfIndex *, PmfObject *, gchar **writer_string, gpointer data) -> gboolean {
          *writer_string = g_strdup(static_cast<const gchar *>(data));
          return data != nullptr;
        },
        const_cast<char *>(c.custom_answer));
  } else {
    g_object_set(index.get(), "resolver", c.method, nullptr);
  }
  // The property is read back for the custom case too, where nothing but pmf_index_set_resolver
  // was called, so that call has to switch the property as well.
  gint method = -1;
  g_object_get(index.get(), "resolver", &method, nullptr);
  EXPECT_EQ(method, c.method);

  NestedObject writer("bin", "parser");
  // A value that is not the invalid id, so the refusal check below proves that a failed call
  // overwrites it.
  gint id = 1234;
  const gboolean named = pmf_index_get_writer_id(index.get(), writer.child(), &id);
  if (!c.expected) {
    EXPECT_FALSE(named);
    EXPECT_EQ(id, PMF_INDEX_ID_INVALID);
    // A refused writer must leave no trace in the index, not even an id entry.
    EXPECT_TRUE(log.entries().empty());
    return;
  }
  ASSERT_TRUE(named);
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_STREQ(PMF_INDEX_ID_DESCRIPTION(log.entries()[0]), c.expected);
}

// The writer is always the child "parser" of "bin", so the path case expects "/bin/parser". The
// gtype case expects the type name of that child and so depends on NestedObject making it a
// PmfBus.
INSTANTIATE_TEST_SUITE_P(
    Methods, IndexResolverTest,
    testing::Values(ResolverCase{"path", PMF_INDEX_RESOLVER_PATH, nullptr, "/bin/parser"},
                    ResolverCase{"gtype", PMF_INDEX_RESOLVER_GTYPE, nullptr, "PmfBus"},
                    ResolverCase{"custom", PMF_INDEX_RESOLVER_CUSTOM, "stream-1", "stream-1"},
                    ResolverCase{"custom_refusing", PMF_INDEX_RESOLVER_CUSTOM, nullptr, nullptr}),
    [](const testing::TestParamInfo<ResolverCase> &param) { return param.param.label; });

TEST(IndexTest, AssociationsCarryTheirFlagsAndValues) {
  IndexRef index = new_index();
  EntryLog log(index.get());
  // The arguments after the flags are format and value pairs, ended by PMF_FORMAT_UNDEFINED. The
  // G_GINT64_CONSTANT wrappers matter: variadic arguments are not converted to a parameter type,
  // so a bare 4096 would be passed as an int.
  PmfIndexEntry *entry = pmf_index_add_association(
      index.get(), 3, PMF_ASSOCIATION_FLAG_DELTA_UNIT, PMF_FORMAT_BYTES, G_GINT64_CONSTANT(4096),
      PMF_FORMAT_TIME, G_GINT64_CONSTANT(2000000000), PMF_FORMAT_UNDEFINED);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->type, PMF_INDEX_ENTRY_ASSOCIATION);
  EXPECT_EQ(entry->id, 3);
  EXPECT_EQ(PMF_INDEX_ASSOC_FLAGS(entry), PMF_ASSOCIATION_FLAG_DELTA_UNIT);
  ASSERT_EQ(PMF_INDEX_NASSOCS(entry), 2);

  gint64 value = 0;
  // The time pair was given second but is asked for first, which shows that the lookup goes by
  // format and not by position.
  EXPECT_TRUE(pmf_index_entry_assoc_map(entry, PMF_FORMAT_TIME, &value));
  EXPECT_EQ(value, G_GINT64_CONSTANT(2000000000));
  EXPECT_TRUE(pmf_index_entry_assoc_map(entry, PMF_FORMAT_BYTES, &value));
  EXPECT_EQ(value, 4096);
  // The entry has no pair for this format, so the lookup answers FALSE.
  EXPECT_FALSE(pmf_index_entry_assoc_map(entry, PMF_FORMAT_DEFAULT, &value));

  // The announced entry is the one returned, and a copy holds the same values.
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_TRUE(pmf_index_entry_assoc_map(log.entries()[0], PMF_FORMAT_BYTES, &value));
  EXPECT_EQ(value, 4096);

  PmfIndexEntry *format = pmf_index_add_format(index.get(), 3, PMF_FORMAT_TIME);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(PMF_INDEX_FORMAT_FORMAT(format), PMF_FORMAT_TIME);
  EXPECT_STREQ(PMF_INDEX_FORMAT_KEY(format), "time");

  // The base index keeps entries but looks nothing up.
  EXPECT_EQ(pmf_index_get_assoc_entry(index.get(), 3, PMF_INDEX_LOOKUP_EXACT,
                                      PMF_ASSOCIATION_FLAG_NONE, PMF_FORMAT_BYTES, 4096),
            nullptr);
}

TEST(IndexTest, WrittenIdsStayAheadOfNewWriters) {
  IndexRef index = new_index();
  ASSERT_NE(pmf_index_add_id(index.get(), 7, "/restored"), nullptr);
  // Id 9 appears in an association alone, without an id entry. It must still count as taken, so
  // the next writer gets more than 9 and not 8.
  ASSERT_NE(pmf_index_add_association(index.get(), 9, PMF_ASSOCIATION_FLAG_NONE, PMF_FORMAT_BYTES,
                                      G_GINT64_CONSTANT(0), PMF_FORMAT_UNDEFINED),
            nullptr);
  ObjRef writer = new_named_object("late");
  gint id = PMF_INDEX_ID_INVALID;
  ASSERT_TRUE(pmf_index_get_writer_id(index.get(), writer.get(), &id));
  EXPECT_GT(id, 9);
}

TEST(IndexTest, TheFilterDecidesWhatGoesIn) {
  IndexRef index = new_index();
  EntryLog log(index.get());
  // Counts the calls of the release function given with the filter. It is destroyed before the
  // index, so the filter has to be replaced while this variable still exists, as happens below.
  int released = 0;
  pmf_index_set_filter_full(
      index.get(),
      [](PmfIndex *, PmfIndexEntry *entry, gpointer) -> gboolean {
        // Entries of other types pass. An association passes when its key unit flag is set, so the
        // delta unit at 10 is refused and the key unit at 20 goes in.
        return entry->type != PMF_INDEX_ENTRY_ASSOCIATION ||
               (PMF_INDEX_ASSOC_FLAGS(entry) & PMF_ASSOCIATION_FLAG_KEY_UNIT);
      },
      &released, [](gpointer data) { ++*static_cast<int *>(data); });

  // A refused entry is reported to the caller as a null return, the same answer as for an index
  // that is not writable.
  EXPECT_EQ(
      pmf_index_add_association(index.get(), 1, PMF_ASSOCIATION_FLAG_DELTA_UNIT, PMF_FORMAT_BYTES,
                                G_GINT64_CONSTANT(10), PMF_FORMAT_UNDEFINED),
      nullptr);
  EXPECT_NE(
      pmf_index_add_association(index.get(), 1, PMF_ASSOCIATION_FLAG_KEY_UNIT, PMF_FORMAT_BYTES,
                                G_GINT64_CONSTANT(20), PMF_FORMAT_UNDEFINED),
      nullptr);
  // One entry for two attempts: the refused association was not announced.
  EXPECT_EQ(log.entries().size(), 1u);

  pmf_index_set_filter(index.get(), nullptr, nullptr);  // replacing releases the old data
  EXPECT_EQ(released, 1);
  // The delta unit flag refused earlier is now accepted, because a null filter lets entries
  // through.
  EXPECT_NE(
      pmf_index_add_association(index.get(), 1, PMF_ASSOCIATION_FLAG_DELTA_UNIT, PMF_FORMAT_BYTES,
                                G_GINT64_CONSTANT(30), PMF_FORMAT_UNDEFINED),
      nullptr);
}

TEST(IndexTest, AnIndexThatIsNotWritableTakesNothing) {
  IndexRef index = new_index();
  EntryLog log(index.get());
  // The flag is changed with the object lock held.
  PMF_OBJECT_LOCK(index.get());
  PMF_OBJECT_FLAG_UNSET(index.get(), PMF_INDEX_WRITABLE);
  PMF_OBJECT_UNLOCK(index.get());

  ObjRef writer = new_named_object("w");
  // As with a refusing resolver, the failed call must replace this value with the invalid id.
  gint id = 5;
  EXPECT_FALSE(pmf_index_get_writer_id(index.get(), writer.get(), &id));
  EXPECT_EQ(id, PMF_INDEX_ID_INVALID);
  EXPECT_EQ(pmf_index_add_association(index.get(), 1, PMF_ASSOCIATION_FLAG_NONE, PMF_FORMAT_BYTES,
                                      G_GINT64_CONSTANT(0), PMF_FORMAT_UNDEFINED),
            nullptr);
  EXPECT_TRUE(log.entries().empty());
}

TEST(IndexTest, GroupsHaveTheirOwnCertainty) {
  IndexRef index = new_index();
  EXPECT_EQ(pmf_index_get_group(index.get()), 0);
  EXPECT_EQ(pmf_index_get_certainty(index.get()), PMF_INDEX_UNKNOWN);
  // Marks group 0, the group a new index starts in, so that the switch back further down has a
  // value to find again.
  pmf_index_set_certainty(index.get(), PMF_INDEX_CERTAIN);

  // A new group gets the next number, becomes the current one at once and starts with unknown
  // certainty instead of inheriting CERTAIN from group 0.
  const gint fuzzy = pmf_index_new_group(index.get());
  EXPECT_EQ(fuzzy, 1);
  EXPECT_EQ(pmf_index_get_group(index.get()), fuzzy);
  EXPECT_EQ(pmf_index_get_certainty(index.get()), PMF_INDEX_UNKNOWN);
  pmf_index_set_certainty(index.get(), PMF_INDEX_FUZZY);

  EXPECT_TRUE(pmf_index_set_group(index.get(), 0));
  EXPECT_EQ(pmf_index_get_certainty(index.get()), PMF_INDEX_CERTAIN);
  // Groups 0 and 1 exist, so 2 is the first number past the end and -1 lies before the start. Both
  // are refused and the current group stays 0.
  EXPECT_FALSE(pmf_index_set_group(index.get(), 2));
  EXPECT_FALSE(pmf_index_set_group(index.get(), -1));
  EXPECT_EQ(pmf_index_get_group(index.get()), 0);
  EXPECT_TRUE(pmf_index_set_group(index.get(), fuzzy));
  EXPECT_EQ(pmf_index_get_certainty(index.get()), PMF_INDEX_FUZZY);
}

TEST(IndexTest, BadArgumentsAreRefused) {
  IndexRef index = new_index();
  // One valid pair, so the first call below can fail on its count of 0 alone and the second on its
  // negative id alone.
  const PmfIndexAssociation value{PMF_FORMAT_BYTES, 0};
  PMF_EXPECT_CRITICAL(EXPECT_EQ(
      pmf_index_add_associationv(index.get(), 1, PMF_ASSOCIATION_FLAG_NONE, 0, &value), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(
      pmf_index_add_associationv(index.get(), -1, PMF_ASSOCIATION_FLAG_NONE, 1, &value), nullptr));
  // The number is cast to the enum to get a format that the index has to refuse.
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_index_add_format(index.get(), 1, static_cast<PmfFormat>(4242)), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_index_get_writer_id(index.get(), nullptr, nullptr)));

  // A real entry of the wrong kind: an id entry holds no associations, so mapping a format on it
  // is a critical and not just a failed lookup.
  PmfIndexEntry *id_entry = pmf_index_add_id(index.get(), 1, "/w");
  gint64 mapped = 0;
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_index_entry_assoc_map(id_entry, PMF_FORMAT_BYTES, &mapped)));
}

}  // namespace
