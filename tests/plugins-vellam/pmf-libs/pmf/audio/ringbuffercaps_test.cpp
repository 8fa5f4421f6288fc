// Ring-buffer specs from caps: formats, sizes, silence and the segment layout.

#include <gtest/gtest.h>
#include <pmf/audio/pmfringbuffer.h>
#include <pmf/cxx/ref.h>

#include <string>
#include <vector>

namespace {

// Feeds caps strings to pmf_ring_buffer_parse_caps and checks the spec it fills. Each ParseCase
// row pairs one caps string with the fields expected from it, and the ParseCaps test runs once per
// row. latency_time and buffer_time are inputs: they must be in the spec before the call, because
// the segment size and count are worked out from them together with the caps. Two further tests
// cover caps that are refused, which must leave the spec as it was, and the rounding of the layout
// for times that do not fit whole frames.
struct ParseCase {
  const char *caps;
  PmfBufferFormatType type;
  PmfBufferFormat format;
  gboolean sign;
  gboolean bigend;
  gint width;
  gint depth;
  gint channels;
  gint bytes_per_sample;
  std::vector<guint8> silence;  // the first bytes of the silence sample
};

// Googletest needs a different name for each row, and the name is built from the format alone, so
// two rows with the same format would clash even if their channels differed.
std::string name_of(const ::testing::TestParamInfo<ParseCase> &info) {
  return "format" + std::to_string(info.param.format);
}

class ParseCaps : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCaps, FillsTheFormatFieldsAndTheLayout) {
  const ParseCase &c = GetParam();
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string(c.caps));
  // Checked first, so that a mistyped caps string is reported as such and not as a parse failure.
  ASSERT_TRUE(caps) << c.caps;
  PmfRingBufferSpec spec{};
  spec.latency_time = 10000;  // 10 ms
  spec.buffer_time = 200000;  // 200 ms
  ASSERT_TRUE(pmf_ring_buffer_parse_caps(&spec, caps.get())) << c.caps;
  // Compares pointers: the spec refers to the very caps object it was given, not to an equal copy.
  EXPECT_EQ(spec.caps, caps.get());
  EXPECT_EQ(spec.type, c.type);
  EXPECT_EQ(spec.format, c.format);
  EXPECT_EQ(spec.sign, c.sign);
  EXPECT_EQ(spec.bigend, c.bigend);
  EXPECT_EQ(spec.width, c.width);
  EXPECT_EQ(spec.depth, c.depth);
  EXPECT_EQ(spec.rate, 44100);
  EXPECT_EQ(spec.channels, c.channels);
  // Counts a whole frame, all channels together: 16-bit stereo gives 4, 32-bit with six channels
  // gives 24.
  EXPECT_EQ(spec.bytes_per_sample, c.bytes_per_sample);
  // 441 frames make 10 ms; 20 segments make 200 ms.
  EXPECT_EQ(spec.segsize, 441 * c.bytes_per_sample);
  // 200000 / 10000 = 20, the same for each row because the layout in time does not depend on the
  // format.
  EXPECT_EQ(spec.segtotal, 20);
  // The row decides how many bytes are compared. That may be more than a frame, as the four bytes
  // for mono PMF_U16_LE with its 2-byte frame, or less, as the four bytes for stereo PMF_S24_LE
  // with its 8-byte frame.
  EXPECT_EQ(std::vector<guint8>(spec.silence_sample, spec.silence_sample + c.silence.size()),
            c.silence);
  // Clearing also resets the caps pointer, which the next line checks; the local caps reference is
  // separate and is dropped at the end of the test.
  pmf_ring_buffer_spec_clear(&spec);
  EXPECT_EQ(spec.caps, nullptr);
}

// Builds one caps string: # turns each argument into text and the adjacent literals join up. The
// arguments are width, depth, signedness, byte order and channels, with the rate fixed at 44100,
// which ParseCaps expects of each row. Byte order 1234 is little endian and 4321 big endian.
#define INT_CAPS(w, d, s, e, ch)                                               \
  "audio/x-raw-int, width=(int)" #w ", depth=(int)" #d ", signed=(boolean)" #s \
  ", endianness=(int)" #e ", rate=(int)44100, channels=(int)" #ch

