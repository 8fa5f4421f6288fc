// Value types: comparison, intersection, union, subtraction and fixation tables, the text
// form of each type, fraction arithmetic, and bad arguments.

#include "tests/support/pmf_test_log.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// A value read from its caps-string form, as a structure field would be.
class Value {
 public:
  // Wraps the text as the field v of a structure and parses that, so a text without a type gets
  // the type the parser picks for it. If parsing fails, value_ stays uninitialized and valid()
  // returns false.
  explicit Value(const char *text) {
    const std::string s = std::string("t, v=") + text;
    PmfStructure *structure = pmf_structure_from_string(s.c_str(), nullptr);
    if (structure) {
      // Copied out because the field's value goes away with the structure freed on the next line.
      pmf_value_init_and_copy(&value_, pmf_structure_get_value(structure, "v"));
      pmf_structure_free(structure);
    }
  }
  // Not copyable: a member-wise copy would share the content of the GValue, and both destructors
  // would unset it.
  Value(const Value &) = delete;
  Value &operator=(const Value &) = delete;
  ~Value() {
    // After a failed parse value_ holds no type, so there is nothing to release.
    if (G_IS_VALUE(&value_))
      g_value_unset(&value_);
  }
  const GValue *get() const { return &value_; }
  GValue *out() { return &value_; }
  bool valid() const { return G_IS_VALUE(&value_); }

 private:
  GValue value_ = G_VALUE_INIT;
};

// The caps-string form of |value| with its type, "(int)[ 1, 2 ]".
std::string typed(const GValue *value) {
  // Failure messages may ask for the text of a result that was never filled in.
  if (!G_IS_VALUE(value))
    return "(none)";
  PmfStructure *s = pmf_structure_new_empty("t");
  pmf_structure_set_value(s, "v", value);
  gchar *text = pmf_structure_to_string(s);
  // Skips the structure name and field name, so "t, v=(int)5" gives "(int)5". The std::string
  // makes its own copy, since text is freed right after.
  std::string out = text + std::strlen("t, v=");
  g_free(text);
  pmf_structure_free(s);
  return out;
}

// --- comparison -------------------------------------------------------------------------------

struct CompareCase {
  // Both operands in caps-string form, with one of the PMF_VALUE_ comparison results as the
  // expected answer.
  const char *a, *b;
  int expected;
};

class PmfValueCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(PmfValueCompare, OrdersOrTellsUnordered) {
  const CompareCase &c = GetParam();
  Value a(c.a), b(c.b);
  ASSERT_TRUE(a.valid() && b.valid()) << c.a << " " << c.b;
  EXPECT_EQ(pmf_value_compare(a.get(), b.get()), c.expected) << c.a << " vs " << c.b;
  // Only the less-than rows are also run backwards, where they must give the opposite answer.
  if (c.expected == PMF_VALUE_LESS_THAN) {
    EXPECT_EQ(pmf_value_compare(b.get(), a.get()), PMF_VALUE_GREATER_THAN);
  }
}

// Fractions compare by value after the sign moves to the numerator: 1/-3 is -1/3, which is greater
// than -1/2. Ranges, lists and booleans know only equal or unordered, and a null string equals
// another null string but has no order against a real one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PmfValueCompare,
    ::testing::Values(
        CompareCase{"1", "2", PMF_VALUE_LESS_THAN},
        CompareCase{"(uint)3", "(uint)3", PMF_VALUE_EQUAL},
        CompareCase{"(int64)-1", "(int64)1", PMF_VALUE_LESS_THAN},
        CompareCase{"(uint64)18446744073709551615", "(uint64)1", PMF_VALUE_GREATER_THAN},
        CompareCase{"1.5", "2.5", PMF_VALUE_LESS_THAN},
        CompareCase{"(float)1.5", "(float)1.5", PMF_VALUE_EQUAL},
        CompareCase{"1/3", "1/2", PMF_VALUE_LESS_THAN}, CompareCase{"2/4", "1/2", PMF_VALUE_EQUAL},
        CompareCase{"-1/2", "1/-3", PMF_VALUE_LESS_THAN},
        CompareCase{"abc", "abd", PMF_VALUE_LESS_THAN},
        CompareCase{"(string)NULL", "(string)NULL", PMF_VALUE_EQUAL},
        CompareCase{"(string)NULL", "x", PMF_VALUE_UNORDERED},
        CompareCase{"true", "false", PMF_VALUE_UNORDERED},
        CompareCase{"true", "yes", PMF_VALUE_EQUAL},
        CompareCase{"(fourcc)I420", "(fourcc)YV12", PMF_VALUE_UNORDERED},
        CompareCase{"(fourcc)I420", "(fourcc)0x30323449", PMF_VALUE_EQUAL},
        CompareCase{"1", "1.0", PMF_VALUE_UNORDERED},  // types differ
        CompareCase{"[ 1, 5 ]", "[ 1, 5 ]", PMF_VALUE_EQUAL},
        CompareCase{"[ 1, 5 ]", "[ 1, 6 ]", PMF_VALUE_UNORDERED},
        CompareCase{"[ 1/2, 5/1 ]", "[ 2/4, 5/1 ]", PMF_VALUE_EQUAL},
        CompareCase{"{ 1, 2, 3 }", "{ 3, 1, 2 }", PMF_VALUE_EQUAL},  // lists are sets
        CompareCase{"{ 1, 2 }", "{ 1, 3 }", PMF_VALUE_UNORDERED},
        CompareCase{"< 1, 2 >", "< 1, 2 >", PMF_VALUE_EQUAL},
        CompareCase{"< 1, 2 >", "< 2, 1 >", PMF_VALUE_UNORDERED},  // arrays are ordered
        CompareCase{"(date)2012-01-14", "(date)2012-01-15", PMF_VALUE_LESS_THAN},
        CompareCase{"(structure)\"a, x=1\"", "(structure)\"a, x=1\"", PMF_VALUE_EQUAL}));

