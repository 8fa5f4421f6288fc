// flacdec on the flac tool's files at 16 and 24 bits, straight from the file (pulled), pushed
// by a queue and through flacparse: samples equal to flac -d's, counted as ffprobe does, times from
// sample numbers; the Vorbis comment's tags; a file that is no FLAC and one cut short.
#include <gtest/gtest.h>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::flac::test {
namespace {

using pmf::test::Bytes;

// Each check encodes synthetic audio with the flac tool, runs it through flacdec and judges the
// result by counts, tags or the flac tool's own raw decode. Rows of the struct below drive one
// parameterised test, which compares sample by sample over several pipeline shapes. The fixture
// tests cover tags, bad input and oversized units, either pushing bytes into a lone element or
// launching a pipeline. Files live in a temporary directory per test, and a reference must be
// decoded from the same file that flacdec reads.
struct Stream {
  const char *name;
  const char *sample_fmt;  // of the WAV file encoded
  int channels;
  int bytes;  // of a sample in flac -d's output
  // Differs from bytes at 24 bits: flac -d packs 3 bytes where flacdec fills 4.
  int width;  // of a sample in flacdec's output
  // Appended directly after the filesrc description, so it has to begin with a link mark.
  const char *chain;
};

// Cases print by their name.
void PrintTo(const Stream &row, std::ostream *os) {
  *os << row.name;
}

class FlacDecStreams : public ::testing::TestWithParam<Stream> {};

TEST_P(FlacDecStreams, DecodesAsFlacDoes) {
  const Stream &s = GetParam();
  pmf::test::TempDir dir;
  const std::string wav = dir.path("in.wav"), flac = dir.path("in.flac"), raw = dir.path("ref.raw");
  // The two channels carry different signals, so swapped channels would show. 1.3 s at 44100 Hz is
  // 57330 samples per channel, not a multiple of 4096, which leaves a short last block at that
  // block size.
  pmf::test::run_ffmpeg_tool(
      {"-f", "lavfi", "-i",
       "aevalsrc=0.4*sin(2*PI*(200+300*t)*t)|0.3*sin(2*PI*523*t):s=44100:d=1.3", "-ac",
       std::to_string(s.channels), "-c:a", s.sample_fmt, wav});
  pmf::test::run_tool({"flac", "-s", "-f", "-o", flac, wav});
  pmf::test::run_tool({"flac", "-s", "-f", "-d", "--force-raw-format", "--endian=little",
                       "--sign=signed", "-o", raw, flac});
  const Bytes ref = pmf::test::read_file(raw);

  const auto got = pmf::test::decode_with("filesrc location=" + flac + " " + s.chain);
  EXPECT_EQ(got.error, "");
  const Bytes all = pmf::test::joined(got);
  // Counts the samples of all channels together. The assertion on the next line also keeps the
  // loop from reading past the end of the reference.
  const std::size_t samples = all.size() / std::size_t(s.width);
  ASSERT_EQ(samples, ref.size() / std::size_t(s.bytes));
  for (std::size_t i = 0; i < samples; i++) {
    gint32 want = 0, have = 0;
    memcpy(&have, all.data() + i * std::size_t(s.width), std::size_t(s.width));
    // Puts the reference bytes at the top of the little-endian integer, so that the shift down
    // extends the sign: FF FF FF becomes 0xFFFFFF00, and shifted by 8 gives -1.
    memcpy(reinterpret_cast<guint8 *>(&want) + (4 - s.bytes), ref.data() + i * std::size_t(s.bytes),
           std::size_t(s.bytes));
    want >>= 8 * (4 - s.bytes);
    // Two bytes copied into a zeroed integer lose their sign: FF FF reads as 65535 until the cast
    // makes it -1.
    if (s.width == 2)
      have = gint16(have);
    ASSERT_EQ(have, want) << i;
  }
  // ffprobe counts a FLAC stream's duration in sample frames, hence the division by channels.
  EXPECT_EQ(std::to_string(samples / std::size_t(s.channels)),
            pmf::test::ffprobe_entry(flac, "a", "stream=duration_ts"));
  PmfClockTime at = 0;
  // The match is exact, so durations must be differences of times, not rounded one by one. Two
  // blocks of 4096 at 44100 Hz end at 185759637 ns, while twice the truncated duration gives
  // 185759636.
  for (std::size_t i = 0; i < got.buffers.size(); i++) {
    EXPECT_EQ(got.times[i], at) << i;
    at += got.durations[i];
  }
  EXPECT_EQ(got.disconts[0], true);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlacDecStreams,
                         ::testing::Values(Stream{"Stereo16", "pcm_s16le", 2, 2, 2, "! flacdec"},
                                           Stream{"Mono24", "pcm_s24le", 1, 3, 4, "! flacdec"},
                                           Stream{"Stereo16ThroughFlacparse", "pcm_s16le", 2, 2, 2,
                                                  "! flacparse ! flacdec"},
                                           Stream{"Stereo16PushedByAQueue", "pcm_s16le", 2, 2, 2,
                                                  "! queue ! flacdec"}),
                         pmf::test::CaseName());

class FlacDecTest : public ::testing::Test {
 protected:
  // Reuses the same two paths, so a second call in a test overwrites the first file; the bytes
  // returned stay valid.
  Bytes make_flac(const std::vector<std::string> &options) {
    const std::string wav = dir_.path("in.wav"), flac = dir_.path("in.flac");
    pmf::test::make_test_audio(wav, 44100, 1.0);
    std::vector<std::string> argv = {"flac", "-s", "-f"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-o", flac, wav});
    pmf::test::run_tool(argv);
    return pmf::test::read_file(flac);
  }
  pmf::test::TempDir dir_;
};

TEST_F(FlacDecTest, PostsTheTagsOfItsVorbisComment) {
  const Bytes flac = make_flac({"--tag=TITLE=Flac Title", "--tag=ARTIST=Someone"});
  pmf::test::CheckedElement dec("flacdec");
  // Pieces of 5000 bytes ignore block and frame borders, so the decoder has to keep partial units
  // between pushes.
  for (std::size_t at = 0; at < flac.size(); at += 5000)
    ASSERT_EQ(dec.push(flac.data() + at, std::min<std::size_t>(5000, flac.size() - at)),
              PMF_FLOW_OK);
  ASSERT_TRUE(pmf_pad_push_event(dec.src(), pmf_event_new_eos()));
  const auto tags = dec.pop_messages(PMF_MESSAGE_TAG);
  // Must stop the test on failure, as the first message is read next.
  ASSERT_EQ(tags.size(), 1u);
  PmfTagList *list = nullptr;
  pmf_message_parse_tag(tags[0], &list);
  gchar *title = nullptr;
  EXPECT_TRUE(pmf_tag_list_get_string(list, PMF_TAG_TITLE, &title));
  EXPECT_STREQ(title, "Flac Title");
  g_free(title);
  pmf_tag_list_free(list);
  for (PmfMessage *m : tags)
    pmf_message_unref(m);
}

TEST_F(FlacDecTest, FailsOnWhatIsNoFlacAndEndsACutStream) {
  // A repeated 0x55 never forms the fLaC marker.
  const std::string noise = dir_.write_file("noise.flac", std::string(100000, '\x55'));
  const auto got = pmf::test::decode_with("filesrc location=" + noise + " ! flacdec");
  EXPECT_NE(got.error, "");
  EXPECT_TRUE(got.buffers.empty());

  const Bytes flac = make_flac({});
  // The metadata stands at the front, so half the file still holds whole audio frames before the
  // cut.
  const std::string cut = dir_.write_file(
      "cut.flac", std::string(flac.begin(), flac.begin() + std::ptrdiff_t(flac.size() / 2)));
  const auto part = pmf::test::decode_with("filesrc location=" + cut + " ! flacdec");
  // Only requires that some audio came out; whether an error follows is left open.
  EXPECT_FALSE(part.buffers.empty());
}

// Units far larger than what push mode usually keeps queued, pushed by a queue in small
// buffers: frames of 65535 samples of eight channels of 24-bit noise (kept verbatim), and a
// cover picture of half a megabyte among the metadata. Every sample comes out, as flac -d
// decodes them.
TEST_F(FlacDecTest, PushedUnitsLargerThanUsualAreDecodedWhole) {
  const std::string wav = dir_.path("noise.wav"), picture = dir_.path("cover.png");
  // Full-scale white noise hardly compresses. A block of 65535 samples in 8 channels of 3 bytes
  // takes 1572840 bytes, and 3 s at 48000 Hz gives two such blocks and a shorter one.
  pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "anoisesrc=d=3:c=white:r=48000:a=1:seed=7",
                              "-af",
                              "pan=7.1|c0=c0|c1=-1*c0|c2=0.5*c0|c3=-0.5*c0|c4=0.7*c0|"
                              "c5=-0.7*c0|c6=0.3*c0|c7=-0.3*c0",
                              "-c:a", "pcm_s24le", wav});
  // Random luma keeps the PNG from shrinking.
  pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "nullsrc=s=600x600,geq=random(1)*255:128:128",
                              "-frames:v", "1", picture});
  struct Case {
    const char *name;
    std::vector<std::string> encode;   // flac's options
    std::vector<std::string> retouch;  // metaflac's, none: left as encoded
  };
  // Without --lax, flac refuses a block size outside the streamable subset.
  const Case cases[] = {
      {"LargeFrames", {"--lax", "-b", "65535"}, {}},
      {"LargePicture", {}, {"--import-picture-from=" + picture}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string flac = dir_.path(std::string(c.name) + ".flac"),
                      raw = dir_.path(std::string(c.name) + ".raw");
    std::vector<std::string> encode = {"flac", "-s", "-f"};
    encode.insert(encode.end(), c.encode.begin(), c.encode.end());
    encode.insert(encode.end(), {"-o", flac, wav});
    pmf::test::run_tool(encode);
    // metaflac edits the file in place, so this has to follow encoding and come before the
    // reference decode.
    if (!c.retouch.empty()) {
      std::vector<std::string> retouch = {"metaflac"};
      retouch.insert(retouch.end(), c.retouch.begin(), c.retouch.end());
      retouch.push_back(flac);
      pmf::test::run_tool(retouch);
    }
    pmf::test::run_tool({"flac", "-s", "-f", "-d", "--force-raw-format", "--endian=little",
                         "--sign=signed", "-o", raw, flac});
    const std::size_t ref_samples = pmf::test::read_file(raw).size() / 3;

    // The small blocksize spreads one large frame over about 384 buffers, which the queue then
    // pushes.
    const auto got =
        pmf::test::decode_with("filesrc location=" + flac + " blocksize=4096 ! queue ! flacdec");
    EXPECT_EQ(got.error, "");
    // Compares counts: 144000 frames of 8 channels make 1152000 samples, from 3 bytes each in the
    // reference and 4 each here.
    EXPECT_EQ(pmf::test::joined(got).size() / 4, ref_samples);
  }
}

}  // namespace
}  // namespace pmf::flac::test
