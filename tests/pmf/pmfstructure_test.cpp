// Structures: fields by name and quark, typed getters, ownership by a parent, walks,
// fixation of single fields, and the caps-string form.

#include "tests/support/pmf_test_log.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Structures are built here either from typed varargs or, through parse, from text. A StructurePtr
// holds each one and releases it with pmf_structure_free. Results are checked with the typed
// getters or by comparing the exact text that to_string returns, so a change in the spacing,
// quoting or type names of that text also breaks the tests on removal, walking and fixation. Two
// parameterized suites run one body over a table of inputs and expected strings. The tests share
// no structures, so they can run in any order.
struct StructureDeleter {
  void operator()(PmfStructure *s) const { pmf_structure_free(s); }
};
using StructurePtr = std::unique_ptr<PmfStructure, StructureDeleter>;

// Copies the text so that the allocated original can be freed before returning. A null result
// becomes "(null)", since building a std::string from a null pointer is undefined.
std::string to_string(const PmfStructure *s) {
  gchar *text = pmf_structure_to_string(s);
  std::string out = text ? text : "(null)";
  g_free(text);
  return out;
}

// With no end pointer passed, the text has to be one whole structure: "a, b=1; trailing, c=2"
// yields an empty pointer. Callers test the result before using it.
StructurePtr parse(const char *text) {
  return StructurePtr(pmf_structure_from_string(text, nullptr));
}

TEST(PmfStructure, SetAndGetEveryCommonType) {
  GDate *date = g_date_new_dmy(14, G_DATE_JANUARY, 2012);
  // Varargs come as name, type, value, closed by NULL, and a fraction takes two ints. Nothing
  // converts them to the declared type, so 64-bit values need the G_GINT64_CONSTANT and
  // G_GUINT64_CONSTANT macros to be passed at full width.
  StructurePtr s(pmf_structure_new(
      "video/x-raw-yuv", "width", G_TYPE_INT, 320, "rate", G_TYPE_UINT, 44100u, "big", G_TYPE_INT64,
      G_GINT64_CONSTANT(-5000000000), "ubig", G_TYPE_UINT64,
      G_GUINT64_CONSTANT(18000000000000000000), "gain", G_TYPE_DOUBLE, 0.5, "level", G_TYPE_FLOAT,
      1.5f, "interlaced", G_TYPE_BOOLEAN, TRUE, "name", G_TYPE_STRING, "cam 1", "format",
      PMF_TYPE_FOURCC, PMF_MAKE_FOURCC('I', '4', '2', '0'), "framerate", PMF_TYPE_FRACTION, 60, 2,
      "date", PMF_TYPE_DATE, date, "time", G_TYPE_UINT64, G_GUINT64_CONSTANT(1000), NULL));
  // Freeing the date here requires the structure to hold its own copy, which the date getter reads
  // further down.
  g_date_free(date);
  ASSERT_TRUE(s);

  gint i = 0;
  guint u = 0;
  gint64 i64 = 0;
  guint64 u64 = 0;
  gdouble d = 0;
  gfloat f = 0;
  gboolean b = FALSE;
  guint32 fourcc = 0;
  gint num = 0, den = 0;
  PmfClockTime t = 0;
  EXPECT_TRUE(pmf_structure_get_int(s.get(), "width", &i));
  EXPECT_EQ(i, 320);
  EXPECT_TRUE(pmf_structure_get_uint(s.get(), "rate", &u));
  EXPECT_EQ(u, 44100u);
  // -5000000000 does not fit in 32 bits, so a truncated value would show.
  EXPECT_TRUE(pmf_structure_get_int64(s.get(), "big", &i64));
  EXPECT_EQ(i64, G_GINT64_CONSTANT(-5000000000));
  // This value is above the largest signed 64-bit number, about 9.22e18, so it survives only if
  // handled as unsigned throughout.
  EXPECT_TRUE(pmf_structure_get_uint64(s.get(), "ubig", &u64));
  EXPECT_EQ(u64, G_GUINT64_CONSTANT(18000000000000000000));
  // Exact comparison works for the double and the float because 0.5 and 1.5 have exact binary
  // forms.
  EXPECT_TRUE(pmf_structure_get_double(s.get(), "gain", &d));
  EXPECT_EQ(d, 0.5);
  EXPECT_TRUE(pmf_structure_get_float(s.get(), "level", &f));
  EXPECT_EQ(f, 1.5f);
  EXPECT_TRUE(pmf_structure_get_boolean(s.get(), "interlaced", &b));
  EXPECT_TRUE(b);
  EXPECT_STREQ(pmf_structure_get_string(s.get(), "name"), "cam 1");
  EXPECT_TRUE(pmf_structure_get_fourcc(s.get(), "format", &fourcc));
  EXPECT_EQ(fourcc, PMF_MAKE_FOURCC('I', '4', '2', '0'));
  EXPECT_TRUE(pmf_structure_get_fraction(s.get(), "framerate", &num, &den));
  EXPECT_EQ(num, 30);  // stored reduced
  EXPECT_EQ(den, 1);
  // The field was set as plain G_TYPE_UINT64, and the clock time getter has to accept that type.
  EXPECT_TRUE(pmf_structure_get_clock_time(s.get(), "time", &t));
  EXPECT_EQ(t, 1000u);
  GDate *got = nullptr;
  // The caller owns the returned date and frees it, whereas the string getter's result above is
  // only borrowed.
  EXPECT_TRUE(pmf_structure_get_date(s.get(), "date", &got));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(g_date_get_year(got), 2012);
  g_date_free(got);

  // Wrong type or missing field: FALSE and the output untouched.
  i = 7;
  // "gain" holds a double; the getter refuses it instead of converting.
  EXPECT_FALSE(pmf_structure_get_int(s.get(), "gain", &i));
  EXPECT_FALSE(pmf_structure_get_int(s.get(), "nothing", &i));
  EXPECT_EQ(i, 7);
  EXPECT_EQ(pmf_structure_get_string(s.get(), "width"), nullptr);
  EXPECT_TRUE(pmf_structure_has_field_typed(s.get(), "width", G_TYPE_INT));
  // Types must match exactly: 320 would fit a uint, yet an int field does not count as one.
  EXPECT_FALSE(pmf_structure_has_field_typed(s.get(), "width", G_TYPE_UINT));
  EXPECT_EQ(pmf_structure_get_field_type(s.get(), "nothing"), G_TYPE_INVALID);
}