TEST(PmfValue, CanCompareNeedsTheSameComparableType) {
  Value i("1"), d("1.0"), s("x");
  // A value is compared with itself here because the question is about the types, not the
  // contents.
  EXPECT_TRUE(pmf_value_can_compare(i.get(), i.get()));
  EXPECT_FALSE(pmf_value_can_compare(i.get(), d.get()));
  EXPECT_TRUE(pmf_value_can_compare(s.get(), s.get()));
  GValue variant = G_VALUE_INIT;  // a type nobody registered
  g_value_init(&variant, G_TYPE_VARIANT);
  EXPECT_FALSE(pmf_value_can_compare(&variant, &variant));
  g_value_unset(&variant);
}

// --- intersection, union, subtraction ------------------------------------------------------------

struct SetCase {
  // Two operands and the expected result, all in caps-string form; shared by the intersection,
  // union and subtraction tables.
  const char *a, *b;
  const char *expected;  // typed form, or nullptr when the result is empty
};

// Checks one operation's outcome and leaves dest uninitialized again, so the caller can pass it to
// the next call. An operation that reports an empty result must not have initialized dest at all.
// ASSERT_TRUE returns from this helper only, not from the calling test.
void check_set_result(gboolean ok, GValue *dest, const SetCase &c) {
  if (!c.expected) {
    EXPECT_FALSE(ok) << c.a << " , " << c.b << " gave " << typed(dest);
    EXPECT_FALSE(G_IS_VALUE(dest));
    return;
  }
  ASSERT_TRUE(ok) << c.a << " , " << c.b;
  Value want(c.expected);
  ASSERT_TRUE(want.valid()) << c.expected;
  // Compared as values rather than as text, so the order of list members does not matter.
  EXPECT_EQ(pmf_value_compare(dest, want.get()), PMF_VALUE_EQUAL)
      << c.a << " , " << c.b << " gave " << typed(dest) << " wanted " << c.expected;
  EXPECT_EQ(G_VALUE_TYPE(dest), G_VALUE_TYPE(want.get())) << typed(dest);
  g_value_unset(dest);
}

class PmfValueIntersect : public ::testing::TestWithParam<SetCase> {};

TEST_P(PmfValueIntersect, BothWays) {
  const SetCase &c = GetParam();
  Value a(c.a), b(c.b);
  ASSERT_TRUE(a.valid() && b.valid()) << c.a << " " << c.b;
  GValue dest = G_VALUE_INIT;
  // Intersection must not depend on the order of its operands, so both orders are checked against
  // the same expectation. The second call can reuse dest because check_set_result unset it.
  check_set_result(pmf_value_intersect(&dest, a.get(), b.get()), &dest, c);
  check_set_result(pmf_value_intersect(&dest, b.get(), a.get()), &dest, c);
  // The predicate must agree with the real operation, including for the rows with an empty result.
  EXPECT_EQ(pmf_value_can_intersect(a.get(), b.get()), c.expected != nullptr);
}

// Ranges that meet in one point give a plain value: [ 1, 10 ] and [ 10, 20 ] give 10, as a range
// needs two different ends. 30000/1001 is about 29.97 and so falls just below 30/1. Lists are
// intersected member by member. Arrays go position by position: 1 with [ 0, 2 ] gives 1 and [ 1, 5
// ] with 3 gives 3, while arrays of different length have nothing in common.
INSTANTIATE_TEST_SUITE_P(
    Cases, PmfValueIntersect,
    ::testing::Values(
        SetCase{"5", "5", "5"}, SetCase{"5", "6", nullptr}, SetCase{"5", "5.0", nullptr},
        SetCase{"5", "[ 1, 10 ]", "5"}, SetCase{"11", "[ 1, 10 ]", nullptr},
        SetCase{"[ 1, 10 ]", "[ 5, 20 ]", "[ 5, 10 ]"}, SetCase{"[ 1, 10 ]", "[ 10, 20 ]", "10"},
        SetCase{"[ 1, 10 ]", "[ 11, 20 ]", nullptr},
        SetCase{"(int64)7", "(int64)[ 1, 10 ]", "(int64)7"},
        SetCase{"(int64)[ 1, 10 ]", "(int64)[ 5, 20 ]", "(int64)[ 5, 10 ]"},
        SetCase{"2.5", "[ 1.0, 3.0 ]", "2.5"},
        SetCase{"[ 1.0, 3.0 ]", "[ 2.0, 4.0 ]", "[ 2.0, 3.0 ]"},
        SetCase{"30/1", "[ 0/1, 100/1 ]", "30/1"},
        SetCase{"30000/1001", "[ 30/1, 100/1 ]", nullptr},
        SetCase{"[ 0/1, 30/1 ]", "[ 25/1, 100/1 ]", "[ 25/1, 30/1 ]"},
        SetCase{"[ 0/1, 30/1 ]", "[ 30/1, 100/1 ]", "30/1"},
        SetCase{"{ 1, 5, 20 }", "[ 2, 10 ]", "5"}, SetCase{"{ 1, 5, 20 }", "[ 1, 10 ]", "{ 1, 5 }"},
        SetCase{"{ 1, 2 }", "{ 2, 3 }", "2"}, SetCase{"{ 1, 2 }", "{ 3, 4 }", nullptr},
        SetCase{"(fourcc){ I420, YV12 }", "(fourcc)YV12", "(fourcc)YV12"},
        SetCase{"{ [ 1, 3 ], [ 8, 10 ] }", "[ 2, 9 ]", "{ [ 2, 3 ], [ 8, 9 ] }"},
        SetCase{"< 1, [ 1, 5 ] >", "< [ 0, 2 ], 3 >", "< 1, 3 >"},
        SetCase{"< 1, 2 >", "< 1 >", nullptr}, SetCase{"abc", "abc", "abc"},
        SetCase{"abc", "abd", nullptr}));

