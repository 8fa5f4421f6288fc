// Queries: the type table and registration of new types, each kind built, answered and read
// back, refused setters and parsers, copies and writability.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <pmf/pmfdebugprint_private.h>
#include <pmf/pmfquery_private.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QueryRef = pmf::MiniObjectRef<PmfQuery>;

// Takes over the one reference that a pmf_query_new_* call or pmf_query_copy hands out, so the
// query is released with the QueryRef and needs no unref of its own. It adds no reference, which
// matters here: the setters answer a query only while nobody else holds it.
QueryRef adopt(PmfQuery *query) {
  return QueryRef(pmf::kAdopt, query);
}

TEST(PmfQueryType, StandardTypesHaveTheirNumbersAndDetails) {
  struct Expected {
    PmfQueryType type;
    int number;
    const char *nick;
  };
  // The numbers are written out as literals so that inserting or reordering an enumerator fails
  // here, even where all the library's lookups still agree with each other.
  const Expected table[] = {
      {PMF_QUERY_POSITION, 1, "position"}, {PMF_QUERY_DURATION, 2, "duration"},
      {PMF_QUERY_LATENCY, 3, "latency"},   {PMF_QUERY_JITTER, 4, "jitter"},
      {PMF_QUERY_RATE, 5, "rate"},         {PMF_QUERY_SEEKING, 6, "seeking"},
      {PMF_QUERY_SEGMENT, 7, "segment"},   {PMF_QUERY_CONVERT, 8, "convert"},
      {PMF_QUERY_FORMATS, 9, "formats"},   {PMF_QUERY_BUFFERING, 10, "buffering"},
      {PMF_QUERY_CUSTOM, 11, "custom"},    {PMF_QUERY_URI, 12, "uri"},
  };
  // The class reference keeps the enum's values valid for g_enum_get_value in the loop and is
  // given back after the last lookup.
  auto *klass = static_cast<GEnumClass *>(g_type_class_ref(PMF_TYPE_QUERY_TYPE));
  for (const Expected &e : table) {
    SCOPED_TRACE(e.nick);
    EXPECT_EQ(static_cast<int>(e.type), e.number);
    EXPECT_STREQ(pmf_query_type_get_name(e.type), e.nick);
    // GLib gives equal strings the same quark, so comparing with the quark of the nick is enough.
    EXPECT_EQ(pmf_query_type_to_quark(e.type), g_quark_from_string(e.nick));
    EXPECT_EQ(pmf_query_type_get_by_nick(e.nick), e.type);
    const PmfQueryTypeDefinition *details = pmf_query_type_get_details(e.type);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->value, e.type);
    EXPECT_STREQ(details->nick, e.nick);
    EXPECT_GT(strlen(details->description), 0u);
    EXPECT_EQ(g_enum_get_value(klass, e.type)->value, e.number);
  }
  g_type_class_unref(klass);

  // A number or nick that nobody registered is an ordinary question, answered with null, the zero
  // quark or PMF_QUERY_NONE. Only a null nick counts as a caller's error and is expected to log a
  // critical as well.
  const auto unknown = static_cast<PmfQueryType>(100000);
  EXPECT_EQ(pmf_query_type_get_name(unknown), nullptr);
  EXPECT_EQ(pmf_query_type_to_quark(unknown), 0u);
  EXPECT_EQ(pmf_query_type_get_details(unknown), nullptr);
  EXPECT_EQ(pmf_query_type_get_by_nick("no-such-query"), PMF_QUERY_NONE);
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_query_type_get_by_nick(nullptr), PMF_QUERY_NONE));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_query_type_register(nullptr, "x"), PMF_QUERY_NONE));
}

