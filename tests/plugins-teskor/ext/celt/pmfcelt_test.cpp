// The celt module as it registers: celtenc ! celtdec on sox's sines at four rates in pipelines;
// celtenc between test pads (headers, frame sizes, times and granule positions, clipping, gaps,
// the drain, variable bit rate, tags, queries); celtdec between test pads (headers from caps and
// in-band, granule positions from times, end offsets and segments, the look-ahead after a
// discontinuity, concealment, frames the codec refuses, invalid headers, queries and seeks).
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>
#include <pmf/tag/musicbrainz.h>
#include <pmf/tag/vorbiscomment.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plugins-teskor/ext/celt/celt_codec.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_snr.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::celt::test {
namespace {

using pmf::test::Bytes;
using pmf::test::CheckedElement;

std::string raw_caps(int rate, int channels) {
  return "audio/x-raw-int, rate = (int) " + std::to_string(rate) + ", channels = (int) " +
         std::to_string(channels) +
         ", endianness = (int) 1234, signed = (boolean) true, width = (int) 16, depth = (int) 16";
}

// |samples| samples per channel of a 440 Hz sine at half scale, interleaved.
Bytes sine(int rate, int channels, int samples, double phase = 0) {
  Bytes out(std::size_t(samples) * channels * 2);
  for (int i = 0; i < samples; ++i)
    for (int c = 0; c < channels; ++c) {
      const auto v = std::int16_t(16000 * std::sin(phase + 2 * M_PI * 440 * i / rate));
      std::memcpy(&out[(std::size_t(i) * channels + c) * 2], &v, 2);
    }
  return out;
}

// Copies of the buffers |element| pushed, with their caps and metadata.
std::vector<pmf::MiniObjectRef<PmfBuffer>> copies(const std::vector<PmfBuffer *> &buffers) {
  std::vector<pmf::MiniObjectRef<PmfBuffer>> out;
  for (PmfBuffer *b : buffers)
    out.emplace_back(pmf::kAdopt, pmf_buffer_copy(b));
  return out;
}

TEST(CeltModule, RegistersBothElementsAndTheMusicBrainzTags) {
  pmf::test::expect_factory_details("celtenc", PMF_RANK_NONE, "celt", "Celt audio encoder",
                                    "Codec/Encoder/Audio", "Encodes audio in Celt format");
  pmf::test::expect_factory_details("celtdec", PMF_RANK_PRIMARY, "celt", "Celt audio decoder",
                                    "Codec/Decoder/Audio", "decode celt streams to audio");
  pmf::test::expect_module_license("celt", "CELT plugin library", "LGPL");
  PmfElement *enc = pmf_element_factory_make("celtenc", nullptr);
  ASSERT_NE(enc, nullptr);
  EXPECT_TRUE(pmf_tag_exists(PMF_TAG_MUSICBRAINZ_TRACKID));
  EXPECT_TRUE(PMF_IS_TAG_SETTER(enc));
  gint framesize = 0, prediction = -1;
  g_object_get(enc, "framesize", &framesize, "prediction", &prediction, NULL);
  EXPECT_EQ(framesize, 480);
  EXPECT_EQ(prediction, 0);
  pmf_object_unref(enc);
}

// celtenc ! celtdec in a pipeline on sox's sine: the sample count comes back (rounded up to
// whole frames) and the decoding, aligned for the codec's delay, is close to the input.
struct RoundTripCase {
  int rate, channels;
};

class CeltRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CeltRoundTrip, SineComesBackWithItsLength) {
  const auto [rate, channels] = GetParam();
  // libopus cannot run the default 480-sample frames at 44100 Hz: the encoder falls back to
  // 400 there by itself.
  const int frame = rate == 44100 ? 400 : 480;
  const std::string framesize = rate == 44100 ? "" : " framesize=" + std::to_string(frame);
  pmf::test::TempDir dir;
  const std::string raw = dir.path("sine.raw");
  pmf::test::run_tool({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels),
                       "-b", "16", "-e", "signed-integer", "-L", raw, "synth", "0.3", "sine", "440",
                       "vol", "0.5"});
  const Bytes input = pmf::test::read_file(raw);
  ASSERT_FALSE(input.empty());
  const std::size_t samples = input.size() / (2 * channels);
  pmf::test::CapturePipeline pipeline(
      "filesrc location=" + raw + " blocksize=3000 ! audioparse format=int rate=" +
      std::to_string(rate) + " channels=" + std::to_string(channels) +
      " width=16 depth=16 signed=true endianness=1234 ! celtenc" + framesize + " ! celtdec");
  ASSERT_EQ(pipeline.play_to_end(), "");
  Bytes output;
  for (const auto &b : pipeline.buffers())
    output.insert(output.end(), PMF_BUFFER_DATA(b.get()),
                  PMF_BUFFER_DATA(b.get()) + PMF_BUFFER_SIZE(b.get()));
  const std::size_t frames = (samples + frame - 1) / frame;
  ASSERT_EQ(output.size() / (2 * channels), frames * frame);

  // The best alignment within a frame (the first frame left out), then the signal-to-noise
  // ratio there.
  const double best =
      pmf::test::aligned_snr_db(input, output, channels, std::size_t(frame), frame - 1);
  EXPECT_GT(best, 15.0);
}

