// mpegtsdemux on transport streams written by ffmpeg: pads and caps by stream type, every
// stream's bytes against ffmpeg's extraction (also from 192- and 204-byte packets), time
// stamps against ffprobe's, the programme tables as objects, and the module's registrations.
#include "plugins-teskor/pmf/mpegdemux/pmfmpegtsdemux.h"
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plugins-teskor/pmf/mpegdemux/qortspatinfo.h"
#include "plugins-teskor/pmf/mpegdemux/qortspmtinfo.h"
#include "tests/plugins-teskor/pmf/mpegdemux/ts_builder.h"
#include "tests/support/pmf_test_pads.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace pmf::mpegdemux::test {
namespace {

using pmf::test::PadRef;
using Bytes = std::vector<guint8>;

const std::string kMedia = PMF_MPEGTSDEMUX_MEDIA;

Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> read_lines(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty())
      lines.push_back(line);
  return lines;
}

struct Received {
  Bytes bytes;
  std::vector<PmfClockTime> timestamps;
  std::vector<bool> keys;  // per time-stamped buffer: DELTA_UNIT clear
  std::string caps;
  bool eos = false;
};

class TsDemuxTest : public ::testing::Test {
 public:
  void SetUp() override {
    demux_ = PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_MPEGTS_DEMUX, nullptr)));
    bus_ = pmf_bus_new();
    pmf_element_set_bus(demux_, bus_);
    g_signal_connect(demux_, "pad-added", G_CALLBACK(on_pad_added), this);
    upstream_ = pmf::test::make_pad("upstream", PMF_PAD_SRC);
    pmf_pad_set_active(upstream_.get(), TRUE);
    PmfPad *sink = pmf_element_get_static_pad(demux_, "sink");
    EXPECT_EQ(pmf_pad_link(upstream_.get(), sink), PMF_PAD_LINK_OK);
    pmf_object_unref(sink);
    EXPECT_NE(pmf_element_set_state(demux_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  }

  void TearDown() override {
    pmf_element_set_state(demux_, PMF_STATE_NULL);
    pmf_object_unref(demux_);
    pmf_object_unref(bus_);
  }

  static void on_pad_added(PmfElement *, PmfPad *pad, TsDemuxTest *self) {
    const std::string name = PMF_OBJECT_NAME(pad);
    PadRef sink = pmf::test::make_pad(name.c_str(), PMF_PAD_SINK);
    pmf_pad_set_element_private(sink.get(), &self->received_[name]);
    pmf_pad_set_chain_function(sink.get(), [](PmfPad *p, PmfBuffer *buffer) -> PmfFlowReturn {
      auto *r = static_cast<Received *>(pmf_pad_get_element_private(p));
      const guint8 *d = PMF_BUFFER_DATA(buffer);
      r->bytes.insert(r->bytes.end(), d, d + PMF_BUFFER_SIZE(buffer));
      if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer)) {
        r->timestamps.push_back(PMF_BUFFER_TIMESTAMP(buffer));
        r->keys.push_back(!PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT));
      }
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
      if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS)
        r->eos = true;
      pmf_event_unref(event);
      return TRUE;
    });
    pmf_pad_set_active(sink.get(), TRUE);
    ASSERT_EQ(pmf_pad_link(pad, sink.get()), PMF_PAD_LINK_OK);
    self->sinks_.push_back(std::move(sink));
  }

  void push_file(const std::string &name, size_t piece = 1000) {
    push_bytes(read_file(kMedia + "/" + name + ".ts"), piece);
  }

  void push_bytes(const Bytes &file, size_t piece = 1000) {
    ASSERT_FALSE(file.empty());
    for (size_t o = 0; o < file.size(); o += piece) {
      const size_t n = std::min(piece, file.size() - o);
      PmfBuffer *b = pmf_buffer_new_and_alloc(n);
      memcpy(PMF_BUFFER_DATA(b), file.data() + o, n);
      ASSERT_EQ(pmf_pad_push(upstream_.get(), b), PMF_FLOW_OK);
    }
    pmf_pad_push_event(upstream_.get(), pmf_event_new_eos());
  }

  PmfElement *demux_ = nullptr;
  PmfBus *bus_ = nullptr;
  PadRef upstream_;
  std::vector<PadRef> sinks_;
  std::map<std::string, Received> received_;
};

struct TsFile {
  const char *name;
  std::vector<std::string> pads;  // by ffmpeg's stream order
  std::vector<std::string> caps;
};

class TsDemuxFiles : public TsDemuxTest, public ::testing::WithParamInterface<TsFile> {};

