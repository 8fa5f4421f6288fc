// "wavparse" in real pipelines on WAV files sox writes in each format, in pull mode (straight
// after "filesrc") and in push mode (behind a "queue"): the data comes out as sox's raw
// samples, byte for byte, with caps of the format (channel positions for an extensible file);
// chunks before the data are skipped, a data size of 0 or 0xFFFFFFFF reads to the end, a
// truncated file ends at its last whole block, time seeks forwards and back land on a block,
// and an unknown format tag is an error naming it. Between test pads in pull mode: backwards
// playback, segment seeks and the duration.
#include "tests/plugins-oskel/pmf/audiofx/sox_reference.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_pull.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/check/pmfcheck.h>

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::wavparse::test {
namespace {

using pmf::audiofx::test::run_sox;
using pmf::test::CapturePipeline;
using pmf::test::TempDir;

// How the parser is driven: "filesrc" serves ranges, a queue in between pushes.
struct Mode {
  const char *name;
  const char *between;  // launch text between "filesrc" and "wavparse"
};
const Mode kModes[] = {{"Pull", " ! "}, {"Push", " ! queue ! "}};

std::string mode_name(const testing::TestParamInfo<Mode> &param_info) {
  return param_info.param.name;
}

std::string parse_line(const std::string &path, const Mode &mode, int blocksize) {
  return "filesrc location=" + path + " blocksize=" + std::to_string(blocksize) + mode.between +
         "wavparse";
}

std::string file_bytes(const std::string &path) {
  gchar *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr))
    return {};
  std::string bytes(contents, length);
  g_free(contents);
  return bytes;
}

std::string joined(const std::vector<pmf::MiniObjectRef<PmfBuffer>> &buffers) {
  std::string bytes;
  for (const auto &buffer : buffers)
    bytes.append(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer.get())),
                 PMF_BUFFER_SIZE(buffer.get()));
  return bytes;
}

std::string captured(const CapturePipeline &pipeline) {
  return joined(pipeline.buffers());
}

std::string caps_of(const CapturePipeline &pipeline) {
  const auto buffers = pipeline.buffers();
  if (buffers.empty())
    return {};
  gchar *text = pmf_caps_to_string(PMF_BUFFER_CAPS(buffers.front().get()));
  std::string result = text;
  g_free(text);
  return result;
}

// The offset of the data chunk's size field in |wav|.
std::size_t data_size_field(const std::string &wav) {
  std::size_t at = 12;
  while (at + 8 <= wav.size()) {
    const guint32 size = static_cast<guint8>(wav[at + 4]) | static_cast<guint8>(wav[at + 5]) << 8 |
                         static_cast<guint8>(wav[at + 6]) << 16 |
                         static_cast<guint32>(static_cast<guint8>(wav[at + 7])) << 24;
    if (wav.compare(at, 4, "data") == 0)
      return at + 4;
    at += 8 + size + (size & 1);
  }
  return std::string::npos;
}

struct FormatCase {
  const char *name;
  std::vector<std::string> encoding;  // sox's output options
  int channels;
  const char *caps_start;  // the caps' media type and what follows it at once
  const char *caps_has;    // a field the caps must hold
};

const FormatCase kFormatCases[] = {
    {"U8", {"-e", "unsigned", "-b", "8"}, 1, "audio/x-raw-int", "signed=(boolean)false"},
    {"S16", {"-e", "signed", "-b", "16"}, 2, "audio/x-raw-int", "width=(int)16"},
    {"S24", {"-e", "signed", "-b", "24"}, 2, "audio/x-raw-int", "width=(int)24"},
    {"S32", {"-e", "signed", "-b", "32"}, 1, "audio/x-raw-int", "width=(int)32"},
    {"F32", {"-e", "floating-point", "-b", "32"}, 2, "audio/x-raw-float", "width=(int)32"},
    {"F64", {"-e", "floating-point", "-b", "64"}, 1, "audio/x-raw-float", "width=(int)64"},
    {"Alaw", {"-e", "a-law"}, 1, "audio/x-alaw", "rate=(int)8000"},
    {"Mulaw", {"-e", "mu-law"}, 2, "audio/x-mulaw", "channels=(int)2"},
    {"Extensible", {"-e", "signed", "-b", "16"}, 6, "audio/x-raw-int", "channel-positions"},
};

