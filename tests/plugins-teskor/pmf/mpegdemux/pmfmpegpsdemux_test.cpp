// mpegpsdemux on program streams written by ffmpeg and mplex, pushed and pulled: every
// stream's bytes against ffmpeg's extraction, time stamps against ffprobe's, no-more-pads,
// the duration, and seeking (SCR bisection when pulled, a byte seek upstream when pushed);
// the caps of each video codec ffmpeg puts in a program stream, and of the streams a program
// stream map names.
#include "plugins-teskor/pmf/mpegdemux/pmfmpegpsdemux.h"
#include <gtest/gtest.h>
#include <pmf/mpegdemux/mpegdemux-pesfilter.h>
#include <pmf/mpegdemux/mpegdemux-psm.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::mpegdemux::test {
namespace {

using pmf::test::PadRef;
using Bytes = std::vector<guint8>;

const std::string kMedia = PMF_MPEGSTREAM_MEDIA;

Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string read_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<gint64> ffprobe_pts(const std::string &name, int index) {
  std::istringstream in(read_text(kMedia + "/" + name + "." + std::to_string(index) + ".pts"));
  std::vector<gint64> pts;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line != "N/A")
      pts.push_back(std::stoll(line));
  return pts;
}

// A 33-bit time stamp in the five bytes at |d|.
gint64 timestamp_at(const guint8 *d) {
  return (gint64(d[0] & 0x0E) << 29) | (gint64(d[1]) << 22) | (gint64(d[2] & 0xFE) << 14) |
         (gint64(d[3]) << 7) | (d[4] >> 1);
}

// The decoding time (else the presentation time) of the first audio or video packet, read
// here on its own (MPEG-1 or MPEG-2 form): where the demuxer's time stamps start.
gint64 first_packet_time(const Bytes &file) {
  for (size_t i = 0; i + 32 <= file.size(); i++) {
    if (file[i] || file[i + 1] || file[i + 2] != 1 || !(file[i + 3] == 0xBD || file[i + 3] >= 0xC0))
      continue;
    const guint8 *d = &file[i + 6];
    if ((d[0] & 0xC0) == 0x80) {
      const int flags = d[1] >> 6;
      if (flags == 3)
        return timestamp_at(d + 8);
      if (flags == 2)
        return timestamp_at(d + 3);
      continue;
    }
    while (*d == 0xFF)
      d++;
    if ((*d & 0xC0) == 0x40)
      d += 2;
    if ((*d & 0xF0) == 0x30)
      return timestamp_at(d + 5);
    if ((*d & 0xF0) == 0x20)
      return timestamp_at(d);
  }
  return -1;
}

struct Received {
  Bytes bytes;
  std::vector<PmfClockTime> timestamps;
  std::vector<gint64> segment_starts;
  std::string caps;
  bool eos = false;
};

class PSDemuxTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (pmf_mpegpsdemux_debug == nullptr)
      PMF_DEBUG_CATEGORY_INIT(pmf_mpegpsdemux_debug, "mpegpsdemux", 0, "");
    if (pmf_mpegpesfilter_debug == nullptr)
      PMF_DEBUG_CATEGORY_INIT(pmf_mpegpesfilter_debug, "mpegpesfilter", 0, "");
    demux_ = PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_MPEGPS_DEMUX, nullptr)));
    bus_ = pmf_bus_new();
    pmf_element_set_bus(demux_, bus_);
    g_signal_connect(demux_, "pad-added", G_CALLBACK(on_pad_added), this);
    g_signal_connect(demux_, "no-more-pads", G_CALLBACK(on_no_more_pads), this);
    upstream_ = pmf::test::make_pad("upstream", PMF_PAD_SRC);
    pmf_pad_set_element_private(upstream_.get(), this);
  }

  // Links the upstream pad and starts; |pull| gives it a range function over |file_|.
  void start(bool pull) {
    if (pull) {
      pmf_pad_set_checkgetrange_function(upstream_.get(),
                                         [](PmfPad *) -> gboolean { return TRUE; });
      pmf_pad_set_getrange_function(
          upstream_.get(),
          [](PmfPad *pad, guint64 offset, guint length, PmfBuffer **out) -> PmfFlowReturn {
            auto *self = static_cast<PSDemuxTest *>(pmf_pad_get_element_private(pad));
            if (offset >= self->file_.size())
              return PMF_FLOW_UNEXPECTED;
            const size_t n = std::min<size_t>(length, self->file_.size() - offset);
            *out = pmf_buffer_new_and_alloc(n);
            memcpy(PMF_BUFFER_DATA(*out), self->file_.data() + offset, n);
            return PMF_FLOW_OK;
          });
    }
    pmf_pad_set_query_function(upstream_.get(), [](PmfPad *pad, PmfQuery *query) -> gboolean {
      auto *self = static_cast<PSDemuxTest *>(pmf_pad_get_element_private(pad));
      if (PMF_QUERY_TYPE(query) != PMF_QUERY_DURATION)
        return FALSE;
      PmfFormat format;
      pmf_query_parse_duration(query, &format, nullptr);
      if (format != PMF_FORMAT_BYTES)
        return FALSE;
      pmf_query_set_duration(query, PMF_FORMAT_BYTES, gint64(self->file_.size()));
      return TRUE;
    });
    pmf_pad_set_event_function(upstream_.get(), [](PmfPad *pad, PmfEvent *event) -> gboolean {
      auto *self = static_cast<PSDemuxTest *>(pmf_pad_get_element_private(pad));
      if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK) {
        PmfFormat format;
        gint64 start;
        pmf_event_parse_seek(event, nullptr, &format, nullptr, nullptr, &start, nullptr, nullptr);
        if (format == PMF_FORMAT_BYTES)
          self->byte_seeks_.push_back(start);
      }
      const bool bytes = PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK && !self->byte_seeks_.empty();
      pmf_event_unref(event);
      return bytes;
    });
    if (!pull)
      pmf_pad_set_active(upstream_.get(), TRUE);
    PmfPad *sink = pmf_element_get_static_pad(demux_, "sink");
    ASSERT_EQ(pmf_pad_link(upstream_.get(), sink), PMF_PAD_LINK_OK);
    pmf_object_unref(sink);
    ASSERT_NE(pmf_element_set_state(demux_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  }

  void TearDown() override {
    pmf_element_set_state(demux_, PMF_STATE_NULL);
    pmf_object_unref(demux_);
    pmf_object_unref(bus_);
  }

  static void on_no_more_pads(PmfElement *, PSDemuxTest *self) {
    self->pads_at_no_more_pads_ = int(self->received_.size());
  }

  static void on_pad_added(PmfElement *, PmfPad *pad, PSDemuxTest *self) {
    const std::string name = PMF_OBJECT_NAME(pad);
    PadRef sink = pmf::test::make_pad(name.c_str(), PMF_PAD_SINK);
    pmf_pad_set_element_private(sink.get(), &self->received_[name]);
    pmf_pad_set_chain_function(sink.get(), [](PmfPad *p, PmfBuffer *buffer) -> PmfFlowReturn {
      auto *r = static_cast<Received *>(pmf_pad_get_element_private(p));
      const guint8 *d = PMF_BUFFER_DATA(buffer);
      r->bytes.insert(r->bytes.end(), d, d + PMF_BUFFER_SIZE(buffer));
      if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer))
        r->timestamps.push_back(PMF_BUFFER_TIMESTAMP(buffer));
      if (r->caps.empty() && PMF_BUFFER_CAPS(buffer)) {
        gchar *text = pmf_caps_to_string(PMF_BUFFER_CAPS(buffer));
        r->caps = text;
        g_free(text);
      }
      pmf_buffer_unref(buffer);
      return PMF_FLOW_OK;
    });
    pmf_pad_set_event_function(sink.get(), [](PmfPad *p, PmfEvent *event) -> gboolean {
      auto *r = static_cast<Received *>(pmf_pad_get_element_private(p));
      if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
        gint64 start = 0;
        pmf_event_parse_new_segment(event, nullptr, nullptr, nullptr, &start, nullptr, nullptr);
        r->segment_starts.push_back(start);
      } else if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP) {
        *r = Received();
      } else if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS) {
        r->eos = true;
      }
      pmf_event_unref(event);
      return TRUE;
    });
    pmf_pad_set_active(sink.get(), TRUE);
    ASSERT_EQ(pmf_pad_link(pad, sink.get()), PMF_PAD_LINK_OK);
    self->sinks_.push_back(std::move(sink));
  }

  void push_all(size_t piece) {
    for (size_t o = 0; o < file_.size(); o += piece) {
      const size_t n = std::min(piece, file_.size() - o);
      PmfBuffer *b = pmf_buffer_new_and_alloc(n);
      memcpy(PMF_BUFFER_DATA(b), file_.data() + o, n);
      PMF_BUFFER_OFFSET(b) = o;
      ASSERT_EQ(pmf_pad_push(upstream_.get(), b), PMF_FLOW_OK);
    }
    pmf_pad_push_event(upstream_.get(), pmf_event_new_eos());
  }

  // Waits (pull mode) until every pad had EOS or an error was posted.
  void wait_for_end() {
    for (int i = 0; i < 2000; i++) {
      bool all = !received_.empty();
      for (auto &[name, r] : received_)
        all &= r.eos;
      if (all || error_posted_)
        return;
      PmfMessage *m = pmf_bus_timed_pop_filtered(bus_, 10 * PMF_MSECOND, PMF_MESSAGE_ERROR);
      if (m != nullptr) {
        error_posted_ = true;
        pmf_message_unref(m);
      }
    }
    FAIL() << "no end of stream";
  }

  PmfElement *demux_ = nullptr;
  PmfBus *bus_ = nullptr;
  PadRef upstream_;
  Bytes file_;
  std::vector<PadRef> sinks_;
  std::map<std::string, Received> received_;
  std::vector<gint64> byte_seeks_;
  int pads_at_no_more_pads_ = -1;
  bool error_posted_ = false;
};

