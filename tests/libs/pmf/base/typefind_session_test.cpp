// Type-find sessions: peeking at a buffer and at pulled ranges, including past the ends, and
// keeping the best suggestion.

#include "tests/support/pmf_test_log.h"

#include <pmf/base/typefind_session.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using BufferRef = pmf::MiniObjectRef<PmfBuffer>;
using pmf::base::BufferSource;
using pmf::base::RangeSource;
using pmf::base::TypeFindSession;

// A buffer of |size| bytes, byte i holding i % 251.
BufferRef counting_buffer(guint size, guint64 first = 0) {
  // The value follows the position in the whole stream, with |first| as the position of byte 0, so
  // separately pulled pieces fit together. As 251 does not divide powers of two, a piece misplaced
  // by such a distance shows: byte 4096 holds 80, not 0.
  BufferRef buffer(pmf::kAdopt, pmf_buffer_new_and_alloc(size));
  for (guint i = 0; i < size; i++)
    PMF_BUFFER_DATA(buffer.get())[i] = static_cast<guint8>((first + i) % 251);
  return buffer;
}

struct PeekCase {
  const char *label;
  gint64 offset;
  guint size;
  bool available;
};

// Peeks over a buffer of 100 bytes: only what lies inside it from the start can be had.
class BufferPeekTest : public testing::TestWithParam<PeekCase> {};

TEST_P(BufferPeekTest, Peeks) {
  const PeekCase &c = GetParam();
  BufferRef buffer = counting_buffer(100);
  BufferSource source(buffer.get());
  // The session is declared after its source and so is destroyed before it; keep that order.
  TypeFindSession session(source);
  const guint8 *bytes = pmf_type_find_peek(session.find(), c.offset, c.size);
  EXPECT_EQ(bytes != nullptr, c.available);
  if (bytes) {
    // The value equals the offset only below 251, which holds for the offsets that can be had
    // here, 0 and 96.
    EXPECT_EQ(bytes[0], c.offset);
  }
  // A buffer source reports 0, the same answer as a stream of unknown length, which goes with its
  // refusal of offsets from the end.
  EXPECT_EQ(pmf_type_find_get_length(session.find()), 0u);
}

// 96 + 4 reaches exactly 100 and fits; 97 + 4 is one too many. The two extreme cases guard the sum
// of offset and size: 1 + G_MAXUINT would wrap to 0 in 32 bits, and G_MAXINT64 + 1 does not fit a
// signed 64-bit value. A peek of zero bytes gives null even inside the buffer.
INSTANTIATE_TEST_SUITE_P(
    Buffer, BufferPeekTest,
    testing::Values(PeekCase{"start", 0, 4, true}, PeekCase{"whole", 0, 100, true},
                    PeekCase{"tail", 96, 4, true}, PeekCase{"past_end", 97, 4, false},
                    PeekCase{"beyond", 100, 1, false}, PeekCase{"far_beyond", G_MAXINT64, 1, false},
                    PeekCase{"nothing", 0, 0, false}, PeekCase{"from_end", -4, 4, false},
                    PeekCase{"huge", 1, G_MAXUINT, false}),
    [](const testing::TestParamInfo<PeekCase> &param) { return param.param.label; });

TEST(BufferPeekTest, AnEmptyBufferHasNothingToPeek) {
  BufferRef buffer(pmf::kAdopt, pmf_buffer_new());
  BufferSource source(buffer.get());
  TypeFindSession session(source);
  EXPECT_EQ(pmf_type_find_peek(session.find(), 0, 1), nullptr);
}

// A stream of kStreamSize counting bytes pulled through a get-range function that records
// its calls.
constexpr guint64 kStreamSize = 10000;

// One request as it was asked for, before any shortening at the end of the stream.
struct Pull {
  guint64 offset;
  guint length;
};
// Global because the get-range function is a plain function with no link to the test; the fixture
// clears it before each test.
std::vector<Pull> pulls;
// Any value but PMF_FLOW_OK makes every pull fail with that value.
PmfFlowReturn refusal = PMF_FLOW_OK;