INSTANTIATE_TEST_SUITE_P(RatesAndChannels, CeltRoundTrip,
                         ::testing::Values(RoundTripCase{32000, 1}, RoundTripCase{32000, 2},
                                           RoundTripCase{44100, 1}, RoundTripCase{44100, 2},
                                           RoundTripCase{48000, 1}, RoundTripCase{48000, 2},
                                           RoundTripCase{64000, 1}, RoundTripCase{64000, 2}),
                         [](const auto &info) {
                           return std::to_string(info.param.rate) + "_" +
                                  std::to_string(info.param.channels);
                         });

class CeltEnc : public ::testing::Test {
 protected:
  explicit CeltEnc(const char *sink_caps = nullptr) : enc_("celtenc", sink_caps) {}
  PmfFlowReturn push(const Bytes &bytes, PmfClockTime ts, PmfClockTime duration) {
    return enc_.push(bytes.data(), bytes.size(), caps_.get(), ts, duration);
  }
  // The pushed buffers after the two headers.
  std::vector<PmfBuffer *> frames() {
    std::vector<PmfBuffer *> out = enc_.output();
    return out.size() > 2 ? std::vector<PmfBuffer *>(out.begin() + 2, out.end())
                          : std::vector<PmfBuffer *>{};
  }
  CheckedElement enc_;
  pmf::CapsRef caps_ = pmf::test::caps(raw_caps(48000, 2).c_str());
};

TEST_F(CeltEnc, HeadersThenFramesAtTheDefaults) {
  ASSERT_EQ(push(sine(48000, 2, 960), 0, 20 * PMF_MSECOND), PMF_FLOW_OK);
  const std::vector<PmfBuffer *> out = enc_.output();
  ASSERT_EQ(out.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(out[i], PMF_BUFFER_FLAG_IN_CAPS));
    EXPECT_EQ(PMF_BUFFER_OFFSET_END(out[i]), 0u);
  }
  EXPECT_EQ(PMF_BUFFER_SIZE(out[0]), 60u);
  CELTHeader header;
  ASSERT_EQ(celt_header_from_packet(PMF_BUFFER_DATA(out[0]), 60, &header), CELT_OK);
  EXPECT_EQ(header.sample_rate, 48000);
  EXPECT_EQ(header.nb_channels, 2);
  EXPECT_EQ(header.frame_size, 480);
  gchar *vendor = nullptr;
  PmfTagList *tags = pmf_tag_list_from_vorbiscomment_buffer(out[1], nullptr, 0, &vendor);
  ASSERT_NE(tags, nullptr);
  EXPECT_STREQ(vendor, "Encoded with Plumora Celtenc");
  g_free(vendor);
  pmf_tag_list_free(tags);

  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(out[2]), 0);
  gint rate = 0, channels = 0, frame_size = 0;
  EXPECT_TRUE(pmf_structure_get_int(s, "rate", &rate) && rate == 48000);
  EXPECT_TRUE(pmf_structure_get_int(s, "channels", &channels) && channels == 2);
  EXPECT_TRUE(pmf_structure_get_int(s, "frame-size", &frame_size) && frame_size == 480);
  const GValue *array = pmf_structure_get_value(s, "streamheader");
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(pmf_value_array_get_size(array), 2u);
  PmfBuffer *first = pmf_value_get_buffer(pmf_value_array_get_value(array, 0));
  EXPECT_EQ(PMF_BUFFER_SIZE(first), 60u);
  EXPECT_EQ(std::memcmp(PMF_BUFFER_DATA(first), PMF_BUFFER_DATA(out[0]), 60), 0);

  // (64000 x 480 / 48000 + 4) / 8 = 80 bytes, 10 ms apart, granule positions 480, 960.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(PMF_BUFFER_SIZE(out[2 + i]), 80u);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[2 + i]), i * 10 * PMF_MSECOND);
    EXPECT_EQ(PMF_BUFFER_DURATION(out[2 + i]), 10 * PMF_MSECOND);
    EXPECT_EQ(PMF_BUFFER_OFFSET_END(out[2 + i]), guint64(480 * (i + 1)));
    EXPECT_EQ(PMF_BUFFER_OFFSET(out[2 + i]), (i + 1) * 10 * PMF_MSECOND);
  }
}

