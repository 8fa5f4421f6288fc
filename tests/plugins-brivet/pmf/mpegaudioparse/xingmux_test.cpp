// xingmux on a VBR file LAME wrote without a Xing header: into a file, ffprobe then reads the
// exact duration from the header written at the end and the frames are the input's; into a
// downstream that cannot seek, a warning and the empty reserved frame.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <pmf/mpegaudioframe/vbrheaders.h>
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_launch.h"

namespace pmf::mpegaudioparse {
namespace {

const std::string kInput = PMF_MP3PARSE_MEDIA_DIR "/tagless-vbr.mp3";

std::vector<guint8> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<guint8>(std::istreambuf_iterator<char>(in), {});
}

// What ffprobe prints for |entries| of |path|, one value a line.
std::string ffprobe(const std::string &path, const char *entries) {
  const gchar *argv[] = {"ffprobe", "-v",  "error",   "-count_packets", "-show_entries",
                         entries,   "-of", "csv=p=0", path.c_str(),     nullptr};
  gchar *out = nullptr;
  gint status = 1;
  EXPECT_TRUE(g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                           nullptr, nullptr, &out, nullptr, &status, nullptr));
  EXPECT_EQ(status, 0);
  std::string text = out ? out : "";
  g_free(out);
  return text;
}

FrameHeader header_at(const std::vector<guint8> &bytes) {
  return frame_header_parse(pmf::load_be<guint32>(bytes.data()));
}

TEST(XingMux, FfprobeReadsTheExactDurationFromTheWrittenHeader) {
  gchar *dir = g_dir_make_tmp("xingmux-XXXXXX", nullptr);
  const std::string output = std::string(dir) + "/out.mp3";
  {
    pmf::test::LaunchPipeline pipeline("filesrc location=" + kInput +
                                       " ! xingmux ! filesink name=sink location=" + output);
    ASSERT_EQ(pipeline.play_to_end(), "");
  }
  const std::vector<guint8> input = read_file(kInput);
  const std::vector<guint8> out = read_file(output);
  const guint frames = guint(std::stoul(ffprobe(kInput, "stream=nb_read_packets")));
  const FrameHeader first = header_at(input);
  const double exact = double(frames) * 1152 / first.rate;
  // Without the header ffprobe guesses from the bitrate.
  EXPECT_GT(std::abs(std::stod(ffprobe(kInput, "format=duration")) - exact), 0.005);
  EXPECT_NEAR(std::stod(ffprobe(output, "format=duration")), exact, 1e-6);
  EXPECT_EQ(guint(std::stoul(ffprobe(output, "stream=nb_read_packets"))), frames);

  // The reserved frame of the input's kind, then the input unchanged.
  const FrameHeader reserved = header_at(out);
  ASSERT_EQ(out.size(), reserved.frame_length + input.size());
  EXPECT_EQ(reserved.rate, first.rate);
  EXPECT_EQ(reserved.channels, first.channels);
  EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin() + reserved.frame_length));
  VbrHeaders headers;
  read_vbr_headers(out.data(), out.size(), reserved, 1152, out.size(), &headers);
  EXPECT_EQ(headers.xing.flags, guint32(kXingFrames | kXingBytes | kXingToc));
  EXPECT_EQ(headers.xing.frames, frames);
  EXPECT_EQ(headers.xing.bytes, out.size());
  // Half the time lies about half way through the bytes of a steady tone.
  EXPECT_NEAR(headers.xing.seek_table[50], 128, 12);

  g_remove(output.c_str());
  g_rmdir(dir);
  g_free(dir);
}

TEST(XingMux, DownstreamThatCannotSeekKeepsTheEmptyFrameWithAWarning) {
  const std::vector<guint8> input = read_file(kInput);
  pmf::test::CheckedElement mux("xingmux");
  pmf_pad_set_query_function(mux.sink(), [](PmfPad *, PmfQuery *query) noexcept -> gboolean {
    if (PMF_QUERY_TYPE(query) != PMF_QUERY_SEEKING)
      return FALSE;
    pmf_query_set_seeking(query, PMF_FORMAT_BYTES, FALSE, 0, -1);
    return TRUE;
  });
  for (std::size_t at = 0; at < input.size(); at += 1000)
    ASSERT_EQ(mux.push(input.data() + at, std::min<std::size_t>(1000, input.size() - at)),
              PMF_FLOW_OK);
  ASSERT_TRUE(pmf_pad_push_event(mux.src(), pmf_event_new_eos()));
  std::vector<guint8> out;
  for (PmfBuffer *buffer : mux.output())
    out.insert(out.end(), PMF_BUFFER_DATA(buffer),
               PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  const FrameHeader reserved = header_at(out);
  ASSERT_EQ(out.size(), reserved.frame_length + input.size());
  EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin() + reserved.frame_length));
  VbrHeaders headers;
  read_vbr_headers(out.data(), out.size(), reserved, 1152, 0, &headers);
  EXPECT_EQ(headers.xing.flags, 0u);
  std::vector<PmfMessage *> warnings = mux.pop_messages(PMF_MESSAGE_WARNING);
  EXPECT_EQ(warnings.size(), 1u);
  for (PmfMessage *message : warnings)
    pmf_message_unref(message);
}

}  // namespace
}  // namespace pmf::mpegaudioparse
