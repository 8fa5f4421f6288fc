// The debug log: categories and their thresholds, log calls and log functions, the default
// output line, memory dumps and function names.

#include "tests/support/pmf_test_log.h"

#include <pmf/pmfinfo_private.h>

#include <pmf/cxx/ref.h>

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// One log call as a log function saw it. The strings are owned copies, while category and object
// are plain pointers kept for comparing addresses. The object may already be released when a test
// checks it, so it must not be dereferenced.
struct LoggedCall {
  PmfDebugCategory *category;
  PmfDebugLevel level;
  std::string file;
  std::string function;
  gint line;
  GObject *object;
  std::string message;
};

// A log function whose user data is the vector to append to. It fetches the message text during
// the call and stores a copy, so the record does not depend on the lifetime of the
// PmfDebugMessage.
void capture(PmfDebugCategory *category, PmfDebugLevel level, const gchar *file,
             const gchar *function, gint line, GObject *object, PmfDebugMessage *message,
             gpointer data) {
  static_cast<std::vector<LoggedCall> *>(data)->push_back(
      {category, level, file, function, line, object, pmf_debug_message_get(message)});
}

// Takes the default output away and captures log calls instead; puts everything back after.
class DebugLog : public testing::Test {
 protected:
  void SetUp() override {
    pmf_debug_remove_log_function(pmf_debug_log_default);
    // The address of calls_ is both the place to store calls and the key by which TearDown removes
    // this registration.
    pmf_debug_add_log_function(capture, &calls_);
  }

  void TearDown() override {
    // Must come before calls_ is destroyed, since capture would otherwise append to a dead vector.
    pmf_debug_remove_log_function_by_data(&calls_);
    pmf_debug_add_log_function(pmf_debug_log_default, nullptr);
    // Patterns, default threshold and the active switch outlive a test, so what one test sets
    // would decide the thresholds of the next.
    for (const std::string &pattern : patterns_)
      pmf_debug_unset_threshold_for_name(pattern.c_str());
    pmf_debug_set_default_threshold(PMF_LEVEL_NONE);
    pmf_debug_set_active(TRUE);
  }

  // A category of this test (names are process-wide, so each test uses its own).
  PmfDebugCategory *category(const char *name, PmfDebugLevel threshold = PMF_LEVEL_NONE) {
    // The explicit threshold is set after creation, so it replaces whatever the current settings
    // gave the category.
    PmfDebugCategory *cat = _pmf_debug_category_new(name, 0, "test category");
    pmf_debug_category_set_threshold(cat, threshold);
    return cat;
  }

  // A new category with the threshold the settings give it.
  PmfDebugCategory *category_as_created(const char *name) {
    // Unlike category(), this sets no threshold, because doing so would overwrite the value under
    // test.
    return _pmf_debug_category_new(name, 0, "test category");
  }

  // Applies a threshold list, remembering its patterns for clean-up.
  void apply(const char *settings) {
    // The list is split a second time here just to learn its patterns. For " spacecat : 7 , 1" the
    // parts are " spacecat : 7 " and " 1": the first leaves "spacecat", the second has no colon,
    // so it is a default level and leaves nothing to unset.
    gchar **parts = g_strsplit(settings, ",", -1);
    for (gchar **part = parts; *part; ++part) {
      if (gchar *colon = std::strrchr(*part, ':')) {
        *colon = '\0';
        // Trimmed because pmf_debug_unset_threshold_for_name is later given this text and has to
        // find the pattern without the spaces around it.
        patterns_.emplace_back(g_strstrip(*part));
      }
    }
    g_strfreev(parts);
    // Passes the untouched input, since the loop above cut its own pieces apart at the colons.
    pmf::detail::apply_threshold_settings(settings);
  }

  // Registered by address with the log, so it has to stay a member that lives through the whole
  // test.
  std::vector<LoggedCall> calls_;
  // Patterns that TearDown unsets. A test that sets patterns without apply() has to fill this in
  // itself.
  std::vector<std::string> patterns_;
};

// --- thresholds ---------------------------------------------------------------------------

struct ThresholdCase {
  // Used as the test name through the stream operator below, so it must be unique and free of
  // spaces and punctuation.
  const char *name;
  const char *settings;  // as PMF_DEBUG gives them
  const char *category;
  PmfDebugLevel expected;
};

