// The gsm module as it registers: gsmenc's frames are sox's and toast's and untoast decodes
// them; gsmdec decodes sox's plain frames as sox does and WAV49 data from sox and ffmpeg as
// ffmpeg's libgsm_ms decoder does, whatever the input buffers' edges; the timestamps and
// offsets of both elements, the gap a corrupt frame leaves, and the caps gsmdec refuses.
#include <gsm.h>
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::gsm::test {
namespace {

using pmf::test::Bytes;
using pmf::test::CheckedElement;
using pmf::test::read_file;
using pmf::test::run_tool;

constexpr PmfClockTime kFrame = 20 * PMF_MSECOND;
constexpr const char *kRawCaps =
    "audio/x-raw-int, endianness = (int) 1234, signed = (boolean) true, width = (int) 16, "
    "depth = (int) 16, rate = (int) 8000, channels = (int) 1";
constexpr const char *kGsmCaps = "audio/x-gsm, rate = (int) 8000, channels = (int) 1";
constexpr const char *kMsGsmCaps = "audio/ms-gsm, rate = (int) 8000, channels = (int) 1";

pmf::CapsRef caps(const char *text) {
  return pmf::CapsRef(pmf::kAdopt, pmf_caps_from_string(text));
}

Bytes joined_output(const CheckedElement &element) {
  Bytes out;
  for (PmfBuffer *buffer : element.output())
    out.insert(out.end(), PMF_BUFFER_DATA(buffer),
               PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  return out;
}

// Pushes |size| bytes at |data| with |caps|, |timestamp| and, when |discont|, the discont flag.
PmfFlowReturn push(CheckedElement &element, const guint8 *data, std::size_t size, PmfCaps *caps,
                   PmfClockTime timestamp, bool discont) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(size));
  if (size)
    std::memcpy(PMF_BUFFER_DATA(buffer), data, size);
  pmf_buffer_set_caps(buffer, caps);
  PMF_BUFFER_TIMESTAMP(buffer) = timestamp;
  if (discont)
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
  return pmf_pad_push(element.src(), buffer);
}

// The bytes of the "data" chunk of the RIFF WAVE file |wav|.
Bytes wav_data(const Bytes &wav) {
  std::size_t at = 12;
  while (at + 8 <= wav.size()) {
    const std::size_t size =
        wav[at + 4] | (wav[at + 5] << 8) | (wav[at + 6] << 16) | (std::size_t(wav[at + 7]) << 24);
    if (std::memcmp(&wav[at], "data", 4) == 0)
      return Bytes(wav.begin() + std::ptrdiff_t(at + 8),
                   wav.begin() + std::ptrdiff_t(std::min(wav.size(), at + 8 + size)));
    at += 8 + size + (size & 1);
  }
  ADD_FAILURE() << "no data chunk";
  return {};
}

class GsmFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    wav_ = dir_.path("speech.wav");
    // A second of two tones with a sweep: 50 frames exactly.
    run_tool({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", wav_,
              "synth", "1", "sine", "300-900", "sine", "1200", "vol", "0.5"});
    raw_ = dir_.path("speech.raw");
    run_tool({"sox", wav_, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw_});
  }
  std::string path(const std::string &name) const { return dir_.path(name); }

  pmf::test::TempDir dir_;
  std::string wav_, raw_;
};

TEST(GsmModule, RegistersEncoderAndDecoder) {
  pmf::test::expect_factory_details("gsmenc", PMF_RANK_NONE, "gsm", "GSM audio encoder",
                                    "Codec/Encoder/Audio", "Encodes GSM audio");
  pmf::test::expect_factory_details("gsmdec", PMF_RANK_PRIMARY, "gsm", "GSM audio decoder",
                                    "Codec/Decoder/Audio", "Decodes GSM encoded audio");
}

