// Tag registry and tag lists: merge modes, typed getters over several values, refusals.

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include "tests/support/pmf_test_log.h"

#include <string>

namespace {

// "tag=v1,v2;tag2=v" in the list's field order, each value in its text form.
std::string describe(const PmfTagList *list) {
  // Tag lists are read here through the plain structure calls, so the output follows the order in
  // which the fields were added. The expected strings in the tests below depend on that order.
  std::string out;
  for (gint i = 0, n = pmf_structure_n_fields(list); i < n; ++i) {
    const gchar *tag = pmf_structure_nth_field_name(list, i);
    // The text is empty only before the first tag, so every later tag gets a ";" in front and none
    // is left trailing.
    out += out.empty() ? "" : ";";
    out += tag;
    out += "=";
    for (guint j = 0, size = pmf_tag_list_get_tag_size(list, tag); j < size; ++j) {
      GValue text = G_VALUE_INIT;
      // g_value_transform needs a target already set to the wanted type. The target is set up and
      // unset for each value, so its string is released every round; a guint64 of 1 comes out as
      // "1".
      g_value_init(&text, G_TYPE_STRING);
      g_value_transform(pmf_tag_list_get_value_index(list, tag, j), &text);
      out += j ? "," : "";
      out += g_value_get_string(&text);
      g_value_unset(&text);
    }
  }
  return out;
}

// Lets a unique_ptr release a list with the library's own call. A unique_ptr skips its deleter
// when it holds null, so a null merge result may be wrapped as well.
struct TagListDeleter {
  void operator()(PmfTagList *list) const { pmf_tag_list_free(list); }
};
using TagListPtr = std::unique_ptr<PmfTagList, TagListDeleter>;

// A null title, artist or album leaves that tag out, while duration is added in every case, even
// when it is 0. Tags go in as title, artist, album, duration, which fixes the field order
// describe() reports. The caller owns the list.
TagListPtr make_list(const gchar *title, const gchar *artist, const gchar *album,
                     guint64 duration) {
  TagListPtr list(pmf_tag_list_new());
  if (title)
    pmf_tag_list_add(list.get(), PMF_TAG_MERGE_APPEND, PMF_TAG_TITLE, title, NULL);
  if (artist)
    pmf_tag_list_add(list.get(), PMF_TAG_MERGE_APPEND, PMF_TAG_ARTIST, artist, NULL);
  if (album)
    pmf_tag_list_add(list.get(), PMF_TAG_MERGE_APPEND, PMF_TAG_ALBUM, album, NULL);
  // Variable arguments are not converted to the tag's type. The guint64 parameter makes sure a
  // value of the full 64-bit width is passed, even when a test calls this with a plain 1.
  pmf_tag_list_add(list.get(), PMF_TAG_MERGE_APPEND, PMF_TAG_DURATION, duration, NULL);
  return list;
}

TEST(TagRegistry, StandardTagsHaveTheirTypesFlagsAndMergeRules) {
  struct Row {
    const gchar *tag;
    GType type;
    PmfTagFlag flag;
    gboolean fixed;
  };
  const Row rows[] = {
      {PMF_TAG_TITLE, G_TYPE_STRING, PMF_TAG_FLAG_META, FALSE},
      {PMF_TAG_DATE, PMF_TYPE_DATE, PMF_TAG_FLAG_META, TRUE},
      {PMF_TAG_TRACK_NUMBER, G_TYPE_UINT, PMF_TAG_FLAG_META, FALSE},
      {PMF_TAG_DURATION, G_TYPE_UINT64, PMF_TAG_FLAG_DECODED, TRUE},
      {PMF_TAG_AUDIO_CODEC, G_TYPE_STRING, PMF_TAG_FLAG_ENCODED, FALSE},
      {PMF_TAG_BITRATE, G_TYPE_UINT, PMF_TAG_FLAG_ENCODED, TRUE},
      {PMF_TAG_NOMINAL_BITRATE, G_TYPE_UINT, PMF_TAG_FLAG_ENCODED, TRUE},
      {PMF_TAG_ENCODER_VERSION, G_TYPE_UINT, PMF_TAG_FLAG_ENCODED, TRUE},
      {PMF_TAG_TRACK_GAIN, G_TYPE_DOUBLE, PMF_TAG_FLAG_META, TRUE},
      {PMF_TAG_GEO_LOCATION_ELEVATION, G_TYPE_DOUBLE, PMF_TAG_FLAG_META, TRUE},
      {PMF_TAG_IMAGE, PMF_TYPE_BUFFER, PMF_TAG_FLAG_META, FALSE},
      {PMF_TAG_PREVIEW_IMAGE, PMF_TYPE_BUFFER, PMF_TAG_FLAG_META, TRUE},
      {PMF_TAG_CREATOR_TOOL, G_TYPE_STRING, PMF_TAG_FLAG_META, TRUE},
  };
  // Each row is checked on its own and the trace puts the tag's name in a failure message, since
  // the expectations alone would not tell which row failed.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.tag);
    EXPECT_TRUE(pmf_tag_exists(row.tag));
    EXPECT_EQ(pmf_tag_get_type(row.tag), row.type);
    EXPECT_EQ(pmf_tag_get_flag(row.tag), row.flag);
    EXPECT_EQ(pmf_tag_is_fixed(row.tag), row.fixed);
    EXPECT_NE(pmf_tag_get_description(row.tag), nullptr);
  }
  EXPECT_STREQ(pmf_tag_get_nick(PMF_TAG_AUDIO_CODEC), "audio codec");
}