class WavFormat : public testing::TestWithParam<std::tuple<FormatCase, Mode>> {};

TEST_P(WavFormat, GivesSoxRawSamples) {
  const FormatCase &c = std::get<0>(GetParam());
  const Mode &mode = std::get<1>(GetParam());
  TempDir dir;
  const std::string wav = dir.path("tone.wav"), raw = dir.path("tone.raw");
  std::vector<std::string> make{"-n", "-r", "8000", "-c", std::to_string(c.channels)};
  make.insert(make.end(), c.encoding.begin(), c.encoding.end());
  make.insert(make.end(), {wav, "synth", "0.5", "sine", "440", "vol", "0.5"});
  ASSERT_TRUE(run_sox(make));
  ASSERT_TRUE(run_sox({wav, "-t", "raw", raw}));
  CapturePipeline pipeline(parse_line(wav, mode, 777));
  ASSERT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(captured(pipeline), file_bytes(raw));
  const std::string caps = caps_of(pipeline);
  EXPECT_EQ(caps.rfind(c.caps_start, 0), 0u) << caps;
  EXPECT_NE(caps.find(c.caps_has), std::string::npos) << caps;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WavFormat,
    testing::Combine(testing::ValuesIn(kFormatCases), testing::ValuesIn(kModes)),
    [](const testing::TestParamInfo<std::tuple<FormatCase, Mode>> &param_info) {
      return std::string(std::get<0>(param_info.param).name) + std::get<1>(param_info.param).name;
    });

// A sox file of two channels of 16 bits (blocks of 4 bytes) and its raw samples.
struct Fixture {
  TempDir dir;
  std::string wav;
  std::string raw;

  Fixture() {
    const std::string wav_path = dir.path("tone.wav"), raw_path = dir.path("tone.raw");
    EXPECT_TRUE(run_sox({"-n", "-r", "8000", "-c", "2", "-e", "signed", "-b", "16", wav_path,
                         "synth", "0.5", "sine", "440", "sine", "660", "vol", "0.5"}));
    EXPECT_TRUE(run_sox({wav_path, "-t", "raw", raw_path}));
    wav = file_bytes(wav_path);
    raw = file_bytes(raw_path);
  }

  // Parses |bytes| as a file; the output and the pipeline's result.
  std::pair<std::string, std::string> parse(const std::string &bytes, const Mode &mode) {
    const std::string path = dir.write_file("edited.wav", bytes);
    CapturePipeline pipeline(parse_line(path, mode, 1000));
    const std::string result = pipeline.play_to_end();
    return {captured(pipeline), result};
  }
};

class WavParse : public testing::TestWithParam<Mode> {};

INSTANTIATE_TEST_SUITE_P(Modes, WavParse, testing::ValuesIn(kModes), mode_name);

TEST_P(WavParse, ChunksBeforeTheDataAreSkipped) {
  Fixture f;
  std::string bytes = f.wav;
  // An odd-sized chunk (with its pad byte), a list, and a chunk larger than a read between
  // the format and the data.
  const std::size_t data = data_size_field(bytes) - 4;
  bytes.insert(data, std::string("JUNK\x05\x00\x00\x00junk\x00\x00", 14) +
                         std::string("LIST\x04\x00\x00\x00INFO", 12) +
                         std::string("pad \x10\x27\x00\x00", 8) + std::string(10000, 'p'));
  const auto [out, result] = f.parse(bytes, GetParam());
  EXPECT_EQ(result, "");
  EXPECT_EQ(out, f.raw);
}

TEST_P(WavParse, DataSizeZeroOrAllOnesReadsToTheEnd) {
  Fixture f;
  for (const char *size : {"\x00\x00\x00\x00", "\xff\xff\xff\xff"}) {
    std::string bytes = f.wav;
    bytes.replace(data_size_field(bytes), 4, size, 4);
    const auto [out, result] = f.parse(bytes, GetParam());
    EXPECT_EQ(result, "");
    EXPECT_EQ(out, f.raw);
  }
}

