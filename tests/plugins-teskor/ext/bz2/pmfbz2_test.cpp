// The bz2 module as it registers: bz2enc's streams restored by the bzip2 tool and by libbz2,
// the tool's streams (also several joined) restored by bz2dec, both at several buffer sizes;
// the type found on the first output; offsets without gaps; the empty stream; a corrupt
// stream and the fresh start after it; a new stream when "block-size" changes.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::bz2::test {
namespace {

using pmf::test::Bytes;
using pmf::test::CheckedElement;
using pmf::test::read_file;
using pmf::test::run_tool;

Bytes random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  // Runs of repeated bytes among the noise, so that the data compresses a little.
  for (std::size_t i = 0; i < size; ++i)
    out[i] = (i / 64) % 3 == 0 ? guint8(i / 64) : guint8(rng());
  return out;
}

void write_bytes(const std::string &path, const Bytes &bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// |bytes| decompressed by libbz2 in one call; empty on failure.
Bytes bunzip_in_memory(const Bytes &bytes, std::size_t expected) {
  Bytes out(expected + 1);
  unsigned int size = unsigned(out.size());
  const int result =
      BZ2_bzBuffToBuffDecompress(reinterpret_cast<char *>(out.data()), &size,
                                 const_cast<char *>(reinterpret_cast<const char *>(bytes.data())),
                                 unsigned(bytes.size()), 0, 0);
  EXPECT_EQ(result, BZ_OK);
  out.resize(result == BZ_OK ? size : 0);
  return out;
}

// Pushes |input| in pieces of |chunk| bytes with |caps| into |element| and then end of
// stream; the bytes it pushed, one buffer after the other.
Bytes run_through(CheckedElement &element, const Bytes &input, std::size_t chunk,
                  PmfCaps *caps = nullptr) {
  for (std::size_t at = 0; at < input.size(); at += chunk)
    EXPECT_EQ(element.push(input.data() + at, std::min(chunk, input.size() - at), caps),
              PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(element.src(), pmf_event_new_eos()));
  Bytes out;
  for (PmfBuffer *buffer : element.output())
    out.insert(out.end(), PMF_BUFFER_DATA(buffer),
               PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  return out;
}

// Each output buffer starts where the one before ended, from 0, and none is larger than |max|.
void expect_offsets_without_gaps(const std::vector<PmfBuffer *> &buffers, guint max) {
  guint64 expected = 0;
  for (PmfBuffer *buffer : buffers) {
    EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), expected);
    EXPECT_LE(PMF_BUFFER_SIZE(buffer), max);
    EXPECT_GT(PMF_BUFFER_SIZE(buffer), 0u);
    expected += PMF_BUFFER_SIZE(buffer);
  }
}

TEST(Bz2Module, RegistersEncoderAndDecoder) {
  pmf::test::expect_factory_details("bz2enc", PMF_RANK_NONE, "bz2", "BZ2 encoder", "Codec/Encoder",
                                    "Compresses streams");
  pmf::test::expect_factory_details("bz2dec", PMF_RANK_MARGINAL, "bz2", "BZ2 decoder",
                                    "Codec/Decoder", "Decodes compressed streams");
}

struct RoundTrip {
  std::size_t size;   // bytes of input
  guint buffer_size;  // of both elements
  std::size_t chunk;  // input pieces
};

