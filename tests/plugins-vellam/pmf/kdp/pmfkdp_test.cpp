// kdppay and kdpdepay as the kdp module registers them: a stream sent by another process over
// TCP arrives with its bytes, caps, timestamps, flags and segment; the payloader names its
// caps and segment packets as stream headers and honours its CRC properties; the
// depayloader refuses a damaged stream with an error saying what is wrong.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>
#include <pmf/dataprotocol/dataprotocol.h>

#include <fstream>
#include <mutex>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::kdp::test {
namespace {

using Bytes = std::vector<guint8>;
using pmf::test::eventually;

// Copies the data, so the result stays valid after the buffer is released.
Bytes bytes_of(PmfBuffer *buffer) {
  return Bytes(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
}

// The segment events that reach a pad, kept by an event probe.
struct SegmentLog {
  // Guards both vectors, as the probe can run on a streaming thread while the test reads them. The
  // vectors are filled together, so equal indices belong to the same event.
  std::mutex lock;
  std::vector<PmfFormat> formats;
  std::vector<gint64> starts;

  static gboolean probe(PmfPad *, PmfMiniObject *object, gpointer data) {
    auto *self = static_cast<SegmentLog *>(data);
    PmfEvent *event = PMF_EVENT(object);
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
      PmfFormat format;
      gint64 start, stop, position;
      gboolean update;
      gdouble rate;
      pmf_event_parse_new_segment(event, &update, &rate, &format, &start, &stop, &position);
      std::lock_guard<std::mutex> guard(self->lock);
      self->formats.push_back(format);
      self->starts.push_back(start);
    }
    // The probe only watches: returning TRUE lets every event carry on to the pad.
    return TRUE;
  }
};

// Both the local pipeline and the sending process are built from this one description, so their
// buffers can be compared one by one.
constexpr const char *kSource = "audiotestsrc num-buffers=6 samplesperbuffer=441 wave=sine";

TEST(KdpTest, StreamFromAnotherProcessArrivesWhole) {
  // What the source makes here, to compare with what arrives.
  pmf::test::CapturePipeline local(kSource);
  ASSERT_EQ(local.play_to_end(), "");
  const auto expected = local.buffers();
  ASSERT_EQ(expected.size(), 6u);

  // Port 0 lets the system pick a free port, so parallel runs do not collide. The real number is
  // read back from "current-port" below.
  pmf::test::CapturePipeline remote("tcpserversrc name=src host=127.0.0.1 port=0 ! kdpdepay");
  SegmentLog segments;
  PmfPad *sinkpad = pmf_element_get_static_pad(remote.sink(), "sink");
  // Attached before the pipeline starts, so that the first segment cannot slip past.
  pmf_pad_add_event_probe(sinkpad, G_CALLBACK(SegmentLog::probe), &segments);
  pmf_object_unref(sinkpad);
  ASSERT_NE(pmf_element_set_state(remote.pipeline(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  gint port = 0;
  // The sender needs the port on its command line, so it cannot be started until the server has
  // one.
  ASSERT_TRUE(eventually([&] {
    g_object_get(remote.element("src"), "current-port", &port, NULL);
    return port > 0;
  }));
  const auto sent =
      pmf::test::run_program({PMF_LAUNCH_PROGRAM, "-q", std::string(kSource), "!", "kdppay", "!",
                              "tcpclientsink", "host=127.0.0.1", "port=" + std::to_string(port)},
                             {});
  ASSERT_EQ(sent.exit_status, 0) << sent.err;
  EXPECT_EQ(remote.play_to_end(), "");

  const auto got = remote.buffers();
  // Fatal, because the loop indexes both vectors by the same i.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    PmfBuffer *g = got[i].get(), *e = expected[i].get();
    EXPECT_EQ(bytes_of(g), bytes_of(e));
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(g), PMF_BUFFER_TIMESTAMP(e));
    EXPECT_EQ(PMF_BUFFER_DURATION(g), PMF_BUFFER_DURATION(e));
    EXPECT_EQ(PMF_BUFFER_OFFSET(g), PMF_BUFFER_OFFSET(e));
    EXPECT_EQ(PMF_BUFFER_OFFSET_END(g), PMF_BUFFER_OFFSET_END(e));
    EXPECT_EQ(PMF_BUFFER_FLAG_IS_SET(g, PMF_BUFFER_FLAG_DISCONT),
              PMF_BUFFER_FLAG_IS_SET(e, PMF_BUFFER_FLAG_DISCONT));
    ASSERT_NE(PMF_BUFFER_CAPS(g), nullptr);
    EXPECT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(g), PMF_BUFFER_CAPS(e)));
  }
  // Taken because the probe fills the log from another thread.
  std::lock_guard<std::mutex> guard(segments.lock);
  ASSERT_FALSE(segments.formats.empty());
  EXPECT_EQ(segments.formats.back(), PMF_FORMAT_TIME);
  EXPECT_EQ(segments.starts.back(), 0);
}