// PrintToStringParamName builds the test name from the printed parameter, so printing anything
// beyond the name would make it invalid.
std::ostream &operator<<(std::ostream &out, const ThresholdCase &c) {
  return out << c.name;
}

// DebugLog already derives from testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would add a second Test base.
class DebugThresholds : public DebugLog, public testing::WithParamInterface<ThresholdCase> {};

TEST_P(DebugThresholds, SelectCategoriesByPattern) {
  const ThresholdCase &c = GetParam();
  PmfDebugCategory *cat = _pmf_debug_category_new(c.category, 0, nullptr);
  // Drops a threshold the category may already have, so the value read at the end comes from the
  // settings of this case.
  pmf_debug_category_reset_threshold(cat);
  apply(c.settings);
  EXPECT_EQ(pmf_debug_category_get_threshold(cat), c.expected);
}

// Of the patterns that match, the last one given wins, however exact it is: "newcat*:2,newcat_a:6"
// gives 6, but "wincat_a:6,wincat*:1" gives 1. A bare number is the default for categories without
// a match, so "othercat:5,4" leaves nomatchcat at 4. Matching respects case, and level 0 switches
// a category off again.
INSTANTIATE_TEST_SUITE_P(
    Patterns, DebugThresholds,
    testing::Values(
        ThresholdCase{"ExactName", "exactcat:5", "exactcat", PMF_LEVEL_LOG},
        ThresholdCase{"StarGlob", "globcat*:3", "globcat_video", PMF_LEVEL_INFO},
        ThresholdCase{"QuestionGlob", "qcat?:2", "qcat1", PMF_LEVEL_WARNING},
        ThresholdCase{"NoMatchTakesDefault", "othercat:5,4", "nomatchcat", PMF_LEVEL_DEBUG},
        ThresholdCase{"NewestPatternWins", "newcat*:2,newcat_a:6", "newcat_a", PMF_LEVEL_FIXME},
        ThresholdCase{"NewerGlobOverridesName", "wincat_a:6,wincat*:1", "wincat_a",
                      PMF_LEVEL_ERROR},
        ThresholdCase{"CaseSensitive", "CASECAT:5", "casecat", PMF_LEVEL_NONE},
        ThresholdCase{"SpacesAroundEntries", " spacecat : 7 , 1", "spacecat", PMF_LEVEL_TRACE},
        ThresholdCase{"MemdumpLevel", "dumpcat:9", "dumpcat", PMF_LEVEL_MEMDUMP},
        ThresholdCase{"OffAgain", "offcat*:5,offcat:0", "offcat", PMF_LEVEL_NONE}),
    testing::PrintToStringParamName());

TEST_F(DebugLog, CategoriesCreatedLaterTakeTheNewestMatchingPattern) {
  // latecat_video matches both patterns and takes the newer 5, latecat_audio matches just the
  // first and takes 2. latercat matches neither, as its fifth letter is an r, and gets the default
  // 7.
  apply("latecat*:2,latecat_v*:5,7");
  EXPECT_EQ(pmf_debug_category_get_threshold(category_as_created("latecat_video")), PMF_LEVEL_LOG);
  EXPECT_EQ(pmf_debug_category_get_threshold(category_as_created("latecat_audio")),
            PMF_LEVEL_WARNING);
  EXPECT_EQ(pmf_debug_category_get_threshold(category_as_created("latercat")), PMF_LEVEL_TRACE);
}

TEST_F(DebugLog, RejectsMalformedSettingsWithAWarning) {
  PmfDebugCategory *cat = category("badsettingcat", PMF_LEVEL_WARNING);
  // In order: a level that is no number, one above the highest level 9, an empty pattern, an empty
  // level, a word without a level, and a negative level.
  for (const char *bad : {"badsettingcat:x", "badsettingcat:10", ":3", "badsettingcat:", "loud",
                          "badsettingcat:-1"}) {
    SCOPED_TRACE(bad);
    // Called directly and not through apply(), since a rejected entry must leave no pattern to
    // clean up. The two checks that follow show that neither the category nor the default moved.
    PMF_EXPECT_WARNING(pmf::detail::apply_threshold_settings(bad));
    EXPECT_EQ(pmf_debug_category_get_threshold(cat), PMF_LEVEL_WARNING);
    EXPECT_EQ(pmf_debug_get_default_threshold(), PMF_LEVEL_NONE);
  }
}

