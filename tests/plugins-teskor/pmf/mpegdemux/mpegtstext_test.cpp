// DVB SI text: every character table selector, the control codes and the fallbacks.
#include "plugins-teskor/pmf/mpegdemux/mpegtstext.h"
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pmf_test_log.h"

namespace {

// Takes a std::string so that zero bytes within the input reach the converter. The converted text
// is owned here and freed after copying; it must not be null, as a std::string cannot be built
// from that.
std::string decode(const std::string &bytes) {
  gchar *text = get_encoding_and_convert(bytes.data(), bytes.size());
  std::string result(text);
  g_free(text);
  return result;
}

TEST(DvbText, BecomesUtf8InEveryCharacterTable) {
  // Literals are split where a following letter would extend a hex escape, and sized where a zero
  // would cut them short. With selector 0x10 the next two bytes name the part: 00 02 is ISO
  // 8859-2.
  struct Case {
    const char *name;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"ISO 6937 by default", "Das Erste", "Das Erste"},
      {"ISO 6937 diacritic",
       "\xC2"
       "e",
       "\xC3\xA9"},  // non-spacing acute before the letter
      {"0x00 is ISO 8859-4", std::string("\x00\xBD", 2), "\xC5\x8A"},
      {"0x01 is ISO 8859-5", "\x01\xB0", "\xD0\x90"},
      {"0x02 is ISO 8859-6", "\x02\xC7", "\xD8\xA7"},
      {"0x03 is ISO 8859-7", "\x03\xC1", "\xCE\x91"},
      {"0x04 is ISO 8859-8", "\x04\xE0", "\xD7\x90"},
      {"0x05 is ISO 8859-9", "\x05\xD0", "\xC4\x9E"},
      {"0x07 is ISO 8859-11", "\x07\xA1", "\xE0\xB8\x81"},
      {"0x09 is ISO 8859-13", "\x09\xA1", "\xE2\x80\x9D"},
      {"0x0B is ISO 8859-15", "\x0B\xA4", "\xE2\x82\xAC"},
      {"0x10 names the part", std::string("\x10\x00\x02\xA3", 4), "\xC5\x81"},
      {"UCS-2 with a line break", std::string("\x11\x00\x41\xE0\x8A\x00\x42", 7), "A\nB"},
      {"UCS-2 emphasis", std::string("\x11\xE0\x86\x00\x43\xE0\x87", 7), "C"},
      {"single-byte emphasis", "\x86word\x87", "word"},
      {"single-byte line break",
       "\x05"
       "a\x8A"
       "b",
       "a\nb"},
      {"unknown table kept whole", "\x15\xC3\xA9", "\x15\xC3\xA9"},
      {"short part selector kept whole", "\x10\x00", "\x10"},
      {"only the selector", "\x05", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.utf8);
  }
}

TEST(DvbText, FallsBackToIso88599ThenToTheRawBytes) {
  // 0xC9 is an unassigned ISO 6937 position but the E with acute in ISO 8859-9.
  EXPECT_EQ(decode("Caf\xC9"), "Caf\xC3\x89");
  // An ISO 8859 part the converter does not know: the bytes after the selector.
  EXPECT_EQ(decode(std::string("\x10\x00\x63xyz", 6)), "xyz");
}

TEST(DvbText, ConvertsUpToTheTerminatorWhenLengthIsUnknown) {
  GError *error = nullptr;
  gchar *text =
      convert_to_utf8("\x11\x00\x41\x00\x42\x00\x00\x00\x43", -1, 1, "UCS-2BE", TRUE, &error);
  EXPECT_STREQ(text, "AB");
  g_free(text);
  // The emphasis code 0x86 is dropped from single-byte text here too.
  text = convert_to_utf8(
      "xy\x86"
      "z",
      -1, 0, "iso8859-1", FALSE, &error);
  EXPECT_STREQ(text, "xyz");
  g_free(text);
  // An unknown character set gives null and sets the error, which the caller must then clear.
  text = convert_to_utf8("abc", 3, 0, "no-such-table", FALSE, &error);
  EXPECT_EQ(text, nullptr);
  EXPECT_NE(error, nullptr);
  g_clear_error(&error);
}

TEST(DvbText, RefusesNullArguments) {
  // A null text or character set is a caller's mistake: it logs a critical and returns null.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(get_encoding_and_convert(nullptr, 3), nullptr));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(convert_to_utf8(nullptr, 3, 0, "iso6937", FALSE, nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(convert_to_utf8("abc", 3, 0, nullptr, FALSE, nullptr), nullptr));
}

}  // namespace
