// subtitleoverlay with the real renderer: "videotestsrc ! subtitleoverlay" with
// "filesrc ! subparse" on its subtitle input, for every subtitle format subparse reads. The
// renderer is "textoverlay" between two colour-space converters; frames inside each cue's span
// (as ffmpeg reads the same file) differ from the plain video, all others are unchanged; the
// cues subparse gives equal ffmpeg's, encodings and markup escaping included.
#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_subrip.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::playback::test {
namespace {

constexpr guint64 kMs = PMF_MSECOND;
constexpr int kFps = 10;
constexpr int kFrames = 25;

struct Cue {
  guint64 start;  // nanoseconds
  guint64 stop;
  std::string text;  // plain text: tags removed, entities resolved
};

bool operator==(const Cue &a, const Cue &b) {
  return a.start == b.start && a.stop == b.stop && a.text == b.text;
}

void PrintTo(const Cue &cue, std::ostream *os) {
  *os << "{" << cue.start << ", " << cue.stop << ", \"" << cue.text << "\"}";
}

// |text| without tags, its entities resolved.
std::string plain_text(const std::string &text) {
  std::string out;
  bool in_tag = false;
  for (char c : text) {
    if (c == '<')
      in_tag = true;
    else if (c == '>' && in_tag)
      in_tag = false;
    else if (!in_tag)
      out += c;
  }
  const std::pair<const char *, const char *> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto &[from, to] : entities)
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + 1))
      out.replace(at, strlen(from), to);
  return out;
}

// ffmpeg's cues of |file| read as |format| from |charset|, times to the millisecond (its SubRip
// keeps the entities of SAMI files as they were: they are resolved like subparse's).
std::vector<Cue> ffmpeg_cues(const std::string &file, const std::string &format,
                             const std::string &charset) {
  std::vector<std::string> argv = {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error"};
  if (!charset.empty())
    argv.insert(argv.end(), {"-sub_charenc", charset});
  argv.insert(argv.end(), {"-f", format, "-i", file, "-f", "srt", "-"});
  pmf::test::ProgramRun run = pmf::test::run_program(argv, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  std::vector<Cue> cues;
  for (const pmf::test::SubRipCue &cue : pmf::test::read_subrip(run.out))
    cues.push_back({cue.start, cue.stop, plain_text(cue.text)});
  return cues;
}

// The subtitle file of one format: written by the test, or (SubRip) by ffmpeg from a WebVTT
// file of the test's cues; |charset| is the file's encoding when it is not UTF-8.
struct Format {
  const char *name;
  const char *file;
  const char *content;
  const char *ffmpeg_format;  // NULL: ffmpeg has no reader; |expected| holds the cues
  const char *charset;
  std::vector<Cue> expected;
};

void PrintTo(const Format &format, std::ostream *os) {
  *os << format.name;
}

// Buffers that subparse pushed, as cues.
struct CueProbe {
  std::mutex mutex;
  std::vector<Cue> cues;

  static gboolean on_buffer(PmfPad *, PmfBuffer *buffer, gpointer data) noexcept {
    auto *probe = static_cast<CueProbe *>(data);
    const std::string markup(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)),
                             PMF_BUFFER_SIZE(buffer));
    std::lock_guard<std::mutex> lock(probe->mutex);
    // Times rounded to the millisecond, as ffmpeg keeps them.
    const guint64 start = (PMF_BUFFER_TIMESTAMP(buffer) + kMs / 2) / kMs * kMs;
    const guint64 stop =
        (PMF_BUFFER_TIMESTAMP(buffer) + PMF_BUFFER_DURATION(buffer) + kMs / 2) / kMs * kMs;
    probe->cues.push_back({start, stop, plain_text(markup)});
    return TRUE;
  }
};

using Frame = std::vector<std::uint8_t>;