TEST(PmfQueryType, NewTypesRegisterOnceAndAreWalked) {
  // Registration lasts for the whole process, and ApplicationQueriesCarryTheirStructure registers
  // the same nick. Both pass the same description, so the check of the description below holds
  // whichever test runs first.
  PmfQueryType chapters = pmf_query_type_register("chapters", "Chapter list");
  EXPECT_GT(chapters, PMF_QUERY_URI);
  EXPECT_EQ(pmf_query_type_register("chapters", "Another description"), chapters);
  // A nick that is already taken, even by a standard type, gives back its existing number. The new
  // description is dropped: "chapters" still reads "Chapter list" after the second call.
  EXPECT_EQ(pmf_query_type_register("position", "Not a new type"), PMF_QUERY_POSITION);
  EXPECT_EQ(pmf_query_type_get_by_nick("chapters"), chapters);
  EXPECT_STREQ(pmf_query_type_get_details(chapters)->description, "Chapter list");

  PmfIterator *it = pmf_query_type_iterate_definitions();
  std::vector<PmfQueryType> walked;
  gpointer item;
  while (pmf_iterator_next(it, &item) == PMF_ITERATOR_OK)
    walked.push_back(static_cast<const PmfQueryTypeDefinition *>(item)->value);
  pmf_iterator_free(it);
  // Numbers start at 0 and have no gaps, so the walk must give at least chapters + 1 entries: if
  // chapters were 13, the entries 0 to 13 make 14. More are allowed, since other types may be
  // registered in the same process.
  ASSERT_GE(walked.size(), size_t{chapters} + 1);
  for (size_t i = 0; i < walked.size(); i++) {
    EXPECT_EQ(walked[i], static_cast<PmfQueryType>(i));
  }

  // The call takes no length, so PMF_QUERY_NONE has to end the list. A null list counts as one
  // that contains nothing.
  const PmfQueryType offered[] = {PMF_QUERY_POSITION, PMF_QUERY_DURATION, PMF_QUERY_NONE};
  EXPECT_TRUE(pmf_query_types_contains(offered, PMF_QUERY_DURATION));
  EXPECT_FALSE(pmf_query_types_contains(offered, PMF_QUERY_SEEKING));
  EXPECT_FALSE(pmf_query_types_contains(nullptr, PMF_QUERY_SEEKING));
}

TEST(PmfQuery, NewQueriesAskWithUnknownAnswers) {
  QueryRef position = adopt(pmf_query_new_position(PMF_FORMAT_TIME));
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  // The variables start with something other than the expected answer, here 0 against -1, so the
  // checks show that the parser wrote to them. The blocks below do the same.
  gint64 value = 0;
  pmf_query_parse_position(position.get(), &format, &value);
  EXPECT_EQ(format, PMF_FORMAT_TIME);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(PMF_QUERY_TYPE(position.get()), PMF_QUERY_POSITION);
  EXPECT_STREQ(PMF_QUERY_TYPE_NAME(position.get()), "position");

  QueryRef latency = adopt(pmf_query_new_latency());
  gboolean live = TRUE;
  PmfClockTime min = 1, max = 1;
  pmf_query_parse_latency(latency.get(), &live, &min, &max);
  EXPECT_FALSE(live);
  EXPECT_EQ(min, 0u);
  EXPECT_EQ(max, PMF_CLOCK_TIME_NONE);

  QueryRef convert = adopt(pmf_query_new_convert(PMF_FORMAT_BYTES, 4096, PMF_FORMAT_TIME));
  PmfFormat src_format, dest_format;
  gint64 src_value, dest_value;
  pmf_query_parse_convert(convert.get(), &src_format, &src_value, &dest_format, &dest_value);
  EXPECT_EQ(src_format, PMF_FORMAT_BYTES);
  EXPECT_EQ(src_value, 4096);
  EXPECT_EQ(dest_format, PMF_FORMAT_TIME);
  EXPECT_EQ(dest_value, -1);

  QueryRef uri = adopt(pmf_query_new_uri());
  // A pointer that is neither null nor usable shows that the parser stores null for a URI not yet
  // answered. It must not be read or freed.
  gchar *text = reinterpret_cast<gchar *>(1);
  pmf_query_parse_uri(uri.get(), &text);
  EXPECT_EQ(text, nullptr);
}

