// "qtmoovrecover" on files "qtmux" wrote with "moov-recovery-file" and that were stopped before
// their index: the rebuilt file holds, by ffprobe, the recorded packets up to the cut with their
// bytes, and decodes; a finished file leaves no record; broken records and inputs are errors.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <glib/gstdio.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::isomp4::test {
namespace {

const char *const kSource =
    "videotestsrc num-buffers=%d ! video/x-raw-yuv,width=64,height=48,framerate=25/1 ! jpegenc "
    "! qtmux moov-recovery-file=\"%s\" ! filesink location=\"%s\"";

std::string describe(int buffers, const std::string &record, const std::string &file) {
  gchar *text = g_strdup_printf(kSource, buffers, record.c_str(), file.c_str());
  std::string out = text;
  g_free(text);
  return out;
}

std::vector<std::string> lines_of(const std::string &path, const char *kind) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(kind, 0) == 0)
      out.push_back(line);
  }
  return out;
}

// The CRC-32 of each packet as ffprobe reads the file, in file order.
std::vector<std::string> probe_crcs(const std::string &path) {
  std::istringstream in(
      pmf::test::run_tool({"ffprobe", "-v", "error", "-show_data_hash", "crc32", "-show_entries",
                           "packet=data_hash", "-of", "csv=p=0", path}));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(':');
    if (colon != std::string::npos)
      out.push_back(line.substr(colon + 1));
  }
  return out;
}

// The recorded packets' CRC-32s, as hex.
std::vector<std::string> record_crcs(const std::string &record) {
  std::vector<std::string> out;
  for (const std::string &line : lines_of(record, "packet ")) {
    std::istringstream fields(line);
    std::string kind;
    gint64 values[7];
    fields >> kind;
    for (gint64 &v : values)
      fields >> v;
    char hex[9];
    g_snprintf(hex, sizeof hex, "%08x", guint32(values[6]));
    out.push_back(hex);
  }
  return out;
}

