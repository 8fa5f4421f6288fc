// The subparse element as its module registers it, in real pipelines reading files the tests
// write: cue times and texts of every format against ffmpeg's reading of the same file (as
// SubRip), encodings, frame rates, seeks and input it refuses.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <string>
#include <vector>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_subrip.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::subparse::test {
namespace {

struct Cue {
  guint64 start;
  guint64 duration;
  std::string text;  // markup
};

bool operator==(const Cue &a, const Cue &b) {
  return a.start == b.start && a.duration == b.duration && a.text == b.text;
}

void PrintTo(const Cue &cue, std::ostream *os) {
  *os << "{" << cue.start << ", " << cue.duration << ", \"" << cue.text << "\"}";
}

constexpr guint64 kMs = PMF_MSECOND;

// The markup of a text as ffmpeg writes it in SubRip: escaped, with its style tags kept and
// its font colours as spans.
std::string markup_of(const std::string &text) {
  gchar *escaped = g_markup_escape_text(text.c_str(), -1);
  std::string out(escaped);
  g_free(escaped);
  GRegex *font = g_regex_new("&lt;font color=&quot;([^&]*)&quot;&gt;", GRegexCompileFlags(0),
                             GRegexMatchFlags(0), NULL);
  gchar *spans = g_regex_replace(font, out.c_str(), -1, 0, "<span foreground=\"\\1\">",
                                 GRegexMatchFlags(0), NULL);
  g_regex_unref(font);
  out = spans;
  g_free(spans);
  for (const char *tag : {"i", "b", "u", "/i", "/b", "/u", "/font"}) {
    const std::string from = std::string("&lt;") + tag + "&gt;";
    const std::string to = tag == std::string("/font") ? "</span>" : std::string("<") + tag + ">";
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at))
      out.replace(at, from.size(), to), at += to.size();
  }
  return out;
}

// Whether |text| parses as the markup of a text renderer.
bool is_markup(const std::string &text) {
  static const GMarkupParser parser = {};
  GMarkupParseContext *context =
      g_markup_parse_context_new(&parser, GMarkupParseFlags(0), nullptr, nullptr);
  const std::string document = "<markup>" + text + "</markup>";
  const bool ok =
      g_markup_parse_context_parse(context, document.data(), gssize(document.size()), nullptr) &&
      g_markup_parse_context_end_parse(context, nullptr);
  g_markup_parse_context_free(context);
  return ok;
}

// The cues of a SubRip text, times to the millisecond.
std::vector<Cue> read_subrip(const std::string &srt) {
  std::vector<Cue> cues;
  for (const pmf::test::SubRipCue &cue : pmf::test::read_subrip(srt))
    cues.push_back({cue.start, cue.stop - cue.start, markup_of(cue.text)});
  return cues;
}