class PmfValueUnion : public ::testing::TestWithParam<SetCase> {};

// Run in one order only, unlike the intersection test.
TEST_P(PmfValueUnion, MergesRangesElseMakesAList) {
  const SetCase &c = GetParam();
  Value a(c.a), b(c.b);
  ASSERT_TRUE(a.valid() && b.valid());
  GValue dest = G_VALUE_INIT;
  check_set_result(pmf_value_union(&dest, a.get(), b.get()), &dest, c);
}

// Integers join when no number lies between them: 11 extends [ 1, 10 ] to [ 1, 11 ], but 12 leaves
// out 11 and so becomes a separate list member. Double and fraction ranges in the table merge
// where they overlap; [ 1.0, 2.0 ] and [ 2.5, 3.0 ] stay apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, PmfValueUnion,
    ::testing::Values(SetCase{"5", "5", "5"}, SetCase{"5", "6", "{ 5, 6 }"},
                      SetCase{"5", "[ 1, 10 ]", "[ 1, 10 ]"},
                      SetCase{"11", "[ 1, 10 ]", "[ 1, 11 ]"},  // touching integers join
                      SetCase{"12", "[ 1, 10 ]", "{ 12, [ 1, 10 ] }"},
                      SetCase{"[ 1, 5 ]", "[ 3, 10 ]", "[ 1, 10 ]"},
                      SetCase{"[ 1, 5 ]", "[ 6, 10 ]", "[ 1, 10 ]"},
                      SetCase{"[ 1.0, 2.0 ]", "[ 1.5, 3.0 ]", "[ 1.0, 3.0 ]"},
                      SetCase{"[ 1.0, 2.0 ]", "[ 2.5, 3.0 ]", "{ [ 1.0, 2.0 ], [ 2.5, 3.0 ] }"},
                      SetCase{"[ 0/1, 30/1 ]", "[ 25/1, 60/1 ]", "[ 0/1, 60/1 ]"},
                      SetCase{"{ 1, 2 }", "3", "{ 1, 2, 3 }"}));

class PmfValueSubtract : public ::testing::TestWithParam<SetCase> {};

// Subtraction depends on the order of its operands: the second is taken away from the first.
TEST_P(PmfValueSubtract, LeavesWhatTheSubtrahendDoesNotHold) {
  const SetCase &c = GetParam();
  Value a(c.a), b(c.b);
  ASSERT_TRUE(a.valid() && b.valid());
  GValue dest = G_VALUE_INIT;
  check_set_result(pmf_value_subtract(&dest, a.get(), b.get()), &dest, c);
}

// Integer cuts move the new ends by one: [ 1, 10 ] without 5 is [ 1, 4 ] and [ 6, 10 ], and a
// remainder of one number becomes a plain value. Double and fraction ranges keep the cut point as
// their end. The row starting at -2147483648 has nothing left below the cut, where computing one
// less would overflow. A list is taken away member by member: without 2, [ 1, 10 ] is 1 and [ 3,
// 10 ]; without [ 4, 8 ] as well, it is 1, 3 and [ 9, 10 ].
INSTANTIATE_TEST_SUITE_P(
    Cases, PmfValueSubtract,
    ::testing::Values(
        SetCase{"5", "5", nullptr}, SetCase{"5", "6", "5"}, SetCase{"5", "[ 1, 10 ]", nullptr},
        SetCase{"11", "[ 1, 10 ]", "11"}, SetCase{"[ 1, 10 ]", "5", "{ [ 1, 4 ], [ 6, 10 ] }"},
        SetCase{"[ 1, 10 ]", "1", "[ 2, 10 ]"}, SetCase{"[ 1, 2 ]", "1", "2"},
        SetCase{"[ 1, 10 ]", "[ 3, 5 ]", "{ [ 1, 2 ], [ 6, 10 ] }"},
        SetCase{"[ 1, 10 ]", "[ 0, 20 ]", nullptr}, SetCase{"[ 1, 10 ]", "[ 9, 20 ]", "[ 1, 8 ]"},
        SetCase{"[ -2147483648, 2147483647 ]", "[ -2147483648, 0 ]", "[ 1, 2147483647 ]"},
        SetCase{"(int64)[ 1, 10 ]", "(int64)2", "{ (int64)1, (int64)[ 3, 10 ] }"},
        SetCase{"[ 1.0, 3.0 ]", "2.0", "[ 1.0, 3.0 ]"},  // a point cannot be cut out
        SetCase{"2.0", "[ 1.0, 3.0 ]", nullptr},
        SetCase{"[ 1.0, 3.0 ]", "[ 2.0, 4.0 ]", "[ 1.0, 2.0 ]"},
        SetCase{"[ 1.0, 4.0 ]", "[ 2.0, 3.0 ]", "{ [ 1.0, 2.0 ], [ 3.0, 4.0 ] }"},
        SetCase{"[ 0/1, 100/1 ]", "[ 30/1, 200/1 ]", "[ 0/1, 30/1 ]"},
        SetCase{"25/1", "[ 0/1, 30/1 ]", nullptr}, SetCase{"{ 1, 2, 3 }", "2", "{ 1, 3 }"},
        SetCase{"{ 1, 2 }", "{ 1, 2 }", nullptr},
        SetCase{"[ 1, 10 ]", "{ 2, [ 4, 8 ] }", "{ 1, 3, [ 9, 10 ] }"},
        SetCase{"abc", "abd", "abc"}));