// Queries for an unknown name give neutral answers (invalid type, null nick, undefined flag, not
// fixed) and are made without expecting a critical message, unlike the bad registrations at the
// end.
TEST(TagRegistry, UnknownTagsAnswerQuietlyAndFirstRegistrationWins) {
  EXPECT_FALSE(pmf_tag_exists("no-such-tag"));
  EXPECT_EQ(pmf_tag_get_type("no-such-tag"), G_TYPE_INVALID);
  EXPECT_EQ(pmf_tag_get_nick("no-such-tag"), nullptr);
  EXPECT_EQ(pmf_tag_get_flag("no-such-tag"), PMF_TAG_FLAG_UNDEFINED);
  EXPECT_FALSE(pmf_tag_is_fixed("no-such-tag"));

  // Registering without a merge function makes a tag fixed, as the last check of this group shows.
  // The second call differs in type, nick, description and merge function, so any of the four
  // checks would reveal that it had overwritten the first.
  pmf_tag_register("test-has-crc", PMF_TAG_FLAG_META, G_TYPE_BOOLEAN, "has crc", "Using CRC",
                   nullptr);
  pmf_tag_register("test-has-crc", PMF_TAG_FLAG_ENCODED, G_TYPE_STRING, "other", "other",
                   pmf_tag_merge_strings_with_comma);
  EXPECT_EQ(pmf_tag_get_type("test-has-crc"), G_TYPE_BOOLEAN);
  EXPECT_STREQ(pmf_tag_get_nick("test-has-crc"), "has crc");
  EXPECT_STREQ(pmf_tag_get_description("test-has-crc"), "Using CRC");
  EXPECT_TRUE(pmf_tag_is_fixed("test-has-crc"));

  // The flag count is one past the usable flags and is refused, as is a null name. The lookup
  // afterwards shows that the refused call left no entry behind.
  PMF_EXPECT_CRITICAL(
      pmf_tag_register("test-bad", PMF_TAG_FLAG_COUNT, G_TYPE_INT, "n", "b", nullptr));
  PMF_EXPECT_CRITICAL(pmf_tag_register(nullptr, PMF_TAG_FLAG_META, G_TYPE_INT, "n", "b", nullptr));
  EXPECT_FALSE(pmf_tag_exists("test-bad"));
}

// List A: title "a", artist "x", duration 1. List B: title "b", album "y", duration 2.
// Duration is fixed (one value at most), title takes several.
struct MergeCase {
  PmfTagMergeMode mode;
  const char *expected;
};

