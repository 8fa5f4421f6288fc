// Caps: the string form (every caps string the elements use, and the tricky corners of the
// grammar), the set algebra, the structure operations, caps in values and static caps.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>
#include <pmf/pmfcaps_private.h>
#include <pmf/pmfdebugprint_private.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using pmf::CapsRef;

// Checks caps mostly through text: a test parses its input with parse(), runs a library call and
// compares the outcome with caps parsed from an expected string. The comparison, CapsEqual, asks
// whether both hold the same formats, not whether they are written alike, so tests that care about
// order or the number of structures check those separately. CapsRef owns its reference, while raw
// PmfCaps pointers are released by hand or handed over. One table drives the set operations as a
// parameterised test, and the last part covers caps inside GValues and static caps that are parsed
// on first use.
CapsRef parse(const char *text) {
  PmfCaps *caps = pmf_caps_from_string(text);
  // Not fatal, since a fatal assertion needs a function that returns void. After a failure the
  // caller gets an empty CapsRef and has to check it before passing it on.
  EXPECT_NE(caps, nullptr) << "does not parse: " << text;
  return CapsRef(pmf::kAdopt, caps);
}

std::string text_of(const PmfCaps *caps) {
  pmf::GCharPtr text(pmf_caps_to_string(caps));
  // Null caps are written as "NULL" by the library, as a test below checks; the fallback covers a
  // null result. The text is copied before its owner frees it.
  return text ? text.get() : "(no text)";
}

// EXPECT_PRED_FORMAT2(CapsEqual, a, b): both hold the same formats; prints both on failure.
testing::AssertionResult CapsEqual(const char *expr1, const char *expr2, const PmfCaps *caps1,
                                   const PmfCaps *caps2) {
  // Null is ruled out first because pmf_caps_is_equal() raises a critical for it. Two nulls
  // therefore count as a failure too, so that two failed parses do not pass as equal.
  if (caps1 && caps2 && pmf_caps_is_equal(caps1, caps2))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << expr1 << " is " << text_of(caps1) << "\n"
                                     << expr2 << " is " << text_of(caps2);
}

// The caps strings the elements write, from the data file beside this test.
std::vector<std::string> element_caps_strings() {
  std::vector<std::string> strings;
  std::ifstream file(PMF_CAPS_STRINGS_FILE);
  // Also not fatal: an unreadable file leads to an empty list, which the size check in the
  // round-trip test reports as well.
  EXPECT_TRUE(file.good()) << "cannot read " << PMF_CAPS_STRINGS_FILE;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line[0] != '#')
      strings.push_back(line);
  }
  return strings;
}

// --- the string form ------------------------------------------------------------------------

TEST(PmfCapsString, EveryElementCapsStringParsesAndSurvivesARoundTrip) {
  const std::vector<std::string> strings = element_caps_strings();
  // Guards against a file that is missing or cut short, with which the loop would check little or
  // nothing and still pass.
  EXPECT_GT(strings.size(), 200u);
  for (const std::string &text : strings) {
    SCOPED_TRACE(text);
    CapsRef caps = parse(text.c_str());
    // parse() has already reported the failure, so the test goes on with the next string.
    if (!caps)
      continue;
    EXPECT_FALSE(pmf_caps_is_empty(caps.get()));
    EXPECT_FALSE(pmf_caps_is_any(caps.get()));
    const std::string serialised = text_of(caps.get());
    CapsRef again = parse(serialised.c_str());
    if (!again)
      continue;
    EXPECT_PRED_FORMAT2(CapsEqual, caps.get(), again.get());
    // Equality compares the formats alone and would accept structures that were merged or split on
    // the way, so the count is compared too.
    EXPECT_EQ(pmf_caps_get_size(again.get()), pmf_caps_get_size(caps.get()));
    // The serialised form is stable.
    EXPECT_EQ(text_of(again.get()), serialised);
  }
}

