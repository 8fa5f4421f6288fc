// mpegdemux on program streams written by ffmpeg and mplex: pads, caps, tags, the bytes of
// every stream against ffmpeg's extraction, time stamps against ffprobe's, the 33-bit wrap, a
// time jump, the not-linked rule, damaged input, the state change to READY and registration.
#include "plugins-brivet/pmf/mpegstream/pmfmpegdemux.h"
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_pads.h"

namespace pmf::mpegstream::test {
namespace {

using pmf::test::PadRef;
using Bytes = std::vector<guint8>;

// Each sample name.mpg has, per stream number, the side files name.N.id, name.N.data and
// name.N.pts with the reference values.
const std::string kMedia = PMF_MPEGSTREAM_MEDIA;

// A file that cannot be opened gives an empty vector, not an error, so a caller has to check for
// emptiness where that would let a comparison pass.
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

// ffprobe's PTS of stream |index| of |name|, the packets without one left out.
std::vector<gint64> ffprobe_pts(const std::string &name, int index) {
  std::istringstream in(read_text(kMedia + "/" + name + "." + std::to_string(index) + ".pts"));
  std::vector<gint64> pts;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line != "N/A")
      pts.push_back(std::stoll(line));
  return pts;
}

// The SCR of the first pack of |file|, read here on its own.
gint64 first_scr(const Bytes &file) {
  // The margin of 12 bytes covers the four of the start code and the five read after it.
  for (size_t i = 0; i + 12 <= file.size(); i++) {
    if (file[i] || file[i + 1] || file[i + 2] != 1 || file[i + 3] != 0xBA)
      continue;
    const guint8 *d = &file[i + 4];
    // The top bits 01 mark an MPEG-2 pack. Its 33-bit clock is split around marker bits, which the
    // masks drop, and the 27 MHz extension is left out. For example 44 00 16 FC 84 gives 65536 +
    // 16384 + 8064 + 16 = 90000, one second at 90 kHz.
    if ((d[0] & 0xC0) == 0x40)
      return (gint64(d[0] & 0x38) << 27) | (gint64(d[0] & 3) << 28) | (gint64(d[1]) << 20) |
             (gint64(d[2] & 0xF8) << 12) | (gint64(d[2] & 3) << 13) | (gint64(d[3]) << 5) |
             (d[4] >> 3);
    // The MPEG-1 layout has its marker bits elsewhere: the same 90000 is stored as 21 00 05 BF 21.
    return (gint64(d[0] & 0x0E) << 29) | (gint64(d[1]) << 22) | (gint64(d[2] & 0xFE) << 14) |
           (gint64(d[3]) << 7) | (d[4] >> 1);
  }
  return -1;
}

// What one source pad of the demuxer received.
struct Received {
  // The same data is kept twice: joined for comparison with a reference stream, and by buffer
  // where the packet boundaries matter.
  Bytes bytes;
  std::vector<Bytes> buffers;
  std::vector<PmfClockTime> timestamps;  // valid ones only
  int discont = 0;
  // Segment events are counted apart by their update flag, so a test can tell a newly opened
  // segment from a change to the current one.
  int segments = 0;
  int update_segments = 0;
  std::vector<std::string> tags;
  std::string caps;
  bool eos = false;
};

// Runs a demuxer between a source pad the test pushes into and sink pads made as the demuxer adds
// its own. Everything happens inside the push calls, so received_ can be read as soon as push()
// returns. A test that wants pads left unlinked must clear link_new_pads_ before its first push.
class DemuxTest : public ::testing::Test {
 public:
  void SetUp() override {
    // As the module's init would.
    if (pmf_mpegdemux_debug == nullptr)
      PMF_DEBUG_CATEGORY_INIT(pmf_mpegdemux_debug, "mpegdemux", 0, "MPEG demuxer element");
    if (pmf_mpegparse_debug == nullptr)
      PMF_DEBUG_CATEGORY_INIT(pmf_mpegparse_debug, "mpegparse", 0, "MPEG parser element");
    // A new element has a floating reference. Sinking it makes the fixture the owner, which
    // TearDown relies on when it drops the reference.
    demux_ = PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_MPEG_DEMUX, nullptr)));
    bus_ = pmf_bus_new();
    pmf_element_set_bus(demux_, bus_);
    // Connected before data flows, since the source pads appear only once the demuxer has seen
    // their streams.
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

  static void on_pad_added(PmfElement *, PmfPad *pad, DemuxTest *self) {
    self->pads_added_.emplace_back(PMF_OBJECT_NAME(pad));
    if (self->link_new_pads_)
      self->link(pad);
  }

  void link(PmfPad *pad) {
    const std::string name = PMF_OBJECT_NAME(pad);
    PadRef sink = pmf::test::make_pad(name.c_str(), PMF_PAD_SINK);
    // The pointer stays valid while more pads are linked, because std::map does not move its
    // elements when it grows.
    pmf_pad_set_element_private(sink.get(), &received_[name]);
    // A lambda without captures converts to the plain function pointer needed here, so the pad's
    // private pointer carries the state.
    pmf_pad_set_chain_function(sink.get(), [](PmfPad *p, PmfBuffer *buffer) -> PmfFlowReturn {
      auto *r = static_cast<Received *>(pmf_pad_get_element_private(p));
      const guint8 *d = PMF_BUFFER_DATA(buffer);
      r->bytes.insert(r->bytes.end(), d, d + PMF_BUFFER_SIZE(buffer));
      r->buffers.emplace_back(d, d + PMF_BUFFER_SIZE(buffer));
      if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer))
        r->timestamps.push_back(PMF_BUFFER_TIMESTAMP(buffer));
      if (PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DISCONT))
        r->discont++;
      // Only the first caps seen are kept. A stream whose buffers carry none leaves the string
      // empty, which the private_1 case checks.
      if (r->caps.empty() && PMF_BUFFER_CAPS(buffer)) {
        gchar *text = pmf_caps_to_string(PMF_BUFFER_CAPS(buffer));
        r->caps = text;
        g_free(text);
      }
      // The chain function owns the buffer it is given, so the bytes are copied above before this
      // reference goes.
      pmf_buffer_unref(buffer);
      return PMF_FLOW_OK;
    });
    pmf_pad_set_event_function(sink.get(), [](PmfPad *p, PmfEvent *event) -> gboolean {
      auto *r = static_cast<Received *>(pmf_pad_get_element_private(p));
      if (PMF_EVENT_TYPE(event) == PMF_EVENT_TAG) {
        PmfTagList *list = nullptr;
        pmf_event_parse_tag(event, &list);
        gchar *text = pmf_tag_list_to_string(list);
        r->tags.emplace_back(text);
        g_free(text);
      } else if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
        gboolean update = FALSE;
        pmf_event_parse_new_segment(event, &update, nullptr, nullptr, nullptr, nullptr, nullptr);
        (update ? r->update_segments : r->segments)++;
      } else if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS) {
        r->eos = true;
      }
      pmf_event_unref(event);
      return TRUE;
    });
    pmf_pad_set_active(sink.get(), TRUE);
    ASSERT_EQ(pmf_pad_link(pad, sink.get()), PMF_PAD_LINK_OK);
    // The fixture holds the sink pads until the test ends; otherwise the reference would go when
    // this function returns.
    sinks_.push_back(std::move(sink));
  }

  // Pushes |bytes| in pieces of |piece| bytes with their offsets; returns each push's result.
  std::vector<PmfFlowReturn> push(const Bytes &bytes, size_t piece = 4096) {
    std::vector<PmfFlowReturn> results;
    // The last piece is just what remains: 10000 bytes in pieces of 4096 go out as 4096, 4096 and
    // 1808. Offsets start at 0 in each call, also when a second call continues the same stream. A
    // failed push does not stop the loop.
    for (size_t o = 0; o < bytes.size(); o += piece) {
      const size_t n = std::min(piece, bytes.size() - o);
      PmfBuffer *b = pmf_buffer_new_and_alloc(n);
      memcpy(PMF_BUFFER_DATA(b), bytes.data() + o, n);
      PMF_BUFFER_OFFSET(b) = o;
      results.push_back(pmf_pad_push(upstream_.get(), b));
    }
    return results;
  }

  // Empties the bus while looking, so a second call reports only errors posted since the first.
  bool error_posted() {
    bool error = false;
    while (PmfMessage *m = pmf_bus_pop(bus_)) {
      error |= PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_ERROR;
      pmf_message_unref(m);
    }
    return error;
  }

  PmfElement *demux_ = nullptr;
  PmfBus *bus_ = nullptr;
  PadRef upstream_;
  std::vector<PadRef> sinks_;
  std::map<std::string, Received> received_;
  std::vector<std::string> pads_added_;
  bool link_new_pads_ = true;
};