// Runs one body for each mode; the parameter carries the mode and the text describe() must give.
class TagMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(TagMerge, CombinesOverlappingLists) {
  TagListPtr a = make_list("a", "x", nullptr, 1);
  TagListPtr b = make_list("b", nullptr, "y", 2);
  // The merge builds a new list and must leave both inputs as they were, because the insert below
  // starts again from the same two lists.
  TagListPtr merged(pmf_tag_list_merge(a.get(), b.get(), GetParam().mode));
  EXPECT_EQ(describe(merged.get()), GetParam().expected);

  // Insert does the same work in place, changing the first list, so it has to come after the
  // merge. Both routes must give the same text.
  pmf_tag_list_insert(a.get(), b.get(), GetParam().mode);
  EXPECT_EQ(describe(a.get()), GetParam().expected);
}

// With append, titles a and b become "a,b", but the fixed duration keeps the first of 1,2, which
// is 1. Prepend puts b's values in front, so title is "b,a" and duration 2. Album exists only in b
// and lands last, except that replace-all takes b's order and drops artist, and keep-all ignores b
// altogether, album included.
INSTANTIATE_TEST_SUITE_P(
    Modes, TagMerge,
    ::testing::Values(MergeCase{PMF_TAG_MERGE_REPLACE_ALL, "title=b;album=y;duration=2"},
                      MergeCase{PMF_TAG_MERGE_REPLACE, "title=b;artist=x;duration=2;album=y"},
                      MergeCase{PMF_TAG_MERGE_APPEND, "title=a,b;artist=x;duration=1;album=y"},
                      MergeCase{PMF_TAG_MERGE_PREPEND, "title=b,a;artist=x;duration=2;album=y"},
                      MergeCase{PMF_TAG_MERGE_KEEP, "title=a;artist=x;duration=1;album=y"},
                      MergeCase{PMF_TAG_MERGE_KEEP_ALL, "title=a;artist=x;duration=1"}));

// Here one value is added to a list that already holds the tag, so keep and keep-all give the same
// result. Replace-all stands apart from replace by also removing the artist.
TEST(TagList, AddUnderEachModeOnAnExistingTag) {
  const MergeCase cases[] = {
      {PMF_TAG_MERGE_REPLACE_ALL, "title=new"},
      {PMF_TAG_MERGE_REPLACE, "title=new;artist=x"},
      {PMF_TAG_MERGE_APPEND, "title=old,new;artist=x"},
      {PMF_TAG_MERGE_PREPEND, "title=new,old;artist=x"},
      {PMF_TAG_MERGE_KEEP, "title=old;artist=x"},
      {PMF_TAG_MERGE_KEEP_ALL, "title=old;artist=x"},
  };
  for (const MergeCase &c : cases) {
    SCOPED_TRACE(c.mode);
    TagListPtr list = make_list("old", "x", nullptr, 0);
    // make_list adds a duration even for 0; taking it out leaves only title and artist to compare.
    pmf_tag_list_remove_tag(list.get(), PMF_TAG_DURATION);
    pmf_tag_list_add(list.get(), c.mode, PMF_TAG_TITLE, "new", NULL);
    EXPECT_EQ(describe(list.get()), c.expected);
  }
}

TEST(TagList, RepeatedValuesAreNotDuplicatedAndSelfInsertIsHarmless) {
  TagListPtr list = make_list("a", nullptr, nullptr, 5);
  // One call may name a tag twice. "b" is appended to "a", then the second "a" is found to be
  // there already and is dropped, leaving "a,b".
  pmf_tag_list_add(list.get(), PMF_TAG_MERGE_APPEND, PMF_TAG_TITLE, "b", PMF_TAG_TITLE, "a", NULL);
  EXPECT_EQ(describe(list.get()), "title=a,b;duration=5");
  pmf_tag_list_insert(list.get(), list.get(), PMF_TAG_MERGE_APPEND);
  EXPECT_EQ(describe(list.get()), "title=a,b;duration=5");
  // Source and target are the same list, and replace-all empties its target. Clearing it before
  // reading the source would lose everything, so this is the hardest mode for a self-insert.
  pmf_tag_list_insert(list.get(), list.get(), PMF_TAG_MERGE_REPLACE_ALL);
  EXPECT_EQ(describe(list.get()), "title=a,b;duration=5");
}