TEST(PmfQuery, AnswersRoundTrip) {
  QueryRef position = adopt(pmf_query_new_position(PMF_FORMAT_TIME));
  // The query asked in time and is answered in bytes: the setter replaces the format together with
  // the value, so a reader has to look at the format that comes back.
  pmf_query_set_position(position.get(), PMF_FORMAT_BYTES, 1234);
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  gint64 a = 0, b = 0;
  pmf_query_parse_position(position.get(), &format, &a);
  EXPECT_EQ(format, PMF_FORMAT_BYTES);
  EXPECT_EQ(a, 1234);

  QueryRef duration = adopt(pmf_query_new_duration(PMF_FORMAT_TIME));
  pmf_query_set_duration(duration.get(), PMF_FORMAT_TIME, 7 * PMF_SECOND);
  pmf_query_parse_duration(duration.get(), &format, &a);
  EXPECT_EQ(format, PMF_FORMAT_TIME);
  EXPECT_EQ(a, 7 * static_cast<gint64>(PMF_SECOND));

  QueryRef latency = adopt(pmf_query_new_latency());
  pmf_query_set_latency(latency.get(), TRUE, 700 * PMF_MSECOND, PMF_CLOCK_TIME_NONE);
  gboolean live = FALSE;
  PmfClockTime min = 0, max = 0;
  pmf_query_parse_latency(latency.get(), &live, &min, &max);
  EXPECT_TRUE(live);
  EXPECT_EQ(min, 700 * PMF_MSECOND);
  EXPECT_EQ(max, PMF_CLOCK_TIME_NONE);

  QueryRef seeking = adopt(pmf_query_new_seeking(PMF_FORMAT_BYTES));
  pmf_query_set_seeking(seeking.get(), PMF_FORMAT_BYTES, TRUE, 0, 999);
  gboolean seekable = FALSE;
  pmf_query_parse_seeking(seeking.get(), &format, &seekable, &a, &b);
  EXPECT_EQ(format, PMF_FORMAT_BYTES);
  EXPECT_TRUE(seekable);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 999);

  QueryRef segment = adopt(pmf_query_new_segment(PMF_FORMAT_TIME));
  // A negative rate does not swap the bounds: start 10 and stop 20 come back in the order they
  // were given. The rate is stored and not computed with, and -1.0 has an exact binary form, so
  // plain equality works.
  pmf_query_set_segment(segment.get(), -1.0, PMF_FORMAT_TIME, 10, 20);
  gdouble rate = 0;
  pmf_query_parse_segment(segment.get(), &rate, &format, &a, &b);
  EXPECT_EQ(rate, -1.0);
  EXPECT_EQ(format, PMF_FORMAT_TIME);
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 20);

  QueryRef convert = adopt(pmf_query_new_convert(PMF_FORMAT_BYTES, 4, PMF_FORMAT_DEFAULT));
  pmf_query_set_convert(convert.get(), PMF_FORMAT_BYTES, 4, PMF_FORMAT_DEFAULT, 1);
  PmfFormat dest_format = PMF_FORMAT_UNDEFINED;
  // Parsers accept null for answers the caller does not want, here the source format and value.
  pmf_query_parse_convert(convert.get(), nullptr, nullptr, &dest_format, &b);
  EXPECT_EQ(dest_format, PMF_FORMAT_DEFAULT);
  EXPECT_EQ(b, 1);

  QueryRef uri = adopt(pmf_query_new_uri());
  pmf_query_set_uri(uri.get(), "dvb://channel");
  gchar *text = nullptr;
  // The parser hands out a string that belongs to the caller, hence the g_free after the check.
  pmf_query_parse_uri(uri.get(), &text);
  EXPECT_STREQ(text, "dvb://channel");
  g_free(text);
}