TEST_F(CeltEnc, FirstTimestampSetsTheGranuleOffset) {
  ASSERT_EQ(push(sine(48000, 2, 480), 2 * PMF_SECOND, 10 * PMF_MSECOND), PMF_FLOW_OK);
  const std::vector<PmfBuffer *> out = frames();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(out[0]), 96480u);
  EXPECT_EQ(PMF_BUFFER_OFFSET(out[0]), 2010 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 2 * PMF_SECOND);
}

TEST_F(CeltEnc, OverlappingInputIsClippedOrDropped) {
  // 20 ms, then 10 ms wholly inside it (dropped), then 20 ms half over it (clipped to 10 ms).
  ASSERT_EQ(push(sine(48000, 2, 960), 0, 20 * PMF_MSECOND), PMF_FLOW_OK);
  ASSERT_EQ(push(sine(48000, 2, 480), 5 * PMF_MSECOND, 10 * PMF_MSECOND), PMF_FLOW_OK);
  EXPECT_EQ(frames().size(), 2u);
  ASSERT_EQ(push(sine(48000, 2, 960), 10 * PMF_MSECOND, 20 * PMF_MSECOND), PMF_FLOW_OK);
  const std::vector<PmfBuffer *> out = frames();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[2]), 20 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(out[2]), 1440u);
}

TEST_F(CeltEnc, GapFlushesAPaddedFrameAndRestartsTheTimeBase) {
  // 15 ms (one frame and half of one), then input at 100 ms.
  ASSERT_EQ(push(sine(48000, 2, 720), 0, 15 * PMF_MSECOND), PMF_FLOW_OK);
  ASSERT_EQ(push(sine(48000, 2, 480), 100 * PMF_MSECOND, 10 * PMF_MSECOND), PMF_FLOW_OK);
  const std::vector<PmfBuffer *> out = frames();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1]), 10 * PMF_MSECOND);  // the padded frame
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(out[1]), 960u);
  // The time base restarts at 100 ms: the first frame after the gap ends at 4800 + 480.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[2]), 100 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(out[2]), 5280u);
  // A jump of less than one frame's time leaves the time base alone.
  ASSERT_EQ(push(sine(48000, 2, 480), 115 * PMF_MSECOND, 10 * PMF_MSECOND), PMF_FLOW_OK);
  ASSERT_EQ(frames().size(), 4u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(frames()[3]), 110 * PMF_MSECOND);
}

TEST_F(CeltEnc, EndOfStreamCodesTheQueuedSamplesPadded) {
  ASSERT_EQ(push(sine(48000, 2, 100), 0, PMF_CLOCK_TIME_NONE), PMF_FLOW_OK);
  EXPECT_TRUE(frames().empty());
  EXPECT_TRUE(pmf_pad_push_event(enc_.src(), pmf_event_new_eos()));
  ASSERT_EQ(frames().size(), 1u);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(frames()[0]), 480u);
}

