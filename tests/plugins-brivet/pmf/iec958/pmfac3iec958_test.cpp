// ac3iec958 between test pads: bursts equal to ffmpeg's S/PDIF output, caps in both forms,
// time stamps and durations by the frames' rate, a new rate renegotiates, DVD packets.
#include "plugins-brivet/pmf/iec958/pmfac3iec958.h"
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/plugins-brivet/pmf/iec958/iec958_test_media.h"
#include "tests/support/pmf_test_pads.h"

namespace pmf::iec958::test {
namespace {

using pmf::test::PadRef;

// Filled only by the downstream pad's chain function, one entry per buffer in timestamps and
// durations. New caps are compared with the last entry alone, so a switch to another rate and back
// would give three entries.
struct Output {
  Bytes bytes;
  std::vector<PmfClockTime> timestamps;
  std::vector<PmfClockTime> durations;
  std::vector<std::string> caps;  // each distinct caps in order
  size_t sizes_other_than_burst = 0;
};

// Runs the element between a source and a sink pad owned by the fixture. A test sets properties
// first, then calls start(), then pushes; whatever comes out is gathered in out_ while the push is
// still running, so it can be checked as soon as push() returns.
class Ac3IecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_object_new gives a floating reference; sinking it makes the fixture the owner, and
    // TearDown drops that reference.
    element_ = PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_AC3IEC, nullptr)));
    upstream_ = pmf::test::make_pad("upstream", PMF_PAD_SRC);
    downstream_ = pmf::test::make_pad_from_template("downstream", PMF_PAD_SINK, "ANY");
    // The chain function must be a plain function pointer, so its lambda cannot capture the
    // fixture and finds out_ through the pad's private pointer.
    pmf_pad_set_element_private(downstream_.get(), &out_);
    pmf_pad_set_chain_function(downstream_.get(), [](PmfPad *p, PmfBuffer *b) -> PmfFlowReturn {
      auto *o = static_cast<Output *>(pmf_pad_get_element_private(p));
      o->bytes.insert(o->bytes.end(), PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b));
      o->timestamps.push_back(PMF_BUFFER_TIMESTAMP(b));
      o->durations.push_back(PMF_BUFFER_DURATION(b));
      if (PMF_BUFFER_SIZE(b) != AC3P_IEC_FRAME_SIZE)
        o->sizes_other_than_burst++;
      gchar *text = pmf_caps_to_string(PMF_BUFFER_CAPS(b));
      if (o->caps.empty() || o->caps.back() != text)
        o->caps.emplace_back(text);
      g_free(text);
      pmf_buffer_unref(b);
      return PMF_FLOW_OK;
    });
    pmf_pad_set_active(upstream_.get(), TRUE);
    pmf_pad_set_active(downstream_.get(), TRUE);
    PmfPad *sink = pmf_element_get_static_pad(element_, "sink");
    PmfPad *src = pmf_element_get_static_pad(element_, "src");
    EXPECT_EQ(pmf_pad_link(upstream_.get(), sink), PMF_PAD_LINK_OK);
    EXPECT_EQ(pmf_pad_link(src, downstream_.get()), PMF_PAD_LINK_OK);
    pmf_object_unref(sink);
    pmf_object_unref(src);
  }

  // Sets the input caps that push() copies onto its buffers, so it must run before the first push.
  // A failed assertion here leaves only this helper, not the calling test.
  void start(const char *caps) {
    ASSERT_NE(pmf_element_set_state(element_, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
    PmfCaps *c = pmf_caps_from_string(caps);
    pmf_pad_set_caps(upstream_.get(), c);
    pmf_caps_unref(c);
  }

  void TearDown() override {
    // An element has to be brought down to the NULL state before its last reference goes.
    pmf_element_set_state(element_, PMF_STATE_NULL);
    pmf_object_unref(element_);
  }

  // Copies the bytes into a new buffer and hands it over to pmf_pad_push, which is why it is not
  // unreferenced here, even on failure. Without |ts| the buffer carries no time stamp.
  PmfFlowReturn push(const guint8 *data, size_t size, PmfClockTime ts = PMF_CLOCK_TIME_NONE) {
    PmfBuffer *b = pmf_buffer_new_and_alloc(size);
    memcpy(PMF_BUFFER_DATA(b), data, size);
    PMF_BUFFER_TIMESTAMP(b) = ts;
    pmf_buffer_set_caps(b, PMF_PAD_CAPS(upstream_.get()));
    return pmf_pad_push(upstream_.get(), b);
  }

  void push_all(const Bytes &in, size_t piece) {
    for (size_t o = 0; o < in.size(); o += piece) {
      ASSERT_EQ(push(in.data() + o, std::min(piece, in.size() - o)), PMF_FLOW_OK);
    }
  }

  PmfElement *element_ = nullptr;
  PadRef upstream_;
  PadRef downstream_;
  Output out_;
};

struct Rate {
  const char *file;
  gint rate;
};

// WithParamInterface adds only GetParam(); TestWithParam would bring in a second ::testing::Test
// base beside the fixture's.
class Ac3IecRates : public Ac3IecTest, public ::testing::WithParamInterface<Rate> {};

TEST_P(Ac3IecRates, BurstsEqualFfmpegs) {
  start("audio/x-ac3");
  // Pieces of 1500 bytes are shorter than a 1792-byte frame of a48 or a 1670-byte frame of a44, so
  // those frames must be put together from several buffers.
  push_all(read_media(std::string(GetParam().file) + ".ac3"), 1500);
  EXPECT_EQ(out_.bytes, spdif_big_endian(GetParam().file));
  EXPECT_EQ(out_.sizes_other_than_burst, 0u);
  ASSERT_EQ(out_.caps.size(), 1u);
  EXPECT_EQ(out_.caps[0], "audio/x-iec958, rate=(int)" + std::to_string(GetParam().rate));
  // 1536 samples at the frames' rate.
  for (PmfClockTime d : out_.durations) {
    // This is 32 ms at 48 kHz and 48 ms at 32 kHz; at 44.1 kHz the fraction is dropped, leaving
    // 34829931 ns.
    ASSERT_EQ(d, pmf_util_uint64_scale(1536, PMF_SECOND, GetParam().rate));
  }
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, Ac3IecRates,
                         ::testing::Values(Rate{"a48", 48000}, Rate{"a44", 44100},
                                           Rate{"a32", 32000}),
                         [](const ::testing::TestParamInfo<Rate> &p) {
                           return std::string(p.param.file);
                         });

TEST_F(Ac3IecTest, RawAudioCapsAndTimestamps) {
  g_object_set(element_, "raw-audio", TRUE, nullptr);
  start("audio/x-ac3");
  const Bytes in = read_media("a48.ac3");
  // Three whole frames and ten bytes of a fourth, 5386 in all; the unfinished frame must not give
  // a burst.
  ASSERT_EQ(push(in.data(), 3 * 1792 + 10, 5 * PMF_SECOND), PMF_FLOW_OK);
  ASSERT_EQ(out_.timestamps.size(), 3u);
  // The one input stamp is used once: the first burst gets it plus one frame's 32 ms, and the two
  // others cut from the same buffer get none.
  EXPECT_EQ(out_.timestamps[0], 5 * PMF_SECOND + 32 * PMF_MSECOND);
  EXPECT_EQ(out_.timestamps[1], PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(out_.timestamps[2], PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(out_.durations[0], 32 * PMF_MSECOND);
  ASSERT_EQ(out_.caps.size(), 1u);
  EXPECT_EQ(out_.caps[0],
            "audio/x-raw-int, endianness=(int)4321, signed=(boolean)true, width=(int)16, "
            "depth=(int)16, rate=(int)48000, channels=(int)2");
}

// A change of rate gives new caps (they used to keep the first rate).
TEST_F(Ac3IecTest, RateChangeRenegotiates) {
  start("audio/x-ac3");
  push_all(read_media("a48.ac3"), 4096);
  // A separate call, so no buffer mixes the two rates. The joined bytes compared below show that
  // no burst is lost or repeated at the switch.
  push_all(read_media("a32.ac3"), 4096);
  ASSERT_EQ(out_.caps.size(), 2u);
  EXPECT_EQ(out_.caps[1], "audio/x-iec958, rate=(int)32000");
  Bytes expected = spdif_big_endian("a48");
  const Bytes second = spdif_big_endian("a32");
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(out_.bytes, expected);
}

// DVD packets of the same frames (a pointer to the first frame starting in each packet, then
// the bytes) give the same bursts.
TEST_F(Ac3IecTest, DvdPacketsGiveTheSameBursts) {
  start("audio/x-private1-ac3");
  const Bytes in = read_media("a44.ac3");
  // Frame starts, from the sync words the padder would accept.
  std::vector<size_t> starts;
  // Steps from frame to frame by computed length, 1670 or 1672 bytes, without looking for sync
  // words; this holds only for a stream with one bit rate throughout.
  for (size_t o = 0; o + 1 < in.size();) {
    starts.push_back(o);
    // Byte 4 follows the sync word and the first CRC. Its lowest bit tells the odd frame size
    // code, which has one word more, from the even one.
    const guint code = in[o + 4];
    const guint words = (code & 1) ? 836 : 835;  // 384 kbit/s at 44.1 kHz
    o += 2 * words;
  }
  const size_t payload = 2000;
  for (size_t o = 0; o < in.size(); o += payload) {
    const size_t n = std::min(payload, in.size() - o);
    size_t first = 0;  // no frame starts here
    for (size_t s : starts)
      if (s >= o && s < o + n) {
        // The pointer counts from one because zero means that no frame starts here. The first
        // packet begins with a frame, so its pointer is 1 although another frame starts further
        // on.
        first = s - o + 1;
        break;
      }
    // The pointer goes high byte first: 1341 becomes 05 3D.
    Bytes packet = {guint8(first >> 8), guint8(first)};
    packet.insert(packet.end(), in.begin() + o, in.begin() + o + n);
    ASSERT_EQ(push(packet.data(), packet.size()), PMF_FLOW_OK);
  }
  EXPECT_EQ(out_.bytes, spdif_big_endian("a44"));
  const guint8 shorty[1] = {0};
  // One byte cannot hold the two-byte pointer, so the push must fail. It comes last so that it
  // cannot disturb the bursts compared above.
  EXPECT_EQ(push(shorty, 1), PMF_FLOW_ERROR);
}

}  // namespace
}  // namespace pmf::iec958::test