TEST_F(DebugLog, UnsettingAPatternFallsBackToOlderPatternsThenTheDefault) {
  PmfDebugCategory *cat = category("unsetcat_x");
  apply("unsetcat*:3");
  apply("unsetcat_x:6");
  // Set after both patterns, yet the category stays at 6: a matching pattern beats the default
  // whatever their order.
  pmf_debug_set_default_threshold(PMF_LEVEL_ERROR);
  EXPECT_EQ(pmf_debug_category_get_threshold(cat), PMF_LEVEL_FIXME);

  // Removing the patterns one at a time uncovers what lay beneath: 6 falls back to 3 from the
  // glob, then to the default 1.
  pmf_debug_unset_threshold_for_name("unsetcat_x");
  EXPECT_EQ(pmf_debug_category_get_threshold(cat), PMF_LEVEL_INFO);
  pmf_debug_unset_threshold_for_name("unsetcat*");
  EXPECT_EQ(pmf_debug_category_get_threshold(cat), PMF_LEVEL_ERROR);
}

TEST_F(DebugLog, StartUpAppliesEnvironmentThenCommandLine) {
  PmfDebugCategory *env_only = category("startenvcat");
  PmfDebugCategory *both = category("startbothcat");
  PmfDebugCategory *neither = category("startnonecat");
  // init_debug reads the settings itself, so the patterns have to be listed here for TearDown.
  patterns_ = {"startenvcat", "startbothcat"};
  g_setenv("PMF_DEBUG", "startenvcat:4,startbothcat:2,6", TRUE);
  pmf::detail::InitSettings settings;
  settings.debug_level = PMF_LEVEL_INFO;  // wins over the bare 6 of the environment
  // Applied after the environment and so the newest pattern: startbothcat ends at 7, not at the 2
  // from PMF_DEBUG. startenvcat has no such entry and keeps its 4.
  settings.debug_specs = {"startbothcat:7"};
  settings.debug_no_color = true;

  pmf::detail::init_debug(settings);
  // The variable belongs to the whole process, so it is removed as soon as init_debug has read it.
  g_unsetenv("PMF_DEBUG");
  EXPECT_EQ(pmf_debug_category_get_threshold(env_only), PMF_LEVEL_DEBUG);
  EXPECT_EQ(pmf_debug_category_get_threshold(both), PMF_LEVEL_TRACE);
  EXPECT_EQ(pmf_debug_category_get_threshold(neither), PMF_LEVEL_INFO);
  EXPECT_FALSE(pmf_debug_is_colored());
  // TearDown does not restore the colour setting, so the test does it here.
  pmf_debug_set_colored(TRUE);
}

// --- categories ---------------------------------------------------------------------------

TEST_F(DebugLog, CategoriesAreCreatedOnceAndFoundByName) {
  PMF_DEBUG_CATEGORY_STATIC(first);
  PMF_DEBUG_CATEGORY_INIT(first, "oncecat", PMF_DEBUG_FG_RED | PMF_DEBUG_BOLD, "made once");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(pmf_debug_category_get_name(first), "oncecat");
  EXPECT_EQ(pmf_debug_category_get_color(first), guint(PMF_DEBUG_FG_RED | PMF_DEBUG_BOLD));
  EXPECT_STREQ(pmf_debug_category_get_description(first), "made once");

  // Another module asking for the same name gets the existing category, unchanged.
  PmfDebugCategory *second = nullptr;
  // The colour and description given here differ on purpose: they must be ignored in favour of
  // those from the first creation.
  PMF_DEBUG_CATEGORY_INIT(second, "oncecat", 0, "other");
  EXPECT_EQ(second, first);
  EXPECT_STREQ(pmf_debug_category_get_description(second), "made once");

  PmfDebugCategory *found = nullptr;
  PMF_DEBUG_CATEGORY_GET(found, "oncecat");
  EXPECT_EQ(found, first);
  // found still holds the category from the lookup above, so this also shows that an unknown name
  // resets the variable to null.
  PMF_DEBUG_CATEGORY_GET(found, "no such category");
  EXPECT_EQ(found, nullptr);

  GSList *all = pmf_debug_get_all_categories();
  EXPECT_NE(g_slist_find(all, first), nullptr);
  // Frees the list cells alone. The categories are not the caller's to free.
  g_slist_free(all);
}