TEST_F(CeltEnc, ConvertQueriesOnBothPads) {
  gint64 value = 0;
  ASSERT_EQ(push(sine(48000, 2, 960), 0, 20 * PMF_MSECOND), PMF_FLOW_OK);
  PmfPad *sinkpad = pmf_element_get_static_pad(enc_.element(), "sink");
  PmfFormat dest = PMF_FORMAT_TIME;
  EXPECT_TRUE(pmf_pad_query_convert(sinkpad, PMF_FORMAT_BYTES, 192000, &dest, &value));
  EXPECT_EQ(value, gint64(PMF_SECOND));
  dest = PMF_FORMAT_DEFAULT;
  EXPECT_TRUE(pmf_pad_query_convert(sinkpad, PMF_FORMAT_TIME, PMF_SECOND, &dest, &value));
  EXPECT_EQ(value, 48000);
  // Equal formats do not convert.
  PmfQuery *same = pmf_query_new_convert(PMF_FORMAT_BYTES, 4, PMF_FORMAT_BYTES);
  EXPECT_FALSE(pmf_pad_query(sinkpad, same));
  pmf_query_unref(same);
  pmf_object_unref(sinkpad);
  // The source pad converts at the average coded rate: 2 x 80 + headers bytes per 20 ms.
  PmfPad *srcpad = pmf_element_get_static_pad(enc_.element(), "src");
  dest = PMF_FORMAT_BYTES;
  EXPECT_TRUE(pmf_pad_query_convert(srcpad, PMF_FORMAT_TIME, PMF_SECOND, &dest, &value));
  guint64 bytes_out = 0;
  for (PmfBuffer *b : enc_.output())
    bytes_out += PMF_BUFFER_SIZE(b);
  EXPECT_EQ(value, gint64(bytes_out * 48000 / 960));
  dest = PMF_FORMAT_DEFAULT;
  EXPECT_FALSE(pmf_pad_query_convert(srcpad, PMF_FORMAT_TIME, PMF_SECOND, &dest, &value));
  pmf_object_unref(srcpad);
}

TEST_F(CeltEnc, TagsGoIntoTheCommentPacket) {
  PmfTagList *tags = pmf_tag_list_new();
  pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_TITLE, "Sine \"one\"",
                   PMF_TAG_MUSICBRAINZ_TRACKID, "0b3e8a9c-1234-4bcd-9ef0-123456789abc", NULL);
  ASSERT_TRUE(pmf_pad_push_event(enc_.src(), pmf_event_new_tag(tags)));
  ASSERT_EQ(push(sine(48000, 2, 480), 0, 10 * PMF_MSECOND), PMF_FLOW_OK);
  const std::vector<PmfBuffer *> out = enc_.output();
  ASSERT_GE(out.size(), 2u);
  PmfTagList *back = pmf_tag_list_from_vorbiscomment_buffer(out[1], nullptr, 0, nullptr);
  ASSERT_NE(back, nullptr);
  gchar *title = nullptr, *track = nullptr;
  EXPECT_TRUE(pmf_tag_list_get_string(back, PMF_TAG_TITLE, &title));
  EXPECT_STREQ(title, "Sine \"one\"");
  EXPECT_TRUE(pmf_tag_list_get_string(back, PMF_TAG_MUSICBRAINZ_TRACKID, &track));
  EXPECT_STREQ(track, "0b3e8a9c-1234-4bcd-9ef0-123456789abc");
  g_free(title);
  g_free(track);
  pmf_tag_list_free(back);
}

