// faac as the faac module registers it: ADTS output of sox's sine decoded by ffmpeg, raw output
// decoded by libavcodec with the caps' codec data as its configuration, MPEG-2/4, stream
// format and profile negotiation, the bit-rate ceiling, the drain at end of stream.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_snr.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::faac::test {
namespace {

using pmf::test::Bytes;
using pmf::test::CheckedElement;

// Describes interleaved signed 16-bit little-endian samples, the layout that sine() fills in; the
// two must change together or the encoder would misread the test tone.
std::string raw_caps(int rate, int channels) {
  return "audio/x-raw-int, rate = (int) " + std::to_string(rate) + ", channels = (int) " +
         std::to_string(channels) +
         ", endianness = (int) 1234, signed = (boolean) true, width = (int) 16, depth = (int) 16";
}

// Returns |samples| frames of interleaved 16-bit sound, so 48000 samples in stereo take 48000 * 2
// * 2 = 192000 bytes. Channel c sounds at 440 + 110 * c Hz: as the channels differ, swapped
// channels would show in the signal-to-noise ratio. The bytes are in the host's order, which
// agrees with raw_caps() on a little-endian machine.
Bytes sine(int rate, int channels, int samples) {
  Bytes out(std::size_t(samples) * channels * 2);
  for (int i = 0; i < samples; ++i)
    for (int c = 0; c < channels; ++c) {
      // The product starts with a double, so it cannot overflow an int however large i grows. The
      // peak of 12000 stays well below 32767, which leaves the codec headroom.
      const auto v = std::int16_t(12000 * std::sin(2 * M_PI * (440 + 110 * c) * i / rate));
      std::memcpy(&out[(std::size_t(i) * channels + c) * 2], &v, 2);
    }
  return out;
}

// The decoding against the input, aligned for the encoder's delay (under 2048 samples), the
// codec's ramps at both ends left out.
double aligned_snr(const Bytes &input, const Bytes &decoded, int channels) {
  return pmf::test::aligned_snr_db(input, decoded, channels, 2048, 2048, 4096);
}

TEST(FaacModule, RegistersTheEncoder) {
  pmf::test::expect_factory_details("faac", PMF_RANK_SECONDARY, "faac", "AAC audio encoder",
                                    "Codec/Encoder/Audio", "Free MPEG-2/4 AAC encoder");
  pmf::test::expect_module_license("faac", "Free AAC Encoder (FAAC)", "LGPL");
}

TEST(Faac, AdtsOutputDecodesCloseToTheInput) {
  pmf::test::TempDir dir;
  const std::string raw = dir.path("sine.raw"), aac = dir.path("out.aac"),
                    decoded = dir.path("decoded.raw");
  // One second at 44100 Hz with 440 Hz on the left and 660 Hz on the right, in the same sample
  // format that audioparse is told to expect below.
  pmf::test::run_tool(
      {"sox", "-n", "-r",    "44100", "-c",   "2",   "-b",   "16",  "-e",  "signed-integer",
       "-L",  raw,  "synth", "1",     "sine", "440", "sine", "660", "vol", "0.4"});
  // ADTS puts a header before each frame, so the buffers simply joined make a file that ffmpeg can
  // read without any codec data.
  pmf::CapsRef adts = pmf::test::caps("audio/mpeg, stream-format = (string) adts");
  pmf::test::CapturePipeline pipeline(
      "filesrc location=" + raw +
          " ! audioparse format=int rate=44100 channels=2 width=16 depth=16 signed=true "
          "endianness=1234 ! faac",
      adts.get());
  ASSERT_EQ(pipeline.play_to_end(), "");
  Bytes stream;
  for (const auto &b : pipeline.buffers()) {
    // An ADTS header is at least 7 bytes long and opens with twelve set bits, hence 0xff as the
    // first byte. The size is asserted before that byte is read.
    ASSERT_GE(PMF_BUFFER_SIZE(b.get()), 7u);
    EXPECT_EQ(PMF_BUFFER_DATA(b.get())[0], 0xff);
    stream.insert(stream.end(), PMF_BUFFER_DATA(b.get()),
                  PMF_BUFFER_DATA(b.get()) + PMF_BUFFER_SIZE(b.get()));
  }
  dir.write_file("out.aac", std::string(stream.begin(), stream.end()));
  pmf::test::run_ffmpeg_tool({"-f", "aac", "-i", aac, "-f", "s16le", "-ac", "2", decoded});
  const Bytes input = pmf::test::read_file(raw), output = pmf::test::read_file(decoded);
  // Every input sample comes back, with the codec's delay before it.
  EXPECT_GE(output.size(), input.size());
  EXPECT_GT(aligned_snr(input, output, 2), 20.0);
}

// libavcodec's AAC decoder with |codec_data| as its configuration.
Bytes decode_raw(const Bytes &codec_data, const std::vector<Bytes> &packets) {
  // Returns interleaved little-endian 16-bit samples, the layout of sine(), so that the two can be
  // compared directly. An empty result means that the decoder did not open or gave no frame; the
  // caller checks for that.
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  // libavcodec wants zeroed padding after the configuration, and frees the block itself in
  // avcodec_free_context(), so it has to come from the av_malloc family. It must be in place
  // before avcodec_open2(), which reads it.
  ctx->extradata = static_cast<uint8_t *>(av_mallocz(codec_data.size() + 64));
  std::memcpy(ctx->extradata, codec_data.data(), codec_data.size());
  ctx->extradata_size = int(codec_data.size());
  Bytes out;
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return out;
  }
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  for (const Bytes &p : packets) {
    av_new_packet(packet, int(p.size()));
    std::memcpy(packet->data, p.data(), p.size());
    if (avcodec_send_packet(ctx, packet) < 0)
      break;
    av_packet_unref(packet);
    // One packet may give no frame yet or several; the loop takes what is ready and ends when the
    // decoder asks for more input.
    while (avcodec_receive_frame(ctx, frame) == 0) {
      // Planar float to interleaved 16-bit.
      for (int i = 0; i < frame->nb_samples; ++i)
        for (int c = 0; c < frame->ch_layout.nb_channels; ++c) {
          // Each channel has a plane of its own here. This reading holds only for a decoder whose
          // output is planar float.
          const float f = reinterpret_cast<float *>(frame->data[c])[i];
          // Without the clamp a decoded peak slightly above 1.0 would wrap to a negative sample.
          // 1.0 becomes 32767, stored below as the bytes 0xff, 0x7f.
          const auto v = std::int16_t(std::lround(std::clamp(f, -1.0f, 1.0f) * 32767));
          out.push_back(guint8(v & 0xff));
          out.push_back(guint8((v >> 8) & 0xff));
        }
    }
  }
  // After a refused packet the loop leaves with the packet's data still held, and this releases
  // it; on an already blank packet it does nothing.
  av_packet_unref(packet);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return out;
}