TEST_F(DebugLog, TheCoreHasItsDefaultAndPerformanceCategories) {
  ASSERT_NE(PMF_CAT_DEFAULT, nullptr);
  EXPECT_STREQ(pmf_debug_category_get_name(PMF_CAT_DEFAULT), "default");
  PmfDebugCategory *performance = nullptr;
  PMF_DEBUG_CATEGORY_GET(performance, "PMF_PERFORMANCE");
  EXPECT_NE(performance, nullptr);
}

TEST(DebugLevel, HasItsName) {
  const std::pair<PmfDebugLevel, const char *> names[] = {
      {PMF_LEVEL_NONE, "NONE"},       {PMF_LEVEL_ERROR, "ERROR"},
      {PMF_LEVEL_WARNING, "WARNING"}, {PMF_LEVEL_INFO, "INFO"},
      {PMF_LEVEL_DEBUG, "DEBUG"},     {PMF_LEVEL_LOG, "LOG"},
      {PMF_LEVEL_FIXME, "FIXME"},     {PMF_LEVEL_TRACE, "TRACE"},
      {PMF_LEVEL_MEMDUMP, "MEMDUMP"}, {static_cast<PmfDebugLevel>(8), ""},
      {PMF_LEVEL_COUNT, ""}};
  // Value 8 lies unused between TRACE and MEMDUMP. It and the count past the last level give an
  // empty string, not null, so the result can be printed as it is.
  for (const auto &[level, name] : names) {
    EXPECT_STREQ(pmf_debug_level_get_name(level), name) << level;
  }
}

// --- log calls ----------------------------------------------------------------------------

int evaluations = 0;
// Used as a log argument: the side effect shows whether the macro evaluated its arguments.
int counted() {
  return ++evaluations;
}

TEST_F(DebugLog, ADisabledCallDoesNotEvaluateItsArguments) {
  PmfDebugCategory *cat = category("lazycat", PMF_LEVEL_INFO);
  PmfDebugCategory *missing = nullptr;
  // The counter is a global shared with the rate limit test, so each of the two resets it before
  // counting.
  evaluations = 0;
  // The category stops at INFO, so DEBUG, LOG and MEMDUMP are hidden. The INFO call is skipped for
  // another reason: its category is null.
  PMF_CAT_DEBUG(cat, "%d", counted());
  PMF_CAT_LOG_OBJECT(cat, nullptr, "%d", counted());
  PMF_CAT_INFO(missing, "%d", counted());
  // The comma expression counts an evaluation and still yields a pointer for the data argument.
  PMF_CAT_MEMDUMP(cat, "dump", (counted(), "x"), 1);
  EXPECT_EQ(evaluations, 0);
  EXPECT_TRUE(calls_.empty());

  // With logging inactive even an ERROR is skipped before its arguments are touched, although the
  // threshold would let it through.
  pmf_debug_set_active(FALSE);
  PMF_CAT_ERROR(cat, "%d", counted());
  EXPECT_EQ(evaluations, 0);
  pmf_debug_set_active(TRUE);

  PMF_CAT_INFO(cat, "%d", counted());
  EXPECT_EQ(evaluations, 1);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].message, "1");
}