// One missing list counts as an empty one, but two missing lists give null and not an empty list.
TEST(TagList, MergeWithMissingLists) {
  TagListPtr a = make_list("a", nullptr, nullptr, 1);
  EXPECT_EQ(pmf_tag_list_merge(nullptr, nullptr, PMF_TAG_MERGE_APPEND), nullptr);
  TagListPtr only_first(pmf_tag_list_merge(a.get(), nullptr, PMF_TAG_MERGE_KEEP_ALL));
  EXPECT_EQ(describe(only_first.get()), "title=a;duration=1");
  TagListPtr only_second(pmf_tag_list_merge(nullptr, a.get(), PMF_TAG_MERGE_REPLACE));
  EXPECT_EQ(describe(only_second.get()), "title=a;duration=1");
  // Keep-all takes nothing from the second list, so a missing first list gives an empty result
  // that still exists and has to be freed.
  TagListPtr kept(pmf_tag_list_merge(nullptr, a.get(), PMF_TAG_MERGE_KEEP_ALL));
  EXPECT_TRUE(pmf_tag_list_is_empty(kept.get()));
}

TEST(TagList, GettersMergeSeveralValuesWithTheTagsMergeFunction) {
  // Values are read from the argument list by each tag's type, so the numbers carry matching
  // suffixes or constants: unsigned for the track, 64-bit for the duration. Title and track number
  // keep both values, while the fixed duration keeps only the first.
  TagListPtr list(pmf_tag_list_new_full(
      PMF_TAG_TITLE, "one", PMF_TAG_TITLE, "two", PMF_TAG_TRACK_NUMBER, 3u, PMF_TAG_TRACK_NUMBER,
      4u, PMF_TAG_DURATION, G_GUINT64_CONSTANT(7), PMF_TAG_DURATION, G_GUINT64_CONSTANT(8), NULL));
  gchar *title = nullptr;
  // The plain getter joins all values of the tag into a new string, which the caller frees. The
  // index getter below returns one value, also as a copy to free.
  ASSERT_TRUE(pmf_tag_list_get_string(list.get(), PMF_TAG_TITLE, &title));
  EXPECT_STREQ(title, "one, two");
  g_free(title);
  ASSERT_TRUE(pmf_tag_list_get_string_index(list.get(), PMF_TAG_TITLE, 1, &title));
  EXPECT_STREQ(title, "two");
  g_free(title);
  // Peeking hands out the list's own string, so it is not freed and must not be used once the list
  // is gone. With two titles, index 2 is past the end and gives FALSE.
  const gchar *peeked = nullptr;
  ASSERT_TRUE(pmf_tag_list_peek_string_index(list.get(), PMF_TAG_TITLE, 0, &peeked));
  EXPECT_STREQ(peeked, "one");
  EXPECT_FALSE(pmf_tag_list_peek_string_index(list.get(), PMF_TAG_TITLE, 2, &peeked));

  // For track numbers the merged answer is the first value, 3 out of 3 and 4. The second is still
  // stored and can be reached by its index.
  guint track = 0;
  ASSERT_TRUE(pmf_tag_list_get_uint(list.get(), PMF_TAG_TRACK_NUMBER, &track));
  EXPECT_EQ(track, 3u);
  ASSERT_TRUE(pmf_tag_list_get_uint_index(list.get(), PMF_TAG_TRACK_NUMBER, 1, &track));
  EXPECT_EQ(track, 4u);
  EXPECT_EQ(pmf_tag_list_get_tag_size(list.get(), PMF_TAG_TRACK_NUMBER), 2u);

  guint64 duration = 0;
  EXPECT_EQ(pmf_tag_list_get_tag_size(list.get(), PMF_TAG_DURATION), 1u);
  ASSERT_TRUE(pmf_tag_list_get_uint64(list.get(), PMF_TAG_DURATION, &duration));
  EXPECT_EQ(duration, 7u);

  // copy_value sets up the target itself, so it is given an empty GValue and the caller unsets it
  // afterwards. Unsetting makes it empty again, which is why the same variable can be passed to
  // the next call.
  GValue merged = G_VALUE_INIT;
  ASSERT_TRUE(pmf_tag_list_copy_value(&merged, list.get(), PMF_TAG_TITLE));
  EXPECT_STREQ(g_value_get_string(&merged), "one, two");
  g_value_unset(&merged);
  EXPECT_FALSE(pmf_tag_list_copy_value(&merged, list.get(), PMF_TAG_ALBUM));
  EXPECT_FALSE(pmf_tag_list_get_string(list.get(), PMF_TAG_ALBUM, &title));
  EXPECT_EQ(pmf_tag_list_get_value_index(list.get(), PMF_TAG_ALBUM, 0), nullptr);
}

