// The OGM parsers: an OGM file of MPEG-4 video, PCM audio and text, written here by libogg from
// the format's public description, played through oggdemux and each parser against what
// ffprobe reads of the same file; and the parsers between test pads on the stream header,
// comments, text packets and broken input.
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <pmf/pmf.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::ogg::test {
namespace {

using pmf::test::Bytes;

void put_le(Bytes *out, guint64 value, int bytes) {
  for (int i = 0; i < bytes; i++)
    out->push_back(guint8(value >> (8 * i)));
}

// An OGM stream header packet.
Bytes ogm_header(const char *type, const char *subtype, gint64 time_unit, gint64 per_unit,
                 guint16 bits, guint32 a, guint32 b) {
  Bytes out = {0x01};
  char name[8] = {};
  strncpy(name, type, 8);
  out.insert(out.end(), name, name + 8);
  out.insert(out.end(), subtype, subtype + 4);
  put_le(&out, 52, 4);
  put_le(&out, guint64(time_unit), 8);
  put_le(&out, guint64(per_unit), 8);
  put_le(&out, 0, 4);      // default length
  put_le(&out, 65536, 4);  // buffer size
  put_le(&out, bits, 2);
  put_le(&out, 0, 2);
  if (strcmp(type, "audio") == 0) {
    put_le(&out, a, 2);  // channels
    put_le(&out, a * bits / 8, 2);
    put_le(&out, b, 4);  // bytes per second
  } else {
    put_le(&out, a, 4);
    put_le(&out, b, 4);
  }
  return out;
}

// A comment packet with one TITLE.
Bytes ogm_comment(const std::string &title) {
  Bytes out = {0x03, 'v', 'o', 'r', 'b', 'i', 's'};
  const std::string vendor = "test";
  put_le(&out, vendor.size(), 4);
  out.insert(out.end(), vendor.begin(), vendor.end());
  put_le(&out, 1, 4);
  const std::string entry = "TITLE=" + title;
  put_le(&out, entry.size(), 4);
  out.insert(out.end(), entry.begin(), entry.end());
  out.push_back(0x01);
  return out;
}

// A data packet: the flags byte (key frame, length field of |length_bytes|), then |payload|.
Bytes ogm_data(const Bytes &payload, bool key, int length_bytes = 0, guint64 units = 0) {
  guint8 flags = key ? 0x08 : 0x00;
  flags |= guint8((length_bytes & 3) << 6) | guint8((length_bytes & 4) >> 1);
  Bytes out = {flags};
  put_le(&out, units, length_bytes);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The frames of an MPEG-4 Part 2 elementary stream, cut before each picture's start code; the
// configuration before the first picture stays with it. Key frames are intra pictures.
std::vector<std::pair<Bytes, bool>> mpeg4_frames(const Bytes &stream) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 < stream.size(); i++) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB6)
      starts.push_back(i);
  }
  std::vector<std::pair<Bytes, bool>> frames;
  for (size_t n = 0; n < starts.size(); n++) {
    const size_t from = n == 0 ? 0 : starts[n];
    const size_t to = n + 1 < starts.size() ? starts[n + 1] : stream.size();
    frames.push_back(
        {Bytes(stream.begin() + std::ptrdiff_t(from), stream.begin() + std::ptrdiff_t(to)),
         (stream[starts[n] + 4] >> 6) == 0});
  }
  return frames;
}

struct LogicalStream {
  ogg_stream_state state;
  std::vector<Bytes> headers;
  std::vector<std::pair<Bytes, gint64>> packets;  // with the units at their start (OGM's granule)
};

void write_page(std::ofstream &out, const ogg_page &page) {
  out.write(reinterpret_cast<const char *>(page.header), page.header_len);
  out.write(reinterpret_cast<const char *>(page.body), page.body_len);
}

