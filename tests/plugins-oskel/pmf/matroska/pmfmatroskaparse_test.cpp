// "matroskaparse" in real pipelines on Matroska and WebM files ffmpeg writes at test time (one
// with its segment of unknown size, as written to a pipe): the output is the file's bytes, the
// header before the first cluster in the caps, clusters timed; duration as ffprobe reads it,
// seeks to the cluster that holds the time, the stream played on through matroskademux.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <string>
#include <vector>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_pull.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::matroska::test {
namespace {

using pmf::test::Bytes;

const char *const kVideo = "testsrc=size=160x120:rate=25:duration=8";
const char *const kTone = "sine=frequency=440:sample_rate=44100:duration=8";

// The test files, written once per process.
class MatroskaFiles : public ::testing::Environment {
 public:
  void SetUp() override {
    dir = new pmf::test::TempDir();
    const std::vector<std::string> inputs = {"-f", "lavfi", "-i", kVideo,
                                             "-f", "lavfi", "-i", kTone};
    auto make = [&](const std::string &name, std::vector<std::string> codecs) {
      std::vector<std::string> args = inputs;
      args.insert(args.end(), codecs.begin(), codecs.end());
      args.push_back(dir->path(name));
      pmf::test::run_ffmpeg_tool(args);
    };
    make("h264-aac.mkv", {"-c:v", "libx264", "-g", "25", "-c:a", "aac"});
    make("vp8-vorbis.webm", {"-c:v", "libvpx", "-g", "25", "-c:a", "libvorbis"});
    // Through a pipe: no sizes written back, no cues.
    const std::string streamed = dir->path("streamed.mkv");
    const std::string command = "ffmpeg -nostdin -v error -f lavfi -i " + std::string(kVideo) +
                                " -c:v libx264 -g 25 -f matroska - > " + streamed;
    ASSERT_EQ(system(command.c_str()), 0);
  }
  void TearDown() override { delete dir; }
  static inline pmf::test::TempDir *dir = nullptr;
};

const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new MatroskaFiles);

std::string file(const std::string &name) {
  return MatroskaFiles::dir->path(name);
}

double probe_duration(const std::string &path) {
  return std::stod(pmf::test::run_tool(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}));
}

guint32 id_at(PmfBuffer *buffer) {
  const guint8 *d = PMF_BUFFER_DATA(buffer);
  return PMF_BUFFER_SIZE(buffer) < 4 ? 0 : guint32(d[0]) << 24 | d[1] << 16 | d[2] << 8 | d[3];
}

struct FileCase {
  const char *file;
  bool push;
  const char *media_type;
};

class MatroskaParseFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(MatroskaParseFileTest, PassesTheFileThroughWithHeaderAndTimes) {
  const FileCase &c = GetParam();
  const std::string path = file(c.file);
  pmf::test::CapturePipeline pipeline("filesrc location=\"" + path + "\" ! " +
                                      (c.push ? "queue ! " : "") + "matroskaparse name=parse");
  ASSERT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  ASSERT_GT(buffers.size(), 2u);
  Bytes joined;
  for (const auto &b : buffers)
    joined.insert(joined.end(), PMF_BUFFER_DATA(b.get()),
                  PMF_BUFFER_DATA(b.get()) + PMF_BUFFER_SIZE(b.get()));
  EXPECT_TRUE(joined == pmf::test::read_file(path));

  PmfBuffer *header = buffers.front().get();
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(header, PMF_BUFFER_FLAG_IN_CAPS));
  EXPECT_EQ(id_at(header), 0x1A45DFA3u);
  PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(header), 0);
  EXPECT_STREQ(pmf_structure_get_name(s), c.media_type);
  const GValue *array = pmf_structure_get_value(s, "streamheader");
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(pmf_value_array_get_size(array), 1u);
  PmfBuffer *in_caps = pmf_value_get_buffer(pmf_value_array_get_value(array, 0));
  ASSERT_EQ(PMF_BUFFER_SIZE(in_caps), PMF_BUFFER_SIZE(header));
  EXPECT_EQ(memcmp(PMF_BUFFER_DATA(in_caps), PMF_BUFFER_DATA(header), PMF_BUFFER_SIZE(header)), 0);

  // Clusters follow, each timed after the one before, from the start to the end's cluster.
  gint64 last = -1;
  guint clusters = 0;
  for (size_t i = 1; i < buffers.size(); i++) {
    PmfBuffer *b = buffers[i].get();
    if (id_at(b) != 0x1F43B675u) {
      EXPECT_FALSE(PMF_BUFFER_TIMESTAMP_IS_VALID(b));
      continue;
    }
    clusters++;
    ASSERT_TRUE(PMF_BUFFER_TIMESTAMP_IS_VALID(b)) << i;
    EXPECT_GT(gint64(PMF_BUFFER_TIMESTAMP(b)), last) << i;
    last = gint64(PMF_BUFFER_TIMESTAMP(b));
  }
  EXPECT_GE(clusters, 2u);
  // The first cluster starts with the first packet (AAC's priming may put it a little late).
  EXPECT_LT(PMF_BUFFER_TIMESTAMP(buffers[1].get()), 100 * PMF_MSECOND);
  EXPECT_LT(last, gint64(8 * PMF_SECOND));

  // The duration, as ffprobe reads it from the file's information.
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 duration = -1;
  const bool has_duration =
      pmf_element_query_duration(pipeline.element("parse"), &format, &duration);
  if (std::string(c.file) == "streamed.mkv") {
    EXPECT_FALSE(has_duration && duration > 0);
  } else {
    ASSERT_TRUE(has_duration);
    EXPECT_NEAR(double(duration) / PMF_SECOND, probe_duration(path), 0.002);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MatroskaParseFileTest,
                         ::testing::Values(FileCase{"h264-aac.mkv", false, "video/x-matroska"},
                                           FileCase{"h264-aac.mkv", true, "video/x-matroska"},
                                           FileCase{"vp8-vorbis.webm", false, "video/webm"},
                                           FileCase{"streamed.mkv", false, "video/x-matroska"},
                                           FileCase{"streamed.mkv", true, "video/x-matroska"}),
                         [](const ::testing::TestParamInfo<FileCase> &file_case) {
                           std::string name = std::string(file_case.param.file) +
                                              (file_case.param.push ? "_push" : "_pull");
                           for (char &ch : name)
                             if (!g_ascii_isalnum(ch))
                               ch = '_';
                           return name;
                         });

