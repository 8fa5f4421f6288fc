// The memory index: look-ups exact, before and after, by format and flags, per writer.

#include "plugins/indexers/pmfmemindex.h"
#include "tests/plugins/indexers/index_fixture.h"

#include <gtest/gtest.h>

namespace {

using pmf::test::bytes_of;

// Checks what the memory index answers for a known set of associations. Each look-up row gets a
// fresh index with two writers, the shared five-point stream under kWriter and a single key unit
// under kOtherWriter, and compares the byte value of the entry found. Two further tests make the
// index through its factory and look up in one whose readable flag is cleared.
constexpr gint kWriter = 1;
constexpr gint kOtherWriter = 2;

// |flags| are those an entry must have, so kNone accepts any entry. The result is given in bytes
// even where |format| is time.
struct LookupCase {
  const char *label;
  gint id;
  PmfIndexLookupMethod method;
  PmfAssocFlags flags;
  PmfFormat format;
  gint64 value;
  gint64 expected_bytes;  // -1: no entry
};

class MemIndexLookupTest : public testing::TestWithParam<LookupCase> {};

TEST_P(MemIndexLookupTest, FindsTheAssociation) {
  const LookupCase &c = GetParam();
  pmf::test::IndexRef index = pmf::test::new_index_of(PMF_TYPE_MEM_INDEX);
  pmf::test::add_stream(index.get(), kWriter);
  // Byte 150 lies between kWriter's 100 and 200, so mixing up the writers would show: before 160,
  // kWriter must get 100 and kOtherWriter 150.
  pmf_index_add_association(index.get(), kOtherWriter, PMF_ASSOCIATION_FLAG_KEY_UNIT,
                            PMF_FORMAT_BYTES, G_GINT64_CONSTANT(150), PMF_FORMAT_UNDEFINED);

  PmfIndexEntry *entry =
      pmf_index_get_assoc_entry(index.get(), c.id, c.method, c.flags, c.format, c.value);
  // A miss becomes -1, which no stored byte value equals, so hits and misses share one comparison.
  EXPECT_EQ(bytes_of(entry), c.expected_bytes);
  if (entry) {
    EXPECT_EQ(entry->id, c.id);
    // Extra flags on the entry are allowed; with kNone this compares 0 with 0.
    EXPECT_EQ(PMF_INDEX_ASSOC_FLAGS(entry) & c.flags, c.flags);
  }
}

constexpr auto kNone = PMF_ASSOCIATION_FLAG_NONE;
constexpr auto kKey = PMF_ASSOCIATION_FLAG_KEY_UNIT;
constexpr auto kDelta = PMF_ASSOCIATION_FLAG_DELTA_UNIT;
constexpr auto kExact = PMF_INDEX_LOOKUP_EXACT;
// Includes the value itself: before 300 finds 300, while before 250 falls back to 200.
constexpr auto kBefore = PMF_INDEX_LOOKUP_BEFORE;
constexpr auto kAfter = PMF_INDEX_LOOKUP_AFTER;

// The key rows step over a delta unit at 300: before 350 gives 200, after 250 gives 400. By time,
// 15 falls back to time 10, which is byte 100.
INSTANTIATE_TEST_SUITE_P(
    Lookups, MemIndexLookupTest,
    testing::Values(
        LookupCase{"exact_hit", kWriter, kExact, kNone, PMF_FORMAT_BYTES, 200, 200},
        LookupCase{"exact_miss", kWriter, kExact, kNone, PMF_FORMAT_BYTES, 250, -1},
        LookupCase{"exact_wrong_flags", kWriter, kExact, kKey, PMF_FORMAT_BYTES, 300, -1},
        LookupCase{"before_between", kWriter, kBefore, kNone, PMF_FORMAT_BYTES, 250, 200},
        LookupCase{"before_on_value", kWriter, kBefore, kNone, PMF_FORMAT_BYTES, 300, 300},
        LookupCase{"before_key_skips_delta", kWriter, kBefore, kKey, PMF_FORMAT_BYTES, 350, 200},
        LookupCase{"before_first", kWriter, kBefore, kNone, PMF_FORMAT_BYTES, -1, -1},
        LookupCase{"before_past_last", kWriter, kBefore, kNone, PMF_FORMAT_BYTES, 9999, 400},
        LookupCase{"after_between", kWriter, kAfter, kNone, PMF_FORMAT_BYTES, 250, 300},
        LookupCase{"after_key_skips_delta", kWriter, kAfter, kKey, PMF_FORMAT_BYTES, 250, 400},
        LookupCase{"after_delta_only", kWriter, kAfter, kDelta, PMF_FORMAT_BYTES, 0, 100},
        LookupCase{"after_last", kWriter, kAfter, kNone, PMF_FORMAT_BYTES, 401, -1},
        LookupCase{"by_time", kWriter, kBefore, kNone, PMF_FORMAT_TIME, 15, 100},
        LookupCase{"unused_format", kWriter, kExact, kNone, PMF_FORMAT_DEFAULT, 0, -1},
        LookupCase{"other_writer", kOtherWriter, kBefore, kNone, PMF_FORMAT_BYTES, 160, 150},
        LookupCase{"this_writer_only", kWriter, kBefore, kNone, PMF_FORMAT_BYTES, 160, 100},
        LookupCase{"unknown_writer", 99, kBefore, kNone, PMF_FORMAT_BYTES, 160, -1}),
    [](const testing::TestParamInfo<LookupCase> &param) { return param.param.label; });

TEST(MemIndexTest, IsMadeByName) {
  pmf::test::IndexRef index = pmf::test::make_registered(pmf_mem_index_plugin_init, "memindex");
  // A failed registration gives an empty reference, so the test stops here before using the index.
  ASSERT_TRUE(index);
  EXPECT_TRUE(PMF_IS_MEM_INDEX(index.get()));
  // The factory found comes with a reference, which is adopted here and released at the end of the
  // test.
  pmf::ObjectRef<PmfIndexFactory> factory(pmf::kAdopt, pmf_index_factory_find("memindex"));
  ASSERT_TRUE(factory);
  EXPECT_STREQ(pmf_index_factory_get_longdesc(factory.get()),
               "An index that keeps its entries in memory");
  EXPECT_EQ(pmf_index_factory_make("no-such-index"), nullptr);
}

TEST(MemIndexTest, AnIndexThatIsNotReadableAnswersNothing) {
  pmf::test::IndexRef index = pmf::test::new_index_of(PMF_TYPE_MEM_INDEX);
  // The stream goes in while the index is still readable, so the look-up of byte 0 below would
  // find its first key unit if the flag were ignored.
  pmf::test::add_stream(index.get(), kWriter);
  // Object flags are changed under the object's lock, which is released again before the look-up.
  PMF_OBJECT_LOCK(index.get());
  PMF_OBJECT_FLAG_UNSET(index.get(), PMF_INDEX_READABLE);
  PMF_OBJECT_UNLOCK(index.get());
  EXPECT_EQ(pmf_index_get_assoc_entry(index.get(), kWriter, kExact, kNone, PMF_FORMAT_BYTES, 0),
            nullptr);
}

}  // namespace