// --- fixedness and fixation
// ------------------------------------------------------------------------

TEST(PmfValue, IsFixedAndFixate) {
  // Ranges fixate to their lower end and lists to their first member, itself fixated: { [ 4, 6 ],
  // 1 } gives 4, not the smaller 1. An array is fixed only if its members are, so just the unfixed
  // ones change.
  const struct {
    const char *value;
    bool fixed;
    const char *fixated;  // nullptr when already fixed
  } kCases[] = {
      {"5", true, nullptr},
      {"(fourcc)I420", true, nullptr},
      {"30/1", true, nullptr},
      {"\"text\"", true, nullptr},
      {"< 1, 2 >", true, nullptr},
      {"[ 1, 10 ]", false, "1"},
      {"(int64)[ 3, 10 ]", false, "(int64)3"},
      {"[ 0.5, 1.0 ]", false, "0.5"},
      {"[ 1/2, 30/1 ]", false, "1/2"},
      {"{ 7 }", false, "7"},
      {"{ [ 4, 6 ], 1 }", false, "4"},
      {"< 1, [ 2, 3 ] >", false, "< 1, 2 >"},
  };
  for (const auto &c : kCases) {
    Value v(c.value);
    ASSERT_TRUE(v.valid()) << c.value;
    EXPECT_EQ(pmf_value_is_fixed(v.get()) != FALSE, c.fixed) << c.value;
    GValue dest = G_VALUE_INIT;
    // Returns true only if there was something to fixate; for a value already fixed, dest is not
    // used and needs no unset.
    const gboolean fixated = pmf_value_fixate(&dest, v.get());
    EXPECT_EQ(fixated != FALSE, c.fixated != nullptr) << c.value;
    if (c.fixated) {
      Value want(c.fixated);
      EXPECT_EQ(pmf_value_compare(&dest, want.get()), PMF_VALUE_EQUAL)
          << c.value << " fixated to " << typed(&dest);
      // One call must go all the way, also for a range nested inside a list or an array.
      EXPECT_TRUE(pmf_value_is_fixed(&dest));
      g_value_unset(&dest);
    }
  }
}

// --- text form
// ---------------------------------------------------------------------------------------