class Bz2RoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Random bytes compressed by bz2enc, whatever caps they come with, come back from libbz2, and
// from bz2dec fed in pieces of another size; both elements' buffers are at most "buffer-size"
// long and gapless, and the compressed ones are "application/x-bzip".
TEST_P(Bz2RoundTrip, RandomBytesComeBackWhole) {
  const RoundTrip c = GetParam();
  const Bytes input = random_bytes(c.size, unsigned(c.size));
  Bytes compressed;
  {
    CheckedElement enc("bz2enc");
    g_object_set(enc.element(), "buffer-size", c.buffer_size, "block-size", 1u, nullptr);
    // Whatever the input's caps, the output is a bzip2 stream.
    pmf::CapsRef input_caps(pmf::kAdopt, pmf_caps_from_string("audio/x-wav"));
    compressed = run_through(enc, input, c.chunk, input_caps.get());
    expect_offsets_without_gaps(enc.output(), c.buffer_size);
    for (PmfBuffer *buffer : enc.output()) {
      gchar *caps = pmf_caps_to_string(PMF_BUFFER_CAPS(buffer));
      EXPECT_STREQ(caps, "application/x-bzip");
      g_free(caps);
    }
  }
  EXPECT_EQ(bunzip_in_memory(compressed, input.size()), input);

  CheckedElement dec("bz2dec");
  g_object_set(dec.element(), "buffer-size", c.buffer_size, "first-buffer-size", c.buffer_size,
               nullptr);
  EXPECT_EQ(run_through(dec, compressed, c.chunk + 7), input);
  expect_offsets_without_gaps(dec.output(), c.buffer_size);
  EXPECT_EQ(dec.first_error().first, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Bz2RoundTrip,
                         ::testing::Values(RoundTrip{1, 1024, 1}, RoundTrip{5000, 10, 333},
                                           RoundTrip{70000, 1024, 4096},
                                           RoundTrip{250000, 65536, 100000},
                                           RoundTrip{20000, 3, 20000}));

class Bz2Files : public ::testing::Test {
 protected:
  pmf::test::TempDir dir_;

  std::string path(const std::string &name) const { return dir_.path(name); }

  // Plays "filesrc ! |element| ! filesink" from |in| to |out|; the error text or "".
  static std::string transcode(const std::string &element, const std::string &in,
                               const std::string &out) {
    pmf::test::LaunchPipeline pipeline("filesrc location=\"" + in + "\" ! " + element +
                                       " ! filesink name=sink location=\"" + out + "\"");
    return pipeline.play_to_end();
  }
};

// sox's WAV and an MP3, compressed by bz2enc: the bzip2 tool restores them; the tool's own
// compression of them comes back from bz2dec typed as what they hold.
TEST_F(Bz2Files, MediaRoundTripsWithTheToolAndIsTyped) {
  const std::string wav = path("tone.wav");
  const std::string mp3 = path("tone.mp3");
  run_tool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1.5", "sine", "440",
            "sine", "660"});
  pmf::test::run_ffmpeg_tool({"-i", wav, "-c:a", "libmp3lame", "-b:a", "128k", mp3});
  struct Case {
    std::string file;
    std::string caps_prefix;
  };
  for (const Case &c : {Case{wav, "audio/x-wav"}, Case{mp3, "audio/mpeg"}}) {
    SCOPED_TRACE(c.file);
    const Bytes original = read_file(c.file);
    ASSERT_GT(original.size(), 4096u);
    ASSERT_EQ(transcode("bz2enc block-size=9", c.file, c.file + ".ours.bz2"), "");
    EXPECT_EQ(run_tool({"bzip2", "-dc", c.file + ".ours.bz2"}),
              std::string(original.begin(), original.end()));

    run_tool({"bzip2", "-k", "-f", c.file});
    const pmf::test::Decoded decoded = pmf::test::decode_with(
        "filesrc location=\"" + c.file + ".bz2\" ! bz2dec first-buffer-size=4096 buffer-size=777");
    EXPECT_EQ(decoded.error, "");
    EXPECT_EQ(pmf::test::joined(decoded), original);
    ASSERT_GE(decoded.buffers.size(), 2u);
    EXPECT_EQ(decoded.buffers[0].size(), 4096u);
    EXPECT_EQ(decoded.buffers[1].size(), 777u);
    EXPECT_EQ(decoded.caps.rfind(c.caps_prefix, 0), 0u) << decoded.caps;
  }
}

// Files joined after compression (bzip2's way of appending) decompress to both files, also
// when the second stream starts exactly at an input buffer's edge; the offsets run on.
TEST_F(Bz2Files, JoinedStreamsDecodeWhole) {
  const Bytes first = random_bytes(30000, 1), second = random_bytes(20000, 2);
  write_bytes(path("a"), first);
  write_bytes(path("b"), second);
  run_tool({"bzip2", "-1", path("a")});
  run_tool({"bzip2", "-9", path("b")});
  Bytes joined = read_file(path("a.bz2"));
  const std::size_t edge = joined.size();
  const Bytes tail = read_file(path("b.bz2"));
  joined.insert(joined.end(), tail.begin(), tail.end());
  Bytes expected = first;
  expected.insert(expected.end(), second.begin(), second.end());

  for (std::size_t chunk : {joined.size(), edge, std::size_t(1000)}) {
    SCOPED_TRACE(chunk);
    CheckedElement dec("bz2dec");
    EXPECT_EQ(run_through(dec, joined, chunk), expected);
    expect_offsets_without_gaps(dec.output(), 1024);
    EXPECT_EQ(dec.first_error().first, 0u);
    // Typed once, on the first stream's first bytes.
    std::size_t typed = 0;
    for (PmfBuffer *buffer : dec.output())
      typed += PMF_BUFFER_OFFSET(buffer) == 0;
    EXPECT_EQ(typed, 1u);
  }
}

