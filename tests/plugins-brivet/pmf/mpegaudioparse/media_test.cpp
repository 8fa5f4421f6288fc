// The element on files made by LAME and TwoLAME: frame counts and sample rates as ffprobe
// reports them, timestamps, durations, resynchronisation and seeking through the headers and
// the index.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "tests/plugins-brivet/pmf/mpegaudioparse/harness.h"

namespace {

using namespace pmf::mpegaudioparse::testing;

struct Expected {
  bool xing = false;
  guint frames = 0;  // as ffprobe counts them, without a Xing/Info frame
  gint rate = 0;
};

std::map<std::string, Expected> read_expected() {
  std::map<std::string, Expected> expected;
  std::ifstream in(PMF_MP3PARSE_MEDIA_DIR "/expected.txt");
  std::string name;
  int xing;
  Expected e;
  while (in >> name >> xing >> e.frames >> e.rate) {
    e.xing = xing != 0;
    expected[name] = e;
  }
  return expected;
}

std::vector<guint8> read_file(const std::string &name) {
  std::ifstream in(std::string(PMF_MP3PARSE_MEDIA_DIR "/") + name, std::ios::binary);
  return std::vector<guint8>(std::istreambuf_iterator<char>(in), {});
}

gint64 total_size(const std::vector<PmfBuffer *> &buffers) {
  gint64 size = 0;
  for (PmfBuffer *buffer : buffers)
    size += PMF_BUFFER_SIZE(buffer);
  return size;
}

gint caps_int(PmfBuffer *buffer, const gchar *field) {
  gint value = 0;
  pmf_structure_get_int(pmf_caps_get_structure(PMF_BUFFER_CAPS(buffer), 0), field, &value);
  return value;
}

class EncodedFileTest : public Mp3ParseHarness,
                        public ::testing::WithParamInterface<const char *> {};

TEST_P(EncodedFileTest, FramesAndTimesMatchTheEncoder) {
  const std::string name = GetParam();
  std::map<std::string, Expected> all = read_expected();
  ASSERT_TRUE(all.count(name)) << name;
  const Expected &expected = all[name];
  std::vector<guint8> file = read_file(name);
  upstream_size = gint64(file.size());
  push_segment();
  ASSERT_EQ(push(file, 4096), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(src_, pmf_event_new_eos()));

  // The frame holding the Xing or Info header is no audio and does not come out.
  std::vector<PmfBuffer *> out = output();
  ASSERT_EQ(out.size(), expected.frames) << name;
  gint rate = caps_int(out[0], "rate");
  gint layer = caps_int(out[0], "layer");
  gint version = caps_int(out[0], "mpegaudioversion");
  EXPECT_EQ(rate, expected.rate) << name;
  guint spf = layer == 1 ? 384 : (layer == 2 || version == 1) ? 1152 : 576;
  // Each frame lasts its duration in whole nanoseconds, and the parser counts them up.
  const PmfClockTime frame_duration = pmf_util_uint64_scale(spf, PMF_SECOND, rate);
  gint64 offset = expected.xing ? gint64(file.size()) - total_size(out) : 0;
  if (expected.xing)
    EXPECT_GT(offset, 0) << name;
  for (guint i = 0; i < out.size(); ++i) {
    ASSERT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), i * frame_duration) << name << " frame " << i;
    ASSERT_EQ(gint64(PMF_BUFFER_OFFSET(out[i])), offset) << name << " frame " << i;
    offset += PMF_BUFFER_SIZE(out[i]);
  }
  EXPECT_EQ(offset, gint64(file.size())) << name;
  PmfClockTime encoded = pmf_util_uint64_scale(expected.frames, spf * PMF_SECOND, rate);
  gint64 duration = query_duration(PMF_FORMAT_TIME);
  if (expected.xing) {
    EXPECT_EQ(duration, gint64(encoded)) << name;
  } else  // from the average bitrate over the upstream size
    EXPECT_NEAR(double(duration), double(encoded), double(encoded) * 0.02) << name;
  EXPECT_EQ(error_text(), "") << name;
}