TEST(PmfValue, SerializeAndDeserializeEachType) {
  const struct {
    // Held as a function because the pmf types are known only at run time, through their get_type
    // functions; the GLib type macros are wrapped in lambdas to match.
    GType (*type)();
    const char *text;        // accepted input
    // Differs from the input where several spellings mean the same: 60/2 is reduced to 30/1, 29.97
    // becomes 2997/100, and "max" turns into the number. A fourcc that contains spaces is written
    // as a hex number instead of characters.
    const char *serialized;  // canonical output
  } kCases[] = {
      {[] { return G_TYPE_INT; }, "-42", "-42"},
      {[] { return G_TYPE_INT; }, "0x7fffffff", "2147483647"},
      {[] { return G_TYPE_INT; }, "max", "2147483647"},
      {[] { return G_TYPE_UINT; }, "MAX", "4294967295"},
      {[] { return G_TYPE_INT64; }, "MIN", "-9223372036854775808"},
      {[] { return G_TYPE_UINT64; }, "18446744073709551615", "18446744073709551615"},
      {[] { return G_TYPE_DOUBLE; }, "0.1", "0.1"},
      {[] { return G_TYPE_DOUBLE; }, "1e300", "1e+300"},
      {[] { return G_TYPE_FLOAT; }, "0.1", "0.1"},
      {[] { return G_TYPE_BOOLEAN; }, "YES", "true"},
      {[] { return G_TYPE_BOOLEAN; }, "0", "false"},
      {[] { return G_TYPE_STRING; }, "plain", "plain"},
      {[] { return G_TYPE_STRING; }, "\"two words\"", "\"two words\""},
      {[] { return G_TYPE_STRING; }, "\"caf\xc3\xa9\"", "\"caf\xc3\xa9\""},
      {[] { return G_TYPE_STRING; }, "\"back\\\\slash\"", "\"back\\\\slash\""},
      {pmf_fourcc_get_type, "YUY2", "YUY2"},
      {pmf_fourcc_get_type, "\"Y8  \"", "0x20203859"},
      {pmf_fraction_get_type, "60/2", "30/1"},
      {pmf_fraction_get_type, "25", "25/1"},
      {pmf_fraction_get_type, "29.97", "2997/100"},
      {pmf_fraction_get_type, "1/-2", "-1/2"},
      {pmf_int_range_get_type, "[ 1, MAX ]", "[ 1, 2147483647 ]"},
      {pmf_double_range_get_type, "[0,1.5]", "[ 0, 1.5 ]"},
      {pmf_fraction_range_get_type, "[ 0/1, 2147483647/1 ]", "[ 0/1, 2147483647/1 ]"},
      {pmf_int64_range_get_type, "[ 0, 10000000000 ]", "[ 0, 10000000000 ]"},
      {pmf_value_list_get_type, "{ 1, 2 }", "{ 1, 2 }"},
      {pmf_value_array_get_type, "< \"a b\", c >", "< \"a b\", c >"},
      {pmf_date_get_type, "2000-02-29", "2000-02-29"},
      {pmf_date_time_get_type, "2012-01-14T20:54:00Z", "2012-01-14T20:54:00Z"},
      {pmf_structure_get_type, "\"s, a=(int)1\"", "\"s, a=(int)1\""},
  };
  for (const auto &c : kCases) {
    GValue v = G_VALUE_INIT;
    // The type must be set first, since it decides how pmf_value_deserialize reads the text.
    g_value_init(&v, c.type());
    ASSERT_TRUE(pmf_value_deserialize(&v, c.text)) << g_type_name(c.type()) << " " << c.text;
    gchar *text = pmf_value_serialize(&v);
    EXPECT_STREQ(text, c.serialized) << g_type_name(c.type()) << " " << c.text;
    // Round trip: the canonical form reads back as an equal value.
    GValue back = G_VALUE_INIT;
    g_value_init(&back, c.type());
    ASSERT_TRUE(pmf_value_deserialize(&back, text)) << text;
    // Comparing values, not only texts, shows that the canonical form lost nothing, for instance
    // the last digits of a double.
    EXPECT_EQ(pmf_value_compare(&v, &back), PMF_VALUE_EQUAL) << text;
    g_free(text);
    g_value_unset(&back);
    g_value_unset(&v);
  }
}

TEST(PmfValue, DeserializeRefusesMalformedText) {
  // Covers several kinds of refusal: numbers just outside their type (2147483648 is one above the
  // largest int), text left over after a valid start, a zero denominator, missing closing quotes
  // or brackets, and a 29 February in a year that is not a leap year.
  const struct {
    GType (*type)();
    const char *text;
  } kCases[] = {
      {[] { return G_TYPE_INT; }, "2147483648"},
      {[] { return G_TYPE_INT; }, "12abc"},
      {[] { return G_TYPE_INT; }, ""},
      {[] { return G_TYPE_UINT; }, "-1"},
      {[] { return G_TYPE_DOUBLE; }, "nan"},
      {[] { return G_TYPE_DOUBLE; }, "1.5x"},
      {[] { return G_TYPE_FLOAT; }, "1e300"},
      {[] { return G_TYPE_BOOLEAN; }, "maybe"},
      {[] { return G_TYPE_STRING; }, "\"unterminated"},
      {[] { return G_TYPE_STRING; }, "\"a\" trailing"},
      {pmf_fourcc_get_type, "ABCDE"},
      {pmf_fraction_get_type, "1/0"},
      {pmf_fraction_get_type, "1/2/3"},
      {pmf_int_range_get_type, "[ 1, 2.5 ]"},
      {pmf_int_range_get_type, "{ 1, 2 }"},
      {pmf_value_list_get_type, "{ 1, 2"},
      {pmf_date_get_type, "2001-02-29"},
      {pmf_date_time_get_type, "yesterday"},
  };
  for (const auto &c : kCases) {
    GValue v = G_VALUE_INIT;
    g_value_init(&v, c.type());
    EXPECT_FALSE(pmf_value_deserialize(&v, c.text)) << g_type_name(c.type()) << " " << c.text;
    // The value was initialized before the failed parse, so it still has to be unset.
    g_value_unset(&v);
  }
}

TEST(PmfValue, EnumsAndFlagsUseTheirNicks) {
  GValue e = G_VALUE_INIT;
  g_value_init(&e, G_TYPE_UNICODE_TYPE);
  g_value_set_enum(&e, G_UNICODE_SPACE_SEPARATOR);
  gchar *text = pmf_value_serialize(&e);
  EXPECT_STREQ(text, "space-separator");
  g_free(text);
  // Written as the short nick, but read from the full constant name as well.
  EXPECT_TRUE(pmf_value_deserialize(&e, "G_UNICODE_LINE_SEPARATOR"));
  EXPECT_EQ(g_value_get_enum(&e), G_UNICODE_LINE_SEPARATOR);
  EXPECT_FALSE(pmf_value_deserialize(&e, "no-such-value"));
  g_value_unset(&e);

  GValue f = G_VALUE_INIT;
  g_value_init(&f, G_TYPE_IO_CONDITION);
  g_value_set_flags(&f, G_IO_IN | G_IO_HUP);
  text = pmf_value_serialize(&f);
  // Flags are written joined with a plus sign; the next check shows that a vertical bar is
  // accepted on reading.
  EXPECT_STREQ(text, "in+hup");
  EXPECT_TRUE(pmf_value_deserialize(&f, "out|err"));
  // The cast matches the unsigned type that g_value_get_flags returns, which avoids a signed and
  // unsigned comparison.
  EXPECT_EQ(g_value_get_flags(&f), static_cast<guint>(G_IO_OUT | G_IO_ERR));
  g_free(text);
  g_value_unset(&f);
}