PmfFlowReturn pull_counting(PmfObject *, guint64 offset, guint length, PmfBuffer **buffer) {
  // Recorded before anything can fail, so refused pulls are counted as well.
  pulls.push_back({offset, length});
  if (refusal != PMF_FLOW_OK)
    return refusal;
  // Has to come before the subtraction below, which is unsigned and would wrap for an offset past
  // the end.
  if (offset >= kStreamSize)
    return PMF_FLOW_UNEXPECTED;
  // Gives what is left when the range crosses the end: 4 bytes asked at 9998 yield 2.
  const guint available = static_cast<guint>(std::min<guint64>(length, kStreamSize - offset));
  *buffer = counting_buffer(available, offset).release();
  return PMF_FLOW_OK;
}

class RangePeekTest : public testing::Test {
 protected:
  void SetUp() override {
    pulls.clear();
    refusal = PMF_FLOW_OK;
  }
};

TEST_F(RangePeekTest, PeeksAtKnownLengthStreamsFromBothEnds) {
  // The null object is passed on to pull_counting, which does not use it.
  RangeSource source(nullptr, pull_counting, kStreamSize);
  TypeFindSession session(source);
  PmfTypeFind *find = session.find();
  EXPECT_EQ(pmf_type_find_get_length(find), kStreamSize);

  const guint8 *head = pmf_type_find_peek(find, 0, 16);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head[5], 5);
  // Neighbouring bytes come from the range already pulled.
  const guint8 *near = pmf_type_find_peek(find, 100, 8);
  ASSERT_NE(near, nullptr);
  EXPECT_EQ(near[0], 100);
  // Bytes 100 to 107 lie within the first pull of at least 4096 bytes, so the second peek caused
  // no new one.
  ASSERT_EQ(pulls.size(), 1u);
  EXPECT_EQ(pulls[0].offset, 0u);
  EXPECT_GE(pulls[0].length, 4096u);

  const guint8 *tail = pmf_type_find_peek(find, -8, 8);
  ASSERT_NE(tail, nullptr);
  // The peek starts at 10000 - 8 = 9992, so its last byte is number 9999, which holds 9999 % 251 =
  // 210.
  EXPECT_EQ(tail[7], (kStreamSize - 1) % 251);
  EXPECT_EQ(pulls.back().offset + pulls.back().length, kStreamSize);  // never past the end

  // What was peeked before stays valid while later ranges are pulled.
  EXPECT_EQ(head[5], 5);

  // The count is taken here so that the refusals below can be shown to be decided from the known
  // length alone, such as 9997 + 4 = 10001 against 10000.
  const std::size_t pulled = pulls.size();
  EXPECT_EQ(pmf_type_find_peek(find, -8, 9), nullptr);               // starts before the stream
  EXPECT_EQ(pmf_type_find_peek(find, kStreamSize - 3, 4), nullptr);  // runs past its end
  // The lowest 64-bit value has no positive counterpart, so code that negates the offset to count
  // from the end must not trip over it.
  EXPECT_EQ(pmf_type_find_peek(find, G_MININT64, 4), nullptr);
  EXPECT_EQ(pulls.size(), pulled);  // none of them asked upstream
}

TEST_F(RangePeekTest, AStreamOfUnknownLengthIsPeekedFromTheStartOnly) {
  RangeSource source(nullptr, pull_counting, 0);
  TypeFindSession session(source);
  PmfTypeFind *find = session.find();
  EXPECT_EQ(pmf_type_find_get_length(find), 0u);
  EXPECT_EQ(pmf_type_find_peek(find, -4, 4), nullptr);
  // 9996 + 4 ends exactly at the stream's end, so the pull still delivers all the bytes asked for.
  EXPECT_NE(pmf_type_find_peek(find, kStreamSize - 4, 4), nullptr);
  // Upstream gives less than asked at the end: the peek fails cleanly.
  EXPECT_EQ(pmf_type_find_peek(find, kStreamSize - 2, 4), nullptr);
  // Here the pull itself fails, as the offset is already past the end; the peek turns that into
  // null too.
  EXPECT_EQ(pmf_type_find_peek(find, kStreamSize + 10, 4), nullptr);
}