// Writes the streams as one Ogg file: first pages, then the other headers, then each data
// packet on a page of its own, with the streams' pages in turn.
void write_ogm(const std::string &path, std::vector<LogicalStream> &streams) {
  std::ofstream out(path, std::ios::binary);
  ogg_page page;
  std::vector<gint64> packetno(streams.size(), 0);
  auto put = [&](size_t s, const Bytes &data, gint64 granule, bool bos, bool eos) {
    ogg_packet op{};
    op.packet = const_cast<unsigned char *>(data.data());
    op.bytes = long(data.size());
    op.b_o_s = bos;
    op.e_o_s = eos;
    op.granulepos = granule;
    op.packetno = packetno[s]++;
    ogg_stream_packetin(&streams[s].state, &op);
    while (ogg_stream_flush(&streams[s].state, &page))
      write_page(out, page);
  };
  for (size_t s = 0; s < streams.size(); s++)
    put(s, streams[s].headers[0], 0, true, false);
  for (size_t s = 0; s < streams.size(); s++) {
    for (size_t h = 1; h < streams[s].headers.size(); h++)
      put(s, streams[s].headers[h], 0, false, false);
  }
  for (size_t i = 0;; i++) {
    bool any = false;
    for (size_t s = 0; s < streams.size(); s++) {
      if (i >= streams[s].packets.size())
        continue;
      any = true;
      put(s, streams[s].packets[i].first, streams[s].packets[i].second, false,
          i + 1 == streams[s].packets.size());
    }
    if (!any)
      break;
  }
  for (auto &stream : streams)
    ogg_stream_clear(&stream.state);
}

struct ProbePacket {
  guint size;
  gint64 time;
  bool key;
};

// ffprobe's packets of the stream |index| of |path|, times in nanoseconds.
std::vector<ProbePacket> probe_packets(const std::string &path, int index) {
  const std::string out = pmf::test::run_tool(
      {"ffprobe", "-v", "error", "-select_streams", std::to_string(index), "-show_entries",
       "stream=time_base:packet=pts,size,flags", "-of", "compact=nk=0", path});
  std::stringstream in(out);
  int num = 1, den = 1;
  std::vector<ProbePacket> packets;
  for (std::string line; std::getline(in, line);) {
    std::map<std::string, std::string> f;
    std::stringstream fields(line);
    for (std::string item; std::getline(fields, item, '|');) {
      const auto eq = item.find('=');
      if (eq != std::string::npos)
        f[item.substr(0, eq)] = item.substr(eq + 1);
    }
    if (line.rfind("stream|", 0) == 0)
      sscanf(f["time_base"].c_str(), "%d/%d", &num, &den);
    if (line.rfind("packet|", 0) == 0)
      packets.push_back({guint(std::stoul(f["size"])),
                         f["pts"] == "N/A" ? -1 : std::stoll(f["pts"]),
                         f["flags"].find('K') != std::string::npos});
  }
  for (ProbePacket &p : packets) {
    if (p.time >= 0)
      p.time =
          gint64(pmf_util_uint64_scale(guint64(p.time), PMF_SECOND * guint64(num), guint64(den)));
  }
  return packets;
}

constexpr int kFrames = 50;
constexpr int kRate = 8000;
constexpr int kAudioPackets = 20;  // of 0.1 s

class OgmFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string m4v = dir_.path("video.m4v");
    pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-frames:v",
                                std::to_string(kFrames), "-c:v", "mpeg4", "-bf", "0", "-g", "10",
                                "-f", "m4v", m4v});
    const auto frames = mpeg4_frames(pmf::test::read_file(m4v));
    ASSERT_EQ(frames.size(), size_t(kFrames));
    std::vector<LogicalStream> streams(3);
    for (size_t s = 0; s < streams.size(); s++)
      ogg_stream_init(&streams[s].state, int(s + 1));
    // Video: 25 frames per second, one frame a packet.
    streams[0].headers = {ogm_header("video", "XVID", 400000, 1, 24, 160, 120),
                          ogm_comment("moving pictures")};
    for (size_t i = 0; i < frames.size(); i++) {
      streams[0].packets.push_back({ogm_data(frames[i].first, frames[i].second, 1, 1), gint64(i)});
    }
    // Audio: 16-bit mono PCM, with the samples of each packet in its length field.
    streams[1].headers = {ogm_header("audio", "0001", 10000000, kRate, 16, 1, kRate * 2)};
    for (int i = 0; i < kAudioPackets; i++) {
      Bytes pcm;
      for (int n = 0; n < kRate / 10; n++)
        put_le(&pcm, guint16(gint16(8000 * sin((i * kRate / 10 + n) * 0.05))), 2);
      streams[1].packets.push_back({ogm_data(pcm, true, 2, kRate / 10), gint64(i * kRate / 10)});
    }
    // Text in milliseconds: two lines and a blank between them.
    streams[2].headers = {ogm_header("text", "\0\0\0\0", 10000, 1, 0, 0, 0)};
    auto text = [](const std::string &s) { return Bytes(s.begin(), s.end()); };
    streams[2].packets.push_back({ogm_data(text(std::string("Hello\0", 6)), true, 2, 1500), 0});
    streams[2].packets.push_back({ogm_data(text(" "), true, 2, 500), 1500});
    streams[2].packets.push_back({ogm_data(text("World\r\n"), true, 2, 1000), 2000});
    path_ = dir_.path("test.ogm");
    write_ogm(path_, streams);
  }

  // The buffers of one OGM stream through the demuxer and its parser.
  std::vector<pmf::MiniObjectRef<PmfBuffer>> parse(guint serial, const char *parser) {
    gchar *description = g_strdup_printf(
        "filesrc location=\"%s\" ! oggdemux name=d d.src_%08x ! %s", path_.c_str(), serial, parser);
    pmf::test::CapturePipeline pipeline(description);
    g_free(description);
    EXPECT_EQ(pipeline.play_to_end(), "");
    return pipeline.buffers();
  }

  pmf::test::TempDir dir_;
  std::string path_;
};