// A seek in time restarts at the cluster that holds the time: its bytes to the end follow.
TEST(MatroskaParseTest, SeeksToTheClusterOfTheTime) {
  for (const char *name : {"h264-aac.mkv", "streamed.mkv"}) {
    SCOPED_TRACE(name);
    const std::string path = file(name);
    pmf::test::CapturePipeline pipeline("filesrc location=\"" + path + "\" ! matroskaparse");
    ASSERT_TRUE(pipeline.preroll());
    ASSERT_TRUE(pipeline.seek(5 * PMF_SECOND, PMF_CLOCK_TIME_NONE));
    ASSERT_EQ(pipeline.play_to_end(), "");
    const auto buffers = pipeline.buffers();
    // The sink may have dropped what it had before the flush: the restart is the last
    // discontinuity that is no header.
    size_t k = buffers.size();
    for (size_t i = 0; i < buffers.size(); i++) {
      if (PMF_BUFFER_FLAG_IS_SET(buffers[i].get(), PMF_BUFFER_FLAG_DISCONT) &&
          !PMF_BUFFER_FLAG_IS_SET(buffers[i].get(), PMF_BUFFER_FLAG_IN_CAPS))
        k = i;
    }
    ASSERT_LT(k, buffers.size());
    PmfBuffer *first = buffers[k].get();
    EXPECT_EQ(id_at(first), 0x1F43B675u);
    EXPECT_LE(PMF_BUFFER_TIMESTAMP(first), 5 * PMF_SECOND);
    EXPECT_GT(PMF_BUFFER_TIMESTAMP(first) + 2 * PMF_SECOND, 5 * PMF_SECOND);
    const Bytes whole = pmf::test::read_file(path);
    Bytes tail;
    for (size_t i = k; i < buffers.size(); i++)
      tail.insert(tail.end(), PMF_BUFFER_DATA(buffers[i].get()),
                  PMF_BUFFER_DATA(buffers[i].get()) + PMF_BUFFER_SIZE(buffers[i].get()));
    ASSERT_EQ(PMF_BUFFER_OFFSET(first) + tail.size(), whole.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(),
                           whole.begin() + std::ptrdiff_t(PMF_BUFFER_OFFSET(first))));
  }
}

// A seek it cannot take (backwards, from the current position, in bytes) is refused before
// anything is flushed: what the sink prerolled stays, and the whole file still comes out.
TEST(MatroskaParseTest, RefusesASeekItCannotTakeWithoutFlushing) {
  struct SeekCase {
    const char *what;
    gdouble rate;
    PmfFormat format;
    PmfSeekType start_type;
  };
  const SeekCase cases[] = {{"backwards", -1.0, PMF_FORMAT_TIME, PMF_SEEK_TYPE_SET},
                            {"from the position", 1.0, PMF_FORMAT_TIME, PMF_SEEK_TYPE_CUR},
                            {"in bytes", 1.0, PMF_FORMAT_BYTES, PMF_SEEK_TYPE_SET}};
  const std::string path = file("h264-aac.mkv");
  const Bytes whole = pmf::test::read_file(path);
  for (const SeekCase &c : cases) {
    SCOPED_TRACE(c.what);
    pmf::test::CapturePipeline pipeline("filesrc location=\"" + path + "\" ! matroskaparse");
    ASSERT_TRUE(pipeline.preroll());
    EXPECT_FALSE(pmf_element_send_event(
        pipeline.pipeline(), pmf_event_new_seek(c.rate, c.format, PMF_SEEK_FLAG_FLUSH, c.start_type,
                                                0, PMF_SEEK_TYPE_NONE, -1)));
    ASSERT_EQ(pipeline.play_to_end(), "");
    const std::string out = pipeline.bytes();
    EXPECT_TRUE(Bytes(out.begin(), out.end()) == whole);
  }
}

