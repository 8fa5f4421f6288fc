// The DVD demuxer between test pads: DVD program streams from ffmpeg and spumux (pads, caps,
// audio bytes against ffmpeg's extraction), built packs and PES packets (raw AC-3, stream
// maps, stuffing, MPEG-1 packs, reverse playback, program end, no-more-pads), and the time
// side (the 10 s offset, segments and their updates, language codes, track selection, seeks
// and queries).
#include "plugins-teskor/ext/korreldvd/korreldvd-mpegdemux.h"
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plugins-teskor/ext/korreldvd/korreldvd-events.h"
#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_pads.h"

namespace pmf::korreldvd::test {
namespace {

using pmf::test::PadRef;
using pmf::test::read_file;
using Bytes = std::vector<guint8>;

// The directory of the media files, from a macro set outside this file; names are appended with a
// "/" between, so it needs no trailing slash.
const std::string kMedia = PMF_KORRELDVD_MEDIA;

// ---- building program streams ---------------------------------------------------------------

void put_mpeg2_pack(Bytes &out, guint64 scr, guint32 mux_rate = 25200, const Bytes &stuffing = {}) {
  // The 33 SCR bits are split around marker bits: 32-30, 29-15 and 14-0, with the extension left
  // at 0. An SCR of 90000 gives 44 00 16 FC 84. The mux rate takes 22 bits in units of 50 bytes
  // per second, so 25200 is 1260000 bytes per second. The last byte's low three bits hold the
  // stuffing count, so |stuffing| may have at most 7 bytes.
  const guint8 b[] = {0x00,
                      0x00,
                      0x01,
                      0xBA,
                      guint8(0x40 | ((scr >> 27) & 0x38) | 0x04 | ((scr >> 28) & 0x03)),
                      guint8(scr >> 20),
                      guint8(((scr >> 12) & 0xF8) | 0x04 | ((scr >> 13) & 0x03)),
                      guint8(scr >> 5),
                      guint8(((scr << 3) & 0xF8) | 0x04),
                      0x01,
                      guint8(mux_rate >> 14),
                      guint8(mux_rate >> 6),
                      guint8(((mux_rate << 2) & 0xFC) | 0x03),
                      guint8(0xF8 | stuffing.size())};
  // The fixed part is 14 bytes, which the tests' offsets rely on. The stuffing bytes are written
  // as given, so a test can pass wrong ones.
  out.insert(out.end(), std::begin(b), std::end(b));
  out.insert(out.end(), stuffing.begin(), stuffing.end());
}

// The MPEG-1 form has 12 bytes, no SCR extension and no stuffing. The SCR sits in groups of 3, 15
// and 15 bits, each followed by a marker bit: 90000 becomes 21 00 05 BF 21.
void put_mpeg1_pack(Bytes &out, guint64 scr, guint32 mux_rate = 2000) {
  const guint8 b[] = {0x00,
                      0x00,
                      0x01,
                      0xBA,
                      guint8(0x21 | ((scr >> 29) & 0x0E)),
                      guint8(scr >> 22),
                      guint8(((scr >> 14) & 0xFE) | 1),
                      guint8(scr >> 7),
                      guint8(((scr << 1) & 0xFE) | 1),
                      guint8(0x80 | (mux_rate >> 15)),
                      guint8(mux_rate >> 7),
                      guint8(((mux_rate << 1) & 0xFE) | 1)};
  out.insert(out.end(), std::begin(b), std::end(b));
}

// An MPEG-2 PES packet of stream |id| with |pts| (none: -1) around |payload|.
void put_pes(Bytes &out, guint8 id, gint64 pts, const Bytes &payload) {
  // Two flag bytes and the length of the optional fields: 5 when a PTS follows, 0 when not. A PTS
  // of 0 is a real time stamp, so only negative values mean none.
  Bytes header = {0x81, guint8(pts >= 0 ? 0x80 : 0x00), guint8(pts >= 0 ? 5 : 0)};
  if (pts >= 0) {
    const guint64 p = guint64(pts);
    // The PTS is spread over five bytes in the same way as the MPEG-1 pack's SCR.
    const guint8 t[] = {guint8(0x21 | ((p >> 29) & 0x0E)), guint8(p >> 22),
                        guint8(((p >> 14) & 0xFE) | 1), guint8(p >> 7),
                        guint8(((p << 1) & 0xFE) | 1)};
    header.insert(header.end(), std::begin(t), std::end(t));
  }
  // The length field counts what follows it. With a PTS the packet takes 6 + 8 bytes around the
  // payload, so a payload of 10 makes 24 bytes. The field has 16 bits, which limits header and
  // payload together to 65535.
  const size_t length = header.size() + payload.size();
  const guint8 prefix[] = {0x00, 0x00, 0x01, id, guint8(length >> 8), guint8(length)};
  out.insert(out.end(), std::begin(prefix), std::end(prefix));
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), payload.begin(), payload.end());
}

// A program stream map of |length| (length field) mapping each {type, id}.
void put_psm(Bytes &out, std::vector<std::pair<guint8, guint8>> entries, guint length = 0) {
  // Bytes 4 and 5 are the length field, left at 0 here and filled in once the final size is known.
  Bytes map = {0x00, 0x00, 0x01, 0xBC, 0, 0, 0x80, 0x01, 0x00, 0x00};
  const guint es_length = guint(entries.size() * 4);
  map.push_back(guint8(es_length >> 8));
  map.push_back(guint8(es_length));
  for (auto [type, id] : entries)
    map.insert(map.end(), {type, id, 0x00, 0x00});
  map.insert(map.end(), {0, 0, 0, 0});  // CRC, not checked
  // Zero asks for the natural length: one entry makes 20 bytes, less the 6 before the counted
  // part, so 14.
  if (length == 0)
    length = guint(map.size() - 6);
  // A longer length is made true by filling with 0xFF behind the CRC, so the packet really has the
  // size it states and the next start code follows at once.
  map.resize(length + 6, 0xFF);
  map[4] = guint8(length >> 8);
  map[5] = guint8(length);
  out.insert(out.end(), map.begin(), map.end());
}

