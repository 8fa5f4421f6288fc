// The type-find helpers: registered type finders run by rank over buffers and pulled streams,
// the most probable suggestion winning, certainty ending the run, peeks past the end failing
// cleanly, and the look-up by file extension.

#include "tests/support/pmf_test_log.h"

#include <pmf/base/pmftypefindhelper.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using BufferRef = pmf::MiniObjectRef<PmfBuffer>;

// A test type finder: suggests |media_type| with |probability| when |magic| is found at
// |offset| of the stream.
struct Finder {
  const char *name;
  // Higher ranks run first, which also settles ties: of two equally probable suggestions the one
  // made earlier is kept.
  guint rank;
  const char *magic;
  // A negative offset counts back from the end of the stream, so it can match only where the
  // length is known.
  gint64 offset;
  guint probability;
  const char *media_type;
  const char *extensions;  // comma separated, or NULL
  // Whether the finder is registered with caps. The look-up by extension has nothing to return for
  // one without them.
  bool with_caps;
  // Runs since the current test began: raised by find_magic, set back to zero by SetUp.
  int calls;
};

// The entries overlap on purpose. "AAAA" satisfies both a and b, where b wins on probability
// despite its lower rank; "AAAAC" satisfies c and d with certainty, where only rank decides; "FF"
// gives f and g equal probability. The address of each entry is handed to the registration as user
// data, so the table must live as long as the registered finders do.
Finder finders[] = {
    {"test-possible-a", PMF_RANK_PRIMARY, "AAAA", 0, PMF_TYPE_FIND_POSSIBLE, "application/x-test-a",
     "tsta,TSTB", true, 0},
    {"test-likely-b", PMF_RANK_MARGINAL, "AA", 0, PMF_TYPE_FIND_LIKELY, "application/x-test-b",
     "tstb", true, 0},
    {"test-certain-c", PMF_RANK_SECONDARY, "AAAAC", 0, PMF_TYPE_FIND_MAXIMUM,
     "application/x-test-c", nullptr, false, 0},
    {"test-certain-d", PMF_RANK_NONE, "AAAAC", 0, PMF_TYPE_FIND_MAXIMUM, "application/x-test-d",
     "tstd", false, 0},
    {"test-deep-e", PMF_RANK_SECONDARY, "EEEE", 64, PMF_TYPE_FIND_NEARLY_CERTAIN,
     "application/x-test-e", nullptr, false, 0},
    {"test-tail-t", PMF_RANK_SECONDARY, "TAIL", -4, PMF_TYPE_FIND_LIKELY, "application/x-test-t",
     nullptr, false, 0},
    {"test-equal-f", PMF_RANK_PRIMARY, "FF", 0, PMF_TYPE_FIND_LIKELY, "application/x-test-f",
     nullptr, false, 0},
    {"test-equal-g", PMF_RANK_MARGINAL, "FF", 0, PMF_TYPE_FIND_LIKELY, "application/x-test-g",
     nullptr, false, 0},
};

// One callback serves all the entries, told apart by the user data. The call is counted before the
// peek, so runs that match nothing count too.
void find_magic(PmfTypeFind *find, gpointer data) {
  auto *finder = static_cast<Finder *>(data);
  finder->calls++;
  const guint size = static_cast<guint>(std::strlen(finder->magic));
  // The peek gives null when the range cannot be had, so the pointer is tested before the bytes
  // are compared.
  const guint8 *bytes = pmf_type_find_peek(find, finder->offset, size);
  if (bytes && std::memcmp(bytes, finder->magic, size) == 0)
    pmf_type_find_suggest_simple(find, finder->probability, finder->media_type, nullptr);
}

class TypeFindHelperTest : public testing::Test {
 protected:
  // Runs once for each test suite, and the parameterised suite derived from this fixture is a
  // suite of its own. A full run therefore registers the same names twice, and both registrations
  // have to succeed.
  static void SetUpTestSuite() {
    for (Finder &finder : finders) {
      // "tsta,TSTB" becomes a null-terminated array of two strings. The array and the caps below
      // are released at the end of each pass, while FactoriesTellWhatTheyRecognise reads the same
      // values back later, so the registration cannot depend on these temporaries.
      pmf::StrvPtr extensions(finder.extensions ? g_strsplit(finder.extensions, ",", -1) : nullptr);
      pmf::CapsRef caps(pmf::kAdopt,
                        finder.with_caps ? pmf_caps_from_string(finder.media_type) : nullptr);
      ASSERT_TRUE(pmf_type_find_register(nullptr, finder.name, finder.rank, find_magic,
                                         extensions.get(), caps.get(), &finder, nullptr));
    }
  }
  void SetUp() override {
    for (Finder &finder : finders)
      finder.calls = 0;
  }
};