// Both templates accept ANY caps, so the same harness can feed video buffers to the payloader and
// untyped bytes to the depayloader.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// An element of |factory| between test pads, playing.
class Harness {
 public:
  // The pads are active and the bus is in place before the element goes to PLAYING, so it can push
  // data and post messages from the start.
  explicit Harness(const char *factory) {
    element_ = pmf_check_setup_element(factory);
    src_ = pmf_check_setup_src_pad(element_, &src_template, nullptr);
    sink_ = pmf_check_setup_sink_pad(element_, &sink_template, nullptr);
    pmf_pad_set_active(src_, TRUE);
    pmf_pad_set_active(sink_, TRUE);
    bus_ = pmf_bus_new();
    pmf_element_set_bus(element_, bus_);
    pmf_element_set_state(element_, PMF_STATE_PLAYING);
  }
  // The element is stopped first, so that it no longer uses the pads and the bus when they are
  // taken away. The last call releases the element itself, after everything attached to it.
  ~Harness() {
    pmf_element_set_state(element_, PMF_STATE_NULL);
    pmf_check_drop_buffers();
    pmf_pad_set_active(src_, FALSE);
    pmf_pad_set_active(sink_, FALSE);
    pmf_check_teardown_src_pad(element_);
    pmf_check_teardown_sink_pad(element_);
    pmf_element_set_bus(element_, nullptr);
    pmf_object_unref(bus_);
    pmf_check_teardown_element(element_);
  }
  PmfElement *element() const { return element_; }
  PmfPad *src() const { return src_; }
  PmfBus *bus() const { return bus_; }

  // The buffers the element pushed so far.
  static std::vector<PmfBuffer *> out() {
    std::vector<PmfBuffer *> result;
    // The list and its mutex are globals of the check library, shared by every Harness, which is
    // why this method is static. The returned pointers are borrowed and hold only until
    // pmf_check_drop_buffers().
    g_mutex_lock(&check_mutex);
    for (GList *l = buffers; l; l = l->next)
      result.push_back(PMF_BUFFER(l->data));
    g_mutex_unlock(&check_mutex);
    return result;
  }

 private:
  PmfElement *element_;
  PmfPad *src_;
  PmfPad *sink_;
  PmfBus *bus_;
};