TEST(TagList, TypedGettersReadEveryType) {
  // Test tags are registered for the basic types this test covers beyond the standard tags it also
  // uses. The null merge function makes each of them a tag with a single value.
  pmf_tag_register("test-char", PMF_TAG_FLAG_META, G_TYPE_CHAR, "c", "c", nullptr);
  pmf_tag_register("test-int", PMF_TAG_FLAG_META, G_TYPE_INT, "i", "i", nullptr);
  pmf_tag_register("test-int64", PMF_TAG_FLAG_META, G_TYPE_INT64, "l", "l", nullptr);
  pmf_tag_register("test-boolean", PMF_TAG_FLAG_META, G_TYPE_BOOLEAN, "b", "b", nullptr);
  pmf_tag_register("test-pointer", PMF_TAG_FLAG_META, G_TYPE_POINTER, "p", "p", nullptr);
  GDate *today = g_date_new_dmy(24, G_DATE_DECEMBER, 2011);
  int anchor = 0;
  TagListPtr list(pmf_tag_list_new());
  // Each value must match its tag's type as a variable argument. The int64 value, -1099511627776,
  // does not fit in 32 bits, so a getter or store that narrowed it would be caught.
  pmf_tag_list_add(list.get(), PMF_TAG_MERGE_REPLACE, "test-char", 'q', "test-int", -5,
                   "test-int64", G_GINT64_CONSTANT(-1) << 40, "test-boolean", TRUE, "test-pointer",
                   &anchor, PMF_TAG_TRACK_GAIN, -6.5, PMF_TAG_DATE, today, NULL);
  // The date is freed before it is read back, so the list has to hold its own copy. The pointer
  // tag is different: it stores only the address, and the check compares just that.
  g_date_free(today);

  // The starting values all differ from the expected ones, so a getter that returned TRUE without
  // writing anything would fail.
  gchar c = 0;
  gint i = 0;
  gint64 l = 0;
  gboolean b = FALSE;
  gpointer p = nullptr;
  gdouble d = 0;
  GDate *date = nullptr;
  EXPECT_TRUE(pmf_tag_list_get_char(list.get(), "test-char", &c));
  EXPECT_TRUE(pmf_tag_list_get_int(list.get(), "test-int", &i));
  EXPECT_TRUE(pmf_tag_list_get_int64_index(list.get(), "test-int64", 0, &l));
  EXPECT_TRUE(pmf_tag_list_get_boolean(list.get(), "test-boolean", &b));
  EXPECT_TRUE(pmf_tag_list_get_pointer(list.get(), "test-pointer", &p));
  EXPECT_TRUE(pmf_tag_list_get_double(list.get(), PMF_TAG_TRACK_GAIN, &d));
  ASSERT_TRUE(pmf_tag_list_get_date(list.get(), PMF_TAG_DATE, &date));
  EXPECT_EQ(c, 'q');
  EXPECT_EQ(i, -5);
  EXPECT_EQ(l, G_GINT64_CONSTANT(-1) << 40);
  EXPECT_TRUE(b);
  EXPECT_EQ(p, &anchor);
  EXPECT_DOUBLE_EQ(d, -6.5);
  EXPECT_EQ(g_date_get_year(date), 2011);
  g_date_free(date);
}