// The pad name a stream id goes to.
std::string pad_for(const std::string &id) {
  // The id is hexadecimal text: 0x1e0 becomes video_00 and 0x1c1 audio_01, while an id outside
  // both ranges, such as 0x80, goes to the private pad.
  const int v = std::stoi(id, nullptr, 16);
  char name[16];
  if (v >= 0x1E0 && v <= 0x1EF) {
    g_snprintf(name, sizeof name, "video_%02d", v - 0x1E0);
  } else if (v >= 0x1C0 && v <= 0x1DF) {
    g_snprintf(name, sizeof name, "audio_%02d", v - 0x1C0);
  } else {
    return "private_1";
  }
  return name;
}

struct File {
  const char *name;
  int streams;
  int mpeg_version;
  // How many bytes each pushed buffer holds, which decides where start codes and packet headers
  // are split.
  size_t piece;
};

class DemuxFiles : public DemuxTest, public ::testing::WithParamInterface<File> {};

// Every stream's bytes are ffmpeg's; its time stamps are ffprobe's less the first SCR; caps
// and tags name the coding.
TEST_P(DemuxFiles, StreamsMatchFfmpeg) {
  const File f = GetParam();
  const Bytes file = read_file(kMedia + "/" + f.name + ".mpg");
  ASSERT_FALSE(file.empty());
  // The whole file has been pushed before the first result is checked.
  for (PmfFlowReturn r : push(file, f.piece)) {
    ASSERT_EQ(r, PMF_FLOW_OK);
  }
  pmf_pad_push_event(upstream_.get(), pmf_event_new_eos());
  EXPECT_FALSE(error_posted());
  EXPECT_EQ(int(received_.size()), f.streams);
  const gint64 scr = first_scr(file);
  for (int i = 0; i < f.streams; i++) {
    const std::string id = read_text(kMedia + "/" + f.name + "." + std::to_string(i) + ".id");
    const std::string pad = pad_for(id);
    SCOPED_TRACE(pad);
    ASSERT_EQ(received_.count(pad), 1u);
    Received &r = received_[pad];
    EXPECT_TRUE(r.eos);
    const Bytes expected = read_file(kMedia + "/" + f.name + "." + std::to_string(i) + ".data");
    if (pad == "private_1") {
      // DVD AC-3: the sub-stream id, the frame count and the pointer stay on every buffer.
      Bytes stripped;
      for (const Bytes &b : r.buffers) {
        ASSERT_GE(b.size(), 4u);
        EXPECT_EQ(b[0], 0x80);
        stripped.insert(stripped.end(), b.begin() + 4, b.end());
      }
      EXPECT_EQ(stripped, expected);
      EXPECT_TRUE(r.caps.empty());
    } else {
      EXPECT_EQ(r.bytes, expected);
      ASSERT_FALSE(r.tags.empty());
      if (pad[0] == 'v') {
        EXPECT_EQ(r.caps, "video/mpeg, mpegversion=(int)" + std::to_string(f.mpeg_version) +
                              ", systemstream=(boolean)false");
        EXPECT_NE(r.tags[0].find("MPEG-" + std::to_string(f.mpeg_version) + " video"),
                  std::string::npos);
      } else {
        EXPECT_EQ(r.caps, "audio/mpeg, mpegversion=(int)1");
        EXPECT_NE(r.tags[0].find("MPEG-1 audio"), std::string::npos);
      }
    }
    // ffprobe lists parsed frames: each PES time stamp is the PTS of the frame the packet
    // starts, so ours are among ffprobe's, in order. ffprobe unwraps against its own
    // reference: its first PTS is read modulo the 33-bit counter, the rest as differences.
    const std::vector<gint64> pts = ffprobe_pts(f.name, i);
    ASSERT_FALSE(pts.empty());
    ASSERT_FALSE(r.timestamps.empty());
    // The remainder keeps the sign of the difference, so it is folded into plus or minus half the
    // counter. With the SCR 9000 ticks before the wrap and the first PTS 9000 after it, the
    // difference is 18000 - 2^33; adding 2^33 gives 18000 ticks, or 0.2 s.
    gint64 first = (pts[0] - scr) % (gint64(1) << 33);
    if (first < -(gint64(1) << 32))
      first += gint64(1) << 33;
    if (first > (gint64(1) << 32))
      first -= gint64(1) << 33;
    std::vector<PmfClockTime> expected_ts;
    // A tick of 90 kHz is 100000/9 ns, so 9000 ticks become 100 ms. Times before the first SCR are
    // held at 0, and multiplying first keeps the precision.
    for (gint64 p : pts)
      expected_ts.push_back(MAX(first + (p - pts[0]), 0) * 100000 / 9);
    // The search below would accept a stream that lost its first stamps, so the first one is
    // compared directly.
    EXPECT_EQ(r.timestamps.front(), expected_ts.front());
    size_t k = 0;
    for (PmfClockTime t : r.timestamps) {
      // k only moves forward, which enforces the order. It stays on a match, so two packets with
      // the same stamp both find it.
      while (k < expected_ts.size() && expected_ts[k] != t)
        k++;
      EXPECT_LT(k, expected_ts.size()) << "time stamp " << t << " is not ffprobe's";
      if (k == expected_ts.size())
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Muxers, DemuxFiles,
                         ::testing::Values(File{"mpeg1", 2, 1, 4096}, File{"vob", 3, 2, 2048},
                                           File{"vcd", 2, 1, 1000}, File{"mplex", 2, 1, 3333},
                                           File{"wrap", 2, 2, 4096}, File{"mpeg1", 2, 1, 1}),
                         [](const ::testing::TestParamInfo<File> &p) {
                           // The mpeg1 file appears twice, and googletest demands unique names, so
                           // the run with one-byte pieces gets a suffix.
                           return std::string(p.param.name) +
                                  (p.param.piece == 1 ? "ByteByByte" : "");
                         });

TEST_F(DemuxTest, TimeKeepsRisingOverTheClockWrap) {
  push(read_file(kMedia + "/wrap.mpg"));
  const auto &ts = received_["audio_00"].timestamps;
  // Guards back() below and keeps the loop from passing on too few stamps.
  ASSERT_GT(ts.size(), 10u);
  for (size_t k = 1; k < ts.size(); k++) {
    EXPECT_GT(ts[k], ts[k - 1]) << k;
  }
  // A missed wrap would show here as a leap of 2^33 ticks, more than 26 hours.
  EXPECT_GT(ts.back(), 2 * PMF_SECOND);
  EXPECT_LT(ts.back(), 4 * PMF_SECOND);
}

TEST_F(DemuxTest, TimeJumpGivesOneSegmentPairAndADiscont) {
  push(read_file(kMedia + "/jump.mpg"));
  Received &r = received_["video_00"];
  // At the jump the current segment gets one update and a new segment follows, so three events
  // arrive in all.
  EXPECT_EQ(r.segments, 2) << "the first segment and the one after the gap";
  EXPECT_EQ(r.update_segments, 1);
  EXPECT_EQ(r.discont, 1);
  ASSERT_FALSE(r.timestamps.empty());
  EXPECT_GT(r.timestamps.back(), 4 * PMF_SECOND);
}

TEST_F(DemuxTest, NotLinkedOnlyAfterEveryPadSentAHundredUnlinked) {
  link_new_pads_ = false;
  std::map<std::string, int> pushed;
  // The plus sign turns each lambda into a function pointer, which the cast in G_CALLBACK needs.
  // The address of the counter map travels through both callbacks as user data.
  g_signal_connect(demux_, "pad-added", G_CALLBACK(+[](PmfElement *, PmfPad *pad, gpointer counts) {
                     pmf_pad_add_buffer_probe(
                         pad, G_CALLBACK(+[](PmfPad *p, PmfBuffer *, gpointer c) {
                           (*static_cast<std::map<std::string, int> *>(c))[PMF_OBJECT_NAME(p)]++;
                           return TRUE;
                         }),
                         counts);
                   }),
                   &pushed);
  // Small packets: both streams send well over 100 buffers.
  const Bytes file = read_file(kMedia + "/small-packets.mpg");
  PmfFlowReturn ret = PMF_FLOW_OK;
  // Pushes one small piece at a time and stops at the first result other than OK, so the counts
  // show the state at the moment the demuxer gave up.
  for (size_t o = 0; o < file.size() && ret == PMF_FLOW_OK; o += 188) {
    ret = push(Bytes(file.begin() + o, file.begin() + std::min(o + 188, file.size())), 188)[0];
  }
  EXPECT_EQ(ret, PMF_FLOW_NOT_LINKED);
  ASSERT_EQ(pushed.size(), 2u);
  // A stream that starts late may still get linked, so one busy unlinked pad must not end the flow
  // while the other has sent fewer than 100 buffers.
  for (auto &[name, count] : pushed) {
    EXPECT_GE(count, 100) << name;
  }
}

// Video stays unlinked for the whole file, yet its result must not reach upstream as long as audio
// is taken.
TEST_F(DemuxTest, OneLinkedPadKeepsTheFlowGoing) {
  link_new_pads_ = false;
  g_signal_connect(demux_, "pad-added", G_CALLBACK(+[](PmfElement *, PmfPad *pad, DemuxTest *self) {
                     if (g_str_has_prefix(PMF_OBJECT_NAME(pad), "audio"))
                       self->link(pad);
                   }),
                   this);
  for (PmfFlowReturn r : push(read_file(kMedia + "/small-packets.mpg"), 2324)) {
    ASSERT_EQ(r, PMF_FLOW_OK);
  }
  EXPECT_FALSE(received_["audio_00"].bytes.empty());
}

TEST_F(DemuxTest, PausedToReadyEndsAndRemovesEveryPad) {
  push(read_file(kMedia + "/vob.mpg"));
  ASSERT_EQ(PMF_ELEMENT(demux_)->numsrcpads, 3);
  pmf_element_set_state(demux_, PMF_STATE_READY);
  EXPECT_EQ(PMF_ELEMENT(demux_)->numsrcpads, 0);
  // No end of stream was pushed, so the one each pad saw came from the state change, before the
  // pads were removed.
  for (auto &[name, r] : received_) {
    EXPECT_TRUE(r.eos) << name;
  }
}

// "entry-added": counts in |*data| the associations of a byte offset with a time.
void count_timed_association(PmfIndex *, PmfIndexEntry *entry, gpointer data) {
  // Starting at -1 makes an association that lacks either format, or holds an unset value, fail
  // the final comparison.
  gint64 bytes = -1, time = -1;
  if (entry->type == PMF_INDEX_ENTRY_ASSOCIATION &&
      pmf_index_entry_assoc_map(entry, PMF_FORMAT_BYTES, &bytes) &&
      pmf_index_entry_assoc_map(entry, PMF_FORMAT_TIME, &time) && bytes >= 0 && time >= 0)
    ++*static_cast<int *>(data);
}

// An index set on the demuxer hears of each timed packet its byte offset and time;
// get_index hands out the one set, and a cleared index hears nothing more.
TEST_F(DemuxTest, IndexLearnsTheTimedPackets) {
  pmf::ObjectRef<PmfIndex> index(pmf::kAdopt, pmf_index_new());
  int associations = 0;
  g_signal_connect(index.get(), "entry-added", G_CALLBACK(count_timed_association), &associations);
  pmf_element_set_index(demux_, index.get());
  {
    // The getter returns a reference of its own; adopting it in this inner block releases it
    // before the index is cleared.
    pmf::ObjectRef<PmfIndex> got(pmf::kAdopt, pmf_element_get_index(demux_));
    EXPECT_EQ(got.get(), index.get());
  }
  const Bytes file = read_file(kMedia + "/vob.mpg");
  const Bytes half(file.begin(), file.begin() + std::ptrdiff_t(file.size() / 2));
  push(half);
  const int seen = associations;
  // Without at least one association the later comparison would also hold for an index that never
  // heard anything.
  EXPECT_GT(seen, 0);
  pmf_element_set_index(demux_, nullptr);
  push(Bytes(file.begin() + std::ptrdiff_t(half.size()), file.end()));
  EXPECT_EQ(associations, seen);
  EXPECT_EQ(pmf_element_get_index(demux_), nullptr);
}

// Damaged copies: cut short, bytes flipped, garbage in front. The demuxer finishes or reports
// an error; in front of a garbage prefix it finds the first pack and loses nothing after it.
enum class Damage { kTruncated, kFlipped, kGarbagePrefix };

class DemuxDamage : public DemuxTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DemuxDamage, EndsCleanly) {
  Bytes file = read_file(kMedia + "/vob.mpg");
  guint32 seed = 12345;
  // A fixed seed and arithmetic modulo 2^32 give the same damage in every run, so a failure can be
  // repeated.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  switch (GetParam()) {
    case Damage::kTruncated:
      file.resize(file.size() / 2 + 777);
      break;
    case Damage::kFlipped:
      // Steps are 97 to 396 bytes long. The XOR value lies between 1 and 255, never 0, so each
      // chosen byte really changes.
      for (size_t i = 0; i < file.size(); i += 97 + next() % 300)
        file[i] ^= guint8(1 + next() % 255);
      break;
    case Damage::kGarbagePrefix: {
      Bytes garbage(10000);
      // The low bits of such a generator repeat after a few steps, so the garbage is taken from
      // higher ones.
      for (auto &b : garbage)
        b = guint8(next() >> 16);
      // The length field 0x1000 claims 4096 bytes, which would reach into the real file. Taking
      // the packet at its word would swallow the first packs.
      garbage.insert(garbage.end(), {0, 0, 1, 0xE0, 0x10, 0x00});  // a packet start, cut short
      file.insert(file.begin(), garbage.begin(), garbage.end());
      break;
    }
  }
  // For the truncated and flipped copies this is the whole check: the demuxer survives, and each
  // push returns OK or an error.
  for (PmfFlowReturn r : push(file, 1500)) {
    ASSERT_TRUE(r == PMF_FLOW_OK || r == PMF_FLOW_ERROR) << pmf_flow_get_name(r);
  }
  pmf_pad_push_event(upstream_.get(), pmf_event_new_eos());
  if (GetParam() == Damage::kGarbagePrefix) {
    EXPECT_EQ(received_["video_00"].bytes, read_file(kMedia + "/vob.0.data"));
    EXPECT_FALSE(error_posted());
  }
}