TEST(PmfQuery, FormatsList) {
  QueryRef query = adopt(pmf_query_new_formats());
  guint n = 99;
  pmf_query_parse_formats_length(query.get(), &n);
  EXPECT_EQ(n, 0u);

  PmfFormat track = pmf_format_register("track", "CD track");
  // The count has to match the number of formats that follow, because a variadic call cannot check
  // it.
  pmf_query_set_formats(query.get(), 3, PMF_FORMAT_TIME, PMF_FORMAT_BYTES, track);
  pmf_query_parse_formats_length(query.get(), &n);
  ASSERT_EQ(n, 3u);
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  pmf_query_parse_nth_format(query.get(), 2, &format);
  EXPECT_EQ(format, track);
  // Index 3 is one past the last of three entries. The parser then overwrites the output, which
  // still held track, with PMF_FORMAT_UNDEFINED. The buffering range parser behaves differently:
  // it returns FALSE and leaves its outputs alone.
  pmf_query_parse_nth_format(query.get(), 3, &format);
  EXPECT_EQ(format, PMF_FORMAT_UNDEFINED);

  // The array form replaces the list.
  const PmfFormat formats[] = {PMF_FORMAT_DEFAULT};
  pmf_query_set_formatsv(query.get(), 1, formats);
  pmf_query_parse_formats_length(query.get(), &n);
  EXPECT_EQ(n, 1u);
  pmf_query_parse_nth_format(query.get(), 0, &format);
  EXPECT_EQ(format, PMF_FORMAT_DEFAULT);
}

TEST(PmfQuery, BufferingStateAndRanges) {
  // A new buffering query already holds an answer, not busy and 100 percent, unlike position or
  // duration, which start at -1.
  QueryRef query = adopt(pmf_query_new_buffering(PMF_FORMAT_PERCENT));
  gboolean busy = TRUE;
  gint percent = 0;
  pmf_query_parse_buffering_percent(query.get(), &busy, &percent);
  EXPECT_FALSE(busy);
  EXPECT_EQ(percent, 100);

  pmf_query_set_buffering_percent(query.get(), TRUE, 40);
  pmf_query_parse_buffering_percent(query.get(), &busy, &percent);
  EXPECT_TRUE(busy);
  EXPECT_EQ(percent, 40);

  pmf_query_set_buffering_stats(query.get(), PMF_BUFFERING_DOWNLOAD, 1000, 800, 1500);
  PmfBufferingMode mode = PMF_BUFFERING_STREAM;
  gint avg_in = 0, avg_out = 0;
  gint64 left = 0;
  pmf_query_parse_buffering_stats(query.get(), &mode, &avg_in, &avg_out, &left);
  EXPECT_EQ(mode, PMF_BUFFERING_DOWNLOAD);
  EXPECT_EQ(avg_in, 1000);
  EXPECT_EQ(avg_out, 800);
  EXPECT_EQ(left, 1500);

  // This single range with its total is kept apart from the list of ranges: setting it leaves the
  // count below at 0.
  pmf_query_set_buffering_range(query.get(), PMF_FORMAT_BYTES, 0, 5000, 20000);
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  gint64 start = 0, stop = 0, total = 0;
  pmf_query_parse_buffering_range(query.get(), &format, &start, &stop, &total);
  EXPECT_EQ(format, PMF_FORMAT_BYTES);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(stop, 5000);
  EXPECT_EQ(total, 20000);

  EXPECT_EQ(pmf_query_get_n_buffering_ranges(query.get()), 0u);
  // A range may start exactly where the last one stopped, as 100 does here. 200 lies before the
  // last stop of 300, so 200 to 400 is refused outright and not merged or trimmed, while 500 may
  // leave a gap. Refusals only return FALSE; no critical is expected.
  EXPECT_TRUE(pmf_query_add_buffering_range(query.get(), 0, 100));
  EXPECT_TRUE(pmf_query_add_buffering_range(query.get(), 100, 300));
  // Ranges come in order and do not overlap; a range must not end before it starts.
  EXPECT_FALSE(pmf_query_add_buffering_range(query.get(), 200, 400));
  EXPECT_FALSE(pmf_query_add_buffering_range(query.get(), 600, 500));
  EXPECT_TRUE(pmf_query_add_buffering_range(query.get(), 500, 600));
  ASSERT_EQ(pmf_query_get_n_buffering_ranges(query.get()), 3u);
  struct Range {
    gint64 start, stop;
  };
  const Range expected[] = {{0, 100}, {100, 300}, {500, 600}};
  for (guint i = 0; i < 3; i++) {
    EXPECT_TRUE(pmf_query_parse_nth_buffering_range(query.get(), i, &start, &stop));
    EXPECT_EQ(start, expected[i].start);
    EXPECT_EQ(stop, expected[i].stop);
  }
  // Both outputs start at 7, a value found in none of the ranges, to show that an index past the
  // end writes nothing.
  start = stop = 7;
  EXPECT_FALSE(pmf_query_parse_nth_buffering_range(query.get(), 3, &start, &stop));
  EXPECT_EQ(start, 7);
  EXPECT_EQ(stop, 7);

  // Percentages end at 100. The refused call must leave the 40 set earlier in place, along with
  // the rest of the answer.
  PMF_EXPECT_CRITICAL(pmf_query_set_buffering_percent(query.get(), TRUE, 101));
  pmf_query_parse_buffering_percent(query.get(), nullptr, &percent);
  EXPECT_EQ(percent, 40);
}