TEST(Faac, RawOutputDecodesWithTheCodecDataOfItsCaps) {
  CheckedElement enc("faac", "audio/mpeg, mpegversion = (int) 4, stream-format = (string) raw");
  const int samples = 48000;
  const Bytes input = sine(48000, 2, samples);
  pmf::CapsRef caps = pmf::test::caps(raw_caps(48000, 2).c_str());
  ASSERT_EQ(enc.push(input.data(), input.size(), caps.get(), 0), PMF_FLOW_OK);
  // The event goes in at the encoder's input, behind the samples. Without it the last partial
  // frame and the codec's delayed frames would not come out.
  EXPECT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_eos()));
  const std::vector<PmfBuffer *> out = enc.output();
  ASSERT_FALSE(out.empty());
  // The configuration has to be on the very first buffer's caps, since a decoder needs it before
  // it can read any raw frame.
  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(out[0]), 0);
  const GValue *value = pmf_structure_get_value(s, "codec_data");
  ASSERT_NE(value, nullptr);
  PmfBuffer *codec_data = pmf_value_get_buffer(value);
  const Bytes config(PMF_BUFFER_DATA(codec_data),
                     PMF_BUFFER_DATA(codec_data) + PMF_BUFFER_SIZE(codec_data));
  EXPECT_STREQ(pmf_structure_get_string(s, "profile"), "lc");
  EXPECT_STREQ(pmf_structure_get_string(s, "level"), "2");
  std::vector<Bytes> packets;
  guint64 samples_out = 0;
  for (PmfBuffer *b : out) {
    // A raw AAC frame opens with a three-bit element id, and only the end marker has all three
    // bits set, so a frame with sound in it cannot start with 0xff.
    EXPECT_NE(PMF_BUFFER_DATA(b)[0], 0xff);  // no ADTS header
    // The codec's priming frame comes first, without a time; the input's frames count on from
    // its first sample.
    if (packets.empty())
      EXPECT_FALSE(PMF_BUFFER_TIMESTAMP_IS_VALID(b));
    else
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(b), pmf_util_uint64_scale_int(samples_out, PMF_SECOND, 48000));
    EXPECT_EQ(PMF_BUFFER_DURATION(b), pmf_util_uint64_scale_int(1024, PMF_SECOND, 48000));
    // |packets| also tells whether the priming frame has passed, so the append below must stay
    // last in the loop. Times are scaled from the running sample count, not summed from rounded
    // durations: after three frames, 3072 samples at 48000 Hz are exactly 64 ms. To reach 48000
    // samples, 47 timed frames are needed, as 46 give only 47104.
    if (!packets.empty())
      samples_out += 1024;
    packets.emplace_back(PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b));
  }
  // The drain brought out the codec's delayed frames: at least every input sample is coded.
  EXPECT_GE(samples_out, guint64(samples));
  // The priming packet is decoded too, because AAC overlaps each frame with the one before;
  // aligned_snr() then allows for the delay.
  const Bytes decoded = decode_raw(config, packets);
  ASSERT_FALSE(decoded.empty());
  EXPECT_GT(aligned_snr(input, decoded, 2), 20.0);
}