TEST_F(DebugLog, LogFunctionsReceiveCategoryLevelPositionAndObject) {
  PmfDebugCategory *cat = category("positioncat", PMF_LEVEL_LOG);
  GObject *object = static_cast<GObject *>(g_object_new(G_TYPE_OBJECT, nullptr));
  // Holds the number of the next line, so the log call has to stay directly beneath it.
  const int line = __LINE__ + 1;
  PMF_CAT_WARNING_OBJECT(cat, object, "%s has %d", "it", 3);
// PMF_LOG looks up the name PMF_CAT_DEFAULT where it is expanded, so defining it here redirects
// the call to the category of this test.
#define PMF_CAT_DEFAULT cat
  PMF_LOG("through the default category");
#undef PMF_CAT_DEFAULT
  // The plain function takes its position as arguments, so a message can carry the file, function
  // and line of some other code.
  pmf_debug_log(cat, PMF_LEVEL_ERROR, "alsa/pcm.c", "snd_pcm_open", 77, nullptr, "%s", "bridged");
  // Level 7 exceeds the threshold of 5, and pmf_debug_log checks this itself, which is why three
  // calls and not four are expected.
  pmf_debug_log(cat, PMF_LEVEL_TRACE, "x.c", "f", 1, nullptr, "above the threshold");
  g_object_unref(object);

  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[0].category, cat);
  EXPECT_EQ(calls_[0].level, PMF_LEVEL_WARNING);
  EXPECT_EQ(calls_[0].file, __FILE__);
  EXPECT_EQ(calls_[0].function, "TestBody");
  EXPECT_EQ(calls_[0].line, line);
  EXPECT_EQ(calls_[0].object, object);
  EXPECT_EQ(calls_[0].message, "it has 3");
  EXPECT_EQ(calls_[1].level, PMF_LEVEL_LOG);
  EXPECT_EQ(calls_[1].message, "through the default category");
  EXPECT_EQ(calls_[2].file, "alsa/pcm.c");
  EXPECT_EQ(calls_[2].function, "snd_pcm_open");
  EXPECT_EQ(calls_[2].line, 77);
  EXPECT_EQ(calls_[2].object, nullptr);
}

// A call site that hostile input reaches for every byte logs the first few messages and
// drops the rest; a hidden level counts nothing.
TEST_F(DebugLog, RateLimitedCallSitesLogTheFirstFewOfABurst) {
  PmfDebugCategory *cat = category("ratecat", PMF_LEVEL_WARNING);
  // The limit is kept per call site, so the loop has to go through one and the same macro use.
  // Messages 0 to 9 pass and the rest are dropped, provided the loop finishes within one interval.
  for (int i = 0; i < 1000; ++i)
    PMF_CAT_WARNING_OBJECT_RATELIMITED(cat, nullptr, "bad byte %d", i);
  ASSERT_EQ(calls_.size(), static_cast<size_t>(PMF_DEBUG_RATELIMIT_BURST));
  EXPECT_EQ(calls_[0].message, "bad byte 0");
  EXPECT_EQ(calls_.back().message, "bad byte 9");
  EXPECT_EQ(calls_[0].level, PMF_LEVEL_WARNING);
  EXPECT_EQ(calls_[0].file, __FILE__);

  calls_.clear();
  evaluations = 0;
  // For a hidden level the threshold check comes first, so the arguments are not evaluated even
  // for the first calls of a burst.
  for (int i = 0; i < 100; ++i)
    PMF_CAT_DEBUG_OBJECT_RATELIMITED(cat, nullptr, "%d", counted());
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(evaluations, 0);
}

// Each interval passes a new burst; the first message after dropped ones is preceded by
// their count.
TEST(DebugRateLimit, PassesABurstPerIntervalAndCountsWhatItDropped) {
  // The limiter is called directly with times chosen by the test, so the passing of an interval
  // needs no waiting.
  PmfDebugRateLimit limit{};
  // Not zero at first, so the checks in the loop show that the function writes the count.
  guint suppressed = 99;
  constexpr gint64 kStart = 1000000;
  for (guint i = 0; i < PMF_DEBUG_RATELIMIT_BURST; ++i) {
    EXPECT_TRUE(_pmf_debug_ratelimit_pass(&limit, kStart + i, &suppressed));
    EXPECT_EQ(suppressed, 0u);
  }
  // The last moment of the interval that began at kStart: the burst is used up, so these 25 calls
  // are refused and counted.
  for (guint i = 0; i < 25; ++i)
    EXPECT_FALSE(
        _pmf_debug_ratelimit_pass(&limit, kStart + PMF_DEBUG_RATELIMIT_INTERVAL - 1, &suppressed));
  // Exactly one interval after the first message a new one begins, so the end of an interval is
  // exclusive. This call passes and reports the 25 dropped ones.
  EXPECT_TRUE(
      _pmf_debug_ratelimit_pass(&limit, kStart + PMF_DEBUG_RATELIMIT_INTERVAL, &suppressed));
  EXPECT_EQ(suppressed, 25u);
  // The count was handed over with the previous message and starts again from 0.
  EXPECT_TRUE(
      _pmf_debug_ratelimit_pass(&limit, kStart + PMF_DEBUG_RATELIMIT_INTERVAL + 1, &suppressed));
  EXPECT_EQ(suppressed, 0u);
}

