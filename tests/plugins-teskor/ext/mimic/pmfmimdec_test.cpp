// The mimic module as it registers: mimdec between test pads on key frames and delta frames
// written here (one 8-bit DC value per 8x8 block), framed by the module's header writer, split
// and packed over buffers, with pause frames, hostile headers and timestamps; mimenc's surface
// and its refusal to start without an encoder library.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>
#include <pmf/cxx/bytecursor.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugins-teskor/ext/mimic/mimic_header.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_harness.h"

namespace pmf::mimic::test {
namespace {

using Bytes = std::vector<guint8>;

// Bits written first-bit-first, stored as the decoder reads them: 32-bit words, little-endian.
class BitWriter {
 public:
  void put(guint32 value, int bits) {
    for (int i = bits - 1; i >= 0; --i)
      bits_.push_back((value >> i) & 1);
  }
  Bytes words() const {
    std::vector<bool> bits = bits_;
    while (bits.size() % 32)
      bits.push_back(false);
    Bytes out;
    for (std::size_t w = 0; w < bits.size(); w += 32) {
      guint32 word = 0;
      for (int i = 0; i < 32; ++i)
        word = (word << 1) | guint32(bits[w + i]);
      for (int i = 0; i < 4; ++i)
        out.push_back(guint8(word >> (8 * i)));
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

void put_le(Bytes *out, guint32 value, int size) {
  for (int i = 0; i < size; ++i)
    out->push_back(guint8(value >> (8 * i)));
}

// A picture's colour: the luma of the top and bottom halves, one chroma pair for all.
struct Colour {
  guint8 y_top, y_bottom, cb, cr;
};

Bytes payload_header(int width, int height, bool key_frame) {
  Bytes out;
  put_le(&out, 256, 2);  // a constant
  put_le(&out, 0, 2);    // quality
  put_le(&out, guint32(width), 2);
  put_le(&out, guint32(height), 2);
  put_le(&out, 0, 4);
  put_le(&out, key_frame ? 0 : 1, 4);
  out.push_back(1);  // coefficients per block: the DC alone
  out.insert(out.end(), 3, 0);
  return out;
}

// A key frame payload: every block of a plane carries its DC value.
Bytes key_payload(int width, int height, const Colour &colour) {
  BitWriter bits;
  for (int plane = 0; plane < 3; ++plane) {
    const int shift = plane ? 4 : 3;
    // Chroma rows round up (120 lines: 8 rows of blocks), columns down.
    const int rows = (height + (1 << shift) - 1) >> shift, columns = width >> shift;
    for (int row = 0; row < rows; ++row) {
      // Rows of blocks are coded from the picture's bottom up.
      const guint8 value = plane == 0   ? (row < rows / 2 ? colour.y_bottom : colour.y_top)
                           : plane == 1 ? colour.cr
                                        : colour.cb;
      for (int column = 0; column < columns; ++column)
        bits.put(value, 8);
    }
  }
  Bytes out = payload_header(width, height, true);
  Bytes coded = bits.words();
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

// A delta frame payload in which no block changes.
Bytes unchanged_delta_payload(int width, int height) {
  BitWriter bits;
  for (int plane = 0; plane < 3; ++plane) {
    const int shift = plane ? 4 : 3;
    const int rows = (height + (1 << shift) - 1) >> shift;
    for (int block = 0; block < rows * (width >> shift); ++block)
      bits.put(plane == 0 ? 1 : 0, 1);  // luma keeps a block on 1, chroma on 0
  }
  Bytes out = payload_header(width, height, false);
  Bytes coded = bits.words();
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

// |payload| behind its frame header.
Bytes framed(const Bytes &payload, PmfClockTime time, bool key_frame, int width = 320,
             int height = 240) {
  Bytes out(kHeaderSize);
  pmf_mim_enc_create_tcp_header(std::span<guint8, kHeaderSize>(out.data(), kHeaderSize),
                                guint32(payload.size()), time, key_frame, false, guint16(width),
                                guint16(height));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes pause_frame(PmfClockTime time) {
  Bytes out(kHeaderSize);
  pmf_mim_enc_create_tcp_header(std::span<guint8, kHeaderSize>(out.data(), kHeaderSize), 0, time,
                                false, true, 320, 240);
  return out;
}

// BT.601 studio range to RGB, as the RGB output is expected to give it.
void expected_rgb(guint8 y, guint8 cb, guint8 cr, int rgb[3]) {
  const double l = 1.164 * (y - 16);
  const double r = l + 1.596 * (cr - 128);
  const double g = l - 0.392 * (cb - 128) - 0.813 * (cr - 128);
  const double b = l + 2.017 * (cb - 128);
  const double v[3] = {r, g, b};
  for (int i = 0; i < 3; ++i)
    rgb[i] = int(CLAMP(v[i] + 0.5, 0.0, 255.0));
}

TEST(MimicHeader, WrittenHeaderReadsBack) {
  guint8 bytes[kHeaderSize];
  // Timestamps go in as milliseconds, low 32 bits: past 2^32 ms the field wraps.
  const PmfClockTime wrapping = (G_GUINT64_CONSTANT(1) << 32) * PMF_MSECOND + 1500 * PMF_MSECOND;
  pmf_mim_enc_create_tcp_header(bytes, 1234, wrapping, true, false, 320, 240);
  FrameHeader header = read_header(bytes);
  EXPECT_EQ(header.header_size, 24);
  EXPECT_FALSE(header.paused);
  EXPECT_EQ(header.width, 320);
  EXPECT_EQ(header.height, 240);
  EXPECT_TRUE(header.key_frame);
  EXPECT_EQ(header.payload_size, 1234u);
  EXPECT_EQ(std::memcmp(bytes + 12, "ML20", 4), 0);
  EXPECT_EQ(header.codec_tag, kCodecTag);
  EXPECT_EQ(header.timestamp_ms, 1500u);

  pmf_mim_enc_create_tcp_header(bytes, 0, 4 * PMF_SECOND, false, true, 160, 120);
  header = read_header(bytes);
  EXPECT_TRUE(header.paused);
  EXPECT_FALSE(header.key_frame);
  EXPECT_EQ(header.codec_tag, 0u);
  EXPECT_EQ(header.payload_size, 0u);
  EXPECT_EQ(header.timestamp_ms, 4000u);
  EXPECT_EQ(bytes[7], 0);
  EXPECT_EQ(load_le<guint32>(bytes + 16), 0u);
}

TEST(MimicModule, RegistersEncoderAndDecoder) {
  pmf::test::expect_factory_details("mimenc", PMF_RANK_NONE, "mimic", "Mimic Encoder",
                                    "Codec/Encoder/Video",
                                    "MSN Messenger compatible Mimic video encoder element");
  pmf::test::expect_factory_details("mimdec", PMF_RANK_NONE, "mimic", "Mimic Decoder",
                                    "Codec/Decoder/Video",
                                    "MSN Messenger compatible Mimic video decoder element");
}

TEST(MimicEncoder, KeepsItsPropertyAndRefusesToStartWithoutAnEncoder) {
  PmfElement *mimenc = pmf_element_factory_make("mimenc", nullptr);
  ASSERT_NE(mimenc, nullptr);
  gboolean paused_mode = TRUE;
  g_object_get(mimenc, "paused-mode", &paused_mode, nullptr);
  EXPECT_FALSE(paused_mode);
  g_object_set(mimenc, "paused-mode", TRUE, nullptr);
  g_object_get(mimenc, "paused-mode", &paused_mode, nullptr);
  EXPECT_TRUE(paused_mode);
  for (const char *name : {"sink", "src"}) {
    PmfPad *pad = pmf_element_get_static_pad(mimenc, name);
    EXPECT_NE(pad, nullptr) << name;
    if (pad)
      pmf_object_unref(pad);
  }

  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(mimenc, bus);
  EXPECT_EQ(pmf_element_set_state(mimenc, PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
  PmfMessage *message = pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_ERROR);
  ASSERT_NE(message, nullptr);
  GError *error = nullptr;
  pmf_message_parse_error(message, &error, nullptr);
  EXPECT_EQ(error->domain, PMF_LIBRARY_ERROR);
  EXPECT_EQ(error->code, PMF_LIBRARY_ERROR_INIT);
  EXPECT_STREQ(error->message, "No Mimic encoder is available");
  g_error_free(error);
  pmf_message_unref(message);
  pmf_element_set_bus(mimenc, nullptr);
  pmf_object_unref(bus);
  pmf_element_set_state(mimenc, PMF_STATE_NULL);
  pmf_object_unref(mimenc);
}

std::vector<PmfEvent *> received_events;

gboolean record_event(PmfPad *, PmfEvent *event) noexcept {
  received_events.push_back(event);
  return TRUE;
}

class MimDecTest : public ::testing::Test {
 protected:
  void SetUp() override { pmf_pad_set_event_function(harness_.sink(), record_event); }

  void TearDown() override {
    for (PmfEvent *event : received_events)
      pmf_event_unref(event);
    received_events.clear();
  }

  PmfFlowReturn push(const Bytes &bytes, PmfClockTime time = PMF_CLOCK_TIME_NONE) {
    return harness_.push(bytes.data(), bytes.size(), nullptr, time);
  }

  std::vector<PmfBuffer *> output() const { return harness_.output(); }

  // The domain and code of the first error posted; domain 0 when none.
  std::pair<GQuark, gint> first_error() {
    std::pair<GQuark, gint> result{0, -1};
    for (PmfMessage *message : harness_.pop_messages(PMF_MESSAGE_ERROR)) {
      if (result.first == 0) {
        GError *error = nullptr;
        pmf_message_parse_error(message, &error, nullptr);
        result = {error->domain, error->code};
        g_error_free(error);
      }
      pmf_message_unref(message);
    }
    return result;
  }

  // The new-segment events received, as their starts.
  std::vector<gint64> segment_starts() const {
    std::vector<gint64> starts;
    for (PmfEvent *event : received_events) {
      if (PMF_EVENT_TYPE(event) != PMF_EVENT_NEWSEGMENT)
        continue;
      gint64 start;
      PmfFormat format;
      pmf_event_parse_new_segment(event, nullptr, nullptr, &format, &start, nullptr, nullptr);
      EXPECT_EQ(format, PMF_FORMAT_TIME);
      starts.push_back(start);
    }
    return starts;
  }

  pmf::test::CheckedElement harness_{"mimdec"};
};

// Checks the size, caps and two-tone picture of a decoded frame.
void expect_picture(PmfBuffer *buffer, int width, int height, const Colour &colour) {
  ASSERT_EQ(PMF_BUFFER_SIZE(buffer), guint(width * height * 3));
  PmfCaps *expected = pmf_caps_from_string(
      ("video/x-raw-rgb, bpp = (int) 24, depth = (int) 24, endianness = (int) 4321, "
       "red_mask = (int) 16711680, green_mask = (int) 65280, blue_mask = (int) 255, "
       "framerate = (fraction) 0/1, width = (int) " +
       std::to_string(width) + ", height = (int) " + std::to_string(height))
          .c_str());
  ASSERT_NE(PMF_BUFFER_CAPS(buffer), nullptr);
  EXPECT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(buffer), expected));
  pmf_caps_unref(expected);
  int top[3], bottom[3];
  expected_rgb(colour.y_top, colour.cb, colour.cr, top);
  expected_rgb(colour.y_bottom, colour.cb, colour.cr, bottom);
  const guint8 *data = PMF_BUFFER_DATA(buffer);
  // Away from the middle rows, where the halves blend in the chroma upsampling.
  for (int y : {0, 4, height / 2 - 9, height / 2 + 8, height - 1}) {
    for (int x : {0, width / 2, width - 1}) {
      const guint8 *pixel = data + (y * width + x) * 3;
      const int *want = y < height / 2 ? top : bottom;
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(pixel[c], want[c], 3) << "x " << x << " y " << y << " component " << c;
      }
    }
  }
}

struct KeyFrameCase {
  const char *name;
  int width, height;
  Colour colour;
};

class MimDecKeyFrameTest : public MimDecTest, public ::testing::WithParamInterface<KeyFrameCase> {};

TEST_P(MimDecKeyFrameTest, KeyFrameDecodesToItsColours) {
  const KeyFrameCase &param = GetParam();
  Bytes frame = framed(key_payload(param.width, param.height, param.colour), 0, true, param.width,
                       param.height);
  ASSERT_EQ(push(frame, 40 * PMF_MSECOND), PMF_FLOW_OK);
  std::vector<PmfBuffer *> out = output();
  ASSERT_EQ(out.size(), 1u);
  expect_picture(out[0], param.width, param.height, param.colour);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 40 * PMF_MSECOND);
  EXPECT_EQ(segment_starts(), std::vector<gint64>{gint64(40 * PMF_MSECOND)});
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, MimDecKeyFrameTest,
    ::testing::Values(KeyFrameCase{"grey_320x240", 320, 240, {200, 60, 128, 128}},
                      KeyFrameCase{"red_320x240", 320, 240, {81, 81, 90, 240}},
                      KeyFrameCase{"blue_160x120", 160, 120, {41, 41, 240, 110}},
                      KeyFrameCase{"green_160x120", 160, 120, {145, 100, 54, 34}}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(MimDecTest, SplitPackedAndPauseFramesGiveOnePicturePerFrame) {
  const Colour colour{150, 90, 100, 160};
  const Bytes key = framed(key_payload(320, 240, colour), 0, true);
  const Bytes delta = framed(unchanged_delta_payload(320, 240), 40 * PMF_MSECOND, false);

  // A key frame split over two buffers comes out when its second part arrives.
  ASSERT_EQ(push(Bytes(key.begin(), key.begin() + 30)), PMF_FLOW_OK);
  EXPECT_TRUE(output().empty());
  ASSERT_EQ(push(Bytes(key.begin() + 30, key.end())), PMF_FLOW_OK);
  ASSERT_EQ(output().size(), 1u);

  // Pause frames among three packed delta frames are skipped.
  Bytes packed;
  for (int i = 0; i < 3; ++i) {
    packed.insert(packed.end(), delta.begin(), delta.end());
    const Bytes pause = pause_frame(i * PMF_SECOND);
    packed.insert(packed.end(), pause.begin(), pause.end());
  }
  ASSERT_EQ(push(packed), PMF_FLOW_OK);
  std::vector<PmfBuffer *> out = output();
  ASSERT_EQ(out.size(), 4u);
  // Unchanged blocks keep the key frame's picture.
  for (PmfBuffer *buffer : out)
    expect_picture(buffer, 320, 240, colour);
  EXPECT_EQ(first_error().first, GQuark(0));
}

TEST_F(MimDecTest, DeltaFramesBeforeTheFirstKeyFrameAreSkippedOnePerInput) {
  const Bytes delta = framed(unchanged_delta_payload(320, 240), 0, false);
  const Bytes key = framed(key_payload(320, 240, {120, 120, 128, 128}), 80 * PMF_MSECOND, true);
  Bytes two_deltas = delta;
  two_deltas.insert(two_deltas.end(), delta.begin(), delta.end());
  ASSERT_EQ(push(two_deltas), PMF_FLOW_OK);
  EXPECT_TRUE(output().empty());
  // The second delta frame waited in the queue: it goes with this input, and the key frame
  // behind it waits for the next.
  ASSERT_EQ(push(key), PMF_FLOW_OK);
  EXPECT_TRUE(output().empty());
  ASSERT_EQ(push(Bytes()), PMF_FLOW_OK);
  ASSERT_EQ(output().size(), 1u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(output()[0]), 80 * PMF_MSECOND);
}

TEST_F(MimDecTest, InputWithoutTimestampsIsTimedByTheHeader) {
  const Bytes key =
      framed(key_payload(160, 120, {100, 100, 128, 128}), 2500 * PMF_MSECOND, true, 160, 120);
  const Bytes delta =
      framed(unchanged_delta_payload(160, 120), 2540 * PMF_MSECOND, false, 160, 120);
  Bytes both = key;
  both.insert(both.end(), delta.begin(), delta.end());
  ASSERT_EQ(push(both), PMF_FLOW_OK);
  std::vector<PmfBuffer *> out = output();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 2500 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1]), 2540 * PMF_MSECOND);
  EXPECT_EQ(segment_starts(), std::vector<gint64>{gint64(2500 * PMF_MSECOND)});

  // An upstream time segment is passed on and replaces the decoder's own.
  ASSERT_TRUE(pmf_pad_push_event(harness_.src(),
                                 pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  // One in bytes is dropped.
  ASSERT_TRUE(pmf_pad_push_event(
      harness_.src(), pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0)));
  EXPECT_EQ(segment_starts(), (std::vector<gint64>{gint64(2500 * PMF_MSECOND), 0}));
}

TEST_F(MimDecTest, FlushDropsQueuedBytesAndStartsANewSegment) {
  const Bytes key = framed(key_payload(160, 120, {100, 100, 128, 128}), 0, true, 160, 120);
  ASSERT_EQ(push(key, 0), PMF_FLOW_OK);
  // Half a frame waits when the flush comes: it is dropped, not joined to the next bytes.
  ASSERT_EQ(push(Bytes(key.begin(), key.begin() + 100), 40 * PMF_MSECOND), PMF_FLOW_OK);
  ASSERT_TRUE(pmf_pad_push_event(harness_.src(), pmf_event_new_flush_start()));
  ASSERT_TRUE(pmf_pad_push_event(harness_.src(), pmf_event_new_flush_stop()));
  ASSERT_EQ(push(key, 3 * PMF_SECOND), PMF_FLOW_OK);
  std::vector<PmfBuffer *> out = output();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1]), 3 * PMF_SECOND);
  EXPECT_EQ(segment_starts(), (std::vector<gint64>{0, gint64(3 * PMF_SECOND)}));
  EXPECT_EQ(first_error().first, GQuark(0));
}

struct BadFrameCase {
  const char *name;
  int byte;       // the header byte to change
  guint32 value;  // its new value, as a 32-bit little-endian field from |byte|
  GQuark (*domain)();
  gint code;
};

class MimDecBadFrameTest : public MimDecTest, public ::testing::WithParamInterface<BadFrameCase> {};

TEST_P(MimDecBadFrameTest, EndsTheStreamWithAnError) {
  Bytes frame = framed(key_payload(320, 240, {100, 100, 128, 128}), 0, true);
  if (GetParam().byte == 0)
    frame[0] = guint8(GetParam().value);
  else
    for (int i = 0; i < 4; ++i)
      frame[GetParam().byte + i] = guint8(GetParam().value >> (8 * i));
  // The header alone decides: nothing waits for a payload.
  EXPECT_EQ(push(Bytes(frame.begin(), frame.begin() + kHeaderSize)), PMF_FLOW_ERROR);
  EXPECT_TRUE(output().empty());
  const auto [domain, code] = first_error();
  EXPECT_EQ(domain, GetParam().domain());
  EXPECT_EQ(code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, MimDecBadFrameTest,
    ::testing::Values(BadFrameCase{"header_size", 0, 20, pmf_stream_error_quark,
                                   PMF_STREAM_ERROR_DECODE},
                      BadFrameCase{"codec_tag", 12, 0x3032344d, pmf_stream_error_quark,
                                   PMF_STREAM_ERROR_WRONG_TYPE},
                      // Larger than a raw 320x240 RGB frame: refused instead of queued for.
                      BadFrameCase{"payload_size", 8, 0xfffffff0u, pmf_stream_error_quark,
                                   PMF_STREAM_ERROR_DECODE},
                      BadFrameCase{"payload_just_too_large", 8, 320 * 240 * 3 + 1,
                                   pmf_stream_error_quark, PMF_STREAM_ERROR_DECODE}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(MimDecTest, KeyFrameOfAnotherSizeFailsTheDecoderStart) {
  Bytes payload = key_payload(320, 240, {100, 100, 128, 128});
  payload[4] = 176 & 0xff;  // 176x144 is no Mimic size
  payload[5] = 0;
  payload[6] = 144;
  EXPECT_EQ(push(framed(payload, 0, true)), PMF_FLOW_ERROR);
  const auto [domain, code] = first_error();
  EXPECT_EQ(domain, PMF_LIBRARY_ERROR);
  EXPECT_EQ(code, PMF_LIBRARY_ERROR_INIT);
}

TEST_F(MimDecTest, UndecodableDeltaFrameIsADecodeError) {
  ASSERT_EQ(push(framed(key_payload(160, 120, {100, 100, 128, 128}), 0, true, 160, 120)),
            PMF_FLOW_OK);
  // A delta frame of a size other than the decoder's.
  EXPECT_EQ(push(framed(unchanged_delta_payload(320, 240), 0, false)), PMF_FLOW_ERROR);
  const auto [domain, code] = first_error();
  EXPECT_EQ(domain, PMF_STREAM_ERROR);
  EXPECT_EQ(code, PMF_STREAM_ERROR_DECODE);
}

}  // namespace
}  // namespace pmf::mimic::test