// Values written only to be read by people: objects by their path, caps by their string inside
// structures, and boxed types without a text form of their own.
TEST(PmfValue, ObjectsAndBoxedValuesAreWrittenAsText) {
  auto *pipeline = static_cast<PmfElement *>(pmf_object_ref_sink(pmf_pipeline_new("p")));
  PmfElement *inner = pmf_bin_new("inner");
  // From here on the pipeline holds inner, so the end of the test releases the pipeline only.
  pmf_bin_add(PMF_BIN(pipeline), inner);
  PmfCaps *caps = pmf_caps_from_string("video/x-raw-yuv, width=(int)320");
  PmfStructure *nested = pmf_structure_from_string("inside, n=(int)1", nullptr);
  const gchar *words[] = {"one", "two words", nullptr};
  GError *error = g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_NOENT, "No such file");
  GBytes *bytes = g_bytes_new("ab", 2);
  GObject *plain = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));

  PmfStructure *s = pmf_structure_new_empty("t");
  // Arguments come in groups of name, type and value, ended by a null name. The null given for
  // "none" sits in a value position, so it does not end the list.
  pmf_structure_set(s, "caps", PMF_TYPE_CAPS, caps, "nested", PMF_TYPE_STRUCTURE, nested, "element",
                    PMF_TYPE_ELEMENT, inner, "none", PMF_TYPE_ELEMENT, nullptr, "object",
                    G_TYPE_OBJECT, plain, "words", G_TYPE_STRV, words, "error", G_TYPE_ERROR, error,
                    "bytes", G_TYPE_BYTES, bytes, nullptr);
  gchar *text = pmf_structure_to_string(s);
  // A type without a text form is written as its type name, as for the plain GObject and the
  // GBytes. A null object becomes NULL, and an element is written as its path from the top-level
  // pipeline.
  EXPECT_STREQ(text,
               "t, caps=(caps)\"video/x-raw-yuv, width=(int)320\", "
               "nested=(structure)\"inside, n=(int)1\", "
               "element=(PmfElement)/p/inner, none=(PmfElement)NULL, object=(GObject)GObject, "
               "words=(GStrv){ one, \"two words\" }, error=(GError)\"No such file\", "
               "bytes=(GBytes)GBytes");
  g_free(text);

  // Alone, as a property note shows them.
  GValue value = G_VALUE_INIT;
  // Without a structure around it, the text carries no type in parentheses.
  g_value_init(&value, PMF_TYPE_ELEMENT);
  g_value_set_object(&value, inner);
  text = pmf_value_serialize(&value);
  EXPECT_STREQ(text, "/p/inner");
  g_free(text);
  g_value_unset(&value);

  // The structure holds copies or references of its own, so freeing it does not release the
  // originals; each of them is let go separately below.
  pmf_structure_free(s);
  g_object_unref(plain);
  g_bytes_unref(bytes);
  g_error_free(error);
  pmf_structure_free(nested);
  pmf_caps_unref(caps);
  pmf_object_unref(pipeline);
}

// --- registration by the owner of a type -----------------------------------------------------

gint compare_by_length(const GValue *a, const GValue *b) {
  const gsize x = static_cast<GString *>(g_value_get_boxed(a))->len;
  const gsize y = static_cast<GString *>(g_value_get_boxed(b))->len;
  return x < y ? PMF_VALUE_LESS_THAN : (x > y ? PMF_VALUE_GREATER_THAN : PMF_VALUE_EQUAL);
}

// Returns a new string, which the caller frees with g_free like any other serialized text.
gchar *serialize_gstring(const GValue *v) {
  return g_strdup(static_cast<GString *>(g_value_get_boxed(v))->str);
}

// Hands the new GString over to dest rather than having it copied, so nothing is left to free
// here. Any text is accepted.
gboolean deserialize_gstring(GValue *dest, const gchar *s) {
  g_value_take_boxed(dest, g_string_new(s));
  return TRUE;
}

TEST(PmfValue, RegisteredTypesTakePartInStructures) {
  const PmfValueTable table = {G_TYPE_GSTRING, compare_by_length, serialize_gstring,
                               deserialize_gstring};
  // Has to come before the parsing below, which needs the deserializer to read the two GString
  // fields.
  pmf_value_register(&table);
  PmfStructure *s = pmf_structure_from_string("t, a=(GString)hello, b=(GString)world", nullptr);
  ASSERT_NE(s, nullptr);
  // "hello" and "world" differ but are both five bytes long, so they are equal only through
  // compare_by_length.
  EXPECT_EQ(pmf_value_compare(pmf_structure_get_value(s, "a"), pmf_structure_get_value(s, "b")),
            PMF_VALUE_EQUAL);
  gchar *text = pmf_structure_to_string(s);
  EXPECT_STREQ(text, "t, a=(GString)hello, b=(GString)world");
  g_free(text);
  pmf_structure_free(s);
}

// --- value helpers
// ---------------------------------------------------------------------------------