TEST_P(WavParse, TruncationEndsAtTheLastWholeBlock) {
  Fixture f;
  const std::string bytes = f.wav.substr(0, f.wav.size() - 1002);  // 250 blocks and a half
  const auto [out, result] = f.parse(bytes, GetParam());
  EXPECT_EQ(result, "");
  EXPECT_EQ(out, f.raw.substr(0, f.raw.size() - 1004));
}

TEST_P(WavParse, UnknownFormatTagIsAnErrorNamingIt) {
  Fixture f;
  std::string bytes = f.wav;
  bytes[20] = '\x34';  // the format tag of the "fmt " chunk, right after the file header
  bytes[21] = '\x12';
  const auto [out, result] = f.parse(bytes, GetParam());
  EXPECT_NE(result.find("0x1234"), std::string::npos) << result;
  EXPECT_TRUE(out.empty());
}

bool time_seek(PmfElement *pipeline, PmfClockTime start) {
  return pmf_element_send_event(
      pipeline,
      pmf_event_new_seek(1.0, PMF_FORMAT_TIME,
                         static_cast<PmfSeekFlags>(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_ACCURATE),
                         PMF_SEEK_TYPE_SET, static_cast<gint64>(start), PMF_SEEK_TYPE_NONE, -1));
}

// Time seeks land on the block at or before them, forwards and then back again; times follow
// from there.
TEST_P(WavParse, TimeSeeksLandOnABlock) {
  Fixture f;
  const std::string path = f.dir.write_file("seek.wav", f.wav);
  for (const bool back : {false, true}) {
    CapturePipeline pipeline(parse_line(path, GetParam(), 1000));
    ASSERT_TRUE(pipeline.preroll());
    ASSERT_TRUE(time_seek(pipeline.pipeline(), PMF_SECOND / 4 + 50000));
    if (back) {
      ASSERT_TRUE(time_seek(pipeline.pipeline(), PMF_SECOND / 10 + 20000));
    }
    ASSERT_EQ(pipeline.play_to_end(), "");
    const std::string out = captured(pipeline);
    // Whatever went out before the last flush came first: take what follows it.
    const PmfClockTime landed = back ? PMF_SECOND / 10 : PMF_SECOND / 4;
    const std::string tail = f.raw.substr(landed * 32000 / PMF_SECOND);
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << back;
    bool found = false;
    for (const auto &buffer : pipeline.buffers())
      found = found || PMF_BUFFER_TIMESTAMP(buffer.get()) == landed;
    EXPECT_TRUE(found) << back;
  }
}

// The parser between a pad serving the file's ranges and a collecting pad: pull mode.
class WavParsePull : public testing::Test, protected pmf::test::PullHarness {
 protected:
  void start(const std::string &file) {
    PullHarness::start("wavparse", std::vector<guint8>(file.begin(), file.end()));
    ASSERT_NE(state_, PMF_STATE_CHANGE_FAILURE);
  }

  bool seek(gdouble rate, PmfSeekFlags flags, gint64 start, gint64 stop) {
    return pmf_pad_send_event(
        srcpad_, pmf_event_new_seek(rate, PMF_FORMAT_TIME, flags, PMF_SEEK_TYPE_SET, start,
                                    stop >= 0 ? PMF_SEEK_TYPE_SET : PMF_SEEK_TYPE_NONE, stop));
  }

  // The last new segment that arrived: rate, start, stop.
  std::tuple<gdouble, gint64, gint64> last_segment() {
    std::tuple<gdouble, gint64, gint64> out{0.0, -2, -2};
    for (const auto &event : collector_.events()) {
      if (PMF_EVENT_TYPE(event.get()) != PMF_EVENT_NEWSEGMENT)
        continue;
      gdouble rate;
      gint64 start, stop;
      pmf_event_parse_new_segment(event.get(), nullptr, &rate, nullptr, &start, &stop, nullptr);
      out = {rate, start, stop};
    }
    return out;
  }
};

TEST_F(WavParsePull, PlaysTheFileAndKnowsItsDuration) {
  Fixture f;
  start(f.wav);
  ASSERT_TRUE(collector_.wait_eos());
  EXPECT_EQ(joined(collector_.buffers()), f.raw);
  gint64 duration = -1;
  PmfFormat format = PMF_FORMAT_TIME;
  ASSERT_TRUE(pmf_element_query_duration(element_, &format, &duration));
  EXPECT_EQ(duration, static_cast<gint64>(PMF_SECOND / 2));
}