// Runs the element on its own; "" at end of stream, else the error's text.
std::string run_recover(const std::string &record, const std::string &broken,
                        const std::string &fixed, bool faststart = false) {
  PmfElement *recover = pmf_element_factory_make("qtmoovrecover", nullptr);
  EXPECT_NE(recover, nullptr);
  if (recover == nullptr)
    return "no element";
  pmf_object_ref_sink(recover);
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(recover, bus);
  g_object_set(recover, "recovery-input", record.c_str(), "broken-input", broken.c_str(),
               "fixed-output", fixed.c_str(), "faststart-mode", faststart, NULL);
  pmf_element_set_state(recover, PMF_STATE_PLAYING);
  PmfMessage *message = pmf_bus_timed_pop_filtered(
      bus, pmf::test::bound(30 * PMF_SECOND), PmfMessageType(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
  std::string result = "no end";
  if (message && PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_EOS) {
    result = "";
  } else if (message) {
    GError *error = nullptr;
    gchar *debug = nullptr;
    pmf_message_parse_error(message, &error, &debug);
    result = std::string(error->message) + ": " + (debug ? debug : "");
    g_error_free(error);
    g_free(debug);
  }
  if (message)
    pmf_message_unref(message);
  pmf_element_set_state(recover, PMF_STATE_NULL);
  pmf_element_set_bus(recover, nullptr);
  pmf_object_unref(bus);
  pmf_object_unref(recover);
  return result;
}

TEST(QTMoovRecoverTest, FinishedFileLeavesNoRecord) {
  pmf::test::TempDir dir;
  const std::string record = dir.path("record"), file = dir.path("whole.mov");
  pmf::test::LaunchPipeline pipeline(describe(20, record, file));
  ASSERT_EQ(pipeline.play_to_end(), "");
  EXPECT_FALSE(g_file_test(record.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_EQ(probe_crcs(file).size(), 20u);
}

// A muxer stopped while it writes: its file has no index; rebuilt, the whole of it and a copy
// cut in the middle hold the recorded packets up to their cut, byte for byte, and decode.
TEST(QTMoovRecoverTest, RebuildsCutFiles) {
  pmf::test::TempDir dir;
  const std::string record = dir.path("record"), broken = dir.path("broken.mov");
  {
    pmf::test::LaunchPipeline pipeline(describe(-1, record, broken));
    ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
              PMF_STATE_CHANGE_FAILURE);
    const gint64 until = g_get_monotonic_time() + pmf::test::bound_us(20 * G_TIME_SPAN_SECOND);
    while (lines_of(record, "packet ").size() < 60 && g_get_monotonic_time() < until)
      g_usleep(10000);
    pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  }
  ASSERT_TRUE(g_file_test(record.c_str(), G_FILE_TEST_EXISTS));
  const std::vector<std::string> recorded = record_crcs(record);
  ASSERT_GE(recorded.size(), 60u);
  const auto bytes = pmf::test::read_file(broken);
  const std::string half =
      dir.write_file("half.mov", std::string(bytes.begin(), bytes.begin() + bytes.size() / 2));

  size_t whole_count = 0;
  for (const auto &[input, faststart] :
       {std::pair<std::string, bool>{broken, false}, {half, true}}) {
    SCOPED_TRACE(input);
    const std::string fixed = input + ".fixed.mov";
    ASSERT_EQ(run_recover(record, input, fixed, faststart), "");
    const std::vector<std::string> got = probe_crcs(fixed);
    ASSERT_GT(got.size(), 10u);
    ASSERT_LE(got.size(), recorded.size());
    for (size_t i = 0; i < got.size(); i++)
      EXPECT_EQ(got[i], recorded[i]) << i;
    pmf::test::run_tool({"ffmpeg", "-nostdin", "-v", "error", "-i", fixed, "-f", "null", "-"});
    if (!faststart)
      whole_count = got.size();
    else
      EXPECT_LT(got.size(), whole_count);
  }
  // Frames written after the last flush of the file are not in it: at most a few are lost.
  EXPECT_GT(whole_count + 10, recorded.size());

  // The same record naming a muxer outside the family: refused, and nothing written (HLS
  // would write a playlist and segment files of its own beside it).
  std::ifstream in(record);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto at = text.find("\nformat mov\n");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 12, "\nformat hls\n");
  const std::string other_dir = dir.path("other");
  ASSERT_EQ(g_mkdir(other_dir.c_str(), 0700), 0);
  const std::string other = dir.write_file("other/record", text);
  EXPECT_NE(run_recover(other, broken, other_dir + "/fixed.mov"), "");
  GDir *listing = g_dir_open(other_dir.c_str(), 0, nullptr);
  ASSERT_NE(listing, nullptr);
  std::vector<std::string> names;
  while (const gchar *name = g_dir_read_name(listing))
    names.push_back(name);
  g_dir_close(listing);
  EXPECT_EQ(names, std::vector<std::string>{"record"});

  // A media data box whose size does not cover its own header is no box: the rebuilding took
  // what follows it, and read past the end of the file once it got there.
  std::string shrunk(bytes.begin(), bytes.end());
  const auto mdat = shrunk.find("mdat");
  ASSERT_NE(mdat, std::string::npos);
  ASSERT_GE(mdat, 4u);
  shrunk.replace(mdat - 4, 4, std::string("\0\0\0\3", 4));
  const std::string bad_box = dir.write_file("bad-box.mov", shrunk);
  EXPECT_NE(run_recover(record, bad_box, bad_box + ".fixed.mov"), "");
}

TEST(QTMoovRecoverTest, RefusesWhatItCannotRebuild) {
  pmf::test::TempDir dir;
  const std::string record = dir.write_file("record", "PMF-MOOV-RECOVERY 1\nformat mov\n");
  const std::string not_record = dir.write_file("other", "hello\n");
  const std::string no_mdat = dir.write_file("empty.mov", std::string(64, '\0'));
  const std::string fixed = dir.path("fixed.mov");
  EXPECT_NE(run_recover(record, no_mdat, fixed), "");
  EXPECT_NE(run_recover(not_record, no_mdat, fixed), "");
  EXPECT_NE(run_recover(dir.path("missing"), no_mdat, fixed), "");
  EXPECT_NE(run_recover("", "", ""), "");
}

}  // namespace
}  // namespace pmf::isomp4::test