TEST(CeltEncSettings, FrameSizeBitRateAndRefusals) {
  const pmf::CapsRef caps = pmf::test::caps(raw_caps(48000, 1).c_str());
  const Bytes input = sine(48000, 1, 1024);
  struct Case {
    const char *name;
    const char *sink_caps;
    int framesize;  // 0: unset
    gboolean cbr;
    int expected_frame;  // samples; 0: caps refused
    guint max_bytes;
  } cases[] = {
      {"downstream frame size", "audio/x-celt, frame-size = (int) 240", 0, TRUE, 240,
       (64000 * 240 / 48000 + 4) / 8},
      {"property over downstream", "audio/x-celt, frame-size = (int) { 240, 120 }", 120, TRUE, 120,
       (64000 * 120 / 48000 + 4) / 8},
      {"variable bit rate", nullptr, 0, FALSE, 480, (128000 * 480 / 48000 + 4) / 8},
      {"odd frame size", nullptr, 481, TRUE, 0, 0},
  };
  for (const Case &c : cases) {
    CheckedElement enc("celtenc", c.sink_caps);
    g_object_set(enc.element(), "cbr", c.cbr, "max-bitrate", 128000, "bitrate", 32000, NULL);
    if (c.framesize)
      g_object_set(enc.element(), "framesize", c.framesize, NULL);
    if (c.cbr)
      g_object_set(enc.element(), "bitrate", 64000, NULL);
    const PmfFlowReturn ret = enc.push(input.data(), input.size(), caps.get(), 0);
    if (!c.expected_frame) {
      EXPECT_EQ(ret, PMF_FLOW_NOT_NEGOTIATED) << c.name;
      continue;
    }
    ASSERT_EQ(ret, PMF_FLOW_OK) << c.name;
    const std::vector<PmfBuffer *> out = enc.output();
    ASSERT_EQ(out.size(), 2u + 1024 / c.expected_frame) << c.name;
    for (std::size_t i = 2; i < out.size(); ++i) {
      EXPECT_EQ(PMF_BUFFER_OFFSET_END(out[i]), (i - 1) * guint64(c.expected_frame)) << c.name;
      if (c.cbr)
        EXPECT_EQ(PMF_BUFFER_SIZE(out[i]), c.max_bytes) << c.name;
      else
        EXPECT_LE(PMF_BUFFER_SIZE(out[i]), c.max_bytes) << c.name;
    }
  }
  // Frame sizes set by the application that no mode takes, among them sizes libopus aborts
  // the process on (it frees memory it never set making 224 at 48000 Hz, and asserts on the
  // 22 bands of 480 at 44100 Hz): refused before libopus, with an error naming the sizes that
  // work.
  const struct {
    int rate, framesize;
    const char *works;  // in the list of sizes that work
  } refused[] = {
      {48000, 224, " 240"}, {32000, 100, " 96"}, {44100, 480, " 400"}, {64000, 500, " 480"}};
  for (const auto &r : refused) {
    SCOPED_TRACE(std::to_string(r.framesize) + " at " + std::to_string(r.rate));
    CheckedElement at_rate("celtenc");
    g_object_set(at_rate.element(), "framesize", r.framesize, NULL);
    const pmf::CapsRef rate_caps = pmf::test::caps(raw_caps(r.rate, 2).c_str());
    const Bytes samples = sine(r.rate, 2, 1024);
    EXPECT_EQ(at_rate.push(samples.data(), samples.size(), rate_caps.get(), 0),
              PMF_FLOW_NOT_NEGOTIATED);
    const std::vector<PmfMessage *> errors = at_rate.pop_messages(PMF_MESSAGE_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    GError *error = nullptr;
    gchar *debug = nullptr;
    pmf_message_parse_error(errors[0], &error, &debug);
    EXPECT_TRUE(g_error_matches(error, PMF_STREAM_ERROR, PMF_STREAM_ERROR_FORMAT));
    const std::string text = debug ? debug : "";
    EXPECT_NE(text.find("CELT cannot code frames of " + std::to_string(r.framesize) +
                        " samples at " + std::to_string(r.rate) + " Hz"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(r.works), std::string::npos) << text;
    g_error_free(error);
    g_free(debug);
    pmf_message_unref(errors[0]);
  }
  // Data before caps.
  CheckedElement enc("celtenc");
  EXPECT_EQ(enc.push(input.data(), input.size(), nullptr, 0), PMF_FLOW_NOT_NEGOTIATED);
  EXPECT_EQ(enc.first_error(), std::make_pair(PMF_CORE_ERROR, gint(PMF_CORE_ERROR_NEGOTIATION)));
}

// A coded stream of |frames| frames at 48000 Hz stereo: headers and frames, as celtenc made them.
std::vector<pmf::MiniObjectRef<PmfBuffer>> coded_stream(int frames) {
  CheckedElement enc("celtenc");
  const pmf::CapsRef caps = pmf::test::caps(raw_caps(48000, 2).c_str());
  const Bytes input = sine(48000, 2, 480 * frames);
  EXPECT_EQ(enc.push(input.data(), input.size(), caps.get(), 0, 10 * frames * PMF_MSECOND),
            PMF_FLOW_OK);
  return copies(enc.output());
}

PmfEvent *seen = nullptr;  // the last upstream event keep_event took
gboolean keep_event(PmfPad *, PmfEvent *event) {
  seen = event;
  return TRUE;
}

class CeltDec : public ::testing::Test {
 protected:
  PmfFlowReturn push(PmfBuffer *b, PmfClockTime ts, guint64 end = PMF_BUFFER_OFFSET_NONE,
                     bool discont = false, PmfCaps *caps = nullptr) {
    PmfBuffer *copy = pmf_buffer_copy(b);
    pmf_buffer_set_caps(copy, caps);
    PMF_BUFFER_TIMESTAMP(copy) = ts;
    PMF_BUFFER_OFFSET_END(copy) = end;
    if (discont)
      PMF_BUFFER_FLAG_SET(copy, PMF_BUFFER_FLAG_DISCONT);
    else
      PMF_BUFFER_FLAG_UNSET(copy, PMF_BUFFER_FLAG_DISCONT);
    return pmf_pad_push(dec_.src(), copy);
  }
  bool segment(PmfClockTime start, bool update = false) {
    return pmf_pad_push_event(
        dec_.src(),
        pmf_event_new_new_segment(update, 1.0, PMF_FORMAT_TIME, gint64(start), -1, gint64(start)));
  }
  CheckedElement dec_{"celtdec"};
  std::vector<pmf::MiniObjectRef<PmfBuffer>> stream_ = coded_stream(4);
};

TEST_F(CeltDec, InBandHeadersThenDataTimedFromTheSegment) {
  ASSERT_EQ(stream_.size(), 6u);
  ASSERT_EQ(push(stream_[0].get(), PMF_CLOCK_TIME_NONE), PMF_FLOW_OK);
  ASSERT_EQ(push(stream_[1].get(), PMF_CLOCK_TIME_NONE), PMF_FLOW_OK);
  // The comment packet's tags.
  bool codec = false;
  for (PmfMessage *m : dec_.pop_messages(PMF_MESSAGE_TAG)) {
    PmfTagList *tags = nullptr;
    pmf_message_parse_tag(m, &tags);
    gchar *text = nullptr;
    if (pmf_tag_list_get_string(tags, PMF_TAG_AUDIO_CODEC, &text))
      codec = g_str_equal(text, "Celt");
    g_free(text);
    EXPECT_TRUE(pmf_tag_list_get_string(tags, PMF_TAG_ENCODER, &text));
    EXPECT_STREQ(text, "Encoded with Plumora Celtenc");
    g_free(text);
    pmf_tag_list_free(tags);
    pmf_message_unref(m);
  }
  EXPECT_TRUE(codec);
  // No segment yet: the granule position starts at one frame, the time at 0.
  ASSERT_EQ(push(stream_[2].get(), PMF_CLOCK_TIME_NONE), PMF_FLOW_OK);
  // A time segment at 1 s: 48480 and 1 s, then 48960 and 1.01 s.
  ASSERT_TRUE(segment(PMF_SECOND));
  ASSERT_EQ(push(stream_[3].get(), PMF_CLOCK_TIME_NONE), PMF_FLOW_OK);
  ASSERT_EQ(push(stream_[4].get(), PMF_CLOCK_TIME_NONE), PMF_FLOW_OK);
  const std::vector<PmfBuffer *> out = dec_.output();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(out[0]), 480u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 0u);
  EXPECT_EQ(PMF_BUFFER_SIZE(out[0]), 1920u);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(out[1]), 48480u);
  EXPECT_EQ(PMF_BUFFER_OFFSET(out[1]), 48000u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1]), PMF_SECOND);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(out[2]), 48960u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[2]), 1010 * PMF_MSECOND);
  EXPECT_EQ(PMF_BUFFER_DURATION(out[2]), 10 * PMF_MSECOND);
}

