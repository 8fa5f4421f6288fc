// Formats: the standard table, registration of new formats and the lookups.

#include "tests/support/pmf_test_log.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// Exercises one format table that the whole process shares: the calls take no table argument, and
// what one test registers is still there for the next. The tests therefore compare new numbers
// with each other or with the standard formats and never expect a fixed value for them. Lookups by
// number, by nick and by iteration are checked against one another, so a definition has to look
// the same from each side. One test registers from several threads at once and then checks that
// the table stayed consistent.
TEST(PmfFormat, StandardFormatsHaveTheirNamesAndDetails) {
  struct Expected {
    PmfFormat format;
    const char *nick;
    const char *description;
  };
  const Expected standard[] = {
      {PMF_FORMAT_UNDEFINED, "undefined", "Undefined format"},
      {PMF_FORMAT_DEFAULT, "default", "Default format for the media type"},
      {PMF_FORMAT_BYTES, "bytes", "Bytes"},
      {PMF_FORMAT_TIME, "time", "Time"},
      {PMF_FORMAT_BUFFERS, "buffers", "Buffers"},
      {PMF_FORMAT_PERCENT, "percent", "Percent"},
  };
  for (const Expected &e : standard) {
    EXPECT_STREQ(pmf_format_get_name(e.format), e.nick);
    // Quarks are interned strings, so equal numbers mean equal text.
    EXPECT_EQ(pmf_format_to_quark(e.format), g_quark_from_string(e.nick));
    const PmfFormatDefinition *details = pmf_format_get_details(e.format);
    // Stops the test here, because the next lines dereference the pointer.
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->value, e.format);
    EXPECT_STREQ(details->nick, e.nick);
    EXPECT_STREQ(details->description, e.description);
    EXPECT_EQ(pmf_format_get_by_nick(e.nick), e.format);
  }
  EXPECT_EQ(PMF_FORMAT_PERCENT_MAX / PMF_FORMAT_PERCENT_SCALE, 100);
}

TEST(PmfFormat, UnknownFormatsAndNicks) {
  // Far above any number the few hundred registrations in these tests can reach.
  const auto unknown = static_cast<PmfFormat>(100000);
  EXPECT_EQ(pmf_format_get_name(unknown), nullptr);
  EXPECT_EQ(pmf_format_to_quark(unknown), 0u);
  EXPECT_EQ(pmf_format_get_details(unknown), nullptr);
  // UNDEFINED doubles as the "not found" answer, so a caller can't tell a miss from a lookup of
  // the nick "undefined", which returns the same value.
  EXPECT_EQ(pmf_format_get_by_nick("no-such-format-nick"), PMF_FORMAT_UNDEFINED);
  // The expectation sits inside the macro so that the return value is checked along with the log
  // message.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_format_get_by_nick(nullptr), PMF_FORMAT_UNDEFINED));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_format_register(nullptr, "x"), PMF_FORMAT_UNDEFINED));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_format_register("x", nullptr), PMF_FORMAT_UNDEFINED));
}

TEST(PmfFormat, RegisteredFormatsGetTheNextNumbers) {
  PmfFormat track = pmf_format_register("track", "CD track");
  PmfFormat sector = pmf_format_register("sector", "CD sector");
  // Only a lower bound, since another test may have registered formats before this one. The two
  // numbers are adjacent because nothing registers in between.
  EXPECT_GT(track, PMF_FORMAT_PERCENT);
  EXPECT_EQ(sector, track + 1);

  // Registering a known nick again returns the existing format and keeps its description.
  EXPECT_EQ(pmf_format_register("track", "something else"), track);
  // The standard formats follow the same rule, so a registration can't redefine them.
  EXPECT_EQ(pmf_format_register("time", "Time again"), PMF_FORMAT_TIME);

  EXPECT_EQ(pmf_format_get_by_nick("sector"), sector);
  EXPECT_STREQ(pmf_format_get_name(track), "track");
  EXPECT_EQ(pmf_format_to_quark(sector), g_quark_from_string("sector"));
  const PmfFormatDefinition *details = pmf_format_get_details(track);
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->value, track);
  EXPECT_STREQ(details->description, "CD track");
}