// Each byte is one more than the last, wrapping after 0xFF. Two zero bytes can therefore never be
// neighbours, and no start code can appear inside a payload. A different |first| tells payloads
// apart.
Bytes payload(size_t n, guint8 first = 0x10) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++)
    b[i] = guint8(first + i);
  return b;
}

// ---- what the pads receive ------------------------------------------------------------------

struct Segment {
  // Kept apart from the times: an update moves an existing segment on, while a plain segment
  // begins a new one.
  bool update;
  gint64 start, stop, time;
};

// What one linked pad got. buffers, timestamps and discont grow together, so one index means the
// same buffer in all three; bytes is those buffers joined. caps is taken from the first buffer
// that has any and is not refreshed later.
struct Received {
  Bytes bytes;
  std::vector<Bytes> buffers;
  std::vector<PmfClockTime> timestamps;  // every buffer's, none included
  std::vector<bool> discont;
  std::vector<Segment> segments;
  std::vector<std::string> dvd_events;
  std::string caps;
  int eos = 0;
};

// Puts the demuxer between a scripted source pad and recording sink pads. Data and events go in
// through upstream_, each pad the demuxer adds is linked to a sink, and what arrives lands in
// received_ under the pad's name. Seeks and duration queries that travel the other way are
// recorded and answered from the accept_ flags and upstream_bytes_.
class DvdDemuxTest : public ::testing::Test {
 public:
  void SetUp() override {
    pmf_qorps_demux_plugin_init(nullptr);
    // The sunk reference is the fixture's own; TearDown drops it.
    demux_ = PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_QORPS_DEMUX, nullptr)));
    bus_ = pmf_bus_new();
    pmf_element_set_bus(demux_, bus_);
    // Connected before data can flow, so the first pad is recorded and linked in time for its
    // first buffer.
    g_signal_connect(demux_, "pad-added", G_CALLBACK(on_pad_added), this);
    g_signal_connect(demux_, "no-more-pads", G_CALLBACK(on_no_more_pads), this);
    upstream_ = pmf::test::make_pad("upstream", PMF_PAD_SRC);
    // The pad functions are lambdas without captures, since they must convert to plain function
    // pointers; they find the fixture through this pointer.
    pmf_pad_set_element_private(upstream_.get(), this);
    pmf_pad_set_event_function(upstream_.get(), [](PmfPad *p, PmfEvent *event) -> gboolean {
      auto *self = static_cast<DvdDemuxTest *>(pmf_pad_get_element_private(p));
      gboolean ret = FALSE;
      if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK) {
        PmfFormat format;
        gint64 start, stop;
        pmf_event_parse_seek(event, nullptr, &format, nullptr, nullptr, &start, nullptr, &stop);
        // Recorded before it is answered, so a refused seek is seen as well. With the default
        // flags a time seek is refused and a byte seek accepted.
        self->seeks_.push_back({format, start, stop});
        ret = format == PMF_FORMAT_BYTES ? self->accept_byte_seek_ : self->accept_time_seek_;
      }
      pmf_event_unref(event);
      return ret;
    });
    pmf_pad_set_query_function(upstream_.get(), [](PmfPad *p, PmfQuery *query) -> gboolean {
      auto *self = static_cast<DvdDemuxTest *>(pmf_pad_get_element_private(p));
      // Other queries fail without being recorded; duration queries are recorded even when
      // refused, which lets a test check the order in which formats were tried.
      if (PMF_QUERY_TYPE(query) != PMF_QUERY_DURATION)
        return FALSE;
      PmfFormat format;
      pmf_query_parse_duration(query, &format, nullptr);
      self->duration_queries_.push_back(format);
      if (format != PMF_FORMAT_BYTES || self->upstream_bytes_ < 0)
        return FALSE;
      pmf_query_set_duration(query, PMF_FORMAT_BYTES, self->upstream_bytes_);
      return TRUE;
    });
    pmf_pad_set_active(upstream_.get(), TRUE);
    PmfPad *sink = pmf_element_get_static_pad(demux_, "sink");
    EXPECT_EQ(pmf_pad_link(upstream_.get(), sink), PMF_PAD_LINK_OK);
    pmf_object_unref(sink);
    // The demuxer must be running before a test pushes, and its upstream pad is active and linked
    // by then.
    EXPECT_NE(pmf_element_set_state(demux_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  }

  // The state goes to NULL before the bus and the element are released. The records are left
  // alone: a test that calls TearDown and SetUp between its cases has to clear them itself, after
  // this call, because the sink pads hold pointers into received_.
  void TearDown() override {
    pmf_element_set_state(demux_, PMF_STATE_NULL);
    pmf_element_set_bus(demux_, nullptr);
    while (PmfMessage *message = pmf_bus_pop(bus_))
      pmf_message_unref(message);
    pmf_object_unref(demux_);
    pmf_object_unref(bus_);
  }

  // The name is noted even when the pad stays unlinked, so pads_added_ gives the order of creation
  // in both modes.
  static void on_pad_added(PmfElement *, PmfPad *pad, DvdDemuxTest *self) {
    self->pads_added_.emplace_back(PMF_OBJECT_NAME(pad));
    if (self->link_new_pads_)
      self->link(pad);
  }
  static void on_no_more_pads(PmfElement *, DvdDemuxTest *self) {
    self->no_more_pads_++;
    self->no_more_pads_after_ = self->total_buffers();
  }

  size_t total_buffers() const {
    size_t n = 0;
    for (auto &[name, r] : received_)
      n += r.buffers.size();
    return n;
  }

  void link(PmfPad *pad) {
    const std::string name = PMF_OBJECT_NAME(pad);
    PadRef sink = pmf::test::make_pad(name.c_str(), PMF_PAD_SINK);
    // std::map keeps its elements in place when others are added, so this pointer stays good as
    // further pads appear; clearing the map would leave it dangling.
    pmf_pad_set_element_private(sink.get(), &received_[name]);
    pmf_pad_set_chain_function(sink.get(), [](PmfPad *p, PmfBuffer *buffer) -> PmfFlowReturn {
      auto *r = static_cast<Received *>(pmf_pad_get_element_private(p));
      const guint8 *d = PMF_BUFFER_DATA(buffer);
      r->bytes.insert(r->bytes.end(), d, d + PMF_BUFFER_SIZE(buffer));
      // Kept separately as well as joined, since some tests check where one buffer ends and the
      // next begins.
      r->buffers.emplace_back(d, d + PMF_BUFFER_SIZE(buffer));
      r->timestamps.push_back(PMF_BUFFER_TIMESTAMP(buffer));
      r->discont.push_back(PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DISCONT));
      if (r->caps.empty() && PMF_BUFFER_CAPS(buffer)) {
        gchar *text = pmf_caps_to_string(PMF_BUFFER_CAPS(buffer));
        r->caps = text;
        g_free(text);
      }
      // The chain function owns the buffer and has copied what it needs.
      pmf_buffer_unref(buffer);
      return PMF_FLOW_OK;
    });
    pmf_pad_set_event_function(sink.get(), [](PmfPad *p, PmfEvent *event) -> gboolean {
      auto *r = static_cast<Received *>(pmf_pad_get_element_private(p));
      if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
        gboolean update;
        PmfFormat format;
        // The parser writes a gboolean, which is wider than the struct's bool, hence the separate
        // variable. The format is read but not recorded.
        Segment s;
        pmf_event_parse_new_segment_full(event, &update, nullptr, nullptr, &format, &s.start,
                                         &s.stop, &s.time);
        s.update = update;
        r->segments.push_back(s);
      } else if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS) {
        r->eos++;
      } else if (const gchar *command = dvd_event_command(event)) {
        r->dvd_events.emplace_back(command);
      }
      pmf_event_unref(event);
      return TRUE;
    });
    pmf_pad_set_active(sink.get(), TRUE);
    EXPECT_EQ(pmf_pad_link(pad, sink.get()), PMF_PAD_LINK_OK);
    // Holds the sink pad for as long as the test needs it; linking alone does not hand it over.
    sinks_.push_back(std::move(sink));
  }

  // The offset is the buffer's byte position in the stream, which the demuxer sets against the
  // SCRs to learn bytes per tick. Tests that check such a rate depend on it.
  PmfFlowReturn push(const Bytes &bytes, guint64 offset = 0, bool discont = false) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(bytes.size()));
    if (!bytes.empty())
      memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), bytes.size());
    PMF_BUFFER_OFFSET(buffer) = offset;
    if (discont)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    return pmf_pad_push(upstream_.get(), buffer);
  }

  // Pushes |bytes| in DVD blocks with their byte offsets.
  void push_blocks(const Bytes &bytes, size_t block = 2048) {
    // The last block may be shorter: 5000 bytes go in as 2048, 2048 and 904, at offsets 0, 2048
    // and 4096.
    for (size_t off = 0; off < bytes.size(); off += block) {
      const size_t n = std::min(block, bytes.size() - off);
      ASSERT_EQ(push(Bytes(bytes.begin() + off, bytes.begin() + off + n), off), PMF_FLOW_OK);
    }
  }

  bool send(PmfEvent *event) { return pmf_pad_push_event(upstream_.get(), event); }

  void time_segment(bool update, gint64 start, gint64 stop, gint64 time) {
    EXPECT_TRUE(
        send(pmf_event_new_new_segment_full(update, 1.0, 1.0, PMF_FORMAT_TIME, start, stop, time)));
  }

  // Gives a borrowed pointer, null when there is no such pad. It is good while the demuxer has the
  // pad, so fetch it again after a change to READY.
  PmfPad *src_pad(const char *name) {
    PmfPad *pad = pmf_element_get_static_pad(demux_, name);
    if (pad)
      pmf_object_unref(pad);  // the element keeps it
    return pad;
  }

  struct Seek {
    PmfFormat format;
    gint64 start, stop;
  };

  PmfElement *demux_ = nullptr;
  PmfBus *bus_ = nullptr;
  PadRef upstream_;
  std::vector<PadRef> sinks_;
  std::vector<std::string> pads_added_;
  std::map<std::string, Received> received_;
  // When false, new pads stay unlinked until a test calls link() itself.
  bool link_new_pads_ = true;
  int no_more_pads_ = 0;
  size_t no_more_pads_after_ = 0;
  std::vector<Seek> seeks_;
  std::vector<PmfFormat> duration_queries_;
  bool accept_time_seek_ = false;
  bool accept_byte_seek_ = true;
  // Negative means upstream does not know its length and refuses a duration query in bytes.
  gint64 upstream_bytes_ = -1;
};