TEST_F(CeltDec, HeadersFromCapsAndTheirInBandCopiesDropped) {
  PmfCaps *caps = PMF_BUFFER_CAPS(stream_[2].get());
  ASSERT_NE(caps, nullptr);
  ASSERT_TRUE(segment(0));
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(push(stream_[i].get(), PMF_CLOCK_TIME_NONE, PMF_BUFFER_OFFSET_NONE, false, caps),
              PMF_FLOW_OK);
  EXPECT_TRUE(dec_.output().empty());
  // A data buffer without time but with an end offset takes it as its granule position.
  ASSERT_EQ(push(stream_[2].get(), PMF_CLOCK_TIME_NONE, 9600, false, caps), PMF_FLOW_OK);
  // The first buffer after a discontinuity loses the look-ahead, not its duration.
  ASSERT_EQ(push(stream_[3].get(), 500 * PMF_MSECOND, PMF_BUFFER_OFFSET_NONE, true, caps),
            PMF_FLOW_OK);
  const std::vector<PmfBuffer *> out = dec_.output();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(PMF_BUFFER_OFFSET_END(out[0]), 9600u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 9120 * PMF_SECOND / 48000);
  EXPECT_LT(PMF_BUFFER_SIZE(out[1]), 1920u);
  EXPECT_EQ(PMF_BUFFER_SIZE(out[1]) % 4, 0u);
  EXPECT_EQ(PMF_BUFFER_DURATION(out[1]), 10 * PMF_MSECOND);
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(out[1], PMF_BUFFER_FLAG_DISCONT));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1]), 500 * PMF_MSECOND);
}