TEST(PmfValue, ListsArraysAndRangesHoldWhatWasPut) {
  GValue list = G_VALUE_INIT, item = G_VALUE_INIT;
  g_value_init(&list, PMF_TYPE_LIST);
  g_value_init(&item, G_TYPE_INT);
  // The same item is changed and appended three times; the list must keep a copy each time, or its
  // members would all show the last number set.
  for (int i = 1; i <= 3; ++i) {
    g_value_set_int(&item, i);
    pmf_value_list_append_value(&list, &item);
  }
  g_value_set_int(&item, 0);
  pmf_value_list_prepend_value(&list, &item);
  ASSERT_EQ(pmf_value_list_get_size(&list), 4u);
  // The order is now 0, 1, 2, 3, with the prepended item at the front.
  EXPECT_EQ(g_value_get_int(pmf_value_list_get_value(&list, 0)), 0);
  EXPECT_EQ(g_value_get_int(pmf_value_list_get_value(&list, 3)), 3);

  GValue joined = G_VALUE_INIT;
  // Initializes joined itself. The second operand is not a list and so counts as one member: 4 + 1
  // = 5.
  pmf_value_list_concat(&joined, &list, &item);
  EXPECT_EQ(pmf_value_list_get_size(&joined), 5u);
  g_value_unset(&joined);

  GValue copy = G_VALUE_INIT;
  pmf_value_init_and_copy(&copy, &list);
  // Different addresses with equal contents: the members were copied, not shared, so unsetting the
  // copy leaves the list intact.
  EXPECT_NE(pmf_value_list_get_value(&copy, 0), pmf_value_list_get_value(&list, 0));
  EXPECT_EQ(pmf_value_compare(&copy, &list), PMF_VALUE_EQUAL);
  g_value_unset(&copy);

  GValue array = G_VALUE_INIT;
  g_value_init(&array, PMF_TYPE_ARRAY);
  pmf_value_array_append_value(&array, &item);
  // The list goes in as one member and is not spread out, so the array has 2 members and the first
  // is a list.
  pmf_value_array_prepend_value(&array, &list);
  EXPECT_EQ(pmf_value_array_get_size(&array), 2u);
  EXPECT_TRUE(PMF_VALUE_HOLDS_LIST(pmf_value_array_get_value(&array, 0)));
  g_value_unset(&array);

  GValue range = G_VALUE_INIT;
  g_value_init(&range, PMF_TYPE_FRACTION_RANGE);
  // The upper end 60/2 is stored reduced, as 30/1.
  pmf_value_set_fraction_range_full(&range, 0, 1, 60, 2);
  EXPECT_EQ(pmf_value_get_fraction_numerator(pmf_value_get_fraction_range_max(&range)), 30);
  g_value_unset(&range);

  g_value_unset(&item);
  g_value_unset(&list);
}

TEST(PmfValue, FractionsConvertToAndFromDoubles) {
  GValue f = G_VALUE_INIT, d = G_VALUE_INIT;
  g_value_init(&f, PMF_TYPE_FRACTION);
  g_value_init(&d, G_TYPE_DOUBLE);
  pmf_value_set_fraction(&f, 30000, 1001);
  // Uses GLib's general transform call, so this also shows that conversions are registered both
  // ways between the two types.
  ASSERT_TRUE(g_value_transform(&f, &d));
  EXPECT_DOUBLE_EQ(g_value_get_double(&d), 30000.0 / 1001.0);
  g_value_set_double(&d, 0.75);
  ASSERT_TRUE(g_value_transform(&d, &f));
  EXPECT_EQ(pmf_value_get_fraction_numerator(&f), 3);
  EXPECT_EQ(pmf_value_get_fraction_denominator(&f), 4);
  g_value_unset(&f);
  g_value_unset(&d);
}

TEST(PmfValue, FractionArithmeticReportsOverflow) {
  GValue a = G_VALUE_INIT, b = G_VALUE_INIT, r = G_VALUE_INIT;
  g_value_init(&a, PMF_TYPE_FRACTION);
  g_value_init(&b, PMF_TYPE_FRACTION);
  g_value_init(&r, PMF_TYPE_FRACTION);
  pmf_value_set_fraction(&a, 4, 3);
  pmf_value_set_fraction(&b, 9, 8);
  // 4/3 * 9/8 = 36/24, which reduces to 3/2. The subtraction after it is 32/24 - 27/24 = 5/24.
  ASSERT_TRUE(pmf_value_fraction_multiply(&r, &a, &b));
  EXPECT_EQ(pmf_value_get_fraction_numerator(&r), 3);
  EXPECT_EQ(pmf_value_get_fraction_denominator(&r), 2);
  ASSERT_TRUE(pmf_value_fraction_subtract(&r, &a, &b));
  EXPECT_EQ(pmf_value_get_fraction_numerator(&r), 5);
  EXPECT_EQ(pmf_value_get_fraction_denominator(&r), 24);

  // The largest int times 2 does not fit in a numerator, and nothing can be reduced to save it.
  pmf_value_set_fraction(&a, G_MAXINT, 1);
  pmf_value_set_fraction(&b, 2, 1);
  EXPECT_FALSE(pmf_value_fraction_multiply(&r, &a, &b));
  // Subtracting the negative adds up to twice the largest int, so this overflows as well.
  pmf_value_set_fraction(&b, -G_MAXINT, 1);
  EXPECT_FALSE(pmf_value_fraction_subtract(&r, &a, &b));
  EXPECT_EQ(pmf_value_get_fraction_numerator(&r), 5);  // untouched
  g_value_unset(&a);
  g_value_unset(&b);
  g_value_unset(&r);
}