TEST(PmfStructure, FieldsKeepOrderAndReplaceInPlace) {
  StructurePtr s(pmf_structure_new_empty("test"));
  pmf_structure_set(s.get(), "a", G_TYPE_INT, 1, "b", G_TYPE_INT, 2, "c", G_TYPE_INT, 3, NULL);
  // The quark variant ends its list with a 0 quark where the name variant ends with NULL.
  // Replacing "b" also changes its type from int to string, but must neither move it from index 1
  // nor add a fourth field.
  pmf_structure_id_set(s.get(), g_quark_from_string("b"), G_TYPE_STRING, "two", 0);
  ASSERT_EQ(pmf_structure_n_fields(s.get()), 3);
  EXPECT_STREQ(pmf_structure_nth_field_name(s.get(), 1), "b");
  EXPECT_STREQ(pmf_structure_get_string(s.get(), "b"), "two");

  // A name that isn't present is skipped without disturbing the rest, so only "a" goes.
  pmf_structure_remove_fields(s.get(), "a", "missing", NULL);
  EXPECT_EQ(to_string(s.get()), "test, b=(string)two, c=(int)3");
  pmf_structure_remove_all_fields(s.get());
  EXPECT_EQ(pmf_structure_n_fields(s.get()), 0);

  GValue v = G_VALUE_INIT;
  g_value_init(&v, G_TYPE_STRING);
  g_value_set_string(&v, "taken");
  // The content moves into the field and v is left uninitialized, which is why no g_value_unset
  // follows.
  pmf_structure_take_value(s.get(), "t", &v);
  EXPECT_FALSE(G_IS_VALUE(&v));
  EXPECT_STREQ(pmf_structure_get_string(s.get(), "t"), "taken");
}