// gsmenc in a pipeline writes the frames sox and toast write for the same samples, and
// untoast decodes them to what libgsm makes of them.
TEST_F(GsmFiles, EncoderMatchesSoxAndToast) {
  const std::string ours = path("ours.gsm");
  pmf::test::LaunchPipeline pipeline("filesrc location=\"" + raw_ + "\" blocksize=999 ! " +
                                     kRawCaps + " ! gsmenc ! filesink name=sink location=\"" +
                                     ours + "\"");
  ASSERT_EQ(pipeline.play_to_end(), "");
  const Bytes frames = read_file(ours);
  ASSERT_EQ(frames.size(), 50u * 33);
  run_tool({"sox", wav_, path("sox.gsm")});
  EXPECT_EQ(frames, read_file(path("sox.gsm")));
  const std::string toast = run_tool({"toast", "-l", "-c", raw_});
  EXPECT_EQ(std::string(frames.begin(), frames.end()), toast);

  const std::string decoded = run_tool({"untoast", "-l", "-c", ours});
  ASSERT_EQ(decoded.size(), 50u * 320);
  ::gsm state = gsm_create();
  std::string expected;
  for (std::size_t at = 0; at < frames.size(); at += 33) {
    gsm_signal samples[160];
    ASSERT_EQ(gsm_decode(state, const_cast<gsm_byte *>(&frames[at]), samples), 0);
    expected.append(reinterpret_cast<const char *>(samples), sizeof samples);
  }
  gsm_destroy(state);
  EXPECT_EQ(decoded, expected);
}

struct EncoderPush {
  std::size_t bytes;
  PmfClockTime timestamp;
  bool discont;
};
struct EncoderCase {
  const char *name;
  std::vector<EncoderPush> pushes;
  std::vector<PmfClockTime> stamps;  // of the frames, in order
};

class GsmEncTimes : public ::testing::TestWithParam<EncoderCase> {};

// Frames are 20 ms apart from the first input timestamp after start or a discontinuity (0
// when it has none); whole blocks only, the rest waits for more input or a discontinuity.
TEST_P(GsmEncTimes, FramesAreStampedFromTheTimeBase) {
  const EncoderCase &c = GetParam();
  CheckedElement enc("gsmenc");
  pmf::CapsRef raw = caps(kRawCaps);
  const Bytes silence(4000, 0);
  for (const EncoderPush &p : c.pushes)
    EXPECT_EQ(push(enc, silence.data(), p.bytes, raw.get(), p.timestamp, p.discont), PMF_FLOW_OK);
  std::vector<PmfClockTime> stamps;
  for (PmfBuffer *buffer : enc.output()) {
    EXPECT_EQ(PMF_BUFFER_SIZE(buffer), 33u);
    EXPECT_EQ(PMF_BUFFER_DURATION(buffer), kFrame);
    stamps.push_back(PMF_BUFFER_TIMESTAMP(buffer));
  }
  EXPECT_EQ(stamps, c.stamps);
}

constexpr PmfClockTime kNone = PMF_CLOCK_TIME_NONE;
constexpr PmfClockTime kSecond = PMF_SECOND;
INSTANTIATE_TEST_SUITE_P(
    Cases, GsmEncTimes,
    ::testing::Values(
        EncoderCase{"ThreeBlocksFromNothing", {{960, kNone, false}}, {0, kFrame, 2 * kFrame}},
        EncoderCase{"TwoBlocksAndARest", {{800, kNone, false}}, {0, kFrame}},
        EncoderCase{"TheRestCompletesTheNextBlock",
                    {{800, kNone, false}, {160, kNone, false}},
                    {0, kFrame, 2 * kFrame}},
        EncoderCase{"FirstTimestampIsTheBase",
                    {{640, kSecond, false}, {320, 7 * kSecond, false}},
                    {kSecond, kSecond + kFrame, kSecond + 2 * kFrame}},
        EncoderCase{"DiscontDropsTheRestAndTakesANewBase",
                    {{400, kSecond, false}, {320, 3 * kSecond, true}},
                    {kSecond, 3 * kSecond}},
        EncoderCase{"DiscontWithoutTimestampStartsAtZero",
                    {{320, kSecond, false}, {320, kNone, true}},
                    {kSecond, 0}}),
    pmf::test::CaseName());