// The audio encoder base cuts input in any pieces into frames of the codec's 1024 samples,
// times the output from the first input time, hands over the rest and drains at end of stream,
// and after a flush times again from the next input; the codec then starts a new stream.
TEST(Faac, PiecesBecomeFramesTimedFromTheFirstInput) {
  CheckedElement enc("faac", "audio/mpeg, mpegversion = (int) 4, stream-format = (string) adts");
  pmf::CapsRef caps = pmf::test::caps(raw_caps(44100, 1).c_str());
  // 4396 samples fill four frames and part of a fifth; with the priming frame that makes the six
  // buffers expected at least.
  const int samples = 4 * 1024 + 300;
  const Bytes input = sine(44100, 1, samples);
  std::size_t at = 0;
  // Sizes in bytes of mono 16-bit samples, neither a multiple of 1024 samples; 0 stands for the
  // rest, here 4396 - 1000 - 1777 = 1619 samples.
  for (std::size_t piece : {1000u * 2, 1777u * 2, 0u}) {
    const std::size_t n = piece ? piece : input.size() - at;
    // Only the first piece carries a time, so the later output times can come only from counting
    // samples on from one second.
    ASSERT_EQ(enc.push(input.data() + at, n, caps.get(), at ? PMF_CLOCK_TIME_NONE : PMF_SECOND),
              PMF_FLOW_OK);
    at += n;
  }
  EXPECT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_eos()));
  std::vector<PmfBuffer *> out = enc.output();
  // The codec's 1024 samples of priming come out first, untimed; every input sample is in
  // some frame after it.
  ASSERT_GE(out.size(), 6u);
  EXPECT_FALSE(PMF_BUFFER_TIMESTAMP_IS_VALID(out[0]));
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The priming frame at index 0 shifts the count by one: out[1] is at exactly one second,
    // out[2] 1024 samples later.
    if (i > 0)
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]),
                PMF_SECOND + pmf_util_uint64_scale_int((i - 1) * 1024, PMF_SECOND, 44100))
          << i;
    EXPECT_EQ(PMF_BUFFER_DURATION(out[i]), pmf_util_uint64_scale_int(1024, PMF_SECOND, 44100));
  }
  // output() returns the earlier buffers again along with the new ones, so the second stream
  // starts at this index.
  const std::size_t first_stream = out.size();

  EXPECT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_flush_start()));
  EXPECT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_flush_stop()));
  // Seven seconds does not follow on from the first stream, so a count carried over the flush
  // would show in the times below.
  ASSERT_EQ(enc.push(input.data(), input.size(), caps.get(), 7 * PMF_SECOND), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_eos()));
  out = enc.output();
  ASSERT_GE(out.size(), first_stream + 6);
  EXPECT_FALSE(PMF_BUFFER_TIMESTAMP_IS_VALID(out[first_stream]));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[first_stream + 1]), 7 * PMF_SECOND);
}