// ffmpeg's cues of |file|, read as |format| (empty: probed) from |charset| (empty: UTF-8).
std::vector<Cue> ffmpeg_cues(const std::string &file, const std::string &format,
                             const std::string &charset = "") {
  std::vector<std::string> argv = {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error"};
  if (!charset.empty())
    argv.insert(argv.end(), {"-sub_charenc", charset});
  if (!format.empty())
    argv.insert(argv.end(), {"-f", format});
  argv.insert(argv.end(), {"-i", file, "-f", "srt", "-"});
  pmf::test::ProgramRun run = pmf::test::run_program(argv, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return read_subrip(run.out);
}

// Cue starts and durations rounded to the millisecond, as ffmpeg keeps them.
std::vector<Cue> to_ms(std::vector<Cue> cues) {
  for (Cue &cue : cues) {
    cue.start = (cue.start + kMs / 2) / kMs * kMs;
    cue.duration = (cue.duration + kMs / 2) / kMs * kMs;
  }
  return cues;
}

struct ParseRun {
  std::string error;  // "" when the pipeline reached end of stream
  std::vector<Cue> cues;
  std::string caps;  // of the first buffer
};

// Plays "filesrc ! subparse" on |file| with |properties| on the parser; with |seek_to| set,
// prerolls first and seeks there.
ParseRun parse_file(const std::string &file, const std::string &properties = "",
                    PmfClockTime seek_to = PMF_CLOCK_TIME_NONE) {
  pmf::test::CapturePipeline pipeline("filesrc location=\"" + file + "\" ! subparse name=parse " +
                                      properties);
  ParseRun run;
  if (seek_to != PMF_CLOCK_TIME_NONE) {
    EXPECT_TRUE(pipeline.preroll());
    EXPECT_TRUE(pipeline.seek(seek_to, PMF_CLOCK_TIME_NONE));
  }
  run.error = pipeline.play_to_end();
  for (const auto &buffer : pipeline.buffers()) {
    PmfBuffer *b = buffer.get();
    run.cues.push_back(
        {PMF_BUFFER_TIMESTAMP(b), PMF_BUFFER_DURATION(b),
         std::string(reinterpret_cast<const char *>(PMF_BUFFER_DATA(b)), PMF_BUFFER_SIZE(b))});
    if (run.caps.empty() && PMF_BUFFER_CAPS(b)) {
      gchar *caps = pmf_caps_to_string(PMF_BUFFER_CAPS(b));
      run.caps = caps;
      g_free(caps);
    }
  }
  return run;
}

TEST(SubParseModule, RegistersTheParserAsPrimary) {
  PmfElementFactory *factory = pmf_element_factory_find("subparse");
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), guint(PMF_RANK_PRIMARY));
  EXPECT_NE(strstr(pmf_element_factory_get_klass(factory), "Parser/Subtitle"), nullptr);
  pmf_object_unref(factory);
}

// A file of one format, and ffmpeg's name for it when it reads it.
struct Format {
  const char *name;
  const char *file;
  const char *content;
  const char *ffmpeg_format;  // NULL: ffmpeg has no reader; |expected| holds the cues
  std::vector<Cue> expected;
};

void PrintTo(const Format &format, std::ostream *os) {
  *os << format.name;
}

class SubParseFormatTest : public ::testing::TestWithParam<Format> {};