// A flush and a restart from READY also take the next input's timestamp as the base.
TEST(GsmEnc, FlushAndRestartTakeANewTimeBase) {
  CheckedElement enc("gsmenc");
  pmf::CapsRef raw = caps(kRawCaps);
  const Bytes silence(400, 0);
  EXPECT_EQ(push(enc, silence.data(), 400, raw.get(), kSecond, false), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_flush_start()));
  EXPECT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_flush_stop()));
  EXPECT_EQ(push(enc, silence.data(), 320, raw.get(), 2 * kSecond, false), PMF_FLOW_OK);
  ASSERT_EQ(pmf_element_set_state(enc.element(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_EQ(pmf_element_set_state(enc.element(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(push(enc, silence.data(), 320, raw.get(), 9 * kSecond, false), PMF_FLOW_OK);
  std::vector<PmfClockTime> stamps;
  for (PmfBuffer *buffer : enc.output())
    stamps.push_back(PMF_BUFFER_TIMESTAMP(buffer));
  EXPECT_EQ(stamps, (std::vector<PmfClockTime>{kSecond, 2 * kSecond, 9 * kSecond}));
}

// sox's plain GSM file, read by filesrc in buffers that cut frames, decodes to sox's samples.
TEST_F(GsmFiles, DecoderMatchesSoxOnPlainFrames) {
  const std::string gsmfile = path("sox.gsm");
  run_tool({"sox", wav_, gsmfile});
  const std::string sox_raw = path("sox-decoded.raw");
  run_tool({"sox", gsmfile, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", sox_raw});
  const pmf::test::Decoded decoded = pmf::test::decode_with(
      "filesrc location=\"" + gsmfile + "\" blocksize=100 ! " + kGsmCaps + " ! gsmdec");
  EXPECT_EQ(decoded.error, "");
  EXPECT_EQ(pmf::test::joined(decoded), read_file(sox_raw));
  ASSERT_EQ(decoded.buffers.size(), 50u);
}

// WAV49 data of sox and of ffmpeg decodes as ffmpeg's libgsm_ms decoder decodes it, whether it
// comes whole, in pairs, in single frames or in pieces of odd sizes.
TEST_F(GsmFiles, DecoderMatchesFfmpegOnWav49) {
  run_tool({"sox", wav_, "-e", "gsm-full-rate", path("sox49.wav")});
  pmf::test::run_ffmpeg_tool({"-i", wav_, "-c:a", "libgsm_ms", path("ff49.wav")});
  for (const char *name : {"sox49.wav", "ff49.wav"}) {
    SCOPED_TRACE(name);
    const std::string reference = path(std::string(name) + ".raw");
    pmf::test::run_ffmpeg_tool(
        {"-c:a", "libgsm_ms", "-i", path(name), "-f", "s16le", "-c:a", "pcm_s16le", reference});
    const Bytes expected = read_file(reference);
    const Bytes data = wav_data(read_file(path(name)));
    // sox pads an odd data chunk with a byte that is no frame.
    ASSERT_EQ(expected.size(), data.size() / 65 * 640);
    ASSERT_GE(expected.size(), 24u * 640);
    for (std::size_t piece : {data.size(), std::size_t(65), std::size_t(33), std::size_t(1),
                              std::size_t(7), std::size_t(100)}) {
      SCOPED_TRACE(piece);
      CheckedElement dec("gsmdec");
      pmf::CapsRef ms = caps(kMsGsmCaps);
      for (std::size_t at = 0; at < data.size(); at += piece)
        EXPECT_EQ(
            push(dec, data.data() + at, std::min(piece, data.size() - at), ms.get(), kNone, false),
            PMF_FLOW_OK);
      EXPECT_EQ(joined_output(dec), expected);
    }
  }
}

// Plain frames at 8000 Hz: the first output carries the input timestamp, the next follow by
// 20 ms; offsets count samples from a fresh element. WAV49 pairs give two buffers each.
TEST(GsmDec, StampsAndOffsets) {
  ::gsm state = gsm_create();
  gsm_signal silence[160] = {};
  Bytes frames(66 * 2);
  for (std::size_t at = 0; at < frames.size(); at += 33)
    gsm_encode(state, silence, &frames[at]);
  gsm_destroy(state);

  {
    CheckedElement dec("gsmdec");
    pmf::CapsRef plain = caps(kGsmCaps);
    EXPECT_EQ(push(dec, frames.data(), 66, plain.get(), kSecond, false), PMF_FLOW_OK);
    const std::vector<PmfBuffer *> out = dec.output();
    ASSERT_EQ(out.size(), 2u);
    const PmfClockTime stamps[] = {kSecond, kSecond + kFrame};
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(PMF_BUFFER_SIZE(out[i]), 320u);
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), stamps[i]);
      EXPECT_EQ(PMF_BUFFER_DURATION(out[i]), kFrame);
      EXPECT_EQ(PMF_BUFFER_OFFSET(out[i]), 160 * i);
      EXPECT_EQ(PMF_BUFFER_OFFSET_END(out[i]), 160 * (i + 1));
    }
    gchar *text = pmf_caps_to_string(PMF_BUFFER_CAPS(out[0]));
    EXPECT_STREQ(text,
                 "audio/x-raw-int, endianness=(int)1234, signed=(boolean)true, width=(int)16, "
                 "depth=(int)16, rate=(int)8000, channels=(int)1");
    g_free(text);
  }

  // The harness keeps one list of output buffers: one element at a time.
  CheckedElement wav49("gsmdec");
  pmf::CapsRef ms = caps("audio/ms-gsm, rate = (int) 16000, channels = (int) 1");
  const Bytes pairs(130, 0);
  EXPECT_EQ(push(wav49, pairs.data(), 65, ms.get(), kNone, false), PMF_FLOW_OK);
  EXPECT_EQ(wav49.output().size(), 2u);
  EXPECT_EQ(push(wav49, pairs.data(), 130, ms.get(), kNone, false), PMF_FLOW_OK);
  ASSERT_EQ(wav49.output().size(), 6u);
  // 160 samples at 16000 Hz.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(wav49.output()[5]), 5 * 10 * PMF_MSECOND);
}

// A frame that does not decode leaves a 20 ms gap, its offsets used up; the frames around it
// decode.
TEST(GsmDec, CorruptFrameLeavesAGap) {
  ::gsm state = gsm_create();
  gsm_signal silence[160] = {};
  Bytes frames(99);
  for (std::size_t at = 0; at < frames.size(); at += 33)
    gsm_encode(state, silence, &frames[at]);
  gsm_destroy(state);
  frames[33] = 0x00;  // not the frame's magic number

  CheckedElement dec("gsmdec");
  pmf::CapsRef plain = caps(kGsmCaps);
  EXPECT_EQ(push(dec, frames.data(), frames.size(), plain.get(), 0, false), PMF_FLOW_OK);
  const std::vector<PmfBuffer *> out = dec.output();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 0u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1]), 2 * kFrame);
  EXPECT_EQ(PMF_BUFFER_OFFSET(out[1]), 320u);
}

// Caps gsmdec cannot decode are refused, and nothing comes out.
TEST(GsmDec, RefusesCapsWithoutRateOrOfAnotherType) {
  for (const char *text : {"audio/ms-gsm, channels = (int) 1", "audio/x-gsm, channels = (int) 1",
                           "audio/x-raw-int, rate = (int) 8000"}) {
    SCOPED_TRACE(text);
    CheckedElement dec("gsmdec");
    pmf::CapsRef refused = caps(text);
    const Bytes frames(66, 0);
    EXPECT_EQ(push(dec, frames.data(), frames.size(), refused.get(), kNone, false),
              PMF_FLOW_NOT_NEGOTIATED);
    EXPECT_TRUE(dec.output().empty());
  }
}

}  // namespace
}  // namespace pmf::gsm::test