// Video and audio packets come out as ffprobe reads them: payload bytes, times and key flags;
// the caps name the codec from the header.
TEST_F(OgmFileTest, VideoAndAudioEqualFfprobe) {
  const struct {
    guint serial;
    const char *parser;
    int index;
    const char *caps;
  } cases[] = {
      {1, "ogmvideoparse", 0, "video/mpeg, mpegversion=(int)4"},
      {2, "ogmaudioparse", 1, "audio/x-raw-int, rate=(int)8000, channels=(int)1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.parser);
    const auto want = probe_packets(path_, c.index);
    const auto got = parse(c.serial, c.parser);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_FALSE(got.empty());
    PmfCaps *caps = PMF_BUFFER_CAPS(got.front().get());
    ASSERT_NE(caps, nullptr);
    PmfCaps *expected = pmf_caps_from_string(c.caps);
    EXPECT_TRUE(pmf_caps_can_intersect(caps, expected));
    pmf_caps_unref(expected);
    for (size_t i = 0; i < got.size(); i++) {
      PmfBuffer *buffer = got[i].get();
      EXPECT_EQ(PMF_BUFFER_SIZE(buffer), want[i].size) << i;
      EXPECT_EQ(gint64(PMF_BUFFER_TIMESTAMP(buffer)), want[i].time) << i;
      EXPECT_EQ(!PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT), want[i].key) << i;
    }
  }
  const auto video = parse(1, "ogmvideoparse");
  PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(video.front().get()), 0);
  gint width = 0, height = 0, num = 0, den = 0;
  EXPECT_TRUE(pmf_structure_get_int(s, "width", &width));
  EXPECT_TRUE(pmf_structure_get_int(s, "height", &height));
  EXPECT_TRUE(pmf_structure_get_fraction(s, "framerate", &num, &den));
  EXPECT_EQ(width, 160);
  EXPECT_EQ(height, 120);
  EXPECT_EQ(num * 1, den * 25);
  EXPECT_EQ(PMF_BUFFER_DURATION(video.front().get()), PMF_SECOND / 25);
}

// Text: each line with its time and duration, the blank dropped, the NUL and line end cut.
TEST_F(OgmFileTest, TextLines) {
  const auto got = parse(3, "ogmtextparse");
  ASSERT_EQ(got.size(), 2u);
  const struct {
    const char *text;
    PmfClockTime time, duration;
  } want[] = {{"Hello", 0, 1500 * PMF_MSECOND}, {"World", 2 * PMF_SECOND, PMF_SECOND}};
  for (size_t i = 0; i < got.size(); i++) {
    PmfBuffer *buffer = got[i].get();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)),
                          PMF_BUFFER_SIZE(buffer)),
              want[i].text);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer), want[i].time) << i;
    EXPECT_EQ(PMF_BUFFER_DURATION(buffer), want[i].duration) << i;
  }
  PmfCaps *text = pmf_caps_from_string("text/plain");
  EXPECT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(got.front().get()), text));
  pmf_caps_unref(text);
}