TEST_F(CeltDec, SegmentUpdateAheadConcealsOneFrame) {
  ASSERT_TRUE(segment(2 * PMF_SECOND));
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(push(stream_[i].get(), PMF_CLOCK_TIME_NONE), PMF_FLOW_OK);
  ASSERT_TRUE(segment(3 * PMF_SECOND, true));
  const std::vector<PmfBuffer *> out = dec_.output();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 2 * PMF_SECOND);
  // Segments in other formats or at negative rates are refused.
  EXPECT_FALSE(pmf_pad_push_event(
      dec_.src(), pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0)));
  EXPECT_FALSE(pmf_pad_push_event(
      dec_.src(), pmf_event_new_new_segment(FALSE, -1.0, PMF_FORMAT_TIME, 0, -1, 0)));
}

TEST_F(CeltDec, QueriesAndSeekInSamplesBytesAndTime) {
  PmfPad *sinkpad = pmf_element_get_static_pad(dec_.element(), "sink");
  PmfPad *srcpad = pmf_element_get_static_pad(dec_.element(), "src");
  gint64 value = 0;
  PmfFormat dest = PMF_FORMAT_TIME;
  // Nothing converts before the first buffer.
  EXPECT_FALSE(pmf_pad_query_convert(sinkpad, PMF_FORMAT_DEFAULT, 48000, &dest, &value));
  ASSERT_TRUE(segment(0));
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(push(stream_[i].get(), PMF_CLOCK_TIME_NONE), PMF_FLOW_OK);
  dest = PMF_FORMAT_TIME;
  EXPECT_TRUE(pmf_pad_query_convert(sinkpad, PMF_FORMAT_DEFAULT, 48000, &dest, &value));
  EXPECT_EQ(value, gint64(PMF_SECOND));
  dest = PMF_FORMAT_BYTES;
  EXPECT_FALSE(pmf_pad_query_convert(sinkpad, PMF_FORMAT_DEFAULT, 48000, &dest, &value));
  PmfFormat format = PMF_FORMAT_BYTES;
  EXPECT_TRUE(pmf_pad_query_position(srcpad, &format, &value));
  EXPECT_EQ(value, 1920);  // one frame of 10 ms, stereo
  // A seek in samples goes upstream in time.
  pmf_pad_set_event_function(dec_.src(), keep_event);
  EXPECT_TRUE(pmf_pad_send_event(
      srcpad, pmf_event_new_seek(1.0, PMF_FORMAT_DEFAULT, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                 24000, PMF_SEEK_TYPE_SET, 48000)));
  ASSERT_NE(seen, nullptr);
  PmfFormat seek_format;
  gint64 start, stop;
  pmf_event_parse_seek(seen, nullptr, &seek_format, nullptr, nullptr, &start, nullptr, &stop);
  EXPECT_EQ(seek_format, PMF_FORMAT_TIME);
  EXPECT_EQ(start, gint64(500 * PMF_MSECOND));
  EXPECT_EQ(stop, gint64(PMF_SECOND));
  pmf_event_unref(seen);
  seen = nullptr;
  pmf_object_unref(sinkpad);
  pmf_object_unref(srcpad);
}