TEST(TagList, ImagesAreBufferReferences) {
  PmfBuffer *image = pmf_buffer_new_and_alloc(16);
  PmfBuffer *other = pmf_buffer_new_and_alloc(8);
  TagListPtr list(pmf_tag_list_new());
  // The list takes its own references and the test keeps the two it created. Comparing pointers
  // afterwards proves that the buffers are shared and not copied.
  pmf_tag_list_add(list.get(), PMF_TAG_MERGE_APPEND, PMF_TAG_IMAGE, image, PMF_TAG_IMAGE, other,
                   NULL);
  PmfBuffer *read = nullptr;
  ASSERT_TRUE(pmf_tag_list_get_buffer(list.get(), PMF_TAG_IMAGE, &read));
  EXPECT_EQ(read, image);
  // Each buffer getter gives the caller a new reference, which must be dropped in addition to the
  // test's own references released at the end.
  pmf_buffer_unref(read);
  ASSERT_TRUE(pmf_tag_list_get_buffer_index(list.get(), PMF_TAG_IMAGE, 1, &read));
  EXPECT_EQ(read, other);
  pmf_buffer_unref(read);
  pmf_buffer_unref(image);
  pmf_buffer_unref(other);
}

TEST(TagList, WrongTypesAndUnknownTagsAreRefused) {
  TagListPtr list = make_list("a", nullptr, nullptr, 1);
  // Taken before the refused calls and compared after them, to show that a refusal changes
  // nothing, even under a replace mode that could have cleared the old value first.
  const std::string before = describe(list.get());

  GValue number = G_VALUE_INIT;
  g_value_init(&number, G_TYPE_INT);
  g_value_set_int(&number, 5);
  // An int is not converted to fit the tag: it is refused for the string title and also for the
  // duration, which needs a guint64.
  PMF_EXPECT_CRITICAL(
      pmf_tag_list_add_value(list.get(), PMF_TAG_MERGE_REPLACE, PMF_TAG_TITLE, &number));
  PMF_EXPECT_CRITICAL(
      pmf_tag_list_add_values(list.get(), PMF_TAG_MERGE_REPLACE, PMF_TAG_DURATION, &number, NULL));
  PMF_EXPECT_CRITICAL(
      pmf_tag_list_add_value(list.get(), PMF_TAG_MERGE_REPLACE, "no-such-tag", &number));
  PMF_EXPECT_CRITICAL(pmf_tag_list_add(list.get(), PMF_TAG_MERGE_REPLACE, "no-such-tag", 5, NULL));
  g_value_unset(&number);
  // The value now has the right type for a title, so the merge mode is the only reason left for a
  // refusal. Both ends of the mode range are tried.
  g_value_init(&number, G_TYPE_STRING);
  g_value_set_static_string(&number, "b");
  PMF_EXPECT_CRITICAL(
      pmf_tag_list_add_value(list.get(), PMF_TAG_MERGE_UNDEFINED, PMF_TAG_TITLE, &number));
  PMF_EXPECT_CRITICAL(
      pmf_tag_list_add_value(list.get(), PMF_TAG_MERGE_COUNT, PMF_TAG_TITLE, &number));
  g_value_unset(&number);
  EXPECT_EQ(describe(list.get()), before);

  guint as_uint = 0;
  gchar *as_string = nullptr;
  // Asking for the wrong type, passing a null list or passing no place for the result each give a
  // critical message and FALSE.
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_tag_list_get_uint(list.get(), PMF_TAG_TITLE, &as_uint)));
  PMF_EXPECT_CRITICAL(
      EXPECT_FALSE(pmf_tag_list_get_string_index(list.get(), PMF_TAG_DURATION, 0, &as_string)));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_tag_list_get_string(nullptr, PMF_TAG_TITLE, &as_string)));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_tag_list_get_string(list.get(), PMF_TAG_TITLE, nullptr)));

  // A structure under another name is not a tag list, and neither is null; both questions are
  // answered without a critical message. Inserting it is refused, and the test still owns it.
  PmfStructure *not_tags = pmf_structure_new_empty("other");
  EXPECT_FALSE(pmf_is_tag_list(not_tags));
  EXPECT_FALSE(pmf_is_tag_list(nullptr));
  PMF_EXPECT_CRITICAL(pmf_tag_list_insert(list.get(), not_tags, PMF_TAG_MERGE_APPEND));
  pmf_structure_free(not_tags);
}