TEST(PmfFraction, UtilitiesAreExactAndReduced) {
  // The divisor is positive whatever the signs of the operands.
  EXPECT_EQ(pmf_util_greatest_common_divisor(12, -18), 6);
  EXPECT_EQ(pmf_util_greatest_common_divisor(0, 7), 7);
  // The smallest int has no positive counterpart in 32 bits, so taking its absolute value as an
  // int would overflow. 2^31 and 6 share only the factor 2.
  EXPECT_EQ(pmf_util_greatest_common_divisor(G_MININT, 6), 2);

  gint n = 0, d = 0;
  ASSERT_TRUE(pmf_util_fraction_multiply(2, 3, 3, 4, &n, &d));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d, 2);
  // The plain product, 3 * G_MAXINT over itself, is beyond an int, but it reduces to 1/1. Overflow
  // counts only after reduction.
  ASSERT_TRUE(pmf_util_fraction_multiply(G_MAXINT, 3, 3, G_MAXINT, &n, &d));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d, 1);
  EXPECT_FALSE(pmf_util_fraction_multiply(G_MAXINT, 1, G_MAXINT, 1, &n, &d));
  ASSERT_TRUE(pmf_util_fraction_add(1, 6, 1, 3, &n, &d));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d, 2);
  // -1/2 + 1/2 is zero, which is always written as 0/1 whatever the denominators were.
  ASSERT_TRUE(pmf_util_fraction_add(1, -2, 1, 2, &n, &d));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(d, 1);
  EXPECT_FALSE(pmf_util_fraction_add(G_MAXINT, 1, 1, 1, &n, &d));
  // Each operand is -2^30, so the sum is -2^31, the smallest int. It fits exactly and must not be
  // taken for an overflow.
  ASSERT_TRUE(pmf_util_fraction_add(G_MININT, 2, G_MININT, 2, &n, &d));
  EXPECT_EQ(n, G_MININT);
  EXPECT_EQ(d, 1);

  EXPECT_EQ(pmf_util_fraction_compare(1, 3, 1, 2), -1);
  EXPECT_EQ(pmf_util_fraction_compare(2, 4, 1, 2), 0);
  EXPECT_EQ(pmf_util_fraction_compare(1, -2, -1, 3), -1);
  // The two differ by about 2e-19, far less than a double can tell apart near 1, so the comparison
  // has to be done in exact integers.
  EXPECT_EQ(pmf_util_fraction_compare(G_MAXINT, G_MAXINT - 1, G_MAXINT - 1, G_MAXINT - 2), -1);

  // Values without an exact fraction are covered too: 1/3 is recovered from its nearest double,
  // 1e20 saturates at G_MAXINT/1, and NaN gives 0/1.
  const struct {
    double value;
    gint n, d;
  } kDoubles[] = {{0.5, 1, 2}, {29.97, 2997, 100},  {-0.75, -3, 4}, {1.0 / 3.0, 1, 3},
                  {0.0, 0, 1}, {1e20, G_MAXINT, 1}, {NAN, 0, 1},    {25.0, 25, 1}};
  for (const auto &c : kDoubles) {
    pmf_util_double_to_fraction(c.value, &n, &d);
    EXPECT_EQ(n, c.n) << c.value;
    EXPECT_EQ(d, c.d) << c.value;
  }
  gdouble out = 0;
  pmf_util_fraction_to_double(30000, 1001, &out);
  EXPECT_DOUBLE_EQ(out, 30000.0 / 1001.0);
}

// Each call breaks one precondition and must log a critical. Those that return something must also
// give their neutral answer: 0, null, unordered or FALSE.
TEST(PmfValue, BadArgumentsGiveCriticals) {
  GValue i = G_VALUE_INIT, range = G_VALUE_INIT, f = G_VALUE_INIT;
  g_value_init(&i, G_TYPE_INT);
  g_value_init(&range, PMF_TYPE_INT_RANGE);
  g_value_init(&f, PMF_TYPE_FRACTION);
  PMF_EXPECT_CRITICAL(pmf_value_set_int_range(&i, 1, 2));
  // The type is right this time, but the lower end must be less than the upper one; 2 to 2 is not
  // a range.
  PMF_EXPECT_CRITICAL(pmf_value_set_int_range(&range, 2, 2));
  PMF_EXPECT_CRITICAL(pmf_value_set_fraction(&f, 1, 0));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_value_get_fourcc(&i), 0u));
  // An int value is not a list, so it cannot be appended to.
  PMF_EXPECT_CRITICAL(pmf_value_list_append_value(&i, &i));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_value_list_get_value(&range, 0), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_value_compare(nullptr, &i), PMF_VALUE_UNORDERED));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_value_intersect(&i, &i, &i)));  // dest in use
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_value_serialize(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_value_deserialize(&i, nullptr)));
  PMF_EXPECT_CRITICAL(pmf_value_register(nullptr));
  // Left unset on purpose: the refused call gives no result, and neither is read afterwards.
  gint n, d;
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_util_fraction_multiply(1, 0, 1, 1, &n, &d)));
  g_value_unset(&i);
  g_value_unset(&range);
  g_value_unset(&f);
}

}  // namespace