std::string pad_for(const std::string &id) {
  const int v = std::stoi(id, nullptr, 16);
  char name[16];
  g_snprintf(name, sizeof name, "%s_%02x", v >= 0x1E0 ? "video" : "audio", v & 0xFF);
  return name;
}

struct File {
  const char *name;
  int streams;
  bool pull;
  size_t piece;
};

class PSDemuxFiles : public PSDemuxTest, public ::testing::WithParamInterface<File> {};

// Every stream's bytes are ffmpeg's (DVD AC-3 without its private stream 1 header); the time
// stamps are ffprobe's less the first packet's time stamp.
TEST_P(PSDemuxFiles, StreamsMatchFfmpeg) {
  const File f = GetParam();
  file_ = read_file(kMedia + "/" + f.name + ".mpg");
  ASSERT_FALSE(file_.empty());
  start(f.pull);
  if (f.pull)
    wait_for_end();
  else
    push_all(f.piece);
  EXPECT_FALSE(error_posted_);
  ASSERT_EQ(int(received_.size()), f.streams);
  EXPECT_EQ(pads_at_no_more_pads_, f.streams);
  const gint64 start = first_packet_time(file_);
  ASSERT_GE(start, 0);
  for (int i = 0; i < f.streams; i++) {
    const std::string id = read_text(kMedia + "/" + f.name + "." + std::to_string(i) + ".id");
    const std::string pad = pad_for(id);
    SCOPED_TRACE(pad);
    ASSERT_EQ(received_.count(pad), 1u);
    Received &r = received_[pad];
    EXPECT_TRUE(r.eos);
    EXPECT_EQ(r.bytes, read_file(kMedia + "/" + f.name + "." + std::to_string(i) + ".data"));
    if (pad == "audio_80")
      EXPECT_EQ(r.caps, "audio/ac3");
    else if (pad[0] == 'a')
      EXPECT_EQ(r.caps, "audio/mpeg, mpegversion=(int)1");
    else
      EXPECT_NE(r.caps.find("video/mpeg"), std::string::npos);
    const std::vector<gint64> pts = ffprobe_pts(f.name, i);
    ASSERT_FALSE(pts.empty());
    ASSERT_FALSE(r.timestamps.empty());
    std::vector<PmfClockTime> expected;
    for (gint64 p : pts)
      expected.push_back(MAX(p - start, 0) * 100000 / 9);
    EXPECT_EQ(r.timestamps.front(), expected.front());
    size_t k = 0;
    for (PmfClockTime t : r.timestamps) {
      while (k < expected.size() && expected[k] != t)
        k++;
      ASSERT_LT(k, expected.size()) << "time stamp " << t << " is not ffprobe's";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Muxers, PSDemuxFiles,
                         ::testing::Values(File{"mpeg1", 2, false, 4096},
                                           File{"vob", 3, false, 2048},
                                           File{"mplex", 2, false, 3333},
                                           File{"mpeg1", 2, false, 1}, File{"vob", 3, true, 0},
                                           File{"mplex", 2, true, 0}),
                         [](const ::testing::TestParamInfo<File> &p) {
                           return std::string(p.param.name) + (p.param.pull         ? "Pulled"
                                                               : p.param.piece == 1 ? "ByteByByte"
                                                                                    : "Pushed");
                         });

// Pulled, the duration is the first to last SCR, and a seek lands on a pack at or before the
// time: the new segment starts at the time and the first video time stamp is within a second
// before it.
TEST_F(PSDemuxTest, PulledSeekBisectsOnTheClock) {
  file_ = read_file(kMedia + "/mpeg1.mpg");
  start(true);
  wait_for_end();
  PmfPad *video = pmf_element_get_static_pad(demux_, "video_e0");
  ASSERT_NE(video, nullptr);
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 duration = -1;
  EXPECT_TRUE(pmf_pad_query_duration(video, &format, &duration));
  EXPECT_GT(duration, gint64(PMF_SECOND * 18 / 10));
  EXPECT_LT(duration, gint64(PMF_SECOND * 26 / 10));
  ASSERT_TRUE(pmf_pad_send_event(
      video, pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                gint64(PMF_SECOND), PMF_SEEK_TYPE_NONE, -1)));
  pmf_object_unref(video);
  wait_for_end();
  Received &r = received_["video_e0"];
  ASSERT_FALSE(r.segment_starts.empty());
  EXPECT_EQ(r.segment_starts.front(), gint64(PMF_SECOND));
  ASSERT_FALSE(r.timestamps.empty());
  EXPECT_LE(r.timestamps.front(), PMF_SECOND);
  EXPECT_GT(r.timestamps.front(), 0u);
  EXPECT_GT(r.timestamps.back(), PMF_SECOND * 18 / 10);
}

// Pushed, a time seek becomes a byte seek upstream at the mux rate's position; the segment
// that follows starts at the time.
TEST_F(PSDemuxTest, PushedSeekAsksUpstreamForTheByte) {
  file_ = read_file(kMedia + "/mpeg1.mpg");
  start(false);
  const size_t half = file_.size() / 2;
  PmfBuffer *b = pmf_buffer_new_and_alloc(half);
  memcpy(PMF_BUFFER_DATA(b), file_.data(), half);
  ASSERT_EQ(pmf_pad_push(upstream_.get(), b), PMF_FLOW_OK);
  PmfPad *audio = pmf_element_get_static_pad(demux_, "audio_c0");
  ASSERT_NE(audio, nullptr);
  EXPECT_TRUE(pmf_pad_send_event(
      audio, pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                gint64(PMF_SECOND), PMF_SEEK_TYPE_NONE, -1)));
  pmf_object_unref(audio);
  ASSERT_EQ(byte_seeks_.size(), 1u);
  // The rate measured over the first half of a constant-rate stream puts the byte about half
  // way (ffmpeg's mux rate field says 55 MB/s).
  EXPECT_GT(byte_seeks_[0], gint64(file_.size() / 4));
  ASSERT_LT(byte_seeks_[0], gint64(file_.size() * 3 / 4));
  pmf_pad_push_event(upstream_.get(), pmf_event_new_flush_start());
  pmf_pad_push_event(upstream_.get(), pmf_event_new_flush_stop());
  pmf_pad_push_event(upstream_.get(), pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES,
                                                                byte_seeks_[0], -1, 0));
  const size_t from = size_t(byte_seeks_[0]);
  b = pmf_buffer_new_and_alloc(file_.size() - from);
  memcpy(PMF_BUFFER_DATA(b), file_.data() + from, file_.size() - from);
  ASSERT_EQ(pmf_pad_push(upstream_.get(), b), PMF_FLOW_OK);
  Received &r = received_["audio_c0"];
  ASSERT_FALSE(r.segment_starts.empty());
  EXPECT_EQ(r.segment_starts.front(), gint64(PMF_SECOND));
  ASSERT_FALSE(r.timestamps.empty());
  EXPECT_GT(r.timestamps.front(), PMF_SECOND / 2);
}