// A small file: an EBML header of document type "matroska", a segment of unknown size, three
// clusters of 40 bytes (timecodes 0, 100 and 200, each with a void of 30 bytes) and, when
// |damaged|, four bytes that are no element header.
struct SmallFile {
  explicit SmallFile(bool damaged) {
    bytes = {0x1A, 0x45, 0xDF, 0xA3, 0x8B, 0x42, 0x82, 0x88, 'm',  'a', 't',
             'r',  'o',  's',  'k',  'a',  0x18, 0x53, 0x80, 0x67, 0xFF};
    header_size = bytes.size();
    for (guint8 timecode : {0, 100, 200}) {
      const guint8 cluster[] = {0x1F, 0x43, 0xB6, 0x75, 0xA3, 0xE7, 0x81, timecode, 0xEC, 0x9E};
      bytes.insert(bytes.end(), std::begin(cluster), std::end(cluster));
      bytes.resize(bytes.size() + 30);
    }
    if (damaged)
      bytes.resize(bytes.size() + 4);
  }
  static constexpr guint64 kClusterSize = 40;
  Bytes bytes;
  guint64 header_size;
};

bool error_posted(PmfBus *bus) {
  bool error = false;
  while (PmfMessage *message = pmf_bus_pop(bus)) {
    error |= PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR;
    pmf_message_unref(message);
  }
  return error;
}

// A pull that a flush broke off says nothing of later reads: damage that the task meets after
// the seek that followed still ends the stream, with an error and end of stream.
TEST(MatroskaParseTest, DamageAfterABrokenOffPullEndsTheStream) {
  const SmallFile file(true);
  const guint64 second_cluster = file.header_size + SmallFile::kClusterSize;
  auto source = std::make_unique<pmf::test::RangeSource>(file.bytes);
  // The first read of the second cluster fails as a flush would: the task pauses there.
  source->fail_once_if([=](guint64 offset, guint) { return offset >= second_cluster; },
                       PMF_FLOW_WRONG_STATE);
  pmf::test::PullHarness harness;
  harness.start("matroskaparse", std::move(source));
  ASSERT_NE(harness.state_, PMF_STATE_CHANGE_FAILURE);

  ASSERT_TRUE(harness.source_->wait_failed());
  EXPECT_TRUE(pmf_pad_send_event(harness.srcpad_,
                                 pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH,
                                                    PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, -1)));
  EXPECT_TRUE(harness.collector_.wait_eos());
  EXPECT_TRUE(error_posted(harness.bus_));
}

// The header's read broken off by a flush (going down while it is read) is no error.
TEST(MatroskaParseTest, AHeaderReadBrokenOffIsNoError) {
  const SmallFile file(false);
  auto source = std::make_unique<pmf::test::RangeSource>(file.bytes);
  source->fail_once_if(
      [&](guint64 offset, guint length) { return offset == 0 && length == file.header_size; },
      PMF_FLOW_WRONG_STATE);
  pmf::test::PullHarness harness;
  harness.start("matroskaparse", std::move(source));
  ASSERT_NE(harness.state_, PMF_STATE_CHANGE_FAILURE);

  ASSERT_TRUE(harness.source_->wait_failed());
  pmf_element_set_state(harness.element_, PMF_STATE_NULL);  // the task has stopped
  EXPECT_FALSE(error_posted(harness.bus_));
  EXPECT_EQ(harness.collector_.eos_count(), 0u);
}

// What it passes on is a file the demuxer plays: every video packet ffprobe counts.
TEST(MatroskaParseTest, PlaysThroughTheDemuxer) {
  const std::string path = file("h264-aac.mkv");
  pmf::test::CapturePipeline pipeline("filesrc location=\"" + path +
                                      "\" ! matroskaparse ! matroskademux name=d d.video_00");
  ASSERT_EQ(pipeline.play_to_end(), "");
  const std::string packets =
      pmf::test::run_tool({"ffprobe", "-v", "error", "-select_streams", "v", "-count_packets",
                           "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path});
  EXPECT_EQ(pipeline.buffers().size(), std::stoul(packets));
}

// Input that is no Matroska, or ends before its first cluster, is an error.
TEST(MatroskaParseTest, RefusesWhatIsNoMatroska) {
  pmf::test::TempDir dir;
  const Bytes whole = pmf::test::read_file(file("h264-aac.mkv"));
  const std::string cut =
      dir.write_file("cut.mkv", std::string(whole.begin(), whole.begin() + 200));
  const std::string other = dir.write_file("other.mkv", std::string(4000, 'x'));
  for (const std::string &path : {cut, other}) {
    for (const char *queue : {"", "queue ! "}) {
      pmf::test::CapturePipeline pipeline("filesrc location=\"" + path + "\" ! " + queue +
                                          "matroskaparse");
      EXPECT_NE(pipeline.play_to_end(), "") << path << queue;
      EXPECT_TRUE(pipeline.buffers().empty());
    }
  }
}

}  // namespace
}  // namespace pmf::matroska::test