// The video decodes through the tree's MPEG-4 decoder to its last frame.
TEST_F(OgmFileTest, VideoDecodes) {
  pmf::test::CapturePipeline pipeline("filesrc location=\"" + path_ +
                                      "\" ! oggdemux name=d d.src_00000001 ! ogmvideoparse ! "
                                      "ffdec_mpeg4");
  EXPECT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(pipeline.buffers().size(), size_t(kFrames));
}

// Between test pads, without upstream times: times count from the packets' length fields; the
// comment gives a title tag; data before the header, a header of another stream type and a
// packet shorter than its length field are refused.
TEST(OgmParseTest, CountsTimesAndPostsTags) {
  pmf::test::CheckedElement parse("ogmtextparse");
  const Bytes header = ogm_header("text", "\0\0\0\0", 10000, 1, 0, 0, 0);
  const Bytes comment = ogm_comment("words");
  EXPECT_EQ(parse.push(header.data(), header.size()), PMF_FLOW_OK);
  EXPECT_EQ(parse.push(comment.data(), comment.size()), PMF_FLOW_OK);
  const Bytes a = ogm_data(Bytes{'a'}, true, 2, 250);
  const Bytes b = ogm_data(Bytes{'b'}, true, 4, 750);
  const Bytes cut = {0x80, 0x01};  // a two-byte length field with one byte
  EXPECT_EQ(parse.push(a.data(), a.size()), PMF_FLOW_OK);
  EXPECT_EQ(parse.push(cut.data(), cut.size()), PMF_FLOW_OK);
  EXPECT_EQ(parse.push(b.data(), b.size()), PMF_FLOW_OK);
  const auto out = parse.output();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 0u);
  EXPECT_EQ(PMF_BUFFER_DURATION(out[0]), 250 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1]), 250 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_DURATION(out[1]), 750 * PMF_MSECOND);
  bool titled = false, warned = false;
  while (PmfMessage *message = pmf_bus_pop(parse.bus())) {
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_TAG) {
      PmfTagList *tags = nullptr;
      pmf_message_parse_tag(message, &tags);
      gchar *title = nullptr;
      titled =
          pmf_tag_list_get_string(tags, PMF_TAG_TITLE, &title) && g_strcmp0(title, "words") == 0;
      g_free(title);
      pmf_tag_list_free(tags);
    }
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_WARNING)
      warned = true;
    pmf_message_unref(message);
  }
  EXPECT_TRUE(titled);
  EXPECT_TRUE(warned);
}

TEST(OgmParseTest, RefusesBrokenStreams) {
  {
    pmf::test::CheckedElement parse("ogmvideoparse");
    const Bytes data = ogm_data(Bytes{1, 2, 3}, true);
    EXPECT_EQ(parse.push(data.data(), data.size()), PMF_FLOW_ERROR);
    EXPECT_EQ(parse.first_error().first, PMF_STREAM_ERROR);
  }
  {
    pmf::test::CheckedElement parse("ogmvideoparse");
    const Bytes audio = ogm_header("audio", "0001", 10000000, 8000, 16, 1, 16000);
    EXPECT_EQ(parse.push(audio.data(), audio.size()), PMF_FLOW_ERROR);
    EXPECT_EQ(parse.first_error().first, PMF_STREAM_ERROR);
  }
  {
    pmf::test::CheckedElement parse("ogmaudioparse");
    Bytes truncated = ogm_header("audio", "0001", 10000000, 8000, 16, 1, 16000);
    truncated.resize(30);
    EXPECT_EQ(parse.push(truncated.data(), truncated.size()), PMF_FLOW_ERROR);
  }
  {
    // A codec without caps of ours.
    pmf::test::CheckedElement parse("ogmvideoparse");
    const Bytes odd = ogm_header("video", "ZZZZ", 400000, 1, 24, 16, 16);
    EXPECT_NE(parse.push(odd.data(), odd.size()), PMF_FLOW_OK);
    EXPECT_EQ(parse.first_error().first, PMF_STREAM_ERROR);
  }
}

}  // namespace
}  // namespace pmf::ogg::test