INSTANTIATE_TEST_SUITE_P(Files, EncodedFileTest,
                         ::testing::Values("cbr.mp3", "vbr.mp3", "plain.mp3", "mpeg2.mp3",
                                           "mpeg25.mp3", "layer2.mp2", "layer2-mpeg2.mp2"),
                         [](const auto &param_info) {
                           std::string name = param_info.param;
                           for (char &c : name)
                             if (!g_ascii_isalnum(c))
                               c = '_';
                           return name;
                         });

using MediaTest = Mp3ParseHarness;

TEST_F(MediaTest, ResynchronisesAfterACutFrameAndAfterGarbage) {
  std::vector<guint8> file = read_file("plain.mp3");
  const Expected expected = read_expected()["plain.mp3"];
  // 160 kbit/s at 48 kHz: frames of 480 bytes. Cut 100 bytes out of frame 20 and put
  // garbage between frames 60 and 61 (after the cut, frame 61 starts 100 bytes earlier).
  file.erase(file.begin() + 20 * 480 + 200, file.begin() + 20 * 480 + 300);
  std::vector<guint8> garbage(3000);
  for (std::size_t i = 0; i < garbage.size(); ++i)
    garbage[i] = guint8(i * 37 + 0xE0);
  file.insert(file.begin() + 61 * 480 - 100, garbage.begin(), garbage.end());
  push_segment();
  ASSERT_EQ(push(file, 4096), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(src_, pmf_event_new_eos()));
  std::vector<PmfBuffer *> out = output();
  // The cut frame and its damaged successor are lost at most.
  EXPECT_GE(out.size(), expected.frames - 2);
  EXPECT_LE(out.size(), expected.frames - 1);
  for (PmfBuffer *buffer : out) {
    const guint8 *data = PMF_BUFFER_DATA(buffer);
    ASSERT_EQ(data[0], 0xFF);
    ASSERT_EQ(data[1] & 0xE0, 0xE0);
  }
  EXPECT_EQ(error_text(), "");
}

// The start of the newest segment that reached the test sink pad, which must be in time.
gint64 last_segment_start() {
  for (auto it = received_events.rbegin(); it != received_events.rend(); ++it) {
    if (PMF_EVENT_TYPE(*it) != PMF_EVENT_NEWSEGMENT)
      continue;
    PmfFormat format;
    gint64 start;
    pmf_event_parse_new_segment(*it, NULL, NULL, &format, &start, NULL, NULL);
    EXPECT_EQ(format, PMF_FORMAT_TIME);
    return start;
  }
  ADD_FAILURE() << "no segment";
  return -1;
}

void seek_range(PmfEvent *seek, gint64 *start, gint64 *stop) {
  PmfFormat format;
  pmf_event_parse_seek(seek, NULL, &format, NULL, NULL, start, NULL, stop);
  EXPECT_EQ(format, PMF_FORMAT_BYTES);
}

TEST_F(MediaTest, ApproximateSeekGoesThroughTheXingTable) {
  std::vector<guint8> file = read_file("cbr.mp3");
  upstream_size = gint64(file.size());
  push_segment();
  ASSERT_EQ(push(file, 4096), PMF_FLOW_OK);
  ASSERT_TRUE(
      send_upstream(pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                       PMF_SECOND, PMF_SEEK_TYPE_NONE, -1)));
  ASSERT_EQ(upstream_seeks.size(), 1u);
  gint64 start, stop;
  seek_range(upstream_seeks[0], &start, &stop);
  // A constant bitrate file: one second of two is about half of the bytes.
  EXPECT_NEAR(double(start), file.size() / 2.0, file.size() * 0.02);
  EXPECT_EQ(stop, -1);

  // Upstream answers in bytes; the segment goes out in time before the next frame.
  push_segment(start);
  std::vector<guint8> rest(file.begin() + start, file.end());
  ASSERT_EQ(push(rest, 4096, PMF_CLOCK_TIME_NONE, start), PMF_FLOW_OK);
  EXPECT_NEAR(double(last_segment_start()), double(PMF_SECOND), double(20 * PMF_MSECOND));
}