TEST(TagList, NullValuesAreSkippedAndReplaceAllEmptiesFirst) {
  TagListPtr list = make_list("a", "x", nullptr, 1);
  // The null stands where a value is expected, so it does not end the arguments: album is skipped
  // and genre is still read. The cast makes sure a real pointer is passed.
  pmf_tag_list_add(list.get(), PMF_TAG_MERGE_APPEND, PMF_TAG_ALBUM, (const gchar *)nullptr,
                   PMF_TAG_GENRE, "rock", NULL);
  EXPECT_EQ(describe(list.get()), "title=a;artist=x;duration=1;genre=rock");
  // Replace-all clears the whole list and not just the named tag, so title, artist, duration and
  // genre all go.
  pmf_tag_list_add(list.get(), PMF_TAG_MERGE_REPLACE_ALL, PMF_TAG_ALBUM, "z", NULL);
  EXPECT_EQ(describe(list.get()), "album=z");
}

// Lists read from text may hold anything; readers must cope without crashing.
TEST(TagList, TextFormRoundTripsAndOddListsReadSafely) {
  TagListPtr list = make_list("a", nullptr, nullptr, 9);
  pmf_tag_list_add(list.get(), PMF_TAG_MERGE_APPEND, PMF_TAG_TITLE, "b", NULL);
  gchar *text = pmf_tag_list_to_string(list.get());
  TagListPtr back(pmf_tag_list_from_string(text));
  g_free(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(describe(back.get()), "title=a,b;duration=9");

  // The first text is well formed but carries the wrong structure name; the second breaks off
  // inside a type. Both give null.
  EXPECT_EQ(pmf_tag_list_from_string("caps, title=(string)a"), nullptr);
  EXPECT_EQ(pmf_tag_list_from_string("taglist, title=(string"), nullptr);

  // Parsing does not check values against the registry: this list has a title of the wrong type,
  // two values for a fixed tag and a tag nobody registered.
  TagListPtr odd(pmf_tag_list_from_string(
      "taglist, title=(int)5, duration={ (guint64)3, (guint64)4 }, private-thing=(string)p"));
  ASSERT_TRUE(odd);
  gchar *title = nullptr;
  // A title holding an int gives FALSE here without a critical message, unlike a call to the wrong
  // getter. The duration, with values 3 and 4, reads as the first.
  EXPECT_FALSE(pmf_tag_list_get_string(odd.get(), PMF_TAG_TITLE, &title));
  guint64 duration = 0;
  ASSERT_TRUE(pmf_tag_list_get_uint64(odd.get(), PMF_TAG_DURATION, &duration));
  EXPECT_EQ(duration, 3u);

  // The int title is dropped, the fixed duration keeps the 9 it already had, and the unregistered
  // tag is carried over as it is.
  TagListPtr merged(pmf_tag_list_merge(list.get(), odd.get(), PMF_TAG_MERGE_APPEND));
  // Values of a registered tag that are not of its type stay behind.
  EXPECT_EQ(describe(merged.get()), "title=a,b;duration=9;private-thing=p");
}

TEST(TagList, IsABoxedTypeForProperties) {
  TagListPtr list = make_list("a", nullptr, nullptr, 1);
  GValue value = G_VALUE_INIT;
  g_value_init(&value, PMF_TYPE_TAG_LIST);
  // Setting a boxed value copies the list, so the pointer read back differs from the original.
  // That copy belongs to the value and is gone after the unset.
  g_value_set_boxed(&value, list.get());
  auto *held = static_cast<const PmfTagList *>(g_value_get_boxed(&value));
  EXPECT_NE(held, list.get());
  EXPECT_TRUE(pmf_is_tag_list(held));
  EXPECT_EQ(describe(held), "title=a;duration=1");
  g_value_unset(&value);
}

struct ForeachRecord {
  std::string seen;
};

// Adds a space after each name, so the expected text ends with one too.
void record_tag(const PmfTagList *, const gchar *tag, gpointer data) {
  static_cast<ForeachRecord *>(data)->seen += std::string(tag) + " ";
}

TEST(TagList, ForeachVisitsTagsInOrder) {
  TagListPtr list = make_list("a", "x", "y", 1);
  ForeachRecord record;
  pmf_tag_list_foreach(list.get(), record_tag, &record);
  EXPECT_EQ(record.seen, "title artist album duration ");
}

}  // namespace
