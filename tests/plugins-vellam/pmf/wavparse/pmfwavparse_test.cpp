// "wavparse" in real pipelines on WAV files sox writes in each format: the data comes out as
// sox's raw samples, byte for byte, with caps of the format (channel positions for an
// extensible file); chunks before the data are skipped, a data size of 0 or 0xFFFFFFFF reads to
// the end, a truncated file ends at its last whole block, a time seek lands on a block, and an
// unknown format tag is an error naming it.
#include "tests/plugins-oskel/pmf/audiofx/sox_reference.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::wavparse::test {
namespace {

using pmf::audiofx::test::run_sox;
using pmf::test::CapturePipeline;
using pmf::test::TempDir;

std::string file_bytes(const std::string &path) {
  gchar *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr))
    return {};
  std::string bytes(contents, length);
  g_free(contents);
  return bytes;
}

std::string captured(const CapturePipeline &pipeline) {
  std::string bytes;
  for (const auto &buffer : pipeline.buffers())
    bytes.append(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer.get())),
                 PMF_BUFFER_SIZE(buffer.get()));
  return bytes;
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

class WavFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(WavFormat, GivesSoxRawSamples) {
  const FormatCase &c = GetParam();
  TempDir dir;
  const std::string wav = dir.path("tone.wav"), raw = dir.path("tone.raw");
  std::vector<std::string> make{"-n", "-r", "8000", "-c", std::to_string(c.channels)};
  make.insert(make.end(), c.encoding.begin(), c.encoding.end());
  make.insert(make.end(), {wav, "synth", "0.5", "sine", "440", "vol", "0.5"});
  ASSERT_TRUE(run_sox(make));
  ASSERT_TRUE(run_sox({wav, "-t", "raw", raw}));
  CapturePipeline pipeline("filesrc location=" + wav + " blocksize=777 ! wavparse");
  ASSERT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(captured(pipeline), file_bytes(raw));
  const std::string caps = caps_of(pipeline);
  EXPECT_EQ(caps.rfind(c.caps_start, 0), 0u) << caps;
  EXPECT_NE(caps.find(c.caps_has), std::string::npos) << caps;
}

INSTANTIATE_TEST_SUITE_P(Formats, WavFormat, testing::ValuesIn(kFormatCases),
                         [](const testing::TestParamInfo<FormatCase> &param_info) {
                           return std::string(param_info.param.name);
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
  std::pair<std::string, std::string> parse(const std::string &bytes) {
    const std::string path = dir.write_file("edited.wav", bytes);
    CapturePipeline pipeline("filesrc location=" + path + " blocksize=1000 ! wavparse");
    const std::string result = pipeline.play_to_end();
    return {captured(pipeline), result};
  }
};

TEST(WavParse, ChunksBeforeTheDataAreSkipped) {
  Fixture f;
  std::string bytes = f.wav;
  // An odd-sized chunk (with its pad byte) and a list between the format and the data.
  const std::size_t data = data_size_field(bytes) - 4;
  bytes.insert(data, std::string("JUNK\x05\x00\x00\x00junk\x00\x00", 14) +
                         std::string("LIST\x04\x00\x00\x00INFO", 12));
  const auto [out, result] = f.parse(bytes);
  EXPECT_EQ(result, "");
  EXPECT_EQ(out, f.raw);
}

TEST(WavParse, DataSizeZeroOrAllOnesReadsToTheEnd) {
  Fixture f;
  for (const char *size : {"\x00\x00\x00\x00", "\xff\xff\xff\xff"}) {
    std::string bytes = f.wav;
    bytes.replace(data_size_field(bytes), 4, size, 4);
    const auto [out, result] = f.parse(bytes);
    EXPECT_EQ(result, "");
    EXPECT_EQ(out, f.raw);
  }
}

TEST(WavParse, TruncationEndsAtTheLastWholeBlock) {
  Fixture f;
  const std::string bytes = f.wav.substr(0, f.wav.size() - 1002);  // 250 blocks and a half
  const auto [out, result] = f.parse(bytes);
  EXPECT_EQ(result, "");
  EXPECT_EQ(out, f.raw.substr(0, f.raw.size() - 1004));
}

TEST(WavParse, UnknownFormatTagIsAnErrorNamingIt) {
  Fixture f;
  std::string bytes = f.wav;
  bytes[20] = '\x34';  // the format tag of the "fmt " chunk, right after the file header
  bytes[21] = '\x12';
  const auto [out, result] = f.parse(bytes);
  EXPECT_NE(result.find("0x1234"), std::string::npos) << result;
  EXPECT_TRUE(out.empty());
}

// A time seek lands on the block at or before it; times follow from there.
TEST(WavParse, TimeSeekLandsOnABlock) {
  Fixture f;
  const std::string path = f.dir.write_file("seek.wav", f.wav);
  CapturePipeline pipeline("filesrc location=" + path + " blocksize=1000 ! wavparse");
  ASSERT_TRUE(pipeline.preroll());
  ASSERT_TRUE(pmf_element_send_event(
      pipeline.pipeline(),
      pmf_event_new_seek(1.0, PMF_FORMAT_TIME,
                         static_cast<PmfSeekFlags>(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_ACCURATE),
                         PMF_SEEK_TYPE_SET, PMF_SECOND / 4 + 50000, PMF_SEEK_TYPE_NONE, -1)));
  ASSERT_EQ(pipeline.play_to_end(), "");
  const std::string out = captured(pipeline);
  // The prerolled buffer came before the seek: take what follows the flush.
  const std::string tail = f.raw.substr(2000 * 4);
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  bool found = false;
  for (const auto &buffer : pipeline.buffers())
    found = found || PMF_BUFFER_TIMESTAMP(buffer.get()) == PMF_SECOND / 4;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace pmf::wavparse::test