// A frame the codec refuses (longer than any CELT frame) is a decode warning and the stream goes
// on; a run of them ends it with an error, where each used to stop the stream without one.
TEST_F(CeltDec, RefusedFramesAreWarningsUntilARunOfThemEndsTheStream) {
  ASSERT_TRUE(segment(0));
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(push(stream_[i].get(), PMF_CLOCK_TIME_NONE), PMF_FLOW_OK);
  Bytes huge(1400, 0x55);
  auto push_huge = [&] {
    PmfBuffer *b = pmf_buffer_new_and_alloc(guint(huge.size()));
    std::memcpy(PMF_BUFFER_DATA(b), huge.data(), huge.size());
    return pmf_pad_push(dec_.src(), b);
  };
  ASSERT_EQ(push_huge(), PMF_FLOW_OK);
  ASSERT_EQ(push(stream_[2].get(), PMF_CLOCK_TIME_NONE), PMF_FLOW_OK);
  EXPECT_EQ(dec_.output().size(), 1u);
  std::vector<PmfMessage *> warnings = dec_.pop_messages(PMF_MESSAGE_WARNING);
  EXPECT_EQ(warnings.size(), 1u);
  for (PmfMessage *m : warnings)
    pmf_message_unref(m);
  // A good frame ended that run; ten refused in a row end the stream.
  PmfFlowReturn ret = PMF_FLOW_OK;
  for (int i = 0; i < 10 && ret == PMF_FLOW_OK; ++i)
    ret = push_huge();
  EXPECT_EQ(ret, PMF_FLOW_ERROR);
  EXPECT_EQ(dec_.first_error(), std::make_pair(PMF_STREAM_ERROR, gint(PMF_STREAM_ERROR_DECODE)));
}

TEST(CeltDecHeaders, InvalidHeadersAreDecodeErrorsAndDataAfterThemNeverDecodes) {
  CELTMode *mode = celt_mode_create(48000, 480, nullptr);
  CELTHeader good;
  celt_header_init(&good, mode, 2);
  celt_mode_destroy(mode);
  struct Case {
    const char *name;
    void (*spoil)(CELTHeader &);
  } cases[] = {
      {"codec id", [](CELTHeader &h) { h.codec_id[7] = 'X'; }},
      {"rate", [](CELTHeader &h) { h.sample_rate = 7999; }},
      {"channels", [](CELTHeader &h) { h.nb_channels = 3; }},
      {"frame size", [](CELTHeader &h) { h.frame_size = 0; }},
      {"odd frame size", [](CELTHeader &h) { h.frame_size = 481; }},
      // A mode libopus frees memory of it never set while making it.
      {"frame size without a mode", [](CELTHeader &h) { h.frame_size = 224; }},
  };
  for (const Case &c : cases) {
    CELTHeader header = good;
    c.spoil(header);
    PmfBuffer *packet = pmf_buffer_new_and_alloc(60);
    celt_header_to_packet(&header, PMF_BUFFER_DATA(packet), 60);
    CheckedElement dec("celtdec");
    EXPECT_EQ(pmf_pad_push(dec.src(), packet), PMF_FLOW_ERROR) << c.name;
    EXPECT_EQ(dec.first_error(), std::make_pair(PMF_STREAM_ERROR, gint(PMF_STREAM_ERROR_DECODE)))
        << c.name;
    // Comment, then a data packet with no decoder to take it.
    for (int i = 0; i < 2; ++i) {
      PmfBuffer *data = pmf_buffer_new_and_alloc(80);
      std::memset(PMF_BUFFER_DATA(data), 0x55, 80);
      pmf_pad_push(dec.src(), data);
    }
    EXPECT_EQ(dec.first_error(), std::make_pair(PMF_STREAM_ERROR, gint(PMF_STREAM_ERROR_DECODE)))
        << c.name;
    EXPECT_TRUE(dec.output().empty()) << c.name;
  }
  // A short packet.
  CheckedElement dec("celtdec");
  PmfBuffer *packet = pmf_buffer_new_and_alloc(20);
  std::memset(PMF_BUFFER_DATA(packet), 0, 20);
  EXPECT_EQ(pmf_pad_push(dec.src(), packet), PMF_FLOW_ERROR);
}

}  // namespace
}  // namespace pmf::celt::test