TEST_P(SubParseFormatTest, CuesEqualTheReferenceReading) {
  const Format &format = GetParam();
  pmf::test::TempDir dir;
  const std::string file = dir.write_file(format.file, format.content);
  ParseRun run = parse_file(file);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.caps, "text/x-pango-markup");
  std::vector<Cue> expected =
      format.ffmpeg_format ? ffmpeg_cues(file, format.ffmpeg_format) : format.expected;
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(to_ms(run.cues), expected);
  for (const Cue &cue : run.cues) {
    EXPECT_TRUE(is_markup(cue.text)) << cue.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SubParseFormatTest,
    ::testing::Values(
        Format{
            "subrip",
            "a.srt",
            "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello <i>world</i> & <x>y</x> 2<3 a < b\r\n\r\n"
            "4\r\n00:00:02,600 --> 00:00:02,900\r\n<I>up</I> <font "
            "color=\"#ff0000\">red</font>\r\n\r\n"
            "2\r\n00:00:03,250 --> 00:00:04,000\r\nTwo\r\nlines\r\n\r\n"
            "5\r\n00:00:04,000 --> 00:00:04,100\r\n<i>never <b>closed\r\n\r\n"
            "6\r\n00:00:04,100 --> 00:00:04,200\r\n<i>a<b>b</i>c</b>\r\n\r\n"
            "3\r\n01:02:03,004 --> 01:02:05,000\r\n<b>Last</b> without a blank line",
            "srt",
            {}},
        Format{"subrip_bom_no_crlf",
               "b.srt",
               "\xEF\xBB\xBF"
               "1\n00:00:00,500 --> 00:00:01,000\nfirst\n\n2\n00:00:02,000 --> 00:00:02,100\n"
               "second\n\n",
               "srt",
               {}},
        Format{"subrip_without_blank_lines",
               "m.srt",
               "1\n00:00:01,000 --> 00:00:02,000\none\n2\n00:00:03,000 --> 00:00:04,000\n"
               "two\n3\n00:00:05,000 --> 00:00:06,000\nthree 3\n",
               "srt",
               {}},
        Format{"microdvd_default_rate",
               "c.sub",
               "{25}{62}Hello|world\n{75}{100}Two & <x>\n{200}{260}three\n",
               "microdvd",
               {}},
        Format{"microdvd_rate_in_file",
               "d.sub",
               "{1}{1}25.000\n{25}{62}Hello|world\n{75}{100}Two\n",
               "microdvd",
               {}},
        Format{"mpl2",
               "e.txt",
               "[10][25]Hello|/world\n[30][40]Two & <x>\n\n[123][130]/Whole|/italic\n",
               "mpl2",
               {}},
        Format{"subviewer",
               "f.sub",
               "[INFORMATION]\n[TITLE]x\n[END INFORMATION]\n\n00:00:01.00,00:00:02.50\n"
               "Hello[br]world\n\n00:00:03.00,00:00:04.00\nTwo & <x>\n",
               "subviewer",
               {}},
        // Whole seconds: ffmpeg loses fractions of a second between cues.
        Format{"mpsub",
               "g.sub",
               "FORMAT=TIME\n\n1 2\nHello\nworld\n\n1 1\nTwo & <x>\n\n2 1\nThree\n",
               "mpsub",
               {}},
        Format{"mpsub_frames", "k.sub", "FORMAT=25\n\n25 50\nHello\n\n25 25\nTwo\n", "mpsub", {}},
        Format{"tmplayer",
               "h.txt",
               "00:00:01:Hello|world\n00:00:04=Two & <x>\n00:00:06:\n00:01:00:Last\n",
               nullptr,
               {{1000 * kMs, 3000 * kMs, "Hello\nworld"},
                {4000 * kMs, 2000 * kMs, "Two &amp; &lt;x&gt;"},
                {60000 * kMs, 3000 * kMs, "Last"}}},
        Format{"sami",
               "i.smi",
               "<SAMI>\n<HEAD>\n<TITLE>x</TITLE>\n<STYLE TYPE=\"text/css\"><!--\n"
               "P { font-size: 20pt; }\n.ENUSCC { Name: English; lang: en-US; }\n--></STYLE>\n"
               "</HEAD>\n<BODY>\n<SYNC Start=1000><P Class=ENUSCC>Hello<br>world and co\n"
               "<SYNC Start=2500><P Class=ENUSCC>&nbsp;\n"
               "<SYNC Start=3000><P Class=ENUSCC><i>Two</i>\n"
               "<SYNC Start=4000><P Class=ENUSCC>&nbsp;\n</BODY>\n</SAMI>\n",
               "sami",
               {}},
        // ffmpeg keeps entities as they are: cue table.
        Format{"sami_entities_and_last_cue",
               "j.smi",
               "<sami><body><sync start=\"500\"><p>a &amp; b &lt;c&gt;&nbsp;d</p>\n"
               "<SYNC Start=900><font color=\"#00ff00\">g</font><b>open\n",
               nullptr,
               {{500 * kMs, 400 * kMs, "a &amp; b &lt;c&gt; d"},
                {900 * kMs, 3000 * kMs, "<span foreground=\"#00ff00\">g</span><b>open</b>"}}}),
    [](const ::testing::TestParamInfo<Format> &param) { return param.param.name; });

TEST(SubParse, MicroDvdUsesTheVideoRateGivenToIt) {
  pmf::test::TempDir dir;
  const std::string file = dir.write_file("a.sub", "{50}{75}one\n{100}{}two\n");
  ParseRun run = parse_file(file, "video-fps=50/1");
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.cues, (std::vector<Cue>{{1000 * kMs, 500 * kMs, "one"}, {2000 * kMs, 0, "two"}}));
  // A rate the file names wins over the property.
  const std::string named = dir.write_file("b.sub", "{1}{1}10\n{50}{75}one\n");
  run = parse_file(named, "video-fps=50/1");
  EXPECT_EQ(run.cues, (std::vector<Cue>{{5000 * kMs, 2500 * kMs, "one"}}));
}