void count_calls(PmfDebugCategory *, PmfDebugLevel, const gchar *, const gchar *, gint, GObject *,
                 PmfDebugMessage *, gpointer data) {
  ++*static_cast<int *>(data);
}

TEST_F(DebugLog, LogFunctionsAreRemovedByFunctionOrData) {
  PmfDebugCategory *cat = category("removecat", PMF_LEVEL_INFO);
  int first = 0, second = 0;
  // The same function is registered twice with different data, so removal by data can take one
  // registration and leave the other.
  pmf_debug_add_log_function(count_calls, &first);
  pmf_debug_add_log_function(count_calls, &second);
  PMF_CAT_INFO(cat, "one");
  EXPECT_EQ(pmf_debug_remove_log_function_by_data(&first), 1u);
  PMF_CAT_INFO(cat, "two");
  // Returns how many registrations were removed: one, as that for first is already gone. A repeat
  // finds nothing and returns 0.
  EXPECT_EQ(pmf_debug_remove_log_function(count_calls), 1u);
  EXPECT_EQ(pmf_debug_remove_log_function(count_calls), 0u);
  PMF_CAT_INFO(cat, "three");
  // first saw "one", second saw "one" and "two", and the capture function of the fixture, which
  // neither removal touched, saw all three.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(calls_.size(), 3u);
}

TEST_F(DebugLog, MemoryDumpsShowOffsetHexAndText) {
  PmfDebugCategory *cat = category("memdumpcat", PMF_LEVEL_MEMDUMP);
  // Sixteen letters fill the first row, then byte 1 and a q start the second. An octal escape ends
  // after three digits, so the q is a character of its own. The length of 18 leaves out the final
  // null byte.
  const char data[] = "ABCDEFGHIJKLMNOP\001q";
  PMF_CAT_MEMDUMP(cat, "header bytes", data, 18);
  // One title line and two rows, for 16 and 2 bytes.
  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[0].level, PMF_LEVEL_MEMDUMP);
  EXPECT_EQ(calls_[0].message, "header bytes (18 bytes)");
  EXPECT_EQ(calls_[1].message,
            "00000000: 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP");
  // The short row is padded so that its text column lines up: 14 missing bytes at 3 characters
  // each, plus the 2 spaces before the text. The unprintable byte 1 appears as a dot.
  EXPECT_EQ(calls_[2].message, "00000010: 01 71" + std::string(14 * 3 + 2, ' ') + ".q");
}

// --- output -------------------------------------------------------------------------------

TEST_F(DebugLog, DefaultLineNamesTimeProcessLevelCategoryPositionAndObject) {
  PmfDebugCategory *cat =
      _pmf_debug_category_new("linecat", PMF_DEBUG_FG_GREEN | PMF_DEBUG_BOLD, nullptr);
  GObject *object = static_cast<GObject *>(g_object_new(G_TYPE_OBJECT, nullptr));
  // The time is in nanoseconds: 3723000000007 is 3723 seconds and 7 nanoseconds, which is
  // 1:02:03.000000007. The path is given in full, but the line must show just the file name.
  const std::string plain =
      pmf::detail::format_log_line(cat, PMF_LEVEL_WARNING, "/src/plugins/foo/pmffoo.cpp",
                                   "pmf_foo_chain", 42, object, "lost sync", 3723000000007, false);
  const std::string pid = std::to_string(getpid());
  EXPECT_TRUE(std::regex_match(
      plain, std::regex("1:02:03\\.000000007 +" + pid +
                        " +0x[0-9a-f]+ WARNING +linecat "
                        "pmffoo\\.cpp:42:pmf_foo_chain:<GObject@0x[0-9a-f]+> lost sync\n")))
      << plain;

  const std::string colored = pmf::detail::format_log_line(
      cat, PMF_LEVEL_WARNING, "pmffoo.cpp", "pmf_foo_chain", 42, nullptr, "lost sync", 0, true);
  // The level and the category each carry their own colour and are reset right after, so the
  // colour does not run into the following text. The category is green (32) and bold (01), as it
  // was created.
  EXPECT_NE(colored.find("\033[01;33mWARNING\033[00m"), std::string::npos) << colored;
  EXPECT_NE(colored.find("\033[00;01;32m             linecat\033[00m"), std::string::npos)
      << colored;
  // Without an object nothing stands between the colon after the function name and the message.
  EXPECT_NE(colored.find(" pmffoo.cpp:42:pmf_foo_chain: lost sync\n"), std::string::npos);
  g_object_unref(object);
}