TEST(PmfStructure, CopyIsDeepAndEqual) {
  StructurePtr nested(parse("inner, x=(int)1"));
  // nested is still freed by its own StructurePtr, so the outer structure has to store a copy of
  // it.
  StructurePtr s(pmf_structure_new("outer", "inner", PMF_TYPE_STRUCTURE, nested.get(), "s",
                                   G_TYPE_STRING, "text", NULL));
  StructurePtr copy(pmf_structure_copy(s.get()));
  EXPECT_TRUE(pmf_structure_is_equal(s.get(), copy.get()));
  // Compares addresses, not text: different pointers show that the copy has a string of its own.
  EXPECT_NE(pmf_structure_get_string(s.get(), "s"), pmf_structure_get_string(copy.get(), "s"));
  pmf_structure_set(copy.get(), "s", G_TYPE_STRING, "other", NULL);
  EXPECT_FALSE(pmf_structure_is_equal(s.get(), copy.get()));
  EXPECT_TRUE(PMF_IS_STRUCTURE(s.get()));
}

TEST(PmfStructure, SharedOwnerMakesItReadOnly) {
  StructurePtr s(pmf_structure_new("owned", "a", G_TYPE_INT, 1, NULL));
  // The structure keeps a pointer to its owner's reference count and accepts changes only while
  // that count is 1. With 2, each modifying call below must log a critical and do nothing.
  gint refcount = 2;
  pmf_structure_set_parent_refcount(s.get(), &refcount);
  PMF_EXPECT_CRITICAL(pmf_structure_set(s.get(), "a", G_TYPE_INT, 5, NULL));
  PMF_EXPECT_CRITICAL(pmf_structure_remove_field(s.get(), "a"));
  PMF_EXPECT_CRITICAL(pmf_structure_set_name(s.get(), "other"));
  // Freeing is refused too, so s stays valid for the checks that follow and for its deleter.
  PMF_EXPECT_CRITICAL(pmf_structure_free(s.get()));
  gint other = 1;
  // A second owner cannot replace the first; the link has to be cleared with null before it can
  // change.
  PMF_EXPECT_CRITICAL(pmf_structure_set_parent_refcount(s.get(), &other));
  gint a = 0;
  // Reading is still allowed, and the old value 1 shows that the refused calls changed nothing.
  ASSERT_TRUE(pmf_structure_get_int(s.get(), "a", &a));
  EXPECT_EQ(a, 1);

  refcount = 1;  // the owner is no longer shared
  pmf_structure_set(s.get(), "a", G_TYPE_INT, 5, NULL);
  ASSERT_TRUE(pmf_structure_get_int(s.get(), "a", &a));
  EXPECT_EQ(a, 5);
  // refcount is declared after s and so is destroyed first. The link must be cut before the
  // deleter runs, or the structure would point at a dead variable.
  pmf_structure_set_parent_refcount(s.get(), nullptr);
}

// Counts the field before comparing it, so "b" itself is included. Returning FALSE ends the walk.
gboolean count_until_b(GQuark field, const GValue *, gpointer data) {
  ++*static_cast<int *>(data);
  return field != g_quark_from_string("b");
}

// Writes through the value it is given, so the field changes without being set again. Values of
// other types are left alone, and TRUE keeps the walk going.
gboolean double_ints(GQuark, GValue *value, gpointer) {
  if (G_VALUE_HOLDS_INT(value))
    g_value_set_int(value, 2 * g_value_get_int(value));
  return TRUE;
}

TEST(PmfStructure, ForeachStopsAndMapChangesInPlace) {
  StructurePtr s(parse("walk, a=1, b=2, c=3"));
  int visited = 0;
  // A walk cut short by its callback returns FALSE itself. With a, b, c the count is 2, as c is
  // never visited.
  EXPECT_FALSE(pmf_structure_foreach(s.get(), count_until_b, &visited));
  EXPECT_EQ(visited, 2);
  EXPECT_TRUE(pmf_structure_map_in_place(s.get(), double_ints, nullptr));
  EXPECT_EQ(to_string(s.get()), "walk, a=(int)2, b=(int)4, c=(int)6");
}

// One target serves all kinds: it is cast to int for kInt and for a fraction's numerator, and
// nonzero means true for kBoolean. Only kFraction reads target_den.
struct FixateCase {
  const char *input;
  enum { kInt, kDouble, kFraction, kBoolean } kind;
  double target;
  int target_den;
  bool fixated;
  const char *expected;
};

class PmfStructureFixate : public ::testing::TestWithParam<FixateCase> {};