TEST(KdpPayTest, CapsAndSegmentAreStreamHeaders) {
  for (bool crc : {true, false}) {
    SCOPED_TRACE(crc ? "with CRCs" : "without CRCs");
    Harness pay("kdppay");
    g_object_set(pay.element(), "crc-header", crc, "crc-payload", crc, NULL);
    // An open-ended segment that starts at 42, the same value as the timestamp of the buffer
    // below. A value other than 0 shows that it was really carried through.
    pmf_pad_push_event(pay.src(),
                       pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 42, -1, 42));
    PmfCaps *caps = pmf_caps_from_string("video/x-raw-yuv, width=(int)8");
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(16);
    memset(PMF_BUFFER_DATA(buffer), 0x5A, 16);
    PMF_BUFFER_TIMESTAMP(buffer) = 42;
    pmf_buffer_set_caps(buffer, caps);
    ASSERT_EQ(pmf_pad_push(pay.src(), buffer), PMF_FLOW_OK);

    const auto out = Harness::out();
    // One pushed buffer yields three packets, in this order: the caps, the segment and the buffer
    // itself.
    ASSERT_EQ(out.size(), 3u);
    // The caps name the first two packets, which are flagged as caps data.
    PmfCaps *src_caps = PMF_BUFFER_CAPS(out[2]);
    ASSERT_NE(src_caps, nullptr);
    const GValue *headers =
        pmf_structure_get_value(pmf_caps_get_structure(src_caps, 0), "streamheader");
    ASSERT_NE(headers, nullptr);
    ASSERT_EQ(pmf_value_array_get_size(headers), 2u);
    for (guint i = 0; i < 2; ++i) {
      PmfBuffer *header = pmf_value_get_buffer(pmf_value_array_get_value(headers, i));
      EXPECT_EQ(bytes_of(header), bytes_of(out[i]));
      EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(out[i], PMF_BUFFER_FLAG_IN_CAPS));
    }
    EXPECT_EQ(PMF_BUFFER_DATA(out[0])[5], PMF_DP_PAYLOAD_CAPS);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[2]), 42u);
    // The CRC fields are set or zero as the properties say.
    for (PmfBuffer *packet : out) {
      EXPECT_EQ(PMF_BUFFER_DATA(packet)[2], crc ? PMF_DP_HEADER_FLAG_CRC : 0);
      // The header CRC is a big-endian 16-bit number at offset 44 and covers the 44 bytes before
      // it. With the properties off it must be zero.
      const guint16 header_crc = PMF_READ_UINT16_BE(PMF_BUFFER_DATA(packet) + 44);
      EXPECT_EQ(header_crc, crc ? pmf_dp_crc(PMF_BUFFER_DATA(packet), 44) : 0);
    }

    // Into the depayloader, one byte at a time: the caps, the segment and the buffer.
    Harness depay("kdpdepay");
    SegmentLog segments;
    PmfPad *depay_src = pmf_element_get_static_pad(depay.element(), "src");
    // The peer is the harness's own sink pad, so the probe sees the segments that leave the
    // depayloader.
    PmfPad *peer = pmf_pad_get_peer(depay_src);
    pmf_object_unref(depay_src);
    ASSERT_NE(peer, nullptr);
    pmf_pad_add_event_probe(peer, G_CALLBACK(SegmentLog::probe), &segments);
    Bytes stream;
    for (PmfBuffer *packet : out) {
      const Bytes b = bytes_of(packet);
      stream.insert(stream.end(), b.begin(), b.end());
    }
    // Ends the life of the packets that out points to, so they had to be copied into stream first.
    // It also empties the shared list, which leaves only the depayloader's output for the check
    // below.
    pmf_check_drop_buffers();
    // One-byte pieces make the depayloader collect each header and payload over many pushes,
    // instead of finding a packet whole in one buffer.
    for (guint8 byte : stream) {
      PmfBuffer *piece = pmf_buffer_new_and_alloc(1);
      PMF_BUFFER_DATA(piece)[0] = byte;
      ASSERT_EQ(pmf_pad_push(depay.src(), piece), PMF_FLOW_OK);
    }
    const auto back = Harness::out();
    // Only the third packet comes back as a buffer. The caps packet turns into the caps of that
    // buffer and the segment packet into an event.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(bytes_of(back[0]), Bytes(16, 0x5A));
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(back[0]), 42u);
    ASSERT_NE(PMF_BUFFER_CAPS(back[0]), nullptr);
    EXPECT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(back[0]), caps));
    // Compares the whole list, so a repeated segment would fail as well as a wrong start.
    EXPECT_EQ(segments.starts, std::vector<gint64>({42}));
    pmf_object_unref(peer);
    pmf_caps_unref(caps);
  }
}

// A stream whose second packet is damaged: the first buffer still comes out, then the stream
// ends with an error saying what was wrong.
TEST(KdpDepayTest, DamagedStreamIsAnError) {
  PmfBuffer *one = pmf_buffer_new_and_alloc(4);
  memset(PMF_BUFFER_DATA(one), 1, 4);
  // This flag has to cover the payload as well as the header, as the first two cases below each
  // expect their own CRC error.
  PmfBuffer *first = pmf_dp_packet_from_buffer(one, PMF_DP_HEADER_FLAG_CRC);
  PmfBuffer *second = pmf_dp_packet_from_buffer(one, PMF_DP_HEADER_FLAG_CRC);
  pmf_buffer_unref(one);
  // The byte field is an index into the second packet: one inside the payload, one inside the
  // header and the version at 0. Changing the version also breaks the header CRC, so the last case
  // holds only while the version is checked before the CRC.
  const struct {
    const char *name;
    std::size_t byte;
    const char *error;
  } cases[] = {
      {"payload", PMF_DP_HEADER_LENGTH + 1, "KDP packet payload CRC mismatch"},
      {"header", 12, "KDP packet header CRC mismatch"},
      {"version", 0, "unsupported KDP version"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    pmf::test::TempDir dir;
    Bytes stream = bytes_of(first), damaged = bytes_of(second);
    // Flips a single bit, which always changes the byte: a payload byte of 0x01 becomes 0x41. Each
    // case starts from a fresh copy, so the damage does not add up.
    damaged[c.byte] ^= 0x40;
    stream.insert(stream.end(), damaged.begin(), damaged.end());
    const std::string path =
        dir.write_file("stream.kdp", std::string(stream.begin(), stream.end()));
    pmf::test::CapturePipeline pipeline("filesrc location=" + path + " ! kdpdepay");
    const std::string error = pipeline.play_to_end();
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // The one buffer is the intact first packet. Nothing of the damaged one may come out.
    EXPECT_EQ(pipeline.buffers().size(), 1u);
  }
  pmf_buffer_unref(first);
  pmf_buffer_unref(second);
}

}  // namespace
}  // namespace pmf::kdp::test