TEST_F(DebugLog, DefaultFunctionWritesOneLineToStandardError) {
  PmfDebugCategory *cat = category("stderrcat", PMF_LEVEL_INFO);
  // The fixture replaced the default function with capture, so this test swaps them back to see
  // the real output.
  pmf_debug_remove_log_function_by_data(&calls_);
  pmf_debug_add_log_function(pmf_debug_log_default, nullptr);

  std::FILE *sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  // Anything still buffered has to reach the real standard error before the descriptor is
  // redirected.
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(sink), STDERR_FILENO);
  PMF_CAT_INFO(cat, "to the terminal %d", 7);
  // Flushed before the descriptor is put back, or buffered text would go to the terminal and not
  // to the temporary file.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);

  std::rewind(sink);
  char text[512] = {};
  // Reads one byte less than the buffer holds, so the text stays null terminated.
  const size_t read = std::fread(text, 1, sizeof text - 1, sink);
  std::fclose(sink);
  const std::string line(text, read);
  EXPECT_NE(line.find(" INFO "), std::string::npos) << line;
  EXPECT_NE(line.find("stderrcat pmfinfo_test.cpp:"), std::string::npos) << line;
  // The temporary file is not a terminal, so the line must hold no escape character even where
  // colouring is switched on.
  EXPECT_EQ(line.find('\033'), std::string::npos) << "no colour off a terminal: " << line;
  EXPECT_TRUE(line.ends_with(":TestBody: to the terminal 7\n")) << line;
}

// --- function names -----------------------------------------------------------------------

gboolean registered_function(gpointer) {
  return TRUE;
}

gboolean unknown_static_function(gpointer) {
  return FALSE;
}

TEST(DebugFuncPtr, NamesRegisteredExportedAndUnknownFunctions) {
  // The macro registers the name and yields the function itself, so it can be wrapped around a
  // callback where it is passed on.
  gboolean (*registered)(gpointer) = PMF_DEBUG_FUNCPTR(registered_function);
  EXPECT_EQ(registered, registered_function);
  EXPECT_STREQ(PMF_DEBUG_FUNCPTR_NAME(registered_function), "registered_function");

  // Not registered: the dynamic linker knows exported functions.
  EXPECT_STREQ(PMF_DEBUG_FUNCPTR_NAME(pmf_segment_new), "pmf_segment_new");
  EXPECT_STREQ(_pmf_debug_nameof_funcptr(nullptr), "(NULL)");
  // A function the dynamic linker does not know: its address.
  const std::string address = PMF_DEBUG_FUNCPTR_NAME(unknown_static_function);
  // The function sits in an unnamed namespace and is not exported, so no symbol name can be found
  // and the address printed with %p is expected.
  pmf::GCharPtr expected(g_strdup_printf("%p", reinterpret_cast<void *>(unknown_static_function)));
  EXPECT_EQ(address, expected.get());

  // pmf_segment_free is exported, yet the registered name is expected: registered names are looked
  // up before the dynamic linker is asked.
  _pmf_debug_register_funcptr(reinterpret_cast<PmfDebugFuncPtr>(pmf_segment_free), "freeing");
  EXPECT_STREQ(PMF_DEBUG_FUNCPTR_NAME(pmf_segment_free), "freeing");
}

}  // namespace