TEST_P(PmfStructureFixate, NearestAllowedValue) {
  const FixateCase &c = GetParam();
  StructurePtr s(parse(c.input));
  ASSERT_TRUE(s) << c.input;
  gboolean result = FALSE;
  switch (c.kind) {
    case FixateCase::kInt:
      result = pmf_structure_fixate_field_nearest_int(s.get(), "f", static_cast<int>(c.target));
      break;
    case FixateCase::kDouble:
      result = pmf_structure_fixate_field_nearest_double(s.get(), "f", c.target);
      break;
    case FixateCase::kFraction:
      result = pmf_structure_fixate_field_nearest_fraction(
          s.get(), "f", static_cast<gint>(c.target), c.target_den);
      break;
    case FixateCase::kBoolean:
      result = pmf_structure_fixate_field_boolean(s.get(), "f", c.target != 0);
      break;
  }
  EXPECT_EQ(result != FALSE, c.fixated) << c.input;
  // Also checked when nothing was fixated, so a refused call must leave the field as it was.
  EXPECT_EQ(to_string(s.get()), c.expected);
}

// A target outside a range goes to the nearer end: 320 in [ 1, 10 ] gives 10, and -4 gives 1.
// Lists give the closest member: 17 picks 16 (1 away) over 24 (7 away), and 30/1 picks 30000/1001,
// about 29.97. A field that is already fixed, missing or a list of strings returns false.
INSTANTIATE_TEST_SUITE_P(
    Cases, PmfStructureFixate,
    ::testing::Values(
        FixateCase{"s, f=[ 1, 10 ]", FixateCase::kInt, 320, 0, true, "s, f=(int)10"},
        FixateCase{"s, f=[ 1, 10 ]", FixateCase::kInt, 4, 0, true, "s, f=(int)4"},
        FixateCase{"s, f=[ 1, 10 ]", FixateCase::kInt, -4, 0, true, "s, f=(int)1"},
        FixateCase{"s, f={ 8, 16, 24 }", FixateCase::kInt, 17, 0, true, "s, f=(int)16"},
        FixateCase{"s, f={ 8, 24 }", FixateCase::kInt, 16, 0, true, "s, f=(int)8"},  // tie: first
        FixateCase{"s, f=5", FixateCase::kInt, 7, 0, false, "s, f=(int)5"},
        FixateCase{"s, f={ a, b }", FixateCase::kInt, 7, 0, false, "s, f=(string){ a, b }"},
        FixateCase{"s, g=5", FixateCase::kInt, 7, 0, false, "s, g=(int)5"},
        FixateCase{"s, f=[ 0.5, 2.0 ]", FixateCase::kDouble, 3, 0, true, "s, f=(double)2"},
        FixateCase{"s, f={ 0.5, 1.5 }", FixateCase::kDouble, 1.4, 0, true, "s, f=(double)1.5"},
        FixateCase{"s, f=[ 0/1, 100/1 ]", FixateCase::kFraction, 30, 1, true,
                   "s, f=(fraction)30/1"},
        FixateCase{"s, f=[ 0/1, 25/1 ]", FixateCase::kFraction, 30, 1, true, "s, f=(fraction)25/1"},
        FixateCase{"s, f={ 25/1, 30000/1001, 60/1 }", FixateCase::kFraction, 30, 1, true,
                   "s, f=(fraction)30000/1001"},
        FixateCase{"s, f={ true, false }", FixateCase::kBoolean, 0, 0, true, "s, f=(boolean)false"},
        FixateCase{"s, f=true", FixateCase::kBoolean, 0, 0, false, "s, f=(boolean)true"}));

// --- text form ---------------------------------------------------------------------------------

struct TextCase {
  const char *input;
  const char *canonical;
};

class PmfStructureText : public ::testing::TestWithParam<TextCase> {};

// The canonical text must itself parse to an equal structure, so writing a structure out loses
// nothing.
TEST_P(PmfStructureText, ParsesToCanonicalFormAndBack) {
  const TextCase &c = GetParam();
  StructurePtr s(parse(c.input));
  ASSERT_TRUE(s) << c.input;
  EXPECT_EQ(to_string(s.get()), c.canonical);
  StructurePtr again(parse(c.canonical));
  ASSERT_TRUE(again) << c.canonical;
  EXPECT_TRUE(pmf_structure_is_equal(s.get(), again.get())) << c.canonical;
}