TEST_P(TsDemuxFiles, StreamsMatchFfmpeg) {
  const TsFile &f = GetParam();
  push_file(f.name);
  ASSERT_EQ(received_.size(), f.pads.size());
  for (size_t i = 0; i < f.pads.size(); i++) {
    SCOPED_TRACE(f.pads[i]);
    const std::string base = kMedia + "/" + f.name + "." + std::to_string(i);
    ASSERT_EQ(received_.count(f.pads[i]), 1u);
    Received &r = received_[f.pads[i]];
    EXPECT_TRUE(r.eos);
    EXPECT_EQ(r.caps, f.caps[i]);
    EXPECT_EQ(r.bytes, read_file(base + ".data"));
    // ffprobe lists parsed frames; each PES time stamp is the PTS of the frame its packet
    // starts, so ours are among ffprobe's, in order. Times run from the first PCR.
    std::vector<gint64> pts;
    for (const std::string &line : read_lines(base + ".packets"))
      pts.push_back(std::stoll(line));
    ASSERT_FALSE(r.timestamps.empty());
    ASSERT_FALSE(pts.empty());
    EXPECT_LT(r.timestamps[0], 2 * PMF_SECOND);
    size_t k = 0;
    for (PmfClockTime t : r.timestamps) {
      const auto want = [&](size_t j) {
        return r.timestamps[0] + PmfClockTime((pts[j] - pts[0]) * 100000 / 9);
      };
      while (k < pts.size() && (t > want(k) + 20 || t + 20 < want(k)))
        k++;
      ASSERT_LT(k, pts.size()) << "time stamp " << t << " is not ffprobe's";
    }
    // Video goes out a PES packet (here a frame) at a time, key frames where ffprobe flags
    // them.
    if (f.pads[i][0] == 'v') {
      const auto lines = read_lines(base + ".packets");
      ASSERT_EQ(r.keys.size(), lines.size());
      for (size_t j = 0; j < lines.size(); j++) {
        EXPECT_EQ(r.keys[j], lines[j].find('K') != std::string::npos) << "frame " << j;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, TsDemuxFiles,
    ::testing::Values(TsFile{"mpeg2",
                             {"video_0100", "audio_0101"},
                             {"video/mpeg, mpegversion=(int)2, systemstream=(boolean)false",
                              "audio/mpeg, mpegversion=(int)1"}},
                      TsFile{"h264",
                             {"video_0100", "audio_0101"},
                             {"video/x-h264, stream-format=(string)byte-stream", "audio/x-ac3"}},
                      TsFile{"aac",
                             {"audio_0100"},
                             {"audio/mpeg, mpegversion=(int)4, stream-format=(string)adts"}}),
    [](const ::testing::TestParamInfo<TsFile> &p) { return std::string(p.param.name); });

// The 188-byte multiplex "mpeg2" in other packet framings.
struct Framing {
  const char *name;
  Bytes (*make)();
  const char *pads[2];  // of the video and the audio
};

// ffmpeg's M2TS: a 4-byte time-code prefix before each sync byte.
Bytes m2ts() {
  return read_file(kMedia + "/mpeg2.m2ts");
}

// The same without the null packets that fill ffmpeg's last aligned unit: the stream ends
// with a packet of the programme, with no prefix of a next one behind it.
Bytes m2ts_unpadded() {
  Bytes file = m2ts();
  const auto is_null = [&file](size_t end) {
    const guint8 *packet = file.data() + end - 188;
    return ((packet[1] & 0x1F) << 8 | packet[2]) == 0x1FFF;
  };
  while (file.size() >= 192 && is_null(file.size()))
    file.resize(file.size() - 192);
  return file;
}

// 188-byte packets each followed by 16 bytes that are not the packet's (parity in a real
// stream; here bytes that would show up in any payload they leaked into).
Bytes with_parity() {
  const Bytes ts = read_file(kMedia + "/mpeg2.ts");
  Bytes out;
  for (size_t o = 0; o + 188 <= ts.size(); o += 188) {
    out.insert(out.end(), ts.begin() + std::ptrdiff_t(o), ts.begin() + std::ptrdiff_t(o + 188));
    out.insert(out.end(), 16, 0xA5);
  }
  return out;
}

class TsDemuxFramings : public TsDemuxTest, public ::testing::WithParamInterface<Framing> {};

TEST_P(TsDemuxFramings, StreamsMatchThe188ByteStream) {
  const Bytes stream = GetParam().make();
  ASSERT_FALSE(stream.empty());
  push_bytes(stream, 1000);
  ASSERT_EQ(received_.size(), 2u);
  const char *const data[] = {"mpeg2.0.data", "mpeg2.1.data"};
  for (size_t i = 0; i < 2; i++) {
    const char *pad = GetParam().pads[i];
    SCOPED_TRACE(pad);
    ASSERT_EQ(received_.count(pad), 1u);
    EXPECT_TRUE(received_[pad].eos);
    EXPECT_EQ(received_[pad].bytes, read_file(kMedia + "/" + data[i]));
  }
}

INSTANTIATE_TEST_SUITE_P(
    PacketSizes, TsDemuxFramings,
    // ffmpeg numbers M2TS streams as Blu-ray does and marks MPEG audio there as private data.
    ::testing::Values(Framing{"m2ts_192", m2ts, {"video_1011", "private_1100"}},
                      Framing{"m2ts_192_unpadded", m2ts_unpadded, {"video_1011", "private_1100"}},
                      Framing{"parity_204", with_parity, {"video_0100", "audio_0101"}}),
    [](const ::testing::TestParamInfo<Framing> &p) { return std::string(p.param.name); });

guint uint_property(gpointer object, const char *name) {
  guint v = 0;
  g_object_get(object, name, &v, nullptr);
  return v;
}

TEST_F(TsDemuxTest, ProgrammeTablesMatchFfprobe) {
  push_file("h264");
  // "1,4096,256,": programme number, PMT PID, PCR PID.
  const std::string program = read_lines(kMedia + "/h264.program").at(0);
  guint number = 0, pmt_pid = 0, pcr_pid = 0;
  ASSERT_EQ(sscanf(program.c_str(), "%u,%u,%u", &number, &pmt_pid, &pcr_pid), 3);

  GValueArray *pat = nullptr;
  g_object_get(demux_, "pat-info", &pat, nullptr);
  ASSERT_NE(pat, nullptr);
  ASSERT_EQ(pat->n_values, 1u);
  GObject *entry = G_OBJECT(g_value_get_object(g_value_array_get_nth(pat, 0)));
  EXPECT_EQ(uint_property(entry, "program-number"), number);
  EXPECT_EQ(uint_property(entry, "pid"), pmt_pid);
  g_value_array_free(pat);

  MpegTsPmtInfo *pmt = nullptr;
  g_object_get(demux_, "pmt-info", &pmt, nullptr);
  ASSERT_NE(pmt, nullptr);
  EXPECT_EQ(uint_property(pmt, "program-number"), number);
  EXPECT_EQ(uint_property(pmt, "pcr-pid"), pcr_pid);
  GValueArray *streams = nullptr;
  g_object_get(pmt, "stream-info", &streams, nullptr);
  ASSERT_EQ(streams->n_values, 2u);
  for (guint i = 0; i < 2; i++) {
    GObject *s = G_OBJECT(g_value_get_object(g_value_array_get_nth(streams, i)));
    const std::string id = read_lines(kMedia + "/h264." + std::to_string(i) + ".id").at(0);
    EXPECT_EQ(uint_property(s, "pid"), guint(std::stoul(id, nullptr, 16)));
  }
  GObject *video = G_OBJECT(g_value_get_object(g_value_array_get_nth(streams, 0)));
  EXPECT_EQ(uint_property(video, "stream-type"), 0x1Bu);
  g_value_array_free(streams);
  g_object_unref(pmt);
}

TEST_F(TsDemuxTest, UnknownProgrammeGivesNoPads) {
  g_object_set(demux_, "program-number", 7, nullptr);
  const Bytes file = read_file(kMedia + "/aac.ts");
  PmfBuffer *b = pmf_buffer_new_and_alloc(file.size());
  memcpy(PMF_BUFFER_DATA(b), file.data(), file.size());
  EXPECT_EQ(pmf_pad_push(upstream_.get(), b), PMF_FLOW_OK);
  EXPECT_TRUE(received_.empty());
  pmf_pad_push_event(upstream_.get(), pmf_event_new_eos());
  bool error = false;
  while (PmfMessage *m = pmf_bus_pop(bus_)) {
    error |= PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_ERROR;
    pmf_message_unref(m);
  }
  EXPECT_TRUE(error) << "the end of a stream without pads is an error";
}

// A video PES packet of |payload| stamped |pts| (90 kHz), with its length in the header, or
// none (0, as video may have).
Bytes video_pes(guint64 pts, const Bytes &payload, bool bounded) {
  const guint length = bounded ? 3 + 5 + guint(payload.size()) : 0;
  Bytes pes = {0x00,
               0x00,
               0x01,
               0xE0,
               guint8(length >> 8),
               guint8(length & 0xFF),
               0x80,
               0x80,
               0x05,
               guint8(0x21 | ((pts >> 29) & 0x0E)),
               guint8(pts >> 22),
               guint8(0x01 | ((pts >> 14) & 0xFE)),
               guint8(pts >> 7),
               guint8(0x01 | ((pts << 1) & 0xFE))};
  pes.insert(pes.end(), payload.begin(), payload.end());
  return pes;
}

// Bytes that hold no start code.
Bytes pattern(size_t size, guint8 seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; i++)
    bytes[i] = guint8(0x10 + (i * 7 + seed) % 0x60);
  return bytes;
}

// Where a video PES packet's last transport packet ends against the packet's own end.
struct PesEnd {
  const char *name;
  bool bounded;
  size_t tail;  // payload bytes in the PES packet's last transport packet
};

class TsDemuxPesEnds : public TsDemuxTest, public ::testing::WithParamInterface<PesEnd> {};

// The payload of each video PES packet goes out whole, as one buffer stamped with its time,
// however its transport packets cut it and whether its header gives its length or not: the
// bytes that follow a packet of known length in its last transport packet are not its own.
TEST_P(TsDemuxPesEnds, EachVideoPacketGoesOutWhole) {
  using ts_test::make_packet;
  using ts_test::make_section;
  constexpr guint16 kPmtPid = 0x1000, kVideoPid = 0x100;
  const Bytes pat = make_section(0x00, 1, 0, {0x00, 0x01, 0xE0 | (kPmtPid >> 8), kPmtPid & 0xFF});
  const Bytes pmt =
      make_section(0x02, 1, 0, {0xE1, 0x00, 0xF0, 0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x00});
  Bytes stream = ts_test::concat({make_packet(0, true, 0, ts_test::concat({{0x00}, pat})),
                                  make_packet(kPmtPid, true, 0, ts_test::concat({{0x00}, pmt}))});
  // Two packets, each filling its first transport packet, whole ones after, and |tail| bytes
  // in its last, the rest of which is stuffing.
  const Bytes payloads[] = {pattern(170 + 184 + GetParam().tail, 1),
                            pattern(170 + 2 * 184 + GetParam().tail, 2)};
  guint8 cc = 0;
  for (int i = 0; i < 2; i++) {
    const Bytes pes = video_pes(90000 + 3600 * guint64(i), payloads[i], GetParam().bounded);
    for (size_t o = 0; o < pes.size(); o += 184)
      stream = ts_test::concat(
          {stream, make_packet(kVideoPid, o == 0, cc++,
                               ts_test::slice(pes, o, std::min<size_t>(184, pes.size() - o)))});
  }
  push_bytes(stream, 188 * 3 + 5);
  ASSERT_EQ(received_.count("video_0100"), 1u);
  const Received &video = received_["video_0100"];
  EXPECT_TRUE(video.eos);
  EXPECT_EQ(video.bytes, ts_test::concat({payloads[0], payloads[1]}));
  EXPECT_EQ(video.timestamps, (std::vector<PmfClockTime>{0, 40 * PMF_MSECOND}));
}

INSTANTIATE_TEST_SUITE_P(Lengths, TsDemuxPesEnds,
                         ::testing::Values(PesEnd{"bounded_ending_within_a_packet", true, 100},
                                           PesEnd{"bounded_ending_with_a_packet", true, 184},
                                           PesEnd{"unbounded", false, 184}),
                         [](const ::testing::TestParamInfo<PesEnd> &p) {
                           return std::string(p.param.name);
                         });

TEST(MpegDemux2Registration, FactoriesAndRanks) {
  const std::pair<const char *, guint> factories[] = {
      {"mpegpsdemux", 256}, {"mpegtsdemux", 256}, {"mpegtsparse", 0}};
  for (const auto &[name, rank] : factories) {
    PmfElementFactory *factory = pmf_element_factory_find(name);
    ASSERT_NE(factory, nullptr) << name;
    EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), rank) << name;
    EXPECT_STREQ(pmf_plugin_feature_get_plugin_name(PMF_PLUGIN_FEATURE(factory)), "mpegdemux2");
    pmf_object_unref(factory);
  }
  // The program-stream demuxer is built: it starts without a word.
  PmfElement *ps = pmf_element_factory_make("mpegpsdemux", nullptr);
  ASSERT_NE(ps, nullptr);
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(ps, bus);
  EXPECT_EQ(pmf_element_set_state(ps, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_ERROR), nullptr);
  pmf_element_set_state(ps, PMF_STATE_NULL);
  // The state changes' messages name the element: dropped, they let it go.
  pmf_bus_set_flushing(bus, TRUE);
  pmf_object_unref(ps);
  pmf_object_unref(bus);
}

}  // namespace
}  // namespace pmf::mpegdemux::test

G_GNUC_END_IGNORE_DEPRECATIONS
