// vmncdec as its module registers it, between test pads: caps from the pixel format, one
// frame per packet (also for an empty one), refused packets, a second format of another size,
// and unframed input split anywhere, broken or cut short.
#include <gtest/gtest.h>

#include <string>

#include "tests/plugins-teskor/pmf/vmnc/vmnc_packets.h"
#include "tests/support/pmf_test_harness.h"

namespace pmf::vmnc::test {
namespace {

using pmf::test::CheckedElement;

// The caps name no size, so the decoder can learn it only from the WMVi rectangle. The tests that
// pass these caps push one whole packet per buffer; the unframed tests push without caps. The
// caller owns the returned reference and drops it after its last push.
PmfCaps *framed_caps() {
  return pmf_caps_from_string("video/x-vmnc, version=(int)1, framerate=(fraction)10/1");
}

TEST(VmncDecTest, CapsFromThePixelFormatAndAFramePerPacket) {
  CheckedElement dec("vmncdec");
  PmfCaps *caps = framed_caps();
  // A 4x2 screen at 32 bits takes 4 * 2 * 4 = 32 bytes, which is the payload here and the size
  // expected of each output frame.
  const Bytes first = packet({wmvi(4, 2), rect(0, 0, 4, 2, 0, Bytes(32, 0x11))});
  ASSERT_EQ(dec.push(first.data(), first.size(), caps, 7 * PMF_SECOND), PMF_FLOW_OK);
  // With no rectangles only the header is left: two zero bytes and a 16-bit count of 0, so 4
  // bytes. It must still give a frame, a repeat of the current picture with its own timestamp.
  const Bytes empty = packet({});
  ASSERT_EQ(empty.size(), 4u);
  ASSERT_EQ(dec.push(empty.data(), empty.size(), caps, 8 * PMF_SECOND), PMF_FLOW_OK);
  // The same format at another size changes nothing.
  const Bytes resized = packet({wmvi(8, 8)});
  ASSERT_EQ(dec.push(resized.data(), resized.size(), caps), PMF_FLOW_OK);
  pmf_caps_unref(caps);

  const auto out = dec.output();
  ASSERT_EQ(out.size(), 3u);
  // All three frames keep 32 bytes and the painted 0x11. Had the 8x8 format been taken up, the
  // last would hold 8 * 8 * 4 = 256 bytes.
  for (PmfBuffer *b : out) {
    EXPECT_EQ(PMF_BUFFER_SIZE(b), 32u);
    EXPECT_EQ(PMF_BUFFER_DATA(b)[0], 0x11);
  }
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 7 * PMF_SECOND);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1]), 8 * PMF_SECOND);
  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(out[0]), 0);
  gint value = 0;
  EXPECT_TRUE(pmf_structure_has_name(s, "video/x-raw-rgb"));
  EXPECT_TRUE(pmf_structure_get_int(s, "endianness", &value));
  EXPECT_EQ(value, 4321);
  EXPECT_TRUE(pmf_structure_get_int(s, "red_mask", &value));
  // The masks describe the pixel read as a big-endian word. Red at shift 16 of a little-endian
  // pixel is its third byte in memory, hence 0x0000FF00; blue at shift 0 is the first byte, hence
  // 0xFF000000.
  EXPECT_EQ(value, 0x0000FF00);
  EXPECT_TRUE(pmf_structure_get_int(s, "blue_mask", &value));
  // The blue mask has its top bit set and comes back as a negative gint, so it is compared
  // unsigned.
  EXPECT_EQ(guint32(value), 0xFF000000u);
  EXPECT_TRUE(pmf_structure_get_int(s, "width", &value));
  EXPECT_EQ(value, 4);
  gint num = 0, den = 0;
  EXPECT_TRUE(pmf_structure_get_fraction(s, "framerate", &num, &den));
  EXPECT_EQ(num, 10);
}