// Untyped values gain the type the parser inferred, and symbolic ones become numbers: MAX turns
// into 2147483647 and 0x10 into 16. BYTE_ORDER is expected as 1234, the little-endian value, so
// that case depends on the host. Unquoted NULL and the quoted string "NULL" must stay distinct. A
// nested structure is a quoted string, so its inner quotes are escaped once more.
INSTANTIATE_TEST_SUITE_P(
    Cases, PmfStructureText,
    ::testing::Values(
        TextCase{"video/x-raw-yuv, format=(fourcc)I420, width=(int)320, height=240, "
                 "framerate=(fraction)30/1",
                 "video/x-raw-yuv, format=(fourcc)I420, width=(int)320, height=(int)240, "
                 "framerate=(fraction)30/1"},
        TextCase{"audio/x-raw-int,rate=[1,MAX],endianness=BYTE_ORDER,signed=true",
                 "audio/x-raw-int, rate=(int)[ 1, 2147483647 ], endianness=(int)1234, "
                 "signed=(boolean)true"},
        TextCase{"a, e=(int)BIG_ENDIAN, l=(int)LITTLE_ENDIAN, m=(int)min",
                 "a, e=(int)4321, l=(int)1234, m=(int)-2147483648"},
        TextCase{"video/x-raw-yuv, format=(fourcc){ I420, YV12 }, f=(fraction)[ 0/1, 100/1 ]",
                 "video/x-raw-yuv, format=(fourcc){ I420, YV12 }, f=(fraction)[ 0/1, 100/1 ]"},
        TextCase{"a, d=2.5, dr=(double)[ 0.5, 1 ], s=\"hello world\", q=\"say \\\"hi\\\"\"",
                 "a, d=(double)2.5, dr=(double)[ 0.5, 1 ], s=(string)\"hello world\", "
                 "q=(string)\"say \\\"hi\\\"\""},
        TextCase{"a, arr=< 1, 2, 3 >, mixed={ (int)1, (string)x }, empty={ }",
                 "a, arr=(int)< 1, 2, 3 >, mixed={ (int)1, (string)x }, empty={ }"},
        TextCase{"a, n=(string)NULL, nstr=(string)\"NULL\", u=(uint)4000000000, "
                 "h=(int)0x10, neg=-7",
                 "a, n=(string)NULL, nstr=(string)\"NULL\", u=(uint)4000000000, h=(int)16, "
                 "neg=(int)-7"},
        TextCase{"a, i64=(int64)[ -5000000000, 5000000000 ], f=(float)0.25",
                 "a, i64=(int64)[ -5000000000, 5000000000 ], f=(float)0.25"},
        TextCase{"a, code=(fourcc)0x00000001, date=(date)2012-01-14",
                 "a, code=(fourcc)0x00000001, date=(date)2012-01-14"},
        TextCase{"a, nested=(structure)\"inner, x=(int)1, s=(string)\\\"a b\\\"\"",
                 "a, nested=(structure)\"inner, x=(int)1, s=(string)\\\"a b\\\"\""},
        TextCase{"a, ctrl=\"tab\\011end\"", "a, ctrl=(string)\"tab\\011end\""},
        TextCase{"pmt, descriptors=(GValueArray)< \"\\012\\001x\", (string)abc, 5 >",
                 "pmt, descriptors=(GValueArray)< (string)\"\\012\\001x\", (string)abc, "
                 "(int)5 >"},
        TextCase{"  spaced , x = ( int ) 5 ;  ", "spaced, x=(int)5"},
        TextCase{"a, \"odd name\"=1", "a, \"odd name\"=(int)1"}));

TEST(PmfStructure, FromStringReportsWhereItStopped) {
  const char *text = "first, a=1; second, b=2";
  gchar *end = nullptr;
  // Given an end pointer, the parser accepts text after the first structure and reports where it
  // stopped. The pointer lies inside text, so it is not freed.
  StructurePtr s(pmf_structure_from_string(text, &end));
  ASSERT_TRUE(s);
  EXPECT_TRUE(pmf_structure_has_name(s.get(), "first"));
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(*end, ';');
  // Skips the semicolon; the space after it is accepted. Reusing end is fine because end + 1 is
  // computed before the call overwrites it.
  StructurePtr second(pmf_structure_from_string(end + 1, &end));
  ASSERT_TRUE(second);
  EXPECT_TRUE(pmf_structure_has_name(second.get(), "second"));
  EXPECT_EQ(*end, '\0');
}