TEST_F(MediaTest, AccurateSeekStartsAtAnIndexedFrame) {
  std::vector<guint8> file = read_file("vbr.mp3");
  upstream_size = gint64(file.size());
  push_segment();
  ASSERT_EQ(push(file, 4096), PMF_FLOW_OK);
  std::size_t frames_before = output().size();
  ASSERT_TRUE(send_upstream(pmf_event_new_seek(
      1.0, PMF_FORMAT_TIME, PmfSeekFlags(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_ACCURATE),
      PMF_SEEK_TYPE_SET, PMF_SECOND, PMF_SEEK_TYPE_NONE, -1)));
  ASSERT_EQ(upstream_seeks.size(), 1u);
  gint64 start, stop;
  seek_range(upstream_seeks[0], &start, &stop);
  // The start is a frame boundary the parser saw, before one second less the reservoir.
  PmfBuffer *indexed = nullptr;
  for (PmfBuffer *buffer : output())
    if (gint64(PMF_BUFFER_OFFSET(buffer)) == start)
      indexed = buffer;
  ASSERT_NE(indexed, nullptr);
  const PmfClockTime reservoir = pmf_util_uint64_scale(10 * 1152, PMF_SECOND, 44100);
  EXPECT_LE(PMF_BUFFER_TIMESTAMP(indexed), PMF_SECOND - reservoir);
  EXPECT_GT(PMF_BUFFER_TIMESTAMP(indexed) + 200 * PMF_MSECOND, PMF_SECOND - reservoir);

  // The byte segment that answers goes out at once as the seek's time segment.
  push_segment(start);
  EXPECT_EQ(last_segment_start(), PMF_SECOND);
  std::vector<guint8> rest(file.begin() + start, file.end());
  ASSERT_EQ(push(rest, 4096, PMF_CLOCK_TIME_NONE, start), PMF_FLOW_OK);
  std::vector<PmfBuffer *> out = output();
  ASSERT_GT(out.size(), frames_before);
  // Frames resume at their exact times from the indexed frame on.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[frames_before]), PMF_BUFFER_TIMESTAMP(indexed));
}

}  // namespace

TEST_F(MediaTest, AccurateSeekToTheStartDropsTheXingFrameAgain) {
  std::vector<guint8> file = read_file("vbr.mp3");
  // Not seekable while the first frames pass: no frame is indexed, and the seek to the start
  // asks upstream for byte 0, where the Xing frame lies, with the parser still in sync.
  push_segment();
  ASSERT_EQ(push(file, 4096), PMF_FLOW_OK);
  const std::size_t frames_before = output().size();
  ASSERT_GT(frames_before, 0u);
  upstream_size = gint64(file.size());
  ASSERT_TRUE(send_upstream(pmf_event_new_seek(
      1.0, PMF_FORMAT_TIME, PmfSeekFlags(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_ACCURATE),
      PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, -1)));
  ASSERT_EQ(upstream_seeks.size(), 1u);
  gint64 start, stop;
  seek_range(upstream_seeks[0], &start, &stop);
  ASSERT_EQ(start, 0);

  push_segment(0);
  ASSERT_EQ(push(file, 4096), PMF_FLOW_OK);
  std::vector<PmfBuffer *> out = output();
  // The same audio frames again, the first at time 0 after the Xing frame.
  ASSERT_EQ(out.size(), 2 * frames_before);
  EXPECT_EQ(PMF_BUFFER_OFFSET(out[frames_before]), PMF_BUFFER_OFFSET(out[0]));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[frames_before]), 0u);
  EXPECT_EQ(PMF_BUFFER_SIZE(out[frames_before]), PMF_BUFFER_SIZE(out[0]));
}