struct CodecCase {
  const char *name;
  std::vector<std::string> args;  // ffmpeg's video codec and muxer
  const char *pad;
  const char *caps;
};

class PSDemuxCodecs : public PSDemuxTest, public ::testing::WithParamInterface<CodecCase> {
 protected:
  pmf::test::TempDir dir_;
};

// ffmpeg writes no stream map: the video pad's caps are those of the codec its first bytes
// show, MPEG-1 or MPEG-2 as the packs are where they show a sequence header; pushed in pieces
// that cut packets, the stream's bytes are ffmpeg's.
TEST_P(PSDemuxCodecs, VideoCapsAreTheCodecs) {
  const CodecCase &c = GetParam();
  const std::string path = dir_.path("file.mpg");
  std::vector<std::string> args = {"-f",   "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1",
                                   "-f",   "lavfi", "-i", "sine=duration=1:sample_rate=48000",
                                   "-c:a", "mp2"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back(path);
  pmf::test::run_ffmpeg_tool(args);
  const std::string video = dir_.path("video.data");
  pmf::test::run_ffmpeg_tool({"-i", path, "-map", "0:v", "-c", "copy", "-f", "data", video});
  file_ = read_file(path);
  start(false);
  push_all(997);
  PmfMessage *problem =
      pmf_bus_timed_pop_filtered(bus_, 0, PmfMessageType(PMF_MESSAGE_ERROR | PMF_MESSAGE_WARNING));
  EXPECT_EQ(problem, nullptr);
  if (problem)
    pmf_message_unref(problem);
  ASSERT_EQ(received_.count(c.pad), 1u);
  const Received &r = received_[c.pad];
  EXPECT_EQ(r.caps, c.caps);
  EXPECT_EQ(r.bytes, read_file(video));
  EXPECT_EQ(received_["audio_c0"].caps, "audio/mpeg, mpegversion=(int)1");
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, PSDemuxCodecs,
    ::testing::Values(CodecCase{"H264",
                                {"-c:v", "libx264", "-f", "vob"},
                                "video_e2",
                                "video/x-h264, stream-format=(string)byte-stream"},
                      CodecCase{"Mpeg4",
                                {"-c:v", "mpeg4", "-f", "mpeg"},
                                "video_e0",
                                "video/mpeg, mpegversion=(int)4, systemstream=(boolean)false"},
                      CodecCase{"Mpeg2",
                                {"-c:v", "mpeg2video", "-f", "vob"},
                                "video_e0",
                                "video/mpeg, mpegversion=(int)2, systemstream=(boolean)false"},
                      CodecCase{"Mpeg1",
                                {"-c:v", "mpeg1video", "-f", "mpeg"},
                                "video_e0",
                                "video/mpeg, mpegversion=(int)1, systemstream=(boolean)false"}),
    [](const ::testing::TestParamInfo<CodecCase> &p) { return std::string(p.param.name); });

// An MPEG-2 pack header (SCR 0), then the stream map of |entries| (stream type, stream id)
// with |length| in its length field (0: its own), then |payload| in PES packets of |id| without
// time stamps, and the end code.
Bytes stream_with_map(const std::vector<std::pair<guint8, guint8>> &entries, guint length,
                      guint8 id, const Bytes &payload) {
  Bytes out = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
  if (length == 0)
    length = 10 + 4 * guint(entries.size());
  const guint map_length = 4 * guint(entries.size());
  Bytes map = {0x00, 0x00, 0x01, 0xBC, guint8(length >> 8),     guint8(length),
               0x80, 0x01, 0x00, 0x00, guint8(map_length >> 8), guint8(map_length)};
  for (const auto &[type, stream] : entries)
    map.insert(map.end(), {type, stream, 0x00, 0x00});
  map.insert(map.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  out.insert(out.end(), map.begin(), map.end());
  for (size_t o = 0; o < payload.size(); o += 2000) {
    const size_t n = std::min<size_t>(2000, payload.size() - o);
    const guint packet = guint(n) + 3;
    out.insert(out.end(),
               {0x00, 0x00, 0x01, id, guint8(packet >> 8), guint8(packet), 0x80, 0x00, 0x00});
    out.insert(out.end(), payload.begin() + o, payload.begin() + o + n);
  }
  out.insert(out.end(), {0x00, 0x00, 0x01, 0xB9});
  return out;
}

struct MapCase {
  const char *name;
  guint length;  // of the stream map (0: its own)
  const char *caps;
};

class PSDemuxMaps : public PSDemuxTest, public ::testing::WithParamInterface<MapCase> {};

// ADTS AAC on an MPEG audio stream id: the stream map's type gives its caps; a map whose
// length is out of bounds is passed over and the stream id's own kind stands.
TEST_P(PSDemuxMaps, TheMapGivesTheTypesOfItsStreams) {
  const MapCase &c = GetParam();
  pmf::test::TempDir dir;
  const std::string aac = dir.path("tone.aac");
  pmf::test::run_ffmpeg_tool(
      {"-f", "lavfi", "-i", "sine=duration=1:sample_rate=48000", "-c:a", "aac", "-f", "adts", aac});
  const Bytes adts = read_file(aac);
  ASSERT_FALSE(adts.empty());
  file_ = stream_with_map({{0x0F, 0xC0}, {0x1B, 0xE0}}, c.length, 0xC0, adts);
  start(false);
  push_all(333);
  ASSERT_EQ(received_.count("audio_c0"), 1u);
  const Received &r = received_["audio_c0"];
  EXPECT_EQ(r.caps, c.caps);
  EXPECT_EQ(r.bytes, adts);
  EXPECT_TRUE(r.eos);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, PSDemuxMaps,
    ::testing::Values(
        MapCase{"Read", 0, "audio/mpeg, mpegversion=(int)4, stream-format=(string)adts"},
        MapCase{"TooLong", pmf::mpegdemux::kMaxPsmLength + 1, "audio/mpeg, mpegversion=(int)1"}),
    [](const ::testing::TestParamInfo<MapCase> &p) { return std::string(p.param.name); });

// Input with no pack: an error at the end, never a crash.
TEST_F(PSDemuxTest, NoPackIsAnErrorAtTheEnd) {
  file_.assign(5000, 0x47);
  start(false);
  push_all(1000);
  EXPECT_TRUE(pmf_bus_have_pending(bus_));
  EXPECT_TRUE(received_.empty());
}

}  // namespace
}  // namespace pmf::mpegdemux::test