// End of stream with nothing compressed: one valid bzip2 stream, header and end marker only,
// which the tool reads as empty and bz2dec turns into nothing, without an error.
TEST_F(Bz2Files, EmptyStream) {
  Bytes compressed;
  {
    CheckedElement enc("bz2enc");
    compressed = run_through(enc, {}, 1);
  }
  ASSERT_EQ(compressed.size(), 14u);
  EXPECT_EQ(std::string(compressed.begin(), compressed.begin() + 4), "BZh6");
  write_bytes(path("empty.bz2"), compressed);
  EXPECT_EQ(run_tool({"bzip2", "-dc", path("empty.bz2")}), "");

  CheckedElement dec("bz2dec");
  EXPECT_TRUE(run_through(dec, compressed, compressed.size()).empty());
  EXPECT_EQ(dec.first_error().first, 0u);
}

// A corrupt stream posts the decode error and fails the flow; the decompressor then starts
// afresh, so that a good stream pushed next decodes from offset 0.
TEST(Bz2dec, CorruptStreamErrorsAndStartsAfresh) {
  const Bytes input = random_bytes(50000, 3);
  Bytes good(input.size() + 1000);
  unsigned int size = unsigned(good.size());
  ASSERT_EQ(
      BZ2_bzBuffToBuffCompress(reinterpret_cast<char *>(good.data()), &size,
                               const_cast<char *>(reinterpret_cast<const char *>(input.data())),
                               unsigned(input.size()), 9, 0, 0),
      BZ_OK);
  good.resize(size);
  Bytes corrupt = good;
  for (std::size_t i = 40; i < 60; ++i)
    corrupt[i] ^= 0x5a;
  struct Case {
    const char *what;
    Bytes bytes;
  };
  for (const Case &c : {Case{"damaged block", corrupt}, Case{"not bzip2", Bytes(100, 'x')}}) {
    SCOPED_TRACE(c.what);
    CheckedElement dec("bz2dec");
    EXPECT_EQ(dec.push(c.bytes.data(), c.bytes.size()), PMF_FLOW_ERROR);
    const auto error = dec.first_error();
    EXPECT_EQ(error.first, PMF_STREAM_ERROR);
    EXPECT_EQ(error.second, PMF_STREAM_ERROR_DECODE);
    const std::size_t before = dec.output().size();
    EXPECT_EQ(dec.push(good.data(), good.size()), PMF_FLOW_OK);
    std::vector<PmfBuffer *> out = dec.output();
    out.erase(out.begin(), out.begin() + std::ptrdiff_t(before));
    ASSERT_FALSE(out.empty());
    expect_offsets_without_gaps(out, 1024);
    Bytes restored;
    for (PmfBuffer *buffer : out)
      restored.insert(restored.end(), PMF_BUFFER_DATA(buffer),
                      PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
    EXPECT_EQ(restored, input);
  }
}

// Setting "block-size" mid-stream starts a new stream: what follows starts with the new
// header at offset 0, and restores alone.
TEST(Bz2enc, BlockSizeStartsANewStream) {
  CheckedElement enc("bz2enc");
  const Bytes first = random_bytes(300000, 4);
  EXPECT_EQ(enc.push(first.data(), first.size()), PMF_FLOW_OK);
  const std::size_t before = enc.output().size();
  g_object_set(enc.element(), "block-size", 2u, nullptr);
  const Bytes second = random_bytes(1000, 5);
  EXPECT_EQ(enc.push(second.data(), second.size()), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_eos()));
  const std::vector<PmfBuffer *> all = enc.output();
  ASSERT_GT(all.size(), before);
  Bytes stream;
  for (std::size_t i = before; i < all.size(); ++i)
    stream.insert(stream.end(), PMF_BUFFER_DATA(all[i]),
                  PMF_BUFFER_DATA(all[i]) + PMF_BUFFER_SIZE(all[i]));
  EXPECT_EQ(PMF_BUFFER_OFFSET(all[before]), 0u);
  EXPECT_EQ(std::string(stream.begin(), stream.begin() + 4), "BZh2");
  EXPECT_EQ(bunzip_in_memory(stream, second.size()), second);
}

}  // namespace
}  // namespace pmf::bz2::test