TEST(PmfQuery, ApplicationQueriesCarryTheirStructure) {
  PmfQueryType chapters = pmf_query_type_register("chapters", "Chapter list");
  PmfStructure *s = pmf_structure_new("chapter-list", "count", G_TYPE_INT, 3, nullptr);
  // On success the query takes over the structure itself, not a copy: the same pointer comes back,
  // and the test does not free s.
  QueryRef query = adopt(pmf_query_new_application(chapters, s));
  ASSERT_TRUE(query);
  EXPECT_EQ(PMF_QUERY_TYPE(query.get()), chapters);
  EXPECT_EQ(pmf_query_get_structure(query.get()), s);
  EXPECT_STREQ(PMF_QUERY_TYPE_NAME(query.get()), "chapters");

  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_query_new_application(PMF_QUERY_CUSTOM, nullptr), nullptr));
  // A refused call leaves the structure with the caller. That is why one structure serves for both
  // refusals and is freed here once.
  PmfStructure *unused = pmf_structure_new_empty("unused");
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_query_new_application(PMF_QUERY_NONE, unused), nullptr));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_query_new_application(static_cast<PmfQueryType>(100000), unused), nullptr));
  pmf_structure_free(unused);

  // A structure that belongs to another query is refused and stays with its owner.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_query_new_application(chapters, s), nullptr));
  EXPECT_EQ(pmf_query_get_structure(query.get()), s);
}

// Setters and parsers handed a query of another kind log a critical and change nothing.
TEST(PmfQuery, SettersAndParsersRefuseOtherKinds) {
  QueryRef duration = adopt(pmf_query_new_duration(PMF_FORMAT_TIME));
  // Every output starts at 7, so one round of checks after all the calls finds a write by any of
  // them. The same variable can stand for two outputs because no refused call may write at all.
  PmfFormat format = static_cast<PmfFormat>(7);
  gint64 value = 7;
  gboolean flag = 7;
  gdouble rate = 7;
  guint count = 7;
  gint percent = 7;
  PmfClockTime time = 7;
  // The address of value is just a recognisable pointer to compare with later; it is never read as
  // text.
  gchar *uri = reinterpret_cast<gchar *>(&value);

  PMF_EXPECT_CRITICAL(pmf_query_parse_position(duration.get(), &format, &value));
  PMF_EXPECT_CRITICAL(pmf_query_parse_latency(duration.get(), &flag, &time, &time));
  PMF_EXPECT_CRITICAL(pmf_query_parse_seeking(duration.get(), &format, &flag, &value, &value));
  PMF_EXPECT_CRITICAL(pmf_query_parse_segment(duration.get(), &rate, &format, &value, &value));
  PMF_EXPECT_CRITICAL(pmf_query_parse_convert(duration.get(), &format, &value, &format, &value));
  PMF_EXPECT_CRITICAL(pmf_query_parse_formats_length(duration.get(), &count));
  PMF_EXPECT_CRITICAL(pmf_query_parse_nth_format(duration.get(), 0, &format));
  PMF_EXPECT_CRITICAL(pmf_query_parse_buffering_percent(duration.get(), &flag, &percent));
  PMF_EXPECT_CRITICAL(pmf_query_parse_uri(duration.get(), &uri));
  PMF_EXPECT_CRITICAL(pmf_query_parse_duration(nullptr, &format, &value));
  EXPECT_EQ(format, 7);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(flag, 7);
  EXPECT_EQ(rate, 7);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(percent, 7);
  EXPECT_EQ(time, 7u);
  EXPECT_EQ(uri, reinterpret_cast<gchar *>(&value));

  PMF_EXPECT_CRITICAL(pmf_query_set_position(duration.get(), PMF_FORMAT_BYTES, 1));
  PMF_EXPECT_CRITICAL(pmf_query_set_uri(duration.get(), "file:///x"));
  PMF_EXPECT_CRITICAL(pmf_query_set_formats(duration.get(), 1, PMF_FORMAT_TIME));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_query_add_buffering_range(duration.get(), 0, 1)));
  // The matching parser shows that none of the refused setters touched the query: it still has the
  // format and the -1 it was built with.
  pmf_query_parse_duration(duration.get(), &format, &value);
  EXPECT_EQ(format, PMF_FORMAT_TIME);
  EXPECT_EQ(value, -1);
}