TEST_F(RangePeekTest, AFailingPullGivesNothing) {
  refusal = PMF_FLOW_WRONG_STATE;
  RangeSource source(nullptr, pull_counting, kStreamSize);
  TypeFindSession session(source);
  EXPECT_EQ(pmf_type_find_peek(session.find(), 0, 4), nullptr);
  // One failed pull is enough: the peek does not try again.
  EXPECT_EQ(pulls.size(), 1u);
}

// The likely suggestion replaces the possible one, but a later one replaces it only if strictly
// more probable, so neither the equal nor the least probable suggestion changes the result.
TEST(TypeFindSessionTest, KeepsTheMostProbableAndTheFirstAmongEquals) {
  BufferRef buffer = counting_buffer(16);
  BufferSource source(buffer.get());
  TypeFindSession session(source);
  PmfTypeFind *find = session.find();
  pmf_type_find_suggest_simple(find, PMF_TYPE_FIND_POSSIBLE, "audio/x-first", nullptr);
  pmf_type_find_suggest_simple(find, PMF_TYPE_FIND_LIKELY, "audio/x-likely", "rate", G_TYPE_INT,
                               8000, nullptr);
  pmf_type_find_suggest_simple(find, PMF_TYPE_FIND_LIKELY, "audio/x-too-late", nullptr);
  pmf_type_find_suggest_simple(find, PMF_TYPE_FIND_MINIMUM, "audio/x-least", nullptr);
  EXPECT_FALSE(session.certain());

  PmfTypeFindProbability probability = PMF_TYPE_FIND_MINIMUM;
  // The caps taken belong to the caller, hence the adopting reference.
  pmf::CapsRef caps(pmf::kAdopt, session.take_caps(&probability));
  ASSERT_TRUE(caps);
  EXPECT_EQ(probability, PMF_TYPE_FIND_LIKELY);
  pmf::GCharPtr text(pmf_caps_to_string(caps.get()));
  EXPECT_STREQ(text.get(), "audio/x-likely, rate=(int)8000");

  // The session still accepts suggestions after its caps were taken, and one of maximum
  // probability makes it certain.
  pmf_type_find_suggest_simple(find, PMF_TYPE_FIND_MAXIMUM, "audio/x-sure", nullptr);
  EXPECT_TRUE(session.certain());
}

TEST(TypeFindSessionTest, NothingSuggestedGivesNoCaps) {
  BufferRef buffer = counting_buffer(16);
  BufferSource source(buffer.get());
  TypeFindSession session(source);
  // Starts at the maximum so that the 0 checked below must have been written by take_caps.
  PmfTypeFindProbability probability = PMF_TYPE_FIND_MAXIMUM;
  EXPECT_EQ(session.take_caps(&probability), nullptr);
  EXPECT_EQ(static_cast<int>(probability), 0);
}

// Probabilities of 0 and 101 and null caps are each refused with a critical message and leave no
// suggestion behind, so there are no caps to take at the end.
TEST(TypeFindSessionTest, BadSuggestionsAreRefused) {
  BufferRef buffer = counting_buffer(16);
  BufferSource source(buffer.get());
  TypeFindSession session(source);
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string("video/x-any"));
  PMF_EXPECT_CRITICAL(pmf_type_find_suggest(session.find(), 0, caps.get()));
  PMF_EXPECT_CRITICAL(pmf_type_find_suggest(session.find(), 101, caps.get()));
  PMF_EXPECT_CRITICAL(pmf_type_find_suggest(session.find(), PMF_TYPE_FIND_LIKELY, nullptr));
  EXPECT_EQ(session.take_caps(nullptr), nullptr);
}

}  // namespace