TEST(VmncDecTest, APacketWithoutFormatIsADecodeError) {
  CheckedElement dec("vmncdec");
  PmfCaps *caps = framed_caps();
  // The rectangle itself is well formed; only the WMVi that would give its pixel size is absent.
  const Bytes raw = packet({rect(0, 0, 1, 1, 0, {1, 2, 3, 4})});
  EXPECT_EQ(dec.push(raw.data(), raw.size(), caps), PMF_FLOW_ERROR);
  pmf_caps_unref(caps);
  const auto errors = dec.pop_messages(PMF_MESSAGE_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  GError *err = nullptr;
  pmf_message_parse_error(errors[0], &err, nullptr);
  EXPECT_EQ(err->domain, PMF_STREAM_ERROR);
  EXPECT_EQ(err->code, PMF_STREAM_ERROR_DECODE);
  g_error_free(err);
  for (PmfMessage *m : errors)
    pmf_message_unref(m);
}

TEST(VmncDecTest, UnframedInputSplitAnywhere) {
  // The first packet is 4 + 28 + 76 = 108 bytes (header, format, raw rectangle) and the second 4 +
  // 12 + 4 = 20, 128 in all.
  const Bytes stream = [] {
    Bytes s = packet({wmvi(4, 4), rect(0, 0, 4, 4, 0, Bytes(64, 0x22))});
    const Bytes second = packet({rect(1, 1, 1, 1, 0, {9, 9, 9, 9})});
    s.insert(s.end(), second.begin(), second.end());
    return s;
  }();
  // The cuts fall inside the packet header (1), one byte short of the end of the format
  // rectangle's header (15), inside the raw rectangle's header (40) and inside the second packet's
  // only pixel (125).
  for (std::size_t cut : {std::size_t(1), std::size_t(15), std::size_t(40), stream.size() - 3}) {
    CheckedElement dec("vmncdec");
    ASSERT_EQ(dec.push(stream.data(), cut), PMF_FLOW_OK) << cut;
    ASSERT_EQ(dec.push(stream.data() + cut, stream.size() - cut), PMF_FLOW_OK) << cut;
    const auto out = dec.output();
    ASSERT_EQ(out.size(), 2u) << cut;
    // Pixel (1, 1) of a 4-pixel-wide screen starts at byte (1 * 4 + 1) * 4 = 20; a 9 there shows
    // that the second packet was painted over the first.
    EXPECT_EQ(PMF_BUFFER_DATA(out[1])[(1 * 4 + 1) * 4], 9);
  }
}

// Unframed input ending inside a rectangle warns at the end of the stream; a whole stream
// ends without a word.
TEST(VmncDecTest, UnframedStreamCutShortWarnsAtTheEnd) {
  const Bytes stream = packet({wmvi(4, 4), rect(0, 0, 4, 4, 0, Bytes(64, 0x22))});
  // The shorter cut keeps 98 of 108 bytes, so the raw rectangle has 54 of its 64 payload bytes.
  for (const std::size_t cut : {stream.size(), stream.size() - 10}) {
    SCOPED_TRACE(cut);
    CheckedElement dec("vmncdec");
    ASSERT_EQ(dec.push(stream.data(), cut), PMF_FLOW_OK);
    // Until the end of the stream, missing bytes may still arrive, so the push succeeds and only
    // this event can bring the warning.
    ASSERT_TRUE(pmf_pad_push_event(dec.src(), pmf_event_new_eos()));
    const auto warnings = dec.pop_messages(PMF_MESSAGE_WARNING);
    if (cut == stream.size()) {
      EXPECT_TRUE(warnings.empty());
      EXPECT_EQ(dec.output().size(), 1u);
    } else {
      EXPECT_TRUE(dec.output().empty());
      ASSERT_EQ(warnings.size(), 1u);
      GError *err = nullptr;
      gchar *debug = nullptr;
      pmf_message_parse_warning(warnings[0], &err, &debug);
      EXPECT_EQ(err->domain, PMF_STREAM_ERROR);
      EXPECT_EQ(err->code, PMF_STREAM_ERROR_DECODE);
      EXPECT_NE(std::string(debug).find("last rectangle was cut short"), std::string::npos)
          << debug;
      g_error_free(err);
      g_free(debug);
    }
    for (PmfMessage *m : warnings)
      pmf_message_unref(m);
  }
}

TEST(VmncDecTest, UnframedBrokenPacketIsDroppedAfterItsError) {
  CheckedElement dec("vmncdec");
  const Bytes broken = {7, 0, 0, 1, 0, 0};  // message type 7
  EXPECT_EQ(dec.push(broken.data(), broken.size()), PMF_FLOW_ERROR);
  // Were the broken bytes kept, they would stand in front of this packet and fail again. A format
  // alone is enough for a frame.
  const Bytes good = packet({wmvi(2, 2)});
  EXPECT_EQ(dec.push(good.data(), good.size()), PMF_FLOW_OK);
  EXPECT_EQ(dec.output().size(), 1u);
  for (PmfMessage *m : dec.pop_messages(PMF_MESSAGE_ERROR))
    pmf_message_unref(m);
}

}  // namespace
}  // namespace pmf::vmnc::test