INSTANTIATE_TEST_SUITE_P(Copies, DemuxDamage,
                         ::testing::Values(Damage::kTruncated, Damage::kFlipped,
                                           Damage::kGarbagePrefix));

TEST_F(DemuxTest, EndOfStreamWithoutStreamsIsAnError) {
  // A run of one nonzero byte holds no 00 00 01 prefix, so no stream is ever found and the end of
  // stream has nothing to close.
  push(Bytes(5000, 0x47));
  pmf_pad_push_event(upstream_.get(), pmf_event_new_eos());
  EXPECT_TRUE(error_posted());
}

TEST_F(DemuxTest, QueriesAnswerPositionAndNoSeeking) {
  push(read_file(kMedia + "/mpeg1.mpg"));
  PmfPad *pad = pmf_element_get_static_pad(demux_, "video_00");
  ASSERT_NE(pad, nullptr);
  PmfQuery *q = pmf_query_new_position(PMF_FORMAT_TIME);
  EXPECT_TRUE(pmf_pad_query(pad, q));
  // Starts at -1 so that a query which succeeds without filling in the position still fails the
  // comparison.
  gint64 pos = -1;
  pmf_query_parse_position(q, nullptr, &pos);
  EXPECT_GT(pos, PMF_SECOND);
  pmf_query_unref(q);
  q = pmf_query_new_seeking(PMF_FORMAT_TIME);
  // The seeking query itself is refused, rather than answered with a negative result.
  EXPECT_FALSE(pmf_pad_query(pad, q));
  pmf_query_unref(q);
  pmf_object_unref(pad);
}

TEST(DemuxRegistration, FactoryAndPipeline) {
  PmfElementFactory *factory = pmf_element_factory_find("mpegdemux");
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), 128u);
  EXPECT_STREQ(pmf_plugin_feature_get_plugin_name(PMF_PLUGIN_FEATURE(factory)), "mpegstream");
  EXPECT_STREQ(pmf_element_factory_get_longname(factory), "MPEG Demuxer");
  pmf_object_unref(factory);

  // The file has two streams but the pipeline a single sink, so playing to the end also needs the
  // unlinked stream to be tolerated.
  pmf::test::LaunchPipeline pipeline("filesrc location=" + kMedia +
                                     "/mpeg1.mpg ! mpegdemux ! fakesink name=sink");
  EXPECT_EQ(pipeline.play_to_end(), "");
}

}  // namespace
}  // namespace pmf::mpegstream::test