std::vector<Frame> frames_of(const pmf::test::CapturePipeline &pipeline) {
  std::vector<Frame> frames;
  for (const auto &buffer : pipeline.buffers())
    frames.emplace_back(PMF_BUFFER_DATA(buffer.get()),
                        PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
  return frames;
}

const char *kVideo =
    "videotestsrc pattern=red num-buffers=25 ! "
    "video/x-raw-yuv, format=(fourcc)I420, width=(int)160, height=(int)120, "
    "framerate=(fraction)10/1";

std::string string_property(PmfElement *element, const char *name) {
  gchar *value = nullptr;
  g_object_get(element, name, &value, nullptr);
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

// Whether |from|'s pad |from_pad| is linked to |to|'s pad |to_pad|.
bool linked(PmfElement *from, const char *from_pad, PmfElement *to, const char *to_pad) {
  ObjectRef<PmfPad> src(kAdopt, pmf_element_get_static_pad(from, from_pad));
  ObjectRef<PmfPad> sink(kAdopt, pmf_element_get_static_pad(to, to_pad));
  if (!src || !sink)
    return false;
  ObjectRef<PmfPad> peer(kAdopt, pmf_pad_get_peer(src.get()));
  return peer.get() == sink.get();
}

class SubtitleOverlayFormat : public ::testing::TestWithParam<Format> {};

TEST_P(SubtitleOverlayFormat, CuesShowOnTheFramesOfTheirSpans) {
  const Format &format = GetParam();
  pmf::test::TempDir dir;
  std::string file;
  if (std::string(format.name) == "subrip") {
    const std::string vtt = dir.write_file("cues.vtt", format.content);
    file = dir.path("cues.srt");
    pmf::test::ProgramRun run = pmf::test::run_program(
        {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-i", vtt, "-c:s", "srt", file},
        {});
    ASSERT_EQ(run.exit_status, 0) << run.err;
  } else {
    file = dir.write_file(format.file, format.content);
  }
  const std::vector<Cue> expected =
      format.ffmpeg_format
          ? ffmpeg_cues(file, format.ffmpeg_format, format.charset ? format.charset : "")
          : format.expected;
  ASSERT_FALSE(expected.empty());

  pmf::test::CapturePipeline plain(kVideo);
  ASSERT_EQ(plain.play_to_end(), "");
  const std::vector<Frame> plain_frames = frames_of(plain);
  ASSERT_EQ(plain_frames.size(), size_t(kFrames));

  const std::string encoding =
      format.charset ? std::string(" subtitle-encoding=") + format.charset : "";
  pmf::test::CapturePipeline pipeline(std::string(kVideo) + " ! o.video_sink filesrc location=\"" +
                                      file + "\" ! subparse name=parse" + encoding +
                                      " ! o.subtitle_sink subtitleoverlay name=o");
  // The renderer does not wait for text: the frames go out in real time, so that every cue
  // is there before its first frame.
  g_object_set(pipeline.sink(), "sync", TRUE, nullptr);
  CueProbe probe;
  ObjectRef<PmfPad> parse_src(kAdopt, pmf_element_get_static_pad(pipeline.element("parse"), "src"));
  pmf_pad_add_buffer_probe(parse_src.get(), G_CALLBACK(CueProbe::on_buffer), &probe);
  ASSERT_EQ(pipeline.play_to_end(), "");

  // The shape: textoverlay between the two converters, set up for subtitles.
  PmfBin *bin = PMF_BIN(pipeline.element("o"));
  ObjectRef<PmfElement> renderer(kAdopt, pmf_bin_get_by_name(bin, "renderer"));
  ObjectRef<PmfElement> pre(kAdopt, pmf_bin_get_by_name(bin, "pre-colorspace"));
  ObjectRef<PmfElement> post(kAdopt, pmf_bin_get_by_name(bin, "post-colorspace"));
  ASSERT_TRUE(renderer && pre && post);
  EXPECT_STREQ(PMF_PLUGIN_FEATURE_NAME(pmf_element_get_factory(renderer.get())), "textoverlay");
  EXPECT_TRUE(linked(pre.get(), "src", renderer.get(), "video_sink"));
  EXPECT_TRUE(linked(renderer.get(), "src", post.get(), "sink"));
  EXPECT_EQ(string_property(renderer.get(), "halign"), "center");
  EXPECT_EQ(string_property(renderer.get(), "valign"), "bottom");
  gboolean wait_text = TRUE;
  g_object_get(renderer.get(), "wait-text", &wait_text, nullptr);
  EXPECT_FALSE(wait_text);

  {
    std::lock_guard<std::mutex> lock(probe.mutex);
    EXPECT_EQ(probe.cues, expected);
  }

  const std::vector<Frame> frames = frames_of(pipeline);
  ASSERT_EQ(frames.size(), size_t(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    const guint64 start = guint64(i) * PMF_SECOND / kFps, stop = guint64(i + 1) * PMF_SECOND / kFps;
    bool inside = false;
    for (const Cue &cue : expected)
      inside |= start < cue.stop && stop > cue.start;
    EXPECT_EQ(frames[i] != plain_frames[i], inside) << "frame " << i;
    if (inside) {
      // The text sits in the lower half of the picture.
      EXPECT_TRUE(
          std::equal(frames[i].begin(), frames[i].begin() + 160 * 60, plain_frames[i].begin()))
          << "frame " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SubtitleOverlayFormat,
    ::testing::Values(
        Format{"subrip",
               "cues.vtt",
               "WEBVTT\n\n00:00:00.500 --> 00:00:01.000\nHello <i>you</i> & me\n\n"
               "00:00:01.500 --> 00:00:02.000\nTwo\nlines\n",
               "srt",
               nullptr,
               {}},
        Format{"microdvd",
               "cues.sub",
               "{1}{1}10\n{3}{8}Hello|you & me > 2\n{15}{19}Two\n",
               "microdvd",
               nullptr,
               {}},
        Format{"mpl2", "cues.txt", "[4][9]Hello|/you & me\n[15][20]Two\n", "mpl2", nullptr, {}},
        Format{"subviewer",
               "cues.sub",
               "[INFORMATION]\n[TITLE]x\n[END INFORMATION]\n\n00:00:00.50,00:00:01.00\n"
               "caf\xE9[br]& co\n\n00:00:01.50,00:00:02.00\nTwo\n",
               "subviewer",
               "ISO-8859-15",
               {}},
        Format{"mpsub", "cues.sub", "FORMAT=TIME\n\n1 1\nHello & you\n", "mpsub", nullptr, {}},
        Format{"tmplayer",
               "cues.txt",
               "00:00:01:Hello|you & me\n00:00:02:\n",
               nullptr,
               nullptr,
               {{1000 * kMs, 2000 * kMs, "Hello\nyou & me"}}},
        Format{"sami",
               "cues.smi",
               "<SAMI>\n<BODY>\n<SYNC Start=500><P>Hello<br>you &amp; me\n"
               "<SYNC Start=1000><P>&nbsp;\n<SYNC Start=1500><P><i>Two</i>\n"
               "<SYNC Start=2000><P>&nbsp;\n</BODY>\n</SAMI>\n",
               "sami",
               nullptr,
               {}}),
    [](const ::testing::TestParamInfo<Format> &param) { return param.param.name; });

}  // namespace
}  // namespace pmf::playback::test