// An unknown name records a failure and still returns the first entry, so the caller always gets a
// valid reference.
Finder &finder_named(const char *name) {
  for (Finder &finder : finders) {
    if (std::strcmp(finder.name, name) == 0)
      return finder;
  }
  ADD_FAILURE() << "no finder " << name;
  return finders[0];
}

// Empty input skips the copy, because memcpy must not be given a null pointer even for zero bytes.
BufferRef buffer_of(const std::string &bytes) {
  BufferRef buffer(pmf::kAdopt, pmf_buffer_new_and_alloc(static_cast<guint>(bytes.size())));
  if (!bytes.empty())
    std::memcpy(PMF_BUFFER_DATA(buffer.get()), bytes.data(), bytes.size());
  return buffer;
}

// Null caps give an empty string, so "nothing found" is compared like any other result. Only the
// first structure is looked at.
std::string media_type_of(PmfCaps *caps) {
  return caps ? pmf_structure_get_name(pmf_caps_get_structure(caps, 0)) : "";
}

struct BufferCase {
  const char *label;
  std::string bytes;
  const char *expected;  // "" when nothing is found
  guint probability;
};

class TypeFindBufferTest : public TypeFindHelperTest,
                           public testing::WithParamInterface<BufferCase> {};

TEST_P(TypeFindBufferTest, FindsTheMostProbableType) {
  const BufferCase &c = GetParam();
  BufferRef buffer = buffer_of(c.bytes);
  // Starts at the maximum so that the cases finding nothing show that the helper writes 0 itself.
  PmfTypeFindProbability probability = PMF_TYPE_FIND_MAXIMUM;
  pmf::CapsRef caps(pmf::kAdopt,
                    pmf_type_find_helper_for_buffer(nullptr, buffer.get(), &probability));
  EXPECT_EQ(media_type_of(caps.get()), c.expected);
  EXPECT_EQ(static_cast<guint>(probability), c.probability);
}

// The deep finder wants bytes 64 to 67: the 68-byte buffer just holds them, the 66-byte one ends
// two short. In the "TAIL" case the magic is there, but a peek from the end fails on a buffer, so
// nothing is found. The labels become part of the test names and may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Buffers, TypeFindBufferTest,
    testing::Values(BufferCase{"likely_beats_possible", "AAAAxxxx", "application/x-test-b",
                               PMF_TYPE_FIND_LIKELY},
                    BufferCase{"only_one_matches", "AAxxxxxx", "application/x-test-b",
                               PMF_TYPE_FIND_LIKELY},
                    BufferCase{"certain_first_by_rank", "AAAACxxx", "application/x-test-c",
                               PMF_TYPE_FIND_MAXIMUM},
                    BufferCase{"equal_probability_higher_rank", "FFxx", "application/x-test-f",
                               PMF_TYPE_FIND_LIKELY},
                    BufferCase{"deep_magic", std::string(64, '\0') + "EEEE", "application/x-test-e",
                               PMF_TYPE_FIND_NEARLY_CERTAIN},
                    // Zero bytes, which no real type finder takes for anything (text included).
                    BufferCase{"deep_magic_cut_short", std::string(64, '\0') + "EE", "", 0},
                    BufferCase{"no_end_in_a_buffer", std::string(4, '\0') + "TAIL", "", 0},
                    BufferCase{"unknown", std::string(8, '\0'), "", 0},
                    BufferCase{"empty", "", "", 0}),
    [](const testing::TestParamInfo<BufferCase> &param) { return param.param.label; });

// Finder a runs first and matches, but only as possible, so the run goes on to c. Its certain
// match ends the run before d, which would match the same bytes.
TEST_F(TypeFindHelperTest, ACertainTypeFinderEndsTheRun) {
  BufferRef buffer = buffer_of("AAAACxxx");
  pmf::CapsRef caps(pmf::kAdopt, pmf_type_find_helper_for_buffer(nullptr, buffer.get(), nullptr));
  EXPECT_EQ(finder_named("test-certain-c").calls, 1);
  EXPECT_EQ(finder_named("test-certain-d").calls, 0);  // ranked below the certain one
  EXPECT_EQ(finder_named("test-possible-a").calls, 1);
}