// ---- DVD program streams from ffmpeg ---------------------------------------------------------

// The bytes of every buffer less its first |strip| bytes (the part of a DVD audio packet's
// private header that the demuxer keeps and ffmpeg does not: LPCM's 3-byte header stays in
// both).
Bytes stripped(const Received &r, size_t strip) {
  Bytes out;
  // A buffer no longer than |strip| adds nothing, which also keeps begin() + strip inside the
  // buffer.
  for (const Bytes &b : r.buffers)
    if (b.size() > strip)
      out.insert(out.end(), b.begin() + strip, b.end());
  return out;
}

struct MediaCase {
  const char *file;
  std::map<std::string, std::string> caps;                  // pad → media type of its caps
  std::vector<std::tuple<std::string, int, size_t>> audio;  // pad, ffmpeg's audio index, strip
};

TEST_F(DvdDemuxTest, FfmpegDvdStreamsGiveTheirPadsCapsAndBytes) {
  const MediaCase cases[] = {
      {"pal-spu.mpg",
       {{"video_e0", "video/mpeg, mpegversion=(int)2, systemstream=(boolean)false"},
        {"audio_80", "audio/x-private1-ac3"},
        {"audio_c0", "audio/mpeg, mpegversion=(int)1"},
        {"subpicture_20", "video/x-dvd-subpicture"}},
       {{"audio_80", 0, 2}, {"audio_c0", 1, 0}}},
      {"lpcm-dts.mpg",
       {{"video_e0", "video/mpeg, mpegversion=(int)2, systemstream=(boolean)false"},
        {"audio_a0", "audio/x-private1-lpcm"},
        {"audio_88", "audio/x-private1-dts"}},
       {{"audio_a0", 0, 2}, {"audio_88", 1, 2}}},
  };
  for (const MediaCase &c : cases) {
    SCOPED_TRACE(c.file);
    // SetUp has already run for the test, so each case first takes that element down. The records
    // are cleared while no element is running, and the last case's element is left for the
    // framework's TearDown.
    TearDown();
    received_.clear();
    pads_added_.clear();
    sinks_.clear();
    no_more_pads_ = 0;
    SetUp();
    const Bytes file = read_file(kMedia + "/" + c.file);
    ASSERT_FALSE(file.empty());
    push_blocks(file);
    EXPECT_TRUE(send(pmf_event_new_eos()));
    // Equal counts here and a lookup of each expected name below together rule out both missing
    // and extra pads.
    ASSERT_EQ(received_.size(), c.caps.size());
    for (const auto &[pad, caps] : c.caps) {
      SCOPED_TRACE(pad);
      ASSERT_TRUE(received_.count(pad));
      EXPECT_EQ(received_[pad].caps, caps);
      EXPECT_FALSE(received_[pad].buffers.empty());
      EXPECT_TRUE(received_[pad].discont.front());
      EXPECT_EQ(received_[pad].eos, 1);
    }
    const std::string base = std::string(c.file).substr(0, std::string(c.file).find('.'));
    // The extracted audio of "pal-spu.mpg" is stored under "pal", so its first track is
    // pal.a0.data; "lpcm-dts.mpg" keeps its whole base name.
    const std::string stem = base == "pal-spu" ? "pal" : base;
    for (const auto &[pad, index, strip] : c.audio) {
      SCOPED_TRACE(pad);
      const Bytes expected =
          read_file(kMedia + "/" + stem + ".a" + std::to_string(index) + ".data");
      ASSERT_FALSE(expected.empty());
      // Compared inside EXPECT_TRUE, so a mismatch does not print two whole audio tracks.
      EXPECT_TRUE(stripped(received_[pad], strip) == expected);
    }
    EXPECT_EQ(no_more_pads_, 1);
  }
}