// Concurrent registrations of the same nicks agree on one number per nick, and definitions
// handed out earlier stay valid while the table grows.
TEST(PmfFormat, RegistrationIsThreadSafe) {
  // Taken before the table grows, to be compared by address after the threads are done.
  const PmfFormatDefinition *time_details = pmf_format_get_details(PMF_FORMAT_TIME);
  constexpr int kThreads = 4, kNicks = 200;
  // Sized up front so that each thread appends to its own inner vector and the outer one never
  // moves while they run.
  std::vector<std::vector<PmfFormat>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&results, t]() {
      // All threads walk the same 200 nicks in the same order, which makes them likely to meet on
      // a nick that is just being added.
      for (int i = 0; i < kNicks; i++) {
        gchar *nick = g_strdup_printf("concurrent-%d", i);
        results[t].push_back(pmf_format_register(nick, "Concurrently registered"));
        // Freed right after registration, so the name lookups further down only work if the table
        // keeps its own copy.
        g_free(nick);
      }
    });
  }
  for (std::thread &thread : threads)
    thread.join();

  // 200 distinct numbers show that no two nicks share one; the comparison with the other threads
  // then shows that each nick got the same number everywhere.
  std::set<PmfFormat> distinct(results[0].begin(), results[0].end());
  EXPECT_EQ(distinct.size(), size_t{kNicks});
  for (int t = 1; t < kThreads; t++) {
    EXPECT_EQ(results[t], results[0]);
  }
  for (int i = 0; i < kNicks; i++) {
    gchar *nick = g_strdup_printf("concurrent-%d", i);
    EXPECT_STREQ(pmf_format_get_name(results[0][i]), nick);
    g_free(nick);
  }
  // Compares the address, not the content: a table that moved its definitions while growing would
  // fail here.
  EXPECT_EQ(pmf_format_get_details(PMF_FORMAT_TIME), time_details);
  EXPECT_STREQ(time_details->nick, "time");
}

TEST(PmfFormat, IteratesEveryDefinitionInOrder) {
  PmfFormat extra = pmf_format_register("iterated", "Iterated format");
  PmfIterator *it = pmf_format_iterate_definitions();
  std::vector<const PmfFormatDefinition *> seen;
  gpointer item;
  // Any result other than OK ends the loop. If the registration inside it made the iterator ask
  // for a resync, the walk would stop early and the size check below would fail.
  while (pmf_iterator_next(it, &item) == PMF_ITERATOR_OK) {
    seen.push_back(static_cast<const PmfFormatDefinition *>(item));
    // A registration in the middle of the walk shows up at its end.
    if (seen.size() == 2)
      pmf_format_register("registered-while-iterating", "Late");
  }
  // Numbers start at 0 without gaps. If extra is 6, the numbers 0 to 6 give seven definitions, and
  // the late one makes eight, which is extra + 2.
  ASSERT_EQ(seen.size(), size_t{extra} + 2);
  for (size_t i = 0; i < seen.size(); i++) {
    // The iterator hands out the table's own definitions, and the position in the walk equals the
    // format's number.
    EXPECT_EQ(seen[i], pmf_format_get_details(static_cast<PmfFormat>(i)));
  }
  EXPECT_STREQ(seen[extra]->nick, "iterated");
  EXPECT_STREQ(seen.back()->nick, "registered-while-iterating");

  // A resync also works on an iterator that has reached its end and takes it back to the first
  // definition.
  pmf_iterator_resync(it);
  ASSERT_EQ(pmf_iterator_next(it, &item), PMF_ITERATOR_OK);
  EXPECT_EQ(item, pmf_format_get_details(PMF_FORMAT_UNDEFINED));
  pmf_iterator_free(it);
}

TEST(PmfFormat, ContainsLooksThroughAZeroTerminatedList) {
  // UNDEFINED ends the list, so it can't be an entry itself. BYTES sits right before it to check
  // that the last real entry is still found.
  const PmfFormat formats[] = {PMF_FORMAT_TIME, PMF_FORMAT_BYTES, PMF_FORMAT_UNDEFINED};
  EXPECT_TRUE(pmf_formats_contains(formats, PMF_FORMAT_TIME));
  EXPECT_TRUE(pmf_formats_contains(formats, PMF_FORMAT_BYTES));
  EXPECT_FALSE(pmf_formats_contains(formats, PMF_FORMAT_DEFAULT));
  const PmfFormat empty[] = {PMF_FORMAT_UNDEFINED};
  EXPECT_FALSE(pmf_formats_contains(empty, PMF_FORMAT_TIME));
}

TEST(PmfFormat, EnumTypeHasTheStandardNicks) {
  auto *klass = static_cast<GEnumClass *>(g_type_class_ref(PMF_TYPE_FORMAT));
  // The value is read straight from the lookup result, which GLib returns as null for a nick it
  // doesn't know.
  EXPECT_EQ(g_enum_get_value_by_nick(klass, "time")->value, PMF_FORMAT_TIME);
  EXPECT_EQ(g_enum_get_value_by_nick(klass, "percent")->value, PMF_FORMAT_PERCENT);
  EXPECT_STREQ(g_enum_get_value(klass, PMF_FORMAT_BYTES)->value_name, "PMF_FORMAT_BYTES");
  g_type_class_unref(klass);
}

}  // namespace