// Text that is not UTF-8 is read in the property's encoding, else the environment's, else
// ISO-8859-15; UTF-8 text stays as it is whatever they say.
TEST(SubParse, TextThatIsNotUtf8IsConverted) {
  pmf::test::TempDir dir;
  // 0x80 is the euro sign in Windows-1252, 0xA4 in ISO-8859-15; 0xE9 is "é" in both.
  const std::string cp1252 =
      dir.write_file("a.srt", "1\n00:00:01,000 --> 00:00:02,000\ncaf\xE9 \x80 5\n\n");
  const std::string latin9 =
      dir.write_file("b.srt", "1\n00:00:01,000 --> 00:00:02,000\ncaf\xE9 \xA4 5\n\n");
  const std::string utf8 =
      dir.write_file("c.srt", "1\n00:00:01,000 --> 00:00:02,000\ncaf\xC3\xA9 \xE2\x82\xAC 5\n\n");
  const std::string want = "caf\xC3\xA9 \xE2\x82\xAC 5";

  g_unsetenv("PMF_SUBTITLE_ENCODING");
  ParseRun run = parse_file(cp1252, "subtitle-encoding=WINDOWS-1252");
  ASSERT_EQ(run.cues.size(), 1u);
  EXPECT_EQ(run.cues[0].text, want);
  EXPECT_EQ(to_ms(run.cues), ffmpeg_cues(cp1252, "srt", "WINDOWS-1252"));

  run = parse_file(latin9);
  ASSERT_EQ(run.cues.size(), 1u);
  EXPECT_EQ(run.cues[0].text, want);
  EXPECT_EQ(to_ms(run.cues), ffmpeg_cues(latin9, "srt", "ISO-8859-15"));

  g_setenv("PMF_SUBTITLE_ENCODING", "WINDOWS-1252", TRUE);
  run = parse_file(cp1252);
  g_unsetenv("PMF_SUBTITLE_ENCODING");
  ASSERT_EQ(run.cues.size(), 1u);
  EXPECT_EQ(run.cues[0].text, want);

  run = parse_file(utf8, "subtitle-encoding=WINDOWS-1252");
  ASSERT_EQ(run.cues.size(), 1u);
  EXPECT_EQ(run.cues[0].text, want);
}

TEST(SubParse, TimeSeekLeavesOutTheCuesThatEndedBefore) {
  pmf::test::TempDir dir;
  const std::string file = dir.write_file(
      "a.srt",
      "1\n00:00:01,000 --> 00:00:02,000\none\n\n2\n00:00:03,000 --> 00:00:05,000\ntwo\n\n"
      "3\n00:00:06,000 --> 00:00:07,000\nthree\n\n");
  ParseRun run = parse_file(file, "", 4 * PMF_SECOND);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.cues,
            (std::vector<Cue>{{3000 * kMs, 2000 * kMs, "two"}, {6000 * kMs, 1000 * kMs, "three"}}));
  // Times counted from the cue before start again from the file's start.
  const std::string mpsub =
      dir.write_file("b.sub", "FORMAT=TIME\n\n1 1\none\n\n1 2\ntwo\n\n1 1\nthree\n");
  run = parse_file(mpsub, "", 4 * PMF_SECOND);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.cues,
            (std::vector<Cue>{{3000 * kMs, 2000 * kMs, "two"}, {6000 * kMs, 1000 * kMs, "three"}}));
}

TEST(SubParse, InputThatIsNoSubtitleFileIsAnError) {
  pmf::test::TempDir dir;
  const std::string file = dir.write_file("a.txt", "just some words\nand more\n");
  ParseRun run = parse_file(file);
  EXPECT_NE(run.error, "");
  EXPECT_TRUE(run.cues.empty());
}

}  // namespace
}  // namespace pmf::subparse::test