TEST(PmfQuery, SharedQueriesAreNotAnswered) {
  QueryRef query = adopt(pmf_query_new_position(PMF_FORMAT_TIME));
  // The second reference is what makes the query read-only, so it has to live across the setter
  // call. Parsing a shared query still works.
  QueryRef other(pmf::kNewRef, query.get());
  PMF_EXPECT_CRITICAL(pmf_query_set_position(query.get(), PMF_FORMAT_TIME, 5));
  gint64 cur = 0;
  pmf_query_parse_position(query.get(), nullptr, &cur);
  EXPECT_EQ(cur, -1);
}

TEST(PmfQuery, CopiesHaveTheirOwnStructure) {
  QueryRef original = adopt(pmf_query_new_seeking(PMF_FORMAT_BYTES));
  QueryRef copy = adopt(pmf_query_copy(original.get()));
  EXPECT_EQ(PMF_QUERY_TYPE(copy.get()), PMF_QUERY_SEEKING);
  // Separate structures are what make the copy independent. The answer given to the copy must not
  // show in the original, whose seekable flag stays FALSE.
  EXPECT_NE(pmf_query_get_structure(copy.get()), pmf_query_get_structure(original.get()));
  pmf_query_set_seeking(copy.get(), PMF_FORMAT_BYTES, TRUE, 0, 10);
  gboolean seekable = TRUE;
  pmf_query_parse_seeking(original.get(), nullptr, &seekable, nullptr, nullptr);
  EXPECT_FALSE(seekable);

  // make_writable hands back a shared query as a copy and a sole one as it is.
  PmfQuery *shared = pmf_query_ref(original.get());
  // The reference held in shared is given up to this call, so shared is not used or released
  // afterwards. Only the result is unreferenced at the end, once, because the second make_writable
  // returns the same query without adding a reference.
  PmfQuery *writable = pmf_query_make_writable(shared);
  EXPECT_NE(writable, original.get());
  pmf_query_set_seeking(writable, PMF_FORMAT_BYTES, TRUE, 0, 10);
  EXPECT_EQ(pmf_query_make_writable(writable), writable);
  pmf_query_unref(writable);
}

TEST(PmfQuery, TextFormNamesTypeAndFields) {
  QueryRef query = adopt(pmf_query_new_duration(PMF_FORMAT_TIME));
  pmf::GCharPtr text(pmf::detail::query_to_string(query.get()));
  const std::string s = text.get();
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(s.rfind("duration query: PmfQueryDuration", 0), 0u) << s;
  EXPECT_NE(s.find("duration=(int64)-1"), std::string::npos) << s;
  // print_pointer gets no type from the caller, yet must recognise the query and give the same
  // text.
  pmf::GCharPtr printed(pmf::detail::print_pointer(query.get()));
  EXPECT_STREQ(printed.get(), text.get());
}

}  // namespace