// ---- built packs and packets -------------------------------------------------------------------

TEST_F(DvdDemuxTest, RawAc3InPrivateStreamMakesAnAc3PadWithTheWholePayload) {
  Bytes s;
  put_mpeg2_pack(s, 90000);
  // Starts with AC-3's sync word 0B 77 where a sub-stream id would normally stand. It must be
  // taken as raw AC-3, with no byte removed and caps different from those of a private sub-stream.
  const Bytes ac3 = {0x0B, 0x77, 0x12, 0x34, 0x56, 0x78};
  put_pes(s, 0xBD, 90000, ac3);
  ASSERT_EQ(push(s), PMF_FLOW_OK);
  ASSERT_EQ(pads_added_, std::vector<std::string>{"audio_80"});
  EXPECT_EQ(received_["audio_80"].caps, "audio/ac3");
  EXPECT_EQ(received_["audio_80"].bytes, ac3);
}

TEST_F(DvdDemuxTest, PrivateSubStreamsLoseTheirPrivateHeader) {
  Bytes s;
  put_mpeg2_pack(s, 90000);
  // A sub-picture packet has just the id in front, so one byte is removed.
  Bytes spu = {0x21};
  Bytes spu_data = payload(20);
  spu.insert(spu.end(), spu_data.begin(), spu_data.end());
  put_pes(s, 0xBD, 90000, spu);
  // The id and the byte after it are removed; the next two bytes stay in the output, which is why
  // the expected bytes begin at ac3.begin() + 2.
  Bytes ac3 = {0x80, 0x01, 0x00, 0x01};
  Bytes frame = payload(30, 0x40);
  ac3.insert(ac3.end(), frame.begin(), frame.end());
  put_pes(s, 0xBD, 90000, ac3);
  // An unmapped sub-stream is dropped.
  put_pes(s, 0xBD, 90000, {0x60, 0x01, 0x02, 0x03});
  ASSERT_EQ(push(s), PMF_FLOW_OK);
  EXPECT_EQ(pads_added_, (std::vector<std::string>{"subpicture_21", "audio_80"}));
  EXPECT_EQ(received_["subpicture_21"].bytes, spu_data);
  EXPECT_EQ(received_["subpicture_21"].caps, "video/x-dvd-subpicture");
  EXPECT_EQ(received_["audio_80"].bytes, Bytes(ac3.begin() + 2, ac3.end()));
  EXPECT_EQ(received_["audio_80"].caps, "audio/x-private1-ac3");
}

// The packet itself is in MPEG-2 form, so mpegversion 1 can only come from the pack before it.
TEST_F(DvdDemuxTest, VideoVersionFollowsThePackHeader) {
  Bytes s;
  put_mpeg1_pack(s, 90000);
  put_pes(s, 0xE0, 90000, payload(10));
  ASSERT_EQ(push(s), PMF_FLOW_OK);
  EXPECT_EQ(received_["video_e0"].caps,
            "video/mpeg, mpegversion=(int)1, systemstream=(boolean)false");
  EXPECT_EQ(received_["video_e0"].bytes, payload(10));
}