TEST(PmfStructure, MalformedStringsGiveNull) {
  // In the last entry the array is complete and the extra ">" is the error: leftover text after a
  // value is rejected, not ignored.
  const char *const kBad[] = {
      "",
      "1abc, a=1",                 // name must start with a letter
      "a, b",                      // no value
      "a, b=",                     // empty value
      "a b=1",                     // missing comma
      "a, b=(int)x",               // not an int
      "a, b=(int)99999999999",     // out of range
      "a, b=(nosuchtype)1",        // unknown type
      "a, b=[ 5, 1 ]",             // empty range
      "a, b=[ 1, 2.5 ]",           // mixed range
      "a, b=[ 1 ]",                // one end
      "a, b={ 1, 2",               // unterminated list
      "a, b=\"open",               // unterminated string
      "a, b=(fraction)1/0",        // zero denominator
      "a, b=(fourcc)TOOLONG",      // not four characters
      "a, b=(date)2012-02-30",     // no such day
      "a, b=1; trailing, c=2",     // two structures where one is wanted
      "a, b=(structure)\"1bad\"",  // nested structure malformed
      "a, b=< 1 > >",
  };
  for (const char *text : kBad) {
    EXPECT_FALSE(parse(text)) << text;
  }
}

TEST(PmfStructure, DeepNestingIsRefused) {
  // Builds a thousand opening braces, each of which could take the parser one level deeper. It
  // must return null instead of exhausting the stack.
  std::string text = "a, b=";
  for (int i = 0; i < 1000; ++i)
    text += "{ ";
  EXPECT_FALSE(parse(text.c_str()));
}

// Misuse by the caller logs a critical and returns a neutral value. Each inner EXPECT sits inside
// PMF_EXPECT_CRITICAL, so one call checks both the log and the result.
TEST(PmfStructure, BadArgumentsGiveCriticals) {
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_structure_new_empty("9bad"), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_structure_new_empty(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_structure_from_string(nullptr, nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_structure_get_name(nullptr), nullptr));
  // Can stay uninitialized: the call fails and i is never read.
  gint i;
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_structure_get_int(nullptr, "a", &i)));
  StructurePtr s(pmf_structure_new_empty("s"));
  // A zero denominator and, next, a range running from 5 down to 1 are refused as values. Neither
  // may leave a half-set field behind, hence the count of 0 afterwards.
  PMF_EXPECT_CRITICAL(pmf_structure_set(s.get(), "f", PMF_TYPE_FRACTION, 1, 0, NULL));
  PMF_EXPECT_CRITICAL(pmf_structure_set(s.get(), "r", PMF_TYPE_INT_RANGE, 5, 1, NULL));
  EXPECT_EQ(pmf_structure_n_fields(s.get()), 0);
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_structure_nth_field_name(s.get(), 3), nullptr));
}

TEST(PmfStructure, BoxedTypeCopiesThroughGValue) {
  StructurePtr s(parse("boxed, a=1"));
  GValue v = G_VALUE_INIT;
  g_value_init(&v, PMF_TYPE_STRUCTURE);
  g_value_set_boxed(&v, s.get());
  // g_value_set_boxed copies through the boxed type's copy function, so the address differs while
  // the content is equal.
  EXPECT_NE(g_value_get_boxed(&v), s.get());
  EXPECT_TRUE(
      pmf_structure_is_equal(static_cast<const PmfStructure *>(g_value_get_boxed(&v)), s.get()));
  // GLib prints a boxed value as readable text only if its type has a transform to string;
  // otherwise the result would show a type name and an address.
  gchar *contents = g_strdup_value_contents(&v);
  EXPECT_STREQ(contents, "boxed, a=(int)1");
  g_free(contents);
  // Frees the value's copy only; s is released separately by its StructurePtr.
  g_value_unset(&v);
}

}  // namespace