// One downstream caps string and what the encoder must answer to it. |codec_data| is true for the
// raw cases only: ADTS headers carry the configuration themselves.
struct NegotiationCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char *name;
  const char *downstream;
  int mpegversion;
  const char *stream_format, *profile;
  bool codec_data;
};

class FaacNegotiation : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(FaacNegotiation, OutputCapsFollowDownstream) {
  const NegotiationCase &c = GetParam();
  CheckedElement enc("faac", c.downstream);
  const Bytes input = sine(44100, 1, 1024);
  pmf::CapsRef caps = pmf::test::caps(raw_caps(44100, 1).c_str());
  ASSERT_EQ(enc.push(input.data(), input.size(), caps.get(), 0), PMF_FLOW_OK);
  PmfPad *srcpad = pmf_element_get_static_pad(enc.element(), "src");
  // The caps are read from the pad, not from a buffer, so the check does not depend on a frame
  // having come out after only 1024 samples. They are borrowed, and the pad is held until the
  // checks are done.
  PmfCaps *out = PMF_PAD_CAPS(srcpad);
  ASSERT_NE(out, nullptr);
  const PmfStructure *s = pmf_caps_get_structure(out, 0);
  gint mpegversion = 0, rate = 0;
  EXPECT_TRUE(pmf_structure_get_int(s, "mpegversion", &mpegversion));
  EXPECT_EQ(mpegversion, c.mpegversion);
  EXPECT_TRUE(pmf_structure_get_int(s, "rate", &rate) && rate == 44100);
  EXPECT_STREQ(pmf_structure_get_string(s, "stream-format"), c.stream_format);
  EXPECT_STREQ(pmf_structure_get_string(s, "profile"), c.profile);
  EXPECT_EQ(pmf_structure_has_field(s, "codec_data"), c.codec_data);
  pmf_object_unref(srcpad);
}

INSTANTIATE_TEST_SUITE_P(
    Downstream, FaacNegotiation,
    ::testing::Values(NegotiationCase{"raw_mpeg4",
                                      "audio/mpeg, mpegversion = (int) 4, stream-format = raw", 4,
                                      "raw", "lc", true},
                      NegotiationCase{"adts_mpeg4",
                                      "audio/mpeg, mpegversion = (int) 4, stream-format = adts", 4,
                                      "adts", "lc", false},
                      NegotiationCase{"mpeg2_main",
                                      "audio/mpeg, mpegversion = (int) 2, profile = (string) main, "
                                      "stream-format = adts",
                                      2, "adts", "main", false},
                      NegotiationCase{"mpeg4_ltp",
                                      "audio/mpeg, mpegversion = (int) 4, stream-format = raw, "
                                      "profile = (string) ltp",
                                      4, "raw", "ltp", true},
                      NegotiationCase{"mpeg4_main",
                                      "audio/mpeg, mpegversion = (int) 4, stream-format = adts, "
                                      "profile = (string) main",
                                      4, "adts", "main", false}),
    [](const auto &info) { return std::string(info.param.name); });