// Silence is zero for the signed and float rows. For the unsigned linear rows it is the middle of
// the range, 1 << (depth - 1), stored over the full width in the row's byte order: depth 20 in
// three big-endian bytes is 0x080000, so 08 00 00, and depth 24 in four is 0x00800000, so 00 80 00
// 00. The depth counts here, not the width. Rows of 8 bits name no byte order and expect bigend
// FALSE. The mu-law and A-law caps carry no width or depth, yet 8 is expected for both.
INSTANTIATE_TEST_SUITE_P(
    RingBufferSpec, ParseCaps,
    ::testing::Values(
        ParseCase{"audio/x-raw-int, width=(int)8, depth=(int)8, signed=(boolean)true, "
                  "rate=(int)44100, channels=(int)1",
                  PMF_BUFTYPE_LINEAR,
                  PMF_S8,
                  TRUE,
                  FALSE,
                  8,
                  8,
                  1,
                  1,
                  {0, 0}},
        ParseCase{"audio/x-raw-int, width=(int)8, depth=(int)8, signed=(boolean)false, "
                  "rate=(int)44100, channels=(int)2",
                  PMF_BUFTYPE_LINEAR,
                  PMF_U8,
                  FALSE,
                  FALSE,
                  8,
                  8,
                  2,
                  2,
                  {0x80, 0x80}},
        ParseCase{INT_CAPS(16, 16, true, 1234, 2),
                  PMF_BUFTYPE_LINEAR,
                  PMF_S16_LE,
                  TRUE,
                  FALSE,
                  16,
                  16,
                  2,
                  4,
                  {0, 0, 0, 0}},
        ParseCase{INT_CAPS(16, 16, true, 4321, 1),
                  PMF_BUFTYPE_LINEAR,
                  PMF_S16_BE,
                  TRUE,
                  TRUE,
                  16,
                  16,
                  1,
                  2,
                  {0, 0}},
        ParseCase{INT_CAPS(16, 16, false, 1234, 1),
                  PMF_BUFTYPE_LINEAR,
                  PMF_U16_LE,
                  FALSE,
                  FALSE,
                  16,
                  16,
                  1,
                  2,
                  {0x00, 0x80, 0x00, 0x80}},
        ParseCase{INT_CAPS(16, 16, false, 4321, 1),
                  PMF_BUFTYPE_LINEAR,
                  PMF_U16_BE,
                  FALSE,
                  TRUE,
                  16,
                  16,
                  1,
                  2,
                  {0x80, 0x00, 0x80, 0x00}},
        ParseCase{INT_CAPS(32, 24, true, 1234, 2),
                  PMF_BUFTYPE_LINEAR,
                  PMF_S24_LE,
                  TRUE,
                  FALSE,
                  32,
                  24,
                  2,
                  8,
                  {0, 0, 0, 0}},
        ParseCase{INT_CAPS(32, 24, false, 4321, 1),
                  PMF_BUFTYPE_LINEAR,
                  PMF_U24_BE,
                  FALSE,
                  TRUE,
                  32,
                  24,
                  1,
                  4,
                  {0x00, 0x80, 0x00, 0x00}},
        ParseCase{INT_CAPS(32, 32, true, 4321, 6),
                  PMF_BUFTYPE_LINEAR,
                  PMF_S32_BE,
                  TRUE,
                  TRUE,
                  32,
                  32,
                  6,
                  24,
                  {0, 0, 0, 0}},
        ParseCase{INT_CAPS(32, 32, false, 1234, 1),
                  PMF_BUFTYPE_LINEAR,
                  PMF_U32_LE,
                  FALSE,
                  FALSE,
                  32,
                  32,
                  1,
                  4,
                  {0x00, 0x00, 0x00, 0x80}},
        ParseCase{INT_CAPS(24, 24, true, 1234, 2),
                  PMF_BUFTYPE_LINEAR,
                  PMF_S24_3LE,
                  TRUE,
                  FALSE,
                  24,
                  24,
                  2,
                  6,
                  {0, 0, 0}},
        ParseCase{INT_CAPS(24, 24, false, 1234, 1),
                  PMF_BUFTYPE_LINEAR,
                  PMF_U24_3LE,
                  FALSE,
                  FALSE,
                  24,
                  24,
                  1,
                  3,
                  {0x00, 0x00, 0x80, 0x00, 0x00, 0x80}},
        ParseCase{INT_CAPS(24, 20, false, 4321, 1),
                  PMF_BUFTYPE_LINEAR,
                  PMF_U20_3BE,
                  FALSE,
                  TRUE,
                  24,
                  20,
                  1,
                  3,
                  {0x08, 0x00, 0x00}},
        ParseCase{INT_CAPS(24, 18, true, 4321, 1),
                  PMF_BUFTYPE_LINEAR,
                  PMF_S18_3BE,
                  TRUE,
                  TRUE,
                  24,
                  18,
                  1,
                  3,
                  {0, 0, 0}},
        ParseCase{"audio/x-raw-float, width=(int)32, endianness=(int)1234, rate=(int)44100, "
                  "channels=(int)2",
                  PMF_BUFTYPE_FLOAT,
                  PMF_FLOAT32_LE,
                  TRUE,
                  FALSE,
                  32,
                  32,
                  2,
                  8,
                  {0, 0, 0, 0}},
        ParseCase{"audio/x-raw-float, width=(int)64, endianness=(int)4321, rate=(int)44100, "
                  "channels=(int)1",
                  PMF_BUFTYPE_FLOAT,
                  PMF_FLOAT64_BE,
                  TRUE,
                  TRUE,
                  64,
                  64,
                  1,
                  8,
                  {0, 0, 0, 0}},
        ParseCase{"audio/x-mulaw, rate=(int)44100, channels=(int)1",
                  PMF_BUFTYPE_MU_LAW,
                  PMF_MU_LAW,
                  FALSE,
                  FALSE,
                  8,
                  8,
                  1,
                  1,
                  {0xff, 0xff}},
        ParseCase{"audio/x-alaw, rate=(int)44100, channels=(int)2",
                  PMF_BUFTYPE_A_LAW,
                  PMF_A_LAW,
                  FALSE,
                  FALSE,
                  8,
                  8,
                  2,
                  2,
                  {0xd5, 0xd5}}),
    name_of);