TEST_F(DvdDemuxTest, StreamMapMakesH264AndItsLengthIsBounded) {
  struct Case {
    // 0 lets put_psm() work out the natural length. 1018 is the largest length still accepted;
    // with 1019 the map is ignored, and the video falls back to the type that the MPEG-2 pack
    // implies.
    guint length;
    bool mapped;
  } cases[] = {{0, true}, {1018, true}, {1019, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    TearDown();
    received_.clear();
    sinks_.clear();
    pads_added_.clear();
    SetUp();
    Bytes s;
    put_mpeg2_pack(s, 90000);
    // Type 0x1B is H.264, given here to stream 0xE0, which would be MPEG video without the map.
    put_psm(s, {{0x1B, 0xE0}}, c.length);
    put_pes(s, 0xE0, 90000, payload(10));
    ASSERT_EQ(push(s), PMF_FLOW_OK);
    ASSERT_EQ(pads_added_, std::vector<std::string>{"video_e0"});
    EXPECT_EQ(
        received_["video_e0"].caps,
        c.mapped ? "video/x-h264" : "video/mpeg, mpegversion=(int)2, systemstream=(boolean)false");
  }
}

TEST_F(DvdDemuxTest, BadStuffingIsLostSync) {
  Bytes s;
  // Two stuffing bytes are announced and the second is not 0xFF, so the pack is rejected, while
  // the packet after it must still be found.
  put_mpeg2_pack(s, 90000, 25200, {0xFF, 0x00});
  put_pes(s, 0xE0, 90000, payload(10));
  ASSERT_EQ(push(s), PMF_FLOW_OK);
  // The pack was skipped: no clock, so the packet's time stamp is its PTS + 10 s all the same,
  // but no segment updates or rate came from it.
  ASSERT_EQ(received_["video_e0"].bytes, payload(10));
  PmfQuery *q = pmf_query_new_duration(PMF_FORMAT_TIME);
  // With a length available upstream, the missing mux rate is the one reason left for the query to
  // fail.
  upstream_bytes_ = 100000;
  EXPECT_FALSE(pmf_pad_query(src_pad("video_e0"), q));  // no mux rate known
  pmf_query_unref(q);

  // Good stuffing passes.
  Bytes good;
  put_mpeg2_pack(good, 180000, 25200, {0xFF, 0xFF});
  put_pes(good, 0xE0, 180000, payload(10));
  ASSERT_EQ(push(good), PMF_FLOW_OK);
  q = pmf_query_new_duration(PMF_FORMAT_TIME);
  EXPECT_TRUE(pmf_pad_query(src_pad("video_e0"), q));
  pmf_query_unref(q);
}

TEST_F(DvdDemuxTest, ReversePlaybackKeepsTheBytesBeforeTheFirstStartCode) {
  // The negative rate puts the demuxer into reverse mode, where a buffer's bytes before its first
  // start code are kept for the buffer that comes next.
  EXPECT_TRUE(send(pmf_event_new_new_segment_full(FALSE, -1.0, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  Bytes whole;
  put_mpeg2_pack(whole, 90000);
  put_pes(whole, 0xE0, 90000, payload(100));
  put_mpeg2_pack(whole, 93600);
  put_pes(whole, 0xE0, 93600, payload(10, 0x80));
  // Reverse order: the later part comes first, starting inside the first packet.
  const size_t cut = 60;
  ASSERT_EQ(push(Bytes(whole.begin() + cut, whole.end()), cut), PMF_FLOW_OK);
  ASSERT_EQ(received_["video_e0"].buffers, std::vector<Bytes>{payload(10, 0x80)});
  // These 60 bytes and the 68 kept ones make the first packet whole again, and its 100 bytes come
  // out as one buffer.
  ASSERT_EQ(push(Bytes(whole.begin(), whole.begin() + cut), 0), PMF_FLOW_OK);
  EXPECT_EQ(received_["video_e0"].buffers, (std::vector<Bytes>{payload(10, 0x80), payload(100)}));
}

TEST_F(DvdDemuxTest, ParsingGoesOnAfterAProgramEndCode) {
  Bytes s;
  put_mpeg2_pack(s, 90000);
  put_pes(s, 0xE0, 90000, payload(10));
  // The program end code is four bytes with no length field, so parsing has to resume right behind
  // it.
  s.insert(s.end(), {0x00, 0x00, 0x01, 0xB9});
  put_mpeg2_pack(s, 90000 + 3600);
  put_pes(s, 0xE0, 93600, payload(12, 0x50));
  ASSERT_EQ(push(s), PMF_FLOW_OK);
  EXPECT_EQ(received_["video_e0"].buffers.size(), 2u);
}

TEST_F(DvdDemuxTest, NoMorePadsOnceTheClockPassesTwoSeconds) {
  // The clock runs from the first SCR, 90000: 1 s later and exactly 2 s later no signal is due,
  // and one tick past 2 s it is.
  for (guint64 scr : {90000u, 90000u + 90000u, 90000u + 180000u, 90000u + 180001u}) {
    Bytes s;
    put_mpeg2_pack(s, scr);
    put_pes(s, 0xE0, gint64(scr), payload(10));
    ASSERT_EQ(push(s), PMF_FLOW_OK);
    EXPECT_EQ(no_more_pads_, scr > 90000u + 180000u ? 1 : 0) << scr;
  }
}

TEST_F(DvdDemuxTest, UnlinkedStreamIsSkippedUntilADiscontinuity) {
  link_new_pads_ = false;
  // With no pad linked the push still returns OK, and both streams are now marked as unlinked.
  Bytes s;
  put_mpeg2_pack(s, 90000);
  put_pes(s, 0xE0, 90000, payload(10));
  put_pes(s, 0xC0, 90000, payload(10));
  ASSERT_EQ(push(s), PMF_FLOW_OK);
  link(src_pad("audio_c0"));
  // Linking alone is not enough: the demuxer remembers the failed push and skips the stream until
  // a buffer flagged as a discontinuity arrives.
  ASSERT_EQ(push(s), PMF_FLOW_OK);
  EXPECT_TRUE(received_["audio_c0"].buffers.empty());
  ASSERT_EQ(push(s, 0, true), PMF_FLOW_OK);
  EXPECT_EQ(received_["audio_c0"].buffers.size(), 1u);
  // The first buffer after the gap is marked, so downstream knows that earlier data is missing.
  EXPECT_TRUE(received_["audio_c0"].discont.front());
}

// ---- time
// ----------------------------------------------------------------------------------------

TEST_F(DvdDemuxTest, FirstSegmentPutsTheTimeLineTenSecondsAhead) {
  time_segment(false, 0, -1, 0);
  Bytes s;
  put_mpeg2_pack(s, 0);
  // A PTS of 90000 ticks is 1 s, which the offset turns into 11 s.
  put_pes(s, 0xE0, 90000, payload(10));
  ASSERT_EQ(push(s), PMF_FLOW_OK);
  EXPECT_EQ(received_["video_e0"].timestamps, std::vector<PmfClockTime>{11 * PMF_SECOND});
}

TEST_F(DvdDemuxTest, LaterSegmentContinuesTheTimeLineWithANegativeAdjustment) {
  Bytes s;
  put_mpeg2_pack(s, 0);
  put_pes(s, 0xE0, 0, payload(10));
  time_segment(false, 0, 5 * PMF_SECOND, 0);
  ASSERT_EQ(push(s), PMF_FLOW_OK);
  // The next piece starts at 100 s on the disc's clock, after 5 s played.
  time_segment(false, 100 * PMF_SECOND, -1, 5 * PMF_SECOND);
  Bytes t;
  put_mpeg2_pack(t, 100 * 90000);
  put_pes(t, 0xE0, 100 * 90000, payload(10));
  ASSERT_EQ(push(t), PMF_FLOW_OK);
  const Received &v = received_["video_e0"];
  ASSERT_EQ(v.timestamps.size(), 2u);
  EXPECT_EQ(v.timestamps[0], 10 * PMF_SECOND);
  EXPECT_EQ(v.timestamps[1], 15 * PMF_SECOND);
  ASSERT_FALSE(v.segments.empty());
  EXPECT_EQ(v.segments.back().start, 15 * gint64(PMF_SECOND));
  EXPECT_FALSE(v.segments.back().update);
  EXPECT_EQ(PMF_QORPS_DEMUX(demux_)->scr_adjust, (5 + 10 - 100) * 90000);
}

TEST_F(DvdDemuxTest, SparseStreamsGetSegmentUpdatesAfterTheirThreshold) {
  time_segment(false, 0, -1, 0);
  Bytes s;
  put_mpeg2_pack(s, 0);
  put_pes(s, 0xE0, 0, payload(10));
  put_pes(s, 0xBD, 0, {0x20, 0x01, 0x02});
  ASSERT_EQ(push(s), PMF_FLOW_OK);
  // Counts are taken after the first data, as each pad has its opening segment by then; just the
  // growth from here on is checked.
  const size_t video_before = received_["video_e0"].segments.size();
  const size_t spu_before = received_["subpicture_20"].segments.size();
  // Only packs for 400 ms: the sub-pictures (300 ms) get an update, the video (500 ms) not.
  for (guint64 ms = 100; ms <= 400; ms += 100) {
    // A millisecond is 90 ticks of the SCR.
    Bytes p;
    put_mpeg2_pack(p, ms * 90);
    ASSERT_EQ(push(p), PMF_FLOW_OK);
  }
  EXPECT_EQ(received_["video_e0"].segments.size(), video_before);
  // Exactly one update, and it starts at 10.4 s: the pack at 300 ms did not yet trigger it, so the
  // gap has to exceed the threshold.
  ASSERT_EQ(received_["subpicture_20"].segments.size(), spu_before + 1);
  const Segment &u = received_["subpicture_20"].segments.back();
  EXPECT_TRUE(u.update);
  EXPECT_EQ(u.start, gint64(10 * PMF_SECOND + 400 * PMF_MSECOND));
  for (guint64 ms = 500; ms <= 600; ms += 100) {
    Bytes p;
    put_mpeg2_pack(p, ms * 90);
    ASSERT_EQ(push(p), PMF_FLOW_OK);
  }
  // By 600 ms the video's gap has passed its own, longer threshold as well.
  EXPECT_EQ(received_["video_e0"].segments.size(), video_before + 1);
}

// Builds the event that announces a title's streams. Each audio pair is {format, stream}, and an
// entry's place in the vector becomes the number in its field names. Sub-pictures get format 0 and
// just a stream number.
PmfEvent *lang_codes(std::vector<std::pair<int, int>> audio, std::vector<int> subpictures) {
  PmfStructure *s =
      pmf_structure_new(kDvdEventName, "event", G_TYPE_STRING, "dvd-lang-codes", "video-widescreen",
                        G_TYPE_BOOLEAN, TRUE, "video-pal-format", G_TYPE_BOOLEAN, TRUE, NULL);
  for (size_t i = 0; i < audio.size(); i++) {
    gchar *f = g_strdup_printf("audio-%zu-format", i);
    gchar *n = g_strdup_printf("audio-%zu-stream", i);
    pmf_structure_set(s, f, G_TYPE_INT, audio[i].first, n, G_TYPE_INT, audio[i].second, NULL);
    // The field names are needed only for the call above, so they are freed in each round.
    g_free(f);
    g_free(n);
  }
  for (size_t i = 0; i < subpictures.size(); i++) {
    gchar *f = g_strdup_printf("subpicture-%zu-format", i);
    gchar *n = g_strdup_printf("subpicture-%zu-stream", i);
    pmf_structure_set(s, f, G_TYPE_INT, 0, n, G_TYPE_INT, subpictures[i], NULL);
    g_free(f);
    g_free(n);
  }
  return pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM, s);
}

TEST_F(DvdDemuxTest, LanguageCodesMakeThePadsAndNoMorePads) {
  // AC-3 on physical 0, MPEG on 1, LPCM on 2, DTS on 3, format 7 without a stream.
  ASSERT_TRUE(send(lang_codes({{0, 0}, {2, 1}, {4, 2}, {6, 3}, {7, 4}}, {0, 2})));
  // The video pad comes first, then audio and sub-pictures in the order of their entries. A name
  // is the format's base plus the stream number: LPCM on 2 is 0xA0 + 2, DTS on 3 is 0x88 + 3. The
  // entry with format 7 gives no pad, so there are seven.
  EXPECT_EQ(pads_added_, (std::vector<std::string>{"video_e0", "audio_80", "audio_c1", "audio_a2",
                                                   "audio_8b", "subpicture_20", "subpicture_22"}));
  EXPECT_EQ(no_more_pads_, 1);
  EXPECT_EQ(received_["video_e0"].dvd_events, std::vector<std::string>{"dvd-video-format"});
  // Creation is off now: a stream the codes did not announce makes no pad.
  Bytes s;
  put_mpeg2_pack(s, 90000);
  put_pes(s, 0xC5, 90000, payload(10));
  // An announced stream still flows to the pad it already has.
  put_pes(s, 0xE0, 90000, payload(10));
  ASSERT_EQ(push(s), PMF_FLOW_OK);
  EXPECT_EQ(pads_added_.size(), 7u);
  EXPECT_EQ(received_["video_e0"].bytes, payload(10));
  EXPECT_EQ(no_more_pads_, 1);
}

TEST_F(DvdDemuxTest, TrackSelectionGoesToTheChosenPad) {
  // Two entries of each kind, so that a choice of the wrong one would show.
  ASSERT_TRUE(send(lang_codes({{0, 0}, {2, 1}}, {0, 1})));
  // Physical id 9 is entry 1: MPEG audio 0xC1, after a "select-pad"; then to every pad.
  PmfEvent *audio = pmf_event_new_custom(
      PMF_EVENT_CUSTOM_DOWNSTREAM,
      pmf_structure_new(kDvdEventName, "event", G_TYPE_STRING, "dvd-set-audio-track", "physical-id",
                        G_TYPE_INT, 9, NULL));
  EXPECT_TRUE(send(audio));
  // The chosen pad gets the track event twice, once directly behind "select-pad" and once when it
  // goes to all pads; the other audio pad sees just the second.
  EXPECT_EQ(received_["audio_c1"].dvd_events,
            (std::vector<std::string>{"select-pad", "dvd-set-audio-track", "dvd-set-audio-track"}));
  EXPECT_EQ(received_["audio_80"].dvd_events, std::vector<std::string>{"dvd-set-audio-track"});
  // A sub-picture track event reaches its one pad only.
  for (auto &[name, r] : received_)
    r.dvd_events.clear();
  PmfEvent *spu = pmf_event_new_custom(
      PMF_EVENT_CUSTOM_DOWNSTREAM,
      pmf_structure_new(kDvdEventName, "event", G_TYPE_STRING, "dvd-set-subpicture-track",
                        "physical-id", G_TYPE_INT, 1, "forced-only", G_TYPE_BOOLEAN, FALSE, NULL));
  EXPECT_TRUE(send(spu));
  EXPECT_EQ(received_["subpicture_21"].dvd_events,
            (std::vector<std::string>{"select-pad", "dvd-set-subpicture-track"}));
  EXPECT_TRUE(received_["subpicture_20"].dvd_events.empty());
  // A track that does not exist is ignored.
  PmfEvent *none = pmf_event_new_custom(
      PMF_EVENT_CUSTOM_DOWNSTREAM,
      pmf_structure_new(kDvdEventName, "event", G_TYPE_STRING, "dvd-set-subpicture-track",
                        "physical-id", G_TYPE_INT, 7, NULL));
  // The event still counts as handled, although no pad matches.
  EXPECT_TRUE(send(none));
}

TEST_F(DvdDemuxTest, TimeSeekIsResentAsAByteSeekWhenUpstreamRefusesIt) {
  Bytes s;
  // Two packs 2048 bytes apart, 0.1 s apart: 2048 bytes per 9000 ticks.
  put_mpeg2_pack(s, 90000);
  // The pack header and the packet's own header take 14 bytes each, so this payload of 2020 puts
  // the second pack exactly at byte 2048.
  put_pes(s, 0xE0, 90000, payload(2048 - 14 - 14));
  ASSERT_EQ(s.size(), 2048u);
  put_mpeg2_pack(s, 99000);
  ASSERT_EQ(push(s), PMF_FLOW_OK);
  PmfEvent *seek = pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                      2 * PMF_SECOND, PMF_SEEK_TYPE_NONE, -1);
  // Sent to the source pad, the seek travels upstream: the time seek is offered as it is and
  // refused, then converted with the measured rate and offered in bytes.
  EXPECT_TRUE(pmf_pad_send_event(src_pad("video_e0"), seek));
  ASSERT_EQ(seeks_.size(), 2u);
  EXPECT_EQ(seeks_[0].format, PMF_FORMAT_TIME);
  EXPECT_EQ(seeks_[1].format, PMF_FORMAT_BYTES);
  // 2 s = 180000 ticks, 90000 past the first SCR: 90000 × 2048 / 9000.
  EXPECT_EQ(seeks_[1].start, 90000 * 2048 / 9000);
  EXPECT_EQ(seeks_[1].stop, -1);

  // Byte seeks are never served.
  seeks_.clear();
  EXPECT_FALSE(pmf_pad_send_event(
      src_pad("video_e0"), pmf_event_new_seek(1.0, PMF_FORMAT_BYTES, PMF_SEEK_FLAG_FLUSH,
                                              PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, -1)));
  EXPECT_TRUE(seeks_.empty());
}

TEST_F(DvdDemuxTest, TimeSeekWithoutARateFails) {
  Bytes s;
  // No pack is sent, so there is no SCR to measure a rate from. The time seek is still offered
  // upstream once, but no byte seek can follow its refusal.
  put_pes(s, 0xE0, 90000, payload(10));
  ASSERT_EQ(push(s), PMF_FLOW_OK);
  EXPECT_FALSE(pmf_pad_send_event(
      src_pad("video_e0"), pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH,
                                              PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, -1)));
  ASSERT_EQ(seeks_.size(), 1u);
}

TEST_F(DvdDemuxTest, QueriesAnswerFromTheClock) {
  time_segment(false, 0, -1, 0);
  Bytes s;
  put_mpeg2_pack(s, 0, 2000);  // 100000 bytes per second
  put_pes(s, 0xE0, 0, payload(10));
  // 45000 ticks is half a second, the latest clock value the demuxer has seen.
  put_mpeg2_pack(s, 90000 / 2, 2000);
  ASSERT_EQ(push(s), PMF_FLOW_OK);
  PmfPad *pad = src_pad("video_e0");

  PmfQuery *position = pmf_query_new_position(PMF_FORMAT_TIME);
  ASSERT_TRUE(pmf_pad_query(pad, position));
  gint64 cur;
  pmf_query_parse_position(position, nullptr, &cur);
  // The position is on the stream's own time line, without the 10 s that the output time stamps
  // carry.
  EXPECT_EQ(cur, gint64(PMF_SECOND / 2));
  pmf_query_unref(position);

  // Bytes are refused without asking upstream.
  PmfQuery *bytes = pmf_query_new_duration(PMF_FORMAT_BYTES);
  // The list checked below shows that upstream was left out: its query function records each
  // duration query it gets.
  EXPECT_FALSE(pmf_pad_query(pad, bytes));
  pmf_query_unref(bytes);
  EXPECT_TRUE(duration_queries_.empty());

  // Time from upstream's byte length over the stream's bytes per tick: the segment set the
  // first SCR (0, at offset 0), the second pack's SCR field ends at byte 50, 45000 ticks on.
  upstream_bytes_ = 100;
  PmfQuery *time = pmf_query_new_duration(PMF_FORMAT_TIME);
  ASSERT_TRUE(pmf_pad_query(pad, time));
  gint64 duration;
  pmf_query_parse_duration(time, nullptr, &duration);
  // 50 bytes took 45000 ticks, so 100 bytes take 90000, which is 1 s. The tolerance of 1 ms leaves
  // room for rounding.
  EXPECT_NEAR(double(duration), double(PMF_SECOND), double(PMF_MSECOND));
  pmf_query_unref(time);
  // Upstream is first asked for the time itself, and its byte length is the fallback.
  EXPECT_EQ(duration_queries_, (std::vector<PmfFormat>{PMF_FORMAT_TIME, PMF_FORMAT_BYTES}));
}

TEST_F(DvdDemuxTest, NonTimeSegmentsAreRefusedAndFlushResetsTheTimeLine) {
  EXPECT_FALSE(send(pmf_event_new_new_segment_full(FALSE, 1.0, 1.0, PMF_FORMAT_BYTES, 0, -1, 0)));
  // The first segment leaves the plain offset in place; it takes the jump to 100 s in the second
  // to move scr_adjust away from it.
  time_segment(false, 0, 5 * PMF_SECOND, 0);
  time_segment(false, 100 * PMF_SECOND, -1, 0);
  EXPECT_NE(PMF_QORPS_DEMUX(demux_)->scr_adjust, 900000);
  EXPECT_TRUE(send(pmf_event_new_flush_start()));
  EXPECT_TRUE(send(pmf_event_new_flush_stop()));
  // 900000 ticks is the 10 s offset alone, so nothing of the earlier segments is left after the
  // flush.
  EXPECT_EQ(PMF_QORPS_DEMUX(demux_)->scr_adjust, 900000);
}

TEST_F(DvdDemuxTest, EosWithoutPadsIsAnError) {
  EXPECT_TRUE(send(pmf_event_new_eos()));
  PmfMessage *message = nullptr;
  // Other messages are released on the way. The loop ends with the error in |message|, or with
  // null once the bus is empty, which the ASSERT below catches.
  while ((message = pmf_bus_pop(bus_)) && PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_ERROR)
    pmf_message_unref(message);
  ASSERT_NE(message, nullptr);
  GError *error = nullptr;
  pmf_message_parse_error(message, &error, nullptr);
  EXPECT_STREQ(error->message, "Internal data stream error.");
  g_error_free(error);
  pmf_message_unref(message);
}

TEST_F(DvdDemuxTest, TypeIsKrlDVDDemux) {
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(demux_), "KrlDVDDemux");
  EXPECT_EQ(g_type_from_name("KrlDVDDemux"), PMF_TYPE_QORPS_DEMUX);
  // g_type_from_name gives G_TYPE_INVALID for a name that was never registered, so this checks
  // that the type has one name.
  EXPECT_EQ(g_type_from_name("PmfQorPSDemux"), G_TYPE_INVALID);
}

TEST_F(DvdDemuxTest, PausedToReadyRemovesThePads) {
  // The language codes make three pads and turn off the creation of pads from data.
  ASSERT_TRUE(send(lang_codes({{0, 0}}, {0})));
  EXPECT_EQ(pads_added_.size(), 3u);
  EXPECT_NE(pmf_element_set_state(demux_, PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
  EXPECT_EQ(src_pad("audio_80"), nullptr);
  // The round trip through READY has to turn that creation on again, or the packet below would
  // make no pad.
  EXPECT_NE(pmf_element_set_state(demux_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  // Pads come from the data again.
  Bytes s;
  put_mpeg2_pack(s, 90000);
  put_pes(s, 0xC0, 90000, payload(10));
  ASSERT_EQ(push(s), PMF_FLOW_OK);
  EXPECT_NE(src_pad("audio_c0"), nullptr);
}

}  // namespace
}  // namespace pmf::korreldvd::test