// AAC allows 6144 bits per channel in a frame of 1024 samples. At 8000 Hz mono that is 6144 * 8000
// / 1024 = 48000 bits per second, so 128000 is too much; at 44100 Hz stereo it is 529200, and
// 320000 fits.
TEST(Faac, BitRateCeilingAndRefusedConfigurations) {
  struct Case {
    int rate, channels, bitrate;
    bool warned;
  } cases[] = {{44100, 2, 320000, false}, {8000, 1, 128000, true}};
  for (const Case &c : cases) {
    CheckedElement enc("faac", "audio/mpeg, mpegversion = (int) 4, stream-format = adts");
    g_object_set(enc.element(), "rate-control", 2, "bitrate", c.bitrate, NULL);
    const Bytes input = sine(c.rate, c.channels, 2048);
    pmf::CapsRef caps = pmf::test::caps(raw_caps(c.rate, c.channels).c_str());
    // Too high a bit rate is no error: the push still succeeds, and only a warning is posted.
    ASSERT_EQ(enc.push(input.data(), input.size(), caps.get(), 0), PMF_FLOW_OK);
    std::vector<PmfMessage *> warnings = enc.pop_messages(PMF_MESSAGE_WARNING);
    EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.rate;
    for (PmfMessage *m : warnings) {
      GError *error = nullptr;
      gchar *debug = nullptr;
      // The parsed error and debug text belong to the caller, as do the popped messages, so each
      // is released in the loop.
      pmf_message_parse_warning(m, &error, &debug);
      EXPECT_EQ(error->domain, PMF_RESOURCE_ERROR);
      EXPECT_EQ(error->code, PMF_RESOURCE_ERROR_SETTINGS);
      EXPECT_NE(strstr(debug, "exceeds maximum allowed bitrate of 48000"), nullptr) << debug;
      g_error_free(error);
      g_free(debug);
      pmf_message_unref(m);
    }
  }
  // SSR is a configuration the codec refuses: the caps are.
  CheckedElement enc("faac",
                     "audio/mpeg, mpegversion = (int) 4, stream-format = adts, "
                     "profile = (string) ssr");
  const Bytes input = sine(44100, 1, 1024);
  pmf::CapsRef caps = pmf::test::caps(raw_caps(44100, 1).c_str());
  // The refusal shows in the push, whose buffer brings the caps that the codec is configured from.
  EXPECT_EQ(enc.push(input.data(), input.size(), caps.get(), 0), PMF_FLOW_NOT_NEGOTIATED);
}

TEST(Faac, SinkCapsCarryChannelPositions) {
  PmfElement *enc = pmf_element_factory_make("faac", nullptr);
  ASSERT_NE(enc, nullptr);
  PmfPad *sink = pmf_element_get_static_pad(enc, "sink");
  pmf::CapsRef caps(pmf::kAdopt, pmf_pad_get_caps(sink));
  // Six structures with nothing linked downstream; with one or two channels allowed downstream,
  // two remain below.
  ASSERT_EQ(pmf_caps_get_size(caps.get()), 6u);
  // The positions stand in AAC's own order, with the center ahead of left and right.
  pmf::CapsRef three = pmf::test::caps(
      "audio/x-raw-int, channels = (int) 3, channel-positions = (PmfAudioChannelPosition) < "
      "front-center, front-left, front-right >");
  EXPECT_TRUE(pmf_caps_can_intersect(caps.get(), three.get()));
  pmf_object_unref(sink);
  pmf_object_unref(enc);

  // Downstream's rates and channel counts narrow them.
  CheckedElement linked("faac", "audio/mpeg, rate = (int) 48000, channels = (int) [ 1, 2 ]");
  sink = pmf_element_get_static_pad(linked.element(), "sink");
  caps = pmf::CapsRef(pmf::kAdopt, pmf_pad_get_caps(sink));
  pmf_object_unref(sink);
  EXPECT_EQ(pmf_caps_get_size(caps.get()), 2u);
  for (const char *raw : {"audio/x-raw-int, rate = (int) 48000, channels = (int) 2",
                          "audio/x-raw-int, rate = (int) 44100, channels = (int) 2",
                          "audio/x-raw-int, rate = (int) 48000, channels = (int) 3"}) {
    // Only the first string contains this text: the second differs in its rate, the third in its
    // channel count, and each of these alone must be enough for a refusal.
    const bool takes = std::string(raw).find("48000, channels = (int) 2") != std::string::npos;
    EXPECT_EQ(pmf_caps_can_intersect(caps.get(), pmf::test::caps(raw).get()), takes) << raw;
  }
}

}  // namespace
}  // namespace pmf::faac::test