TEST(RingBufferSpec, RefusesWhatIsNotRawAudioAndKeepsTheSpec) {
  // Each entry breaks one requirement, so that a check that goes missing shows up under its own
  // text. Depth 12 in 16 bits and byte order 3412 are well-formed caps that match no format.
  const char *refused[] = {
      "video/x-raw-yuv, width=(int)320, height=(int)240",
      // no rate
      "audio/x-raw-int, width=(int)16, depth=(int)16, signed=(boolean)true, "
      "endianness=(int)1234, channels=(int)2",
      // no byte order for 16 bits
      "audio/x-raw-int, width=(int)16, depth=(int)16, signed=(boolean)true, rate=(int)8000, "
      "channels=(int)2",
      // no such storage
      INT_CAPS(16, 12, true, 1234, 1),
      INT_CAPS(16, 16, true, 3412, 1),
      "audio/x-raw-float, width=(int)16, endianness=(int)1234, rate=(int)8000, channels=(int)1",
      "audio/x-raw-int, width=(int)8, depth=(int)8, signed=(boolean)true, rate=(int)8000, "
      "channels=(int)0",
      "EMPTY",
  };
  for (const char *text : refused) {
    pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string(text));
    // Even "EMPTY" must give a caps object, so that the refusal below comes from the ring buffer's
    // parser and not from a null pointer.
    ASSERT_TRUE(caps) << text;
    PmfRingBufferSpec spec{};
    // A marker that is in none of the refused caps as a rate: they carry 8000, 44100 or none, so a
    // parser that wrote the rate before refusing would be caught.
    spec.rate = 1234;
    EXPECT_FALSE(pmf_ring_buffer_parse_caps(&spec, caps.get())) << text;
    EXPECT_EQ(spec.rate, 1234) << text;
    // A refused spec holds no caps, so there is nothing to clear before the next round.
    EXPECT_EQ(spec.caps, nullptr) << text;
  }
}

TEST(RingBufferSpec, LayoutKeepsWholeFramesAndAtLeastTwoSegments) {
  // 16-bit stereo, so a frame is 4 bytes in the sizes below.
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string(INT_CAPS(16, 16, true, 1234, 2)));
  PmfRingBufferSpec spec{};
  // 1 µs is less than a frame: one frame per segment.
  spec.latency_time = 1;
  spec.buffer_time = 1;
  ASSERT_TRUE(pmf_ring_buffer_parse_caps(&spec, caps.get()));
  // 1 µs at 44100 Hz is about 0.04 frames, which would round down to an empty segment; one frame
  // of 4 bytes is the least.
  EXPECT_EQ(spec.segsize, 4);
  // The times alone ask for 1 / 1 = 1 segment, which is raised to two.
  EXPECT_EQ(spec.segtotal, 2);
  // 25 ms at 44100 Hz is 1102.5 frames: rounded down to whole frames.
  spec.latency_time = 25000;
  spec.buffer_time = 100000;
  // Parses into the spec the first call filled: the layout is worked out afresh from the new
  // times, and the earlier minimums do not carry over.
  ASSERT_TRUE(pmf_ring_buffer_parse_caps(&spec, caps.get()));
  // 4408 bytes. Rounding bytes instead of frames would give 1102.5 * 4 = 4410, which ends in the
  // middle of a frame.
  EXPECT_EQ(spec.segsize, 1102 * 4);
  // 100000 / 25000 = 4, taken from the times asked for.
  EXPECT_EQ(spec.segtotal, 4);
  pmf_ring_buffer_spec_clear(&spec);
}

}  // namespace