// Backwards from 0.3 s to 0.1 s: runs of whole blocks from the end back, each marked DISCONT
// and stamped with its own time, in a segment of the negative rate.
TEST_F(WavParsePull, PlaysBackwards) {
  Fixture f;
  start(f.wav);
  ASSERT_TRUE(collector_.wait_eos());
  collector_.clear();
  ASSERT_TRUE(seek(-1.0, PMF_SEEK_FLAG_FLUSH, PMF_SECOND / 10, 3 * PMF_SECOND / 10));
  ASSERT_TRUE(collector_.wait_eos(2));
  const auto buffers = collector_.buffers();
  ASSERT_FALSE(buffers.empty());
  std::string backwards;
  PmfClockTime previous = PMF_CLOCK_TIME_NONE;
  for (auto it = buffers.rbegin(); it != buffers.rend(); ++it) {
    PmfBuffer *buffer = it->get();
    backwards.append(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)),
                     PMF_BUFFER_SIZE(buffer));
    EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(buffer));
    EXPECT_EQ(PMF_BUFFER_SIZE(buffer) % 4, 0u);
    if (previous != PMF_CLOCK_TIME_NONE) {
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer), previous);
    }
    previous = PMF_BUFFER_TIMESTAMP(buffer) + PMF_BUFFER_DURATION(buffer);
  }
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers.back().get()), PMF_SECOND / 10);
  EXPECT_EQ(backwards, f.raw.substr(3200, 6400));
  const auto [rate, seg_start, seg_stop] = last_segment();
  EXPECT_EQ(rate, -1.0);
  EXPECT_EQ(seg_start, static_cast<gint64>(PMF_SECOND / 10));
  EXPECT_EQ(seg_stop, static_cast<gint64>(3 * PMF_SECOND / 10));
}

// A segment seek ends with segment-done at its stop, not end of stream; a seek backwards
// that leaves the stop as it is plays back from that stop.
TEST_F(WavParsePull, SegmentSeekEndsWithSegmentDone) {
  Fixture f;
  start(f.wav);
  ASSERT_TRUE(collector_.wait_eos());
  ASSERT_TRUE(seek(1.0, static_cast<PmfSeekFlags>(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_SEGMENT),
                   PMF_SECOND / 4, 3 * PMF_SECOND / 8));
  PmfMessage *done =
      pmf_bus_timed_pop_filtered(bus_, pmf::test::bound(5 * PMF_SECOND), PMF_MESSAGE_SEGMENT_DONE);
  ASSERT_NE(done, nullptr);
  PmfFormat format;
  gint64 position;
  pmf_message_parse_segment_done(done, &format, &position);
  pmf_message_unref(done);
  EXPECT_EQ(position, static_cast<gint64>(3 * PMF_SECOND / 8));
  EXPECT_EQ(collector_.eos_count(), 1u);
  collector_.clear();
  ASSERT_TRUE(seek(-2.0, PMF_SEEK_FLAG_FLUSH, 0, -1));
  ASSERT_TRUE(collector_.wait_eos(2));
  const auto buffers = collector_.buffers();
  ASSERT_FALSE(buffers.empty());
  EXPECT_EQ(
      PMF_BUFFER_TIMESTAMP(buffers.front().get()) + PMF_BUFFER_DURATION(buffers.front().get()),
      3 * PMF_SECOND / 8);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers.back().get()), 0u);
  EXPECT_EQ(std::get<2>(last_segment()), static_cast<gint64>(3 * PMF_SECOND / 8));
}

// Push mode cannot play backwards.
TEST(WavParsePush, RefusesBackwards) {
  Fixture f;
  const std::string path = f.dir.write_file("seek.wav", f.wav);
  CapturePipeline pipeline(parse_line(path, kModes[1], 1000));
  ASSERT_TRUE(pipeline.preroll());
  EXPECT_FALSE(pmf_element_send_event(
      pipeline.pipeline(), pmf_event_new_seek(-1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH,
                                              PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, -1)));
}

}  // namespace
}  // namespace pmf::wavparse::test
