// The CELT codec interface: the header packet both ways, modes the codec can and cannot make,
// and a frame through the encoder and decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "plugins-teskor/ext/celt/celt_codec.h"

namespace {

// The header starts from a real mode, so its rate and frame size come from the codec, then passes
// through a packet and back. The channel count is given separately, since a mode has none.
TEST(CeltHeader, PacketRoundTripAndLayout) {
  // Starts at a value that is not CELT_OK, so the check below passes only if the call writes its
  // result.
  int error = -99;
  CELTMode *mode = celt_mode_create(48000, 480, &error);
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(error, CELT_OK);
  CELTHeader header;
  ASSERT_EQ(celt_header_init(&header, mode, 2), CELT_OK);
  EXPECT_EQ(std::memcmp(header.codec_id, "CELT    ", 8), 0);
  EXPECT_EQ(header.header_size, 56);
  EXPECT_EQ(header.sample_rate, 48000);
  EXPECT_EQ(header.frame_size, 480);
  EXPECT_EQ(header.nb_channels, 2);
  header.bytes_per_packet = 80;
  header.extra_headers = 3;

  // header_size counts 56 bytes, but the packet also carries the 4 bytes of extra_headers after
  // them: 56 + 4 = 60.
  std::vector<std::uint8_t> packet(header.header_size + 4);
  ASSERT_EQ(celt_header_to_packet(&header, packet.data(), std::uint32_t(packet.size())), 60);
  EXPECT_EQ(std::memcmp(packet.data(), "CELT    ", 8), 0);
  // Sample rate at 36, little endian; extra headers last.
  EXPECT_EQ(packet[36] | packet[37] << 8 | packet[38] << 16, 48000);
  EXPECT_EQ(packet[56], 3);
  CELTHeader back{};
  ASSERT_EQ(celt_header_from_packet(packet.data(), 60, &back), CELT_OK);
  // Compares the whole struct, so a field that celt_header_init left unset or the packet did not
  // carry would show up here.
  EXPECT_EQ(std::memcmp(&back, &header, sizeof header), 0);
  // Short packets and buffers are refused.
  EXPECT_EQ(celt_header_from_packet(packet.data(), 59, &back), CELT_BAD_ARG);
  EXPECT_EQ(celt_header_to_packet(&header, packet.data(), 59), CELT_BAD_ARG);

  std::int32_t value = 0;
  EXPECT_EQ(celt_mode_info(mode, CELT_GET_FRAME_SIZE, &value), CELT_OK);
  EXPECT_EQ(value, 480);
  EXPECT_EQ(celt_mode_info(mode, CELT_GET_LOOKAHEAD, &value), CELT_OK);
  // A look-ahead shorter than a frame means that cutting it from 480 samples still leaves some.
  EXPECT_GT(value, 0);
  EXPECT_LT(value, 480);
  celt_mode_destroy(mode);
}

// Rate and frame size are judged as a pair: 480 works at 32000 but not at 44100. 7999 and 96001
// lie just outside the accepted 8000 and 96000.
TEST(CeltMode, RatesAndFrameSizesTheCodecTakes) {
  struct Case {
    int rate, frame_size;
    bool ok;
  } cases[] = {{32000, 480, true},
               {44100, 400, true},
               {64000, 64, true},
               {8000, 40, true},
               {96000, 960, true},
               {48000, 481, false},
               {48000, 38, false},
               {48000, 1026, false},
               {7999, 480, false},
               {96001, 480, false},
               // More bands than the decoder runs, a mode that crashes it, modes libopus
               // frees memory of it never set while making them, and an uncommon rate.
               {44100, 480, false},
               {32000, 100, false},
               {8000, 80, false},
               {48000, 224, false},
               {8000, 44, false},
               {47999, 480, false}};
  for (const Case &c : cases) {
    int error = 1;
    CELTMode *mode = celt_mode_create(c.rate, c.frame_size, &error);
    EXPECT_EQ(mode != nullptr, c.ok) << c.rate << " " << c.frame_size;
    EXPECT_EQ(error == CELT_OK, c.ok) << c.rate << " " << c.frame_size;
    // Refused cases arrive here with a null mode, so destroying null has to be harmless.
    celt_mode_destroy(mode);
  }
}

TEST(CeltCodec, FrameThroughEncoderAndDecoderAndConcealment) {
  CELTMode *mode = celt_mode_create(48000, 480, nullptr);
  ASSERT_NE(mode, nullptr);
  int error;
  CELTEncoder *enc = celt_encoder_create(mode, 1, &error);
  CELTDecoder *dec = celt_decoder_create(mode, 1, &error);
  ASSERT_NE(enc, nullptr);
  ASSERT_NE(dec, nullptr);
  // Refusal returns null, so there is nothing to destroy.
  EXPECT_EQ(celt_encoder_create(mode, 3, &error), nullptr);
  EXPECT_EQ(celt_encoder_ctl(enc, CELT_SET_COMPLEXITY, 5), CELT_OK);
  EXPECT_EQ(celt_encoder_ctl(enc, CELT_SET_PREDICTION, 2), CELT_OK);
  EXPECT_EQ(celt_encoder_ctl(enc, CELT_SET_PREDICTION, 3), CELT_BAD_ARG);
  std::vector<std::int16_t> pcm(480), out(480);
  // 0.05 radians a sample gives a period of about 126 samples, nearly four periods in the frame.
  for (int i = 0; i < 480; ++i)
    pcm[i] = std::int16_t(8000 * std::sin(i * 0.05));
  std::uint8_t packet[80];
  // The constant-size packet fills all 80 bytes: 640 bits per 10 ms, or 64 kbit/s.
  EXPECT_EQ(celt_encode(enc, pcm.data(), nullptr, packet, 80), 80);
  EXPECT_EQ(celt_decode(dec, packet, 80, out.data()), CELT_OK);
  // A null packet of length 0 stands for a lost frame, concealed after the good one just decoded.
  EXPECT_EQ(celt_decode(dec, nullptr, 0, out.data()), CELT_OK);
  // Encoder and decoder were made from the mode, so it goes last.
  celt_encoder_destroy(enc);
  celt_decoder_destroy(dec);
  celt_mode_destroy(mode);
}

}  // namespace