// A source pad serving the bytes of |stream|.
class StreamPad {
 public:
  // The pad keeps a plain pointer to this object for get_range, so a StreamPad must stay where it
  // was built and not be copied or moved. The get-range function is in place before pull mode is
  // switched on.
  explicit StreamPad(std::string stream) : stream_(std::move(stream)) {
    pad_ = pmf::ObjectRef<PmfPad>(pmf::kAdopt,
                                  PMF_PAD(pmf_object_ref_sink(pmf_pad_new("src", PMF_PAD_SRC))));
    pmf_pad_set_element_private(pad_.get(), this);
    pmf_pad_set_getrange_function(pad_.get(), get_range);
    EXPECT_TRUE(pmf_pad_activate_pull(pad_.get(), TRUE));
  }
  // Pull mode ends while the pad and the bytes it serves still exist; the members are destroyed
  // after this body.
  ~StreamPad() { pmf_pad_activate_pull(pad_.get(), FALSE); }
  PmfPad *pad() const { return pad_.get(); }
  guint64 size() const { return stream_.size(); }

 private:
  static PmfFlowReturn get_range(PmfPad *pad, guint64 offset, guint length, PmfBuffer **buffer) {
    auto *self = static_cast<StreamPad *>(pmf_pad_get_element_private(pad));
    // Starting at or past the end is the end of the stream. The test also keeps substr from
    // throwing on an offset beyond the string. A range that only crosses the end is shortened:
    // 4096 bytes asked at 0 of a 68-byte stream give 68.
    if (offset >= self->stream_.size())
      return PMF_FLOW_UNEXPECTED;
    *buffer = buffer_of(self->stream_.substr(offset, length)).release();
    return PMF_FLOW_OK;
  }
  std::string stream_;
  pmf::ObjectRef<PmfPad> pad_;
};

TEST_F(TypeFindHelperTest, PullsFromASourcePadAndPeeksAtItsEnd) {
  // 10004 bytes in all, so the tail finder's offset of -4 comes to 10000.
  StreamPad tail(std::string(10000, '\0') + "TAIL");
  pmf::CapsRef found(pmf::kAdopt, pmf_type_find_helper(tail.pad(), tail.size()));
  EXPECT_EQ(media_type_of(found.get()), "application/x-test-t");

  // Without the stream's length its end cannot be seen.
  pmf::CapsRef unknown(pmf::kAdopt, pmf_type_find_helper(tail.pad(), 0));
  EXPECT_FALSE(unknown);

  // A length of 0 stands for unknown, yet offsets counted from the start still work.
  StreamPad deep(std::string(64, '\0') + "EEEE");
  pmf::CapsRef deep_found(pmf::kAdopt, pmf_type_find_helper(deep.pad(), 0));
  EXPECT_EQ(media_type_of(deep_found.get()), "application/x-test-e");
}

// Matching ignores case both ways: "TSTA" finds the registered "tsta", and "tstb" finds the
// registered "TSTB" of a.
TEST_F(TypeFindHelperTest, ExtensionsFindTheHighestRankedTypeFinderWithCaps) {
  struct {
    const char *extension;
    const char *expected;
  } cases[] = {
      {"tsta", "application/x-test-a"},
      {"TSTA", "application/x-test-a"},
      {"tstb", "application/x-test-a"},  // both list it; a is ranked higher
      {"tstd", ""},                      // d has no caps to give
      {"nope", ""},
  };
  for (const auto &c : cases) {
    pmf::CapsRef caps(pmf::kAdopt, pmf_type_find_helper_for_extension(nullptr, c.extension));
    EXPECT_EQ(media_type_of(caps.get()), c.expected) << c.extension;
  }
}

TEST_F(TypeFindHelperTest, FactoriesTellWhatTheyRecognise) {
  GList *list = pmf_type_find_factory_get_list();
  PmfTypeFindFactory *found = nullptr;
  // The factory found is used as long as the list is held, so the list is freed only after the
  // last check.
  for (GList *item = list; item; item = item->next) {
    if (std::strcmp(pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(item->data)),
                    "test-possible-a") == 0)
      found = PMF_TYPE_FIND_FACTORY(item->data);
  }
  ASSERT_NE(found, nullptr);
  gchar **extensions = pmf_type_find_factory_get_extensions(found);
  ASSERT_NE(extensions, nullptr);
  // Extensions come back in the order and case they were registered with, ended by a null.
  EXPECT_STREQ(extensions[0], "tsta");
  EXPECT_STREQ(extensions[1], "TSTB");
  EXPECT_EQ(extensions[2], nullptr);
  EXPECT_EQ(media_type_of(pmf_type_find_factory_get_caps(found)), "application/x-test-a");
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(found)), PMF_RANK_PRIMARY);
  pmf_plugin_feature_list_free(list);
}

TEST_F(TypeFindHelperTest, BadArgumentsAreRefused) {
  // Each refused call must log a critical message as well as return null or FALSE.
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_type_find_helper_for_buffer(nullptr, nullptr, nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_type_find_helper_for_extension(nullptr, nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_type_find_register(
      nullptr, "test-no-function", PMF_RANK_NONE, nullptr, nullptr, nullptr, nullptr, nullptr)));
}

}  // namespace