TEST(PmfCapsString, KeywordsForAnyAndEmpty) {
  struct Case {
    const char *text;
    bool any;
  };
  // Blanks around a keyword are ignored, and a string that is empty or all blank means the same as
  // EMPTY or NONE.
  const Case cases[] = {
      {"ANY", true},   {"  ANY \n", true}, {"EMPTY", false},
      {"NONE", false}, {"", false},        {" \t", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    CapsRef caps = parse(c.text);
    ASSERT_TRUE(caps);
    EXPECT_EQ(pmf_caps_is_any(caps.get()), c.any);
    EXPECT_EQ(pmf_caps_is_empty(caps.get()), !c.any);
    // Both kinds hold no structure, so the size cannot tell ANY from EMPTY; the two predicates
    // have to.
    EXPECT_EQ(pmf_caps_get_size(caps.get()), 0u);
  }
  // The temporary CapsRef lives until the end of the statement, so the pointer taken from it is
  // still valid inside text_of().
  EXPECT_EQ(text_of(parse("ANY").get()), "ANY");
  // NONE is accepted on input but written back as EMPTY.
  EXPECT_EQ(text_of(parse("NONE").get()), "EMPTY");
  EXPECT_EQ(text_of(nullptr), "NULL");
}

// Corners of the grammar: each string must give the same caps as its plain spelling.
TEST(PmfCapsString, TrickyFormsMeanWhatTheySay) {
  // BYTE_ORDER stands for the order of the machine running the test, so its plain spelling has to
  // be worked out here.
  const char *native = G_BYTE_ORDER == G_LITTLE_ENDIAN ? "1234" : "4321";
  const std::string byte_order = std::string("audio/x-raw-int, endianness=(int)") + native;
  struct Case {
    std::string text;
    std::string plain;
  };
  // A list of one value equals that value, and nested lists are flattened. Fourccs shorter than
  // four characters are filled up with spaces, first character in the lowest byte: "Y8" is 0x59,
  // 0x38, 0x20, 0x20, hence 0x20203859. Hexadecimal integers wrap into the signed range:
  // 0xFF000000 is 4278190080, less 4294967296 gives -16777216. Without a type in brackets the
  // value decides: 270 is an integer, 30000/1001 a fraction, TRUE a boolean and mpeg2 a string.
  // One semicolon after the last structure is allowed.
  const Case cases[] = {
      {"audio/x-raw-int, endianness = (int) BYTE_ORDER", byte_order},
      {"audio/x-raw-int, endianness = (int) LITTLE_ENDIAN",
       "audio/x-raw-int, endianness=(int)1234"},
      {"audio/x-raw-int, endianness = (int) BIG_ENDIAN", "audio/x-raw-int, endianness=(int)4321"},
      {"audio/x-raw-int, endianness = (int) { LITTLE_ENDIAN, BIG_ENDIAN }",
       "audio/x-raw-int, endianness=(int){ 1234, 4321 }"},
      {"audio/x-raw-int, rate = (int) [ 1, MAX ]", "audio/x-raw-int, rate=(int)[ 1, 2147483647 ]"},
      {"audio/x-raw-int, rate = (int) [ 1, max ]", "audio/x-raw-int, rate=(int)[ 1, 2147483647 ]"},
      {"video/x-raw-yuv, framerate = (fraction) [ 0, max ]",
       "video/x-raw-yuv, framerate=(fraction)[ 0/1, 2147483647/1 ]"},
      {"video/x-raw-yuv, framerate = (fraction) [0/1, MAX]",
       "video/x-raw-yuv, framerate=(fraction)[ 0/1, 2147483647/1 ]"},
      {"video/x-raw-yuv, framerate = (fraction) [1/1, 30/1]",
       "video/x-raw-yuv, framerate=(fraction)[ 1/1, 30/1 ]"},
      {"video/x-raw-yuv, framerate = (fraction) { 24000/1001, 25/1 }",
       "video/x-raw-yuv, framerate=(fraction){ 24000/1001, 25/1 }"},
      {"video/x-raw-yuv, format = (fourcc) {I420,YUY2,AYUV}",
       "video/x-raw-yuv, format=(fourcc){ I420, YUY2, AYUV }"},
      {"video/x-raw-yuv, format = (fourcc) { I420 }", "video/x-raw-yuv, format=(fourcc)I420"},
      {"image/x-j2c, fourcc = (PmfFourcc) { sRGB, sYUV }",
       "image/x-j2c, fourcc=(fourcc){ sRGB, sYUV }"},
      {"video/x-raw-yuv, format = (fourcc) { Y8 , Y16 }",
       "video/x-raw-yuv, format=(fourcc){ 0x20203859, 0x20363159 }"},
      {"video/x-raw-rgb, red_mask = (int) 0x0000FF00", "video/x-raw-rgb, red_mask=(int)65280"},
      {"video/x-raw-rgb, blue_mask = (int) 0xFF000000",
       "video/x-raw-rgb, blue_mask=(int)-16777216"},
      {"audio/x-raw-int, signed = (bool) TRUE", "audio/x-raw-int, signed=(boolean)true"},
      {"hdv/aux-v,parsed=(boolean)True", "hdv/aux-v, parsed=(boolean)true"},
      {"application/x-raw-sdi,rate=270,format=(fourcc){UYVY,v210}",
       "application/x-raw-sdi, rate=(int)270, format=(fourcc){ UYVY, v210 }"},
      {"video/x-raw-yuv,framerate=30000/1001,interlaced=TRUE,chroma-site=mpeg2",
       "video/x-raw-yuv, framerate=(fraction)30000/1001, interlaced=(boolean)true, "
       "chroma-site=(string)mpeg2"},
      {"audio/x-pn-realaudio, raversion = { 3, 4, 5, 6, 8 }",
       "audio/x-pn-realaudio, raversion=(int){ 3, 4, 5, 6, 8 }"},
      {"audio/x-raw-int, channels = (int) { { 1, 2 }, 6 }",
       "audio/x-raw-int, channels=(int){ 1, 2, 6 }"},
      {"audio/mpeg,mpegversion=(int)1;audio/x-ac3;", "audio/mpeg, mpegversion=(int)1; audio/x-ac3"},
      {"  video/mpegts, systemstream = (boolean) true  ; ",
       "video/mpegts, systemstream=(boolean)true"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    CapsRef caps = parse(c.text.c_str());
    CapsRef plain = parse(c.plain.c_str());
    EXPECT_PRED_FORMAT2(CapsEqual, caps.get(), plain.get());
  }
}

TEST(PmfCapsString, QuotedStringsKeepSeparatorsAndEscapes) {
  // After the C++ escapes are resolved, the second value reads a \"b\"; c, d between quotes. The
  // semicolon and the comma inside them must not end the structure or the field, so two structures
  // come out and not three.
  CapsRef caps = parse(
      "application/x-rtp, media = (string) \"audio\", encoding-name = (string) \"a \\\"b\\\"; "
      "c, d\"; application/x-rtp, media = (string) video");
  ASSERT_TRUE(caps);
  ASSERT_EQ(pmf_caps_get_size(caps.get()), 2u);
  const PmfStructure *first = pmf_caps_get_structure(caps.get(), 0);
  EXPECT_STREQ(pmf_structure_get_string(first, "media"), "audio");
  EXPECT_STREQ(pmf_structure_get_string(first, "encoding-name"), "a \"b\"; c, d");
  EXPECT_STREQ(pmf_structure_get_string(pmf_caps_get_structure(caps.get(), 1), "media"), "video");
  // Writing the caps has to quote and escape that value again, or this second parse would split
  // it.
  CapsRef again = parse(text_of(caps.get()).c_str());
  EXPECT_PRED_FORMAT2(CapsEqual, caps.get(), again.get());
}

TEST(PmfCapsString, MalformedStringsGiveNoCaps) {
  // The rows cover missing values, unclosed brackets and quotes, a range with a single bound,
  // unknown types, missing commas and empty fields or structures. "video/x-raw-yuv; ;" is refused
  // although one trailing semicolon is accepted, and a leading semicolon is refused as well.
  const char *malformed[] = {
      "video/x-raw-yuv, width=(int)",
      "video/x-raw-yuv, width=(int)[ 1, 2",
      "video/x-raw-yuv, width=(int)[ 1 ]",
      "video/x-raw-yuv, format=(fourcc){ I420, ",
      "video/x-raw-yuv, width=(int)abc",
      "video/x-raw-yuv, width=(nosuchtype)1",
      "video/x-raw-yuv, width=(int)320 height=(int)240",
      "video/x-raw-yuv, =(int)1",
      "video/x-raw-yuv,, width=(int)1",
      "video/x-raw-yuv; ;",
      "; video/x-raw-yuv",
      "1video/x-raw",
      "video/x-raw-yuv, name=(string)\"unterminated",
      "video/x-raw-yuv, framerate=(fraction)1/0x",
      "ANY ANY",
      "(int)5",
  };
  for (const char *text : malformed) {
    SCOPED_TRACE(text);
    PmfCaps *caps = pmf_caps_from_string(text);
    // Not fatal, so the remaining strings are still tried; on a failure it prints what the string
    // was taken for.
    EXPECT_EQ(caps, nullptr) << text_of(caps);
    if (caps)
      pmf_caps_unref(caps);
  }
}

// --- the algebra ----------------------------------------------------------------------------

struct AlgebraCase {
  const char *name;
  const char *a;
  const char *b;
  // Expected whichever side comes first. EMPTY here also means that pmf_caps_can_intersect() must
  // say no.
  const char *intersection;
  // Also decides whether subtracting b from a must leave nothing, and together with its
  // counterpart whether the two are equal.
  bool a_in_b;
  bool b_in_a;
  const char *a_minus_b;  // nullptr: not checked (not expressible exactly)
  const char *a_fixated;  // nullptr: not checked
};

std::ostream &operator<<(std::ostream &out, const AlgebraCase &c) {
  // The suite's name generator prints the parameter through this operator, so the name becomes
  // part of the test's name. It has to be unique and made of letters, digits or underscores.
  return out << c.name;
}

class PmfCapsAlgebra : public testing::TestWithParam<AlgebraCase> {};

TEST_P(PmfCapsAlgebra, IntersectSubsetSubtractFixate) {
  const AlgebraCase &c = GetParam();
  CapsRef a = parse(c.a);
  CapsRef b = parse(c.b);
  // Fatal, as the operations below would only raise criticals on null.
  ASSERT_TRUE(a && b);

  CapsRef expected = parse(c.intersection);
  CapsRef ab(pmf::kAdopt, pmf_caps_intersect(a.get(), b.get()));
  // Swapping the operands may change the order of the structures but not the formats, so both
  // results are compared with the same expectation.
  CapsRef ba(pmf::kAdopt, pmf_caps_intersect(b.get(), a.get()));
  EXPECT_PRED_FORMAT2(CapsEqual, ab.get(), expected.get());
  EXPECT_PRED_FORMAT2(CapsEqual, ba.get(), expected.get());
  // The quick yes-or-no test must agree with the full intersection, whose expected emptiness gives
  // the answer.
  EXPECT_EQ(pmf_caps_can_intersect(a.get(), b.get()), !pmf_caps_is_empty(expected.get()));
  EXPECT_EQ(pmf_caps_can_intersect(b.get(), a.get()), !pmf_caps_is_empty(expected.get()));

  EXPECT_EQ(pmf_caps_is_subset(a.get(), b.get()), c.a_in_b);
  EXPECT_EQ(pmf_caps_is_subset(b.get(), a.get()), c.b_in_a);
  // Equality is checked as subset in both directions, so the table needs no column for it.
  EXPECT_EQ(pmf_caps_is_equal(a.get(), b.get()), c.a_in_b && c.b_in_a);

  if (c.a_minus_b) {
    CapsRef difference(pmf::kAdopt, pmf_caps_subtract(a.get(), b.get()));
    CapsRef expected_difference = parse(c.a_minus_b);
    EXPECT_PRED_FORMAT2(CapsEqual, difference.get(), expected_difference.get());
  }
  // Whatever the subtraction gives, it holds all of a that b lacks and nothing outside a.
  CapsRef difference(pmf::kAdopt, pmf_caps_subtract(a.get(), b.get()));
  // Joining the difference with the intersection must give a again. In IntRangeSplitByValue, [ 1,
  // 8 ] without 2 leaves 1 and [ 3, 8 ], and adding 2 closes the gap. This also covers the rows
  // that name no expected difference.
  CapsRef rebuilt(pmf::kAdopt, pmf_caps_union(difference.get(), ab.get()));
  EXPECT_PRED_FORMAT2(CapsEqual, rebuilt.get(), a.get());
  // Nothing is left over exactly when a lies wholly within b.
  EXPECT_EQ(pmf_caps_is_empty(difference.get()), c.a_in_b);

  if (c.a_fixated) {
    // Fixating changes the caps it is given, so it works on a copy and leaves a as it was.
    PmfCaps *fixated = pmf_caps_copy(a.get());
    pmf::detail::fixate_caps(fixated);
    CapsRef fixated_ref(pmf::kAdopt, fixated);
    CapsRef expected_fixated = parse(c.a_fixated);
    EXPECT_PRED_FORMAT2(CapsEqual, fixated, expected_fixated.get());
    // ANY and EMPTY pass through fixation unchanged and do not count as fixed, so they are exempt.
    if (!pmf_caps_is_any(fixated) && !pmf_caps_is_empty(fixated)) {
      EXPECT_TRUE(pmf_caps_is_fixed(fixated)) << text_of(fixated);
    }
  }
}

// A field that a structure lacks may have any value, so the structure with more fields is the
// smaller set, as in FewerFieldsHoldMore. Integer differences stop next to the removed range: [
// 8000, 48000 ] without [ 44100, 96000 ] ends at 44099. In SubtractionGivesSeveralStructures the
// result is cut field by field: widths 51 to 100 with all heights, then widths 1 to 50 with
// heights 51 to 100, so that the parts do not overlap. Fixating keeps the first structure and
// takes the first entry of a list or the lower bound of a range.
INSTANTIATE_TEST_SUITE_P(
    Cases, PmfCapsAlgebra,
    testing::Values(
        AlgebraCase{"YuvAgainstRgb", "video/x-raw-yuv, format=(fourcc)I420, width=(int)320",
                    "video/x-raw-rgb, bpp=(int)32, width=(int)320", "EMPTY", false, false,
                    "video/x-raw-yuv, format=(fourcc)I420, width=(int)320",
                    "video/x-raw-yuv, format=(fourcc)I420, width=(int)320"},
        AlgebraCase{"FourccListAgainstOne",
                    "video/x-raw-yuv, format=(fourcc){ I420, YV12, YUY2 }, width=(int)[ 1, MAX ]",
                    "video/x-raw-yuv, format=(fourcc)YV12, width=(int)640",
                    "video/x-raw-yuv, format=(fourcc)YV12, width=(int)640", false, true, nullptr,
                    "video/x-raw-yuv, format=(fourcc)I420, width=(int)1"},
        AlgebraCase{"FourccListAgainstOneSameOtherFields",
                    "video/x-raw-yuv, format=(fourcc){ I420, YV12, YUY2 }",
                    "video/x-raw-yuv, format=(fourcc)YV12", "video/x-raw-yuv, format=(fourcc)YV12",
                    false, true, "video/x-raw-yuv, format=(fourcc){ I420, YUY2 }",
                    "video/x-raw-yuv, format=(fourcc)I420"},
        AlgebraCase{"FourccListsOverlap", "video/x-raw-yuv, format=(fourcc){ I420, YV12 }",
                    "video/x-raw-yuv, format=(fourcc){ YV12, UYVY }",
                    "video/x-raw-yuv, format=(fourcc)YV12", false, false,
                    "video/x-raw-yuv, format=(fourcc)I420", "video/x-raw-yuv, format=(fourcc)I420"},
        AlgebraCase{"IntRangesOverlap", "audio/x-raw-int, rate=(int)[ 8000, 48000 ]",
                    "audio/x-raw-int, rate=(int)[ 44100, 96000 ]",
                    "audio/x-raw-int, rate=(int)[ 44100, 48000 ]", false, false,
                    "audio/x-raw-int, rate=(int)[ 8000, 44099 ]",
                    "audio/x-raw-int, rate=(int)8000"},
        AlgebraCase{"IntRangeInsideRange", "audio/x-raw-int, channels=(int)[ 1, 2 ]",
                    "audio/x-raw-int, channels=(int)[ 1, MAX ]",
                    "audio/x-raw-int, channels=(int)[ 1, 2 ]", true, false, "EMPTY",
                    "audio/x-raw-int, channels=(int)1"},
        AlgebraCase{"IntRangeSplitByValue", "audio/x-raw-int, channels=(int)[ 1, 8 ]",
                    "audio/x-raw-int, channels=(int)2", "audio/x-raw-int, channels=(int)2", false,
                    true,
                    "audio/x-raw-int, channels=(int)1; audio/x-raw-int, channels=(int)[ 3, 8 ]",
                    "audio/x-raw-int, channels=(int)1"},
        AlgebraCase{"FractionRangesOverlap", "video/x-raw-yuv, framerate=(fraction)[ 0/1, 30/1 ]",
                    "video/x-raw-yuv, framerate=(fraction)[ 25/1, MAX ]",
                    "video/x-raw-yuv, framerate=(fraction)[ 25/1, 30/1 ]", false, false, nullptr,
                    "video/x-raw-yuv, framerate=(fraction)0/1"},
        AlgebraCase{"FractionInRange", "video/x-raw-yuv, framerate=(fraction)30000/1001",
                    "video/x-raw-yuv, framerate=(fraction)[ 0, MAX ]",
                    "video/x-raw-yuv, framerate=(fraction)30000/1001", true, false, "EMPTY",
                    "video/x-raw-yuv, framerate=(fraction)30000/1001"},
        AlgebraCase{"ListAgainstRange", "audio/x-raw-int, rate=(int){ 8000, 44100, 96000 }",
                    "audio/x-raw-int, rate=(int)[ 16000, 48000 ]",
                    "audio/x-raw-int, rate=(int)44100", false, false,
                    "audio/x-raw-int, rate=(int){ 8000, 96000 }",
                    "audio/x-raw-int, rate=(int)8000"},
        AlgebraCase{"FieldOfOneSideKept", "video/x-raw-yuv, width=(int)320",
                    "video/x-raw-yuv, height=(int)240",
                    "video/x-raw-yuv, width=(int)320, height=(int)240", false, false,
                    "video/x-raw-yuv, width=(int)320", "video/x-raw-yuv, width=(int)320"},
        AlgebraCase{"FewerFieldsHoldMore", "video/x-raw-yuv, width=(int)320, height=(int)240",
                    "video/x-raw-yuv, width=(int)[ 1, MAX ]",
                    "video/x-raw-yuv, width=(int)320, height=(int)240", true, false, "EMPTY",
                    nullptr},
        AlgebraCase{"SubtractionGivesSeveralStructures",
                    "video/x-raw-yuv, width=(int)[ 1, 100 ], height=(int)[ 1, 100 ]",
                    "video/x-raw-yuv, width=(int)[ 1, 50 ], height=(int)[ 1, 50 ]",
                    "video/x-raw-yuv, width=(int)[ 1, 50 ], height=(int)[ 1, 50 ]", false, true,
                    "video/x-raw-yuv, width=(int)[ 51, 100 ], height=(int)[ 1, 100 ]; "
                    "video/x-raw-yuv, width=(int)[ 1, 50 ], height=(int)[ 51, 100 ]",
                    "video/x-raw-yuv, width=(int)1, height=(int)1"},
        AlgebraCase{"SubsetOfSeveralTogether", "audio/x-raw-int, rate=(int)[ 1, 10 ]",
                    "audio/x-raw-int, rate=(int)[ 1, 5 ]; audio/x-raw-int, rate=(int)[ 6, 10 ]",
                    "audio/x-raw-int, rate=(int)[ 1, 5 ]; audio/x-raw-int, rate=(int)[ 6, 10 ]",
                    true, true, "EMPTY", "audio/x-raw-int, rate=(int)1"},
        AlgebraCase{"MediaTypesPickedFromAlternatives", "video/x-raw-yuv; video/x-raw-rgb",
                    "video/x-raw-rgb, bpp=(int)24; audio/x-raw-int", "video/x-raw-rgb, bpp=(int)24",
                    false, false, nullptr, "video/x-raw-yuv"},
        AlgebraCase{"BooleansAndStrings",
                    "video/mpeg, systemstream=(boolean){ true, false }, variant=(string)iso",
                    "video/mpeg, systemstream=(boolean)false",
                    "video/mpeg, systemstream=(boolean)false, variant=(string)iso", false, false,
                    "video/mpeg, systemstream=(boolean)true, variant=(string)iso",
                    "video/mpeg, systemstream=(boolean)true, variant=(string)iso"},
        AlgebraCase{"EmptyAgainstAnything", "EMPTY", "audio/x-raw-int", "EMPTY", true, false,
                    "EMPTY", "EMPTY"},
        AlgebraCase{"AnyAgainstSome", "ANY", "audio/x-raw-int, rate=(int)44100",
                    "audio/x-raw-int, rate=(int)44100", false, true, "ANY", "ANY"},
        AlgebraCase{"AnyAgainstEmpty", "ANY", "EMPTY", "EMPTY", false, true, "ANY", "ANY"},
        AlgebraCase{"AnyAgainstAny", "ANY", "ANY", "ANY", true, true, "EMPTY", "ANY"},
        AlgebraCase{"EqualWrittenDifferently",
                    "audio/x-raw-int, rate=(int){ 44100, 48000 }, channels=(int)[ 1, 2 ]",
                    "audio/x-raw-int, channels=(int){ 1, 2 }, rate=(int)48000; "
                    "audio/x-raw-int, rate=(int)44100, channels=(int)[ 1, 2 ]",
                    "audio/x-raw-int, rate=(int){ 44100, 48000 }, channels=(int)[ 1, 2 ]", true,
                    true, "EMPTY", "audio/x-raw-int, rate=(int)44100, channels=(int)1"}),
    testing::PrintToStringParamName());

TEST(PmfCapsAlgebraOrder, IntersectionKeepsTheOrderOfPreference) {
  // The higher rate comes first on purpose of the check: sorting by value would turn the order
  // round and show up below.
  CapsRef preferred = parse("audio/x-raw-int, rate=(int)48000; audio/x-raw-int, rate=(int)44100");
  CapsRef open = parse("audio/x-raw-int, rate=(int)[ 1, MAX ], channels=(int)2");
  // The order comes from the first operand. The second has a single structure that matches both
  // rates and adds the channels field to each.
  CapsRef result(pmf::kAdopt, pmf_caps_intersect(preferred.get(), open.get()));
  ASSERT_EQ(pmf_caps_get_size(result.get()), 2u);
  gint rate = 0;
  EXPECT_TRUE(pmf_structure_get_int(pmf_caps_get_structure(result.get(), 0), "rate", &rate));
  EXPECT_EQ(rate, 48000);
  EXPECT_TRUE(pmf_structure_get_int(pmf_caps_get_structure(result.get(), 1), "rate", &rate));
  EXPECT_EQ(rate, 44100);

  // A structure that the result already holds is not repeated.
  CapsRef twice = parse("audio/x-raw-int, rate=(int)44100; audio/x-raw-int, rate=(int)44100");
  CapsRef once(pmf::kAdopt, pmf_caps_intersect(twice.get(), open.get()));
  // Both copies of the rate give the same intersection, so the second is left out and one
  // structure remains.
  EXPECT_EQ(pmf_caps_get_size(once.get()), 1u);
}

TEST(PmfCapsAlgebraOrder, UnionNormalizeAndSimplify) {
  CapsRef a = parse("audio/x-raw-int, rate=(int)44100");
  CapsRef b = parse("audio/x-raw-int, rate=(int)48000");
  CapsRef both(pmf::kAdopt, pmf_caps_union(a.get(), b.get()));
  EXPECT_PRED_FORMAT2(CapsEqual, both.get(),
                      parse("audio/x-raw-int, rate=(int){ 44100, 48000 }").get());
  // CapsEqual would also accept two structures side by side. The count shows that the union folded
  // the two rates into one list.
  EXPECT_EQ(pmf_caps_get_size(both.get()), 1u);
  CapsRef any = parse("ANY");
  CapsRef with_any(pmf::kAdopt, pmf_caps_union(a.get(), any.get()));
  // ANY already holds all formats, so a union with it is ANY.
  EXPECT_TRUE(pmf_caps_is_any(with_any.get()));

  // Normalising writes out lists but leaves ranges alone: 2 formats times 2 widths give 4
  // structures, and the one without fields makes 5.
  CapsRef lists = parse(
      "video/x-raw-yuv, format=(fourcc){ I420, YV12 }, width=(int){ 320, 640 }, "
      "height=(int)[ 1, MAX ]; video/x-raw-rgb");
  CapsRef normal(pmf::kAdopt, pmf_caps_normalize(lists.get()));
  EXPECT_PRED_FORMAT2(CapsEqual, normal.get(), lists.get());
  // The field written first varies slowest, so both widths of I420 come before those of YV12. The
  // loop checks this order, which the set comparison above cannot see.
  const char *expected[] = {
      "video/x-raw-yuv, format=(fourcc)I420, width=(int)320, height=(int)[ 1, MAX ]",
      "video/x-raw-yuv, format=(fourcc)I420, width=(int)640, height=(int)[ 1, MAX ]",
      "video/x-raw-yuv, format=(fourcc)YV12, width=(int)320, height=(int)[ 1, MAX ]",
      "video/x-raw-yuv, format=(fourcc)YV12, width=(int)640, height=(int)[ 1, MAX ]",
      "video/x-raw-rgb",
  };
  ASSERT_EQ(pmf_caps_get_size(normal.get()), G_N_ELEMENTS(expected));
  for (guint index = 0; index < G_N_ELEMENTS(expected); index++) {
    // The structure belongs to the normalised caps and cannot be put into others, so a copy goes
    // into caps of its own for the comparison.
    CapsRef one(pmf::kAdopt, pmf_caps_new_empty());
    pmf_caps_append_structure(one.get(),
                              pmf_structure_copy(pmf_caps_get_structure(normal.get(), index)));
    EXPECT_PRED_FORMAT2(CapsEqual, one.get(), parse(expected[index]).get());
  }

  struct SimplifyCase {
    const char *text;
    guint size_after;
  };
  // Structures merge when one field differs: [ 1, 10 ] and [ 8, 20 ] join into one range. Rows
  // that differ in both rate and width stay apart, as a merge would let in pairs that neither had.
  // Order counts in the last two rows: a general structure absorbs a narrower one behind it, but a
  // narrower one in front of it stays, so the same pair gives 1 or 2.
  const SimplifyCase simplify[] = {
      {"audio/x-raw-int, rate=(int)44100; audio/x-raw-int, rate=(int)48000", 1},
      {"audio/x-raw-int, rate=(int)[ 1, 10 ]; audio/x-raw-int, rate=(int)5", 1},
      {"audio/x-raw-int, rate=(int)[ 1, 10 ]; audio/x-raw-int, rate=(int)[ 8, 20 ]", 1},
      {"audio/x-raw-int, rate=(int)1, width=(int)8; audio/x-raw-int, rate=(int)2, width=(int)16",
       2},
      {"audio/x-raw-int, rate=(int)1; audio/x-raw-float, rate=(int)1", 2},
      {"audio/x-raw-int, rate=(int)1; audio/x-raw-int, rate=(int)1, width=(int)8", 1},
      {"audio/x-raw-int, rate=(int)1, width=(int)8; audio/x-raw-int, rate=(int)1", 2},
  };
  for (const SimplifyCase &c : simplify) {
    SCOPED_TRACE(c.text);
    CapsRef original = parse(c.text);
    // Simplifying works in place and needs caps that nobody else holds. The copy meets that and
    // leaves the original for the comparison.
    CapsRef simplified(pmf::kAdopt, pmf_caps_copy(original.get()));
    const guint size_before = pmf_caps_get_size(simplified.get());
    // The call returns whether it changed anything, which in these rows is the same as whether the
    // number of structures changed.
    EXPECT_EQ(pmf_caps_do_simplify(simplified.get()), c.size_after != size_before);
    EXPECT_EQ(pmf_caps_get_size(simplified.get()), c.size_after) << text_of(simplified.get());
    EXPECT_PRED_FORMAT2(CapsEqual, simplified.get(), original.get());
  }
}

TEST(PmfCapsAlgebraOrder, FixedCaps) {
  struct Case {
    const char *text;
    bool fixed;
  };
  // Fixed means exactly one structure in which no field leaves a choice. A structure without
  // fields qualifies, while two identical structures do not.
  const Case cases[] = {
      {"video/x-raw-yuv, format=(fourcc)I420, width=(int)320, framerate=(fraction)25/1", true},
      {"video/x-raw-yuv", true},
      {"video/x-raw-yuv, width=(int)[ 1, 2 ]", false},
      {"video/x-raw-yuv, format=(fourcc){ I420, YV12 }", false},
      {"video/x-raw-yuv, width=(int)320; video/x-raw-yuv, width=(int)320", false},
      {"ANY", false},
      {"EMPTY", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    CapsRef caps = parse(c.text);
    EXPECT_EQ(pmf_caps_is_fixed(caps.get()), c.fixed);
    // Comparing caps with themselves gives FALSE when they are not fixed, so this call is no
    // general test for equality.
    EXPECT_EQ(pmf_caps_is_equal_fixed(caps.get(), caps.get()), c.fixed);
  }
  CapsRef one = parse("video/x-raw-yuv, width=(int)320, height=(int)240");
  CapsRef reordered = parse("video/x-raw-yuv, height=(int)240, width=(int)320");
  CapsRef other = parse("video/x-raw-yuv, height=(int)240, width=(int)640");
  EXPECT_TRUE(pmf_caps_is_equal_fixed(one.get(), reordered.get()));
  EXPECT_FALSE(pmf_caps_is_equal_fixed(one.get(), other.get()));
  // Compatible means that whatever the first caps allow, the second accepts: the narrow caps fit
  // the open ones but not the other way round.
  EXPECT_TRUE(pmf_caps_is_always_compatible(one.get(), parse("video/x-raw-yuv").get()));
  EXPECT_FALSE(pmf_caps_is_always_compatible(parse("video/x-raw-yuv").get(), one.get()));
  // EMPTY is a subset of other caps, yet it does not count as compatible.
  EXPECT_FALSE(pmf_caps_is_always_compatible(parse("EMPTY").get(), one.get()));
}

// --- structures, references and writability --------------------------------------------------

TEST(PmfCapsStructures, ConstructionAndAccess) {
  // The fields are a list of name, type and values ended by null. A fraction takes two values,
  // numerator and denominator, so a wrong count would shift the arguments that follow.
  CapsRef simple(pmf::kAdopt,
                 pmf_caps_new_simple("video/x-raw-yuv", "format", PMF_TYPE_FOURCC,
                                     PMF_MAKE_FOURCC('I', '4', '2', '0'), "width", G_TYPE_INT, 320,
                                     "framerate", PMF_TYPE_FRACTION, 25, 1, nullptr));
  EXPECT_PRED_FORMAT2(
      CapsEqual, simple.get(),
      parse("video/x-raw-yuv, format=(fourcc)I420, width=(int)320, framerate=(fraction)25/1")
          .get());
  EXPECT_TRUE(PMF_CAPS_IS_SIMPLE(simple.get()));
  EXPECT_EQ(PMF_CAPS_REFCOUNT_VALUE(simple.get()), 1);
  EXPECT_EQ(simple->type, PMF_TYPE_CAPS);

  CapsRef full(pmf::kAdopt, pmf_caps_new_full(pmf_structure_new_empty("audio/x-raw-int"),
                                              pmf_structure_new("audio/x-raw-float", "width",
                                                                G_TYPE_INT, 32, nullptr),
                                              nullptr));
  ASSERT_EQ(pmf_caps_get_size(full.get()), 2u);
  EXPECT_TRUE(pmf_structure_has_name(pmf_caps_get_structure(full.get(), 1), "audio/x-raw-float"));

  // Sets the fields in both structures, as the expected text below shows. The integer range takes
  // two values, its bounds.
  pmf_caps_set_simple(full.get(), "rate", G_TYPE_INT, 8000, "channels", PMF_TYPE_INT_RANGE, 1, 2,
                      nullptr);
  pmf::ScopedValue layout(G_TYPE_STRING);
  g_value_set_string(layout.get(), "interleaved");
  pmf_caps_set_value(full.get(), "layout", layout.get());
  EXPECT_PRED_FORMAT2(CapsEqual, full.get(),
                      parse("audio/x-raw-int, rate=(int)8000, channels=(int)[ 1, 2 ], "
                            "layout=(string)interleaved; audio/x-raw-float, width=(int)32, "
                            "rate=(int)8000, channels=(int)[ 1, 2 ], layout=(string)interleaved")
                          .get());

  // Stealing takes the structure out of the caps and makes the caller its owner. The float
  // structure moves up to index 0.
  PmfStructure *stolen = pmf_caps_steal_structure(full.get(), 0);
  ASSERT_NE(stolen, nullptr);
  EXPECT_TRUE(pmf_structure_has_name(stolen, "audio/x-raw-int"));
  pmf_structure_set(stolen, "rate", G_TYPE_INT, 16000, nullptr);  // it has no owner now
  // Hands the structure back. It goes to the end, so it is now found at index 1 instead of 0.
  pmf_caps_append_structure(full.get(), stolen);
  EXPECT_EQ(pmf_caps_get_size(full.get()), 2u);
  EXPECT_TRUE(pmf_structure_has_name(pmf_caps_get_structure(full.get(), 1), "audio/x-raw-int"));
  // Removes the float structure, which leaves the stolen one with its rate changed from 8000 to
  // 16000.
  pmf_caps_remove_structure(full.get(), 0);
  EXPECT_PRED_FORMAT2(CapsEqual, full.get(),
                      parse("audio/x-raw-int, rate=(int)16000, channels=(int)[ 1, 2 ], "
                            "layout=(string)interleaved")
                          .get());

  CapsRef three = parse("a/b, x=(int)1; a/b, x=(int)2; a/b, x=(int)3");
  // Keeps the first structure and drops the others.
  pmf_caps_truncate(three.get());
  EXPECT_PRED_FORMAT2(CapsEqual, three.get(), parse("a/b, x=(int)1").get());
}

TEST(PmfCapsStructures, AppendAndMerge) {
  struct Case {
    const char *into;
    const char *added;
    const char *appended;
    const char *merged;
  };
  // Appending keeps duplicates and the given order, whereas merging skips a structure that is
  // already covered: x=5 lies in [ 1, 10 ], so the merged caps do not grow. ANY takes over
  // whichever side it is on.
  const Case cases[] = {
      {"a/b, x=(int)1", "a/b, x=(int)2; a/b, x=(int)1",
       "a/b, x=(int)1; a/b, x=(int)2; a/b, x=(int)1", "a/b, x=(int)1; a/b, x=(int)2"},
      {"a/b, x=(int)[ 1, 10 ]", "a/b, x=(int)5", "a/b, x=(int)[ 1, 10 ]; a/b, x=(int)5",
       "a/b, x=(int)[ 1, 10 ]"},
      {"a/b", "ANY", "ANY", "ANY"},
      {"ANY", "a/b", "ANY", "ANY"},
      {"EMPTY", "a/b; c/d", "a/b; c/d", "a/b; c/d"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.into) + " + " + c.added);
    CapsRef appended = parse(c.into);
    pmf_caps_append(appended.get(), pmf_caps_from_string(c.added));
    CapsRef expected_appended = parse(c.appended);
    // Compares the text, because duplicates and order are the point here and CapsEqual ignores
    // both.
    EXPECT_EQ(text_of(appended.get()), text_of(expected_appended.get()));

    // The added caps may be shared: their structures are copied then.
    CapsRef merged = parse(c.into);
    CapsRef added = parse(c.added);
    // Merging uses up the reference it is given, so an extra one is passed. The count of 1 checked
    // below shows that it was released and that the test's own is left.
    pmf_caps_merge(merged.get(), pmf_caps_ref(added.get()));
    CapsRef expected_merged = parse(c.merged);
    EXPECT_EQ(text_of(merged.get()), text_of(expected_merged.get()));
    EXPECT_EQ(PMF_CAPS_REFCOUNT_VALUE(added.get()), 1);
  }
  // 3 lies within [ 1, 10 ] and is skipped, while 30 does not and is added, which gives 2
  // structures.
  CapsRef caps = parse("a/b, x=(int)[ 1, 10 ]");
  pmf_caps_merge_structure(caps.get(), pmf_structure_new("a/b", "x", G_TYPE_INT, 3, nullptr));
  pmf_caps_merge_structure(caps.get(), pmf_structure_new("a/b", "x", G_TYPE_INT, 30, nullptr));
  EXPECT_EQ(pmf_caps_get_size(caps.get()), 2u);
}

TEST(PmfCapsStructures, SharedCapsAreNotChangedInPlace) {
  CapsRef caps = parse("video/x-raw-yuv, width=(int)320");
  // The second reference is what makes the caps shared. Changes need a count of exactly 1, so the
  // calls below are refused with a critical and leave the caps as they were.
  CapsRef second(pmf::kNewRef, caps.get());
  EXPECT_EQ(PMF_CAPS_REFCOUNT_VALUE(caps.get()), 2);

  PMF_EXPECT_CRITICAL(pmf_caps_set_simple(caps.get(), "width", G_TYPE_INT, 640, nullptr));
  PmfStructure *extra = pmf_structure_new_empty("x/y");
  PMF_EXPECT_CRITICAL(pmf_caps_append_structure(caps.get(), extra));
  // The refused append did not take the structure, so it still belongs to the test and has to be
  // freed here.
  pmf_structure_free(extra);
  PMF_EXPECT_CRITICAL(pmf_caps_truncate(caps.get()));
  PMF_EXPECT_CRITICAL(pmf_caps_remove_structure(caps.get(), 0));
  PMF_EXPECT_CRITICAL(pmf_caps_do_simplify(caps.get()));
  // The structure belongs to shared caps: it refuses changes too.
  PMF_EXPECT_CRITICAL(
      pmf_structure_set(pmf_caps_get_structure(caps.get(), 0), "width", G_TYPE_INT, 640, nullptr));
  EXPECT_PRED_FORMAT2(CapsEqual, caps.get(), parse("video/x-raw-yuv, width=(int)320").get());

  // Uses up the reference it is given. The count goes from 2 to 3 for the call and back to 2 when
  // a copy is returned, which the counts of pmf_caps_replace() below rely on.
  PmfCaps *writable = pmf_caps_make_writable(pmf_caps_ref(caps.get()));
  EXPECT_NE(writable, caps.get());
  EXPECT_EQ(PMF_CAPS_REFCOUNT_VALUE(writable), 1);
  pmf_caps_set_simple(writable, "width", G_TYPE_INT, 640, nullptr);
  EXPECT_PRED_FORMAT2(CapsEqual, writable, parse("video/x-raw-yuv, width=(int)640").get());
  // The only reference is made writable in place.
  EXPECT_EQ(pmf_caps_make_writable(writable), writable);
  pmf_caps_unref(writable);

  // A structure owned by caps cannot go into other caps.
  CapsRef other = parse("EMPTY");
  // The structure still has its owner. Accepting it would leave two caps both responsible for
  // freeing it.
  PMF_EXPECT_CRITICAL(
      pmf_caps_append_structure(other.get(), pmf_caps_get_structure(caps.get(), 0)));
  EXPECT_TRUE(pmf_caps_is_empty(other.get()));

  PmfCaps *held = nullptr;
  // Stores the new caps with a reference of its own, so the count goes from 2 to 3. Replacing them
  // with null releases it and clears the pointer.
  pmf_caps_replace(&held, caps.get());
  EXPECT_EQ(PMF_CAPS_REFCOUNT_VALUE(caps.get()), 3);
  pmf_caps_replace(&held, nullptr);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(PMF_CAPS_REFCOUNT_VALUE(caps.get()), 2);
}

TEST(PmfCapsStructures, BadArgumentsGiveCriticals) {
  CapsRef caps = parse("video/x-raw-yuv");
  // The calls below follow one pattern: a bad argument raises a critical and gives a neutral
  // result, which is null, FALSE or 0.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_caps_from_string(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_caps_intersect(nullptr, caps.get()), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_caps_intersect(caps.get(), nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_caps_subtract(nullptr, caps.get()), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_caps_union(caps.get(), nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_caps_normalize(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_caps_copy(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_caps_is_subset(caps.get(), nullptr)));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_caps_is_equal(nullptr, caps.get())));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_caps_can_intersect(nullptr, nullptr)));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_caps_is_fixed(nullptr)));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_caps_get_size(nullptr), 0u));
  // The caps hold one structure, so index 1 is the first one out of range.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_caps_get_structure(caps.get(), 1), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_caps_steal_structure(caps.get(), 5), nullptr));
  PMF_EXPECT_CRITICAL(pmf_caps_append_structure(caps.get(), nullptr));
  PMF_EXPECT_CRITICAL(pmf_caps_append(caps.get(), nullptr));
  PMF_EXPECT_CRITICAL(pmf_caps_unref(nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_caps_ref(nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_static_caps_get(nullptr), nullptr));
  // Something that is not caps at all.
  PmfStructure *structure = pmf_structure_new_empty("video/x-raw-yuv");
  // The cast gets the wrong kind of object past the compiler, so the refusal has to come from a
  // check at run time.
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_caps_get_size(reinterpret_cast<const PmfCaps *>(structure)), 0u));
  pmf_structure_free(structure);
  // None of the refused calls changed the valid caps: the one structure is still there.
  EXPECT_EQ(pmf_caps_get_size(caps.get()), 1u);
}

// --- caps in values ------------------------------------------------------------------------

TEST(PmfCapsValue, BoxedTypeAndValueTable) {
  EXPECT_TRUE(G_TYPE_IS_BOXED(PMF_TYPE_CAPS));
  EXPECT_STREQ(g_type_name(PMF_TYPE_CAPS), "PmfCaps");
  CapsRef caps = parse("video/x-raw-yuv, width=(int)[ 1, MAX ]; audio/x-raw-int");

  pmf::ScopedValue value(PMF_TYPE_CAPS);
  // The value takes a reference and does not copy the caps, as the equal pointers and the count of
  // 2 show.
  pmf_value_set_caps(value.get(), caps.get());
  EXPECT_EQ(pmf_value_get_caps(value.get()), caps.get());
  EXPECT_EQ(PMF_CAPS_REFCOUNT_VALUE(caps.get()), 2);

  // Serialised as the caps string, quoted as a field value must be.
  pmf::GCharPtr text(pmf_value_serialize(value.get()));
  ASSERT_TRUE(text);
  // Reading the serialised text as a string undoes the quoting, which must leave exactly the caps
  // string. Reading it as caps, below, must give the same formats.
  pmf::ScopedValue as_string(G_TYPE_STRING);
  ASSERT_TRUE(pmf_value_deserialize(as_string.get(), text.get()));
  EXPECT_EQ(g_value_get_string(as_string.get()), text_of(caps.get()));
  pmf::ScopedValue parsed(PMF_TYPE_CAPS);
  ASSERT_TRUE(pmf_value_deserialize(parsed.get(), text.get()));
  EXPECT_PRED_FORMAT2(CapsEqual, pmf_value_get_caps(parsed.get()), caps.get());
  EXPECT_EQ(pmf_value_compare(value.get(), parsed.get()), PMF_VALUE_EQUAL);
  pmf::ScopedValue bad(PMF_TYPE_CAPS);
  EXPECT_FALSE(pmf_value_deserialize(bad.get(), "video/x-raw-yuv, width=(int)["));

  pmf::ScopedValue other(PMF_TYPE_CAPS);
  // The temporary caps are released at the end of this statement; the reference held by the value
  // keeps them alive for the comparison.
  pmf_value_set_caps(other.get(), parse("audio/x-raw-int").get());
  EXPECT_NE(pmf_value_compare(value.get(), other.get()), PMF_VALUE_EQUAL);

  // Caps as a field of a structure, through the structure's string form.
  PmfStructure *holder = pmf_structure_new_empty("holder");
  pmf_structure_set_value(holder, "caps", value.get());
  pmf::GCharPtr holder_text(pmf_structure_to_string(holder));
  // The caps string contains commas and a semicolon of its own, so this parse succeeds only if the
  // field was quoted when it was written.
  PmfStructure *holder_again = pmf_structure_from_string(holder_text.get(), nullptr);
  ASSERT_NE(holder_again, nullptr) << holder_text.get();
  const GValue *field = pmf_structure_get_value(holder_again, "caps");
  // The type has to survive the text form too: a field that came back as a plain string would fail
  // here.
  ASSERT_TRUE(field && G_VALUE_HOLDS(field, PMF_TYPE_CAPS)) << holder_text.get();
  EXPECT_PRED_FORMAT2(CapsEqual, pmf_value_get_caps(field), caps.get());
  // The field pointer belongs to this structure, so it must not be used after this line.
  pmf_structure_free(holder_again);
  pmf_structure_free(holder);

  // A caps property.
  GParamSpec *spec = g_param_spec_boxed("caps", "Caps", "Caps", PMF_TYPE_CAPS,
                                        static_cast<GParamFlags>(G_PARAM_READWRITE));
  EXPECT_EQ(G_PARAM_SPEC_VALUE_TYPE(spec), PMF_TYPE_CAPS);
  // A new parameter spec has a floating reference. Sinking claims it, and the unref then frees the
  // spec.
  g_param_spec_unref(g_param_spec_ref_sink(spec));
}

TEST(PmfCapsValue, LogFormatsPrintCapsAsTheirString) {
  CapsRef caps = parse("video/x-raw-yuv, width=(int)320; audio/x-raw-int");
  pmf::GCharPtr printed(pmf::detail::print_pointer(caps.get()));
  ASSERT_TRUE(printed);
  EXPECT_EQ(printed.get(), text_of(caps.get()));
}

// --- static caps ---------------------------------------------------------------------------

PmfStaticCaps template_caps = PMF_STATIC_CAPS(
    "video/x-raw-yuv, format = (fourcc) { I420, YV12 }, width = (int) [ 1, max ], "
    "height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]");
// No other test uses this variable, so the threads below compete for its first parse instead of
// finding it done.
PmfStaticCaps shared_caps = PMF_STATIC_CAPS("audio/x-raw-int, rate = (int) [ 1, MAX ]");
// The text breaks off inside a range, so it cannot be parsed. That shows on first use, not at the
// definition.
PmfStaticCaps broken_caps = PMF_STATIC_CAPS("audio/x-raw-int, rate = (int) [ 1,");

TEST(PmfStaticCaps, ParsedOnceAndShared) {
  EXPECT_STREQ(template_caps.string,
               "video/x-raw-yuv, format = (fourcc) { I420, YV12 }, width = (int) [ 1, max ], "
               "height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]");
  // The caller gets a reference of its own, which CapsRef releases. The parsed caps stay with the
  // static variable, so the second call returns the same pointer.
  CapsRef first(pmf::kAdopt, pmf_static_caps_get(&template_caps));
  CapsRef second(pmf::kAdopt, pmf_static_caps_get(&template_caps));
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(pmf_caps_get_size(first.get()), 1u);
  EXPECT_PRED_FORMAT2(CapsEqual, first.get(), parse(template_caps.string).get());

  // Many threads asking at once all get the one parsed caps.
  constexpr int kThreads = 8;
  // Sized before the threads start, so that a thread writes just its own element and the vector
  // never moves. No lock is needed, and the join makes the results visible.
  std::vector<PmfCaps *> got(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int index = 0; index < kThreads; index++)
    threads.emplace_back([&got, index] { got[index] = pmf_static_caps_get(&shared_caps); });
  for (std::thread &thread : threads)
    thread.join();
  for (PmfCaps *caps : got) {
    EXPECT_EQ(caps, got[0]);
    // Releases the reference that one call handed out. The static variable keeps the caps alive,
    // so the remaining pointers can still be compared.
    pmf_caps_unref(caps);
  }
}

TEST(PmfStaticCaps, BrokenStringGivesEmptyCapsAndACritical) {
  // Declared outside the macro, so that the result can be checked after the critical has been
  // caught.
  PmfCaps *caps = nullptr;
  PMF_EXPECT_CRITICAL(caps = pmf_static_caps_get(&broken_caps));
  ASSERT_NE(caps, nullptr);
  // A broken string gives empty caps rather than null, and the caller has to release them like any
  // others.
  EXPECT_TRUE(pmf_caps_is_empty(caps));
  pmf_caps_unref(caps);
}

}  // namespace
