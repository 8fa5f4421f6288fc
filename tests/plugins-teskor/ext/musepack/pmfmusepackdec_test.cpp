// The musepack module as it registers: musepackdec behind filesrc on files mpcenc writes (44.1
// and 48 kHz), its float samples against mpcdec's 16-bit output, its tags, seeks in time,
// segment seeks ending in segment-done, a refused seek that lets playback go on, and its
// refusal of an upstream that cannot serve ranges.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_filesrc_run.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_range.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::musepack::test {
namespace {

using Bytes = std::vector<guint8>;

// A tool that is not on the PATH comes back as its bare name, so run() still tries it and its
// failure message says which one it was.
std::string program(const char *name) {
  pmf::GCharPtr path(g_find_program_in_path(name));
  return path ? path.get() : name;
}

// A failed ASSERT returns from this function only: the test is marked as failed, but make_fixture
// goes on to its next command.
void run(const std::vector<std::string> &argv) {
  pmf::test::ProgramRun result = pmf::test::run_program(argv, {});
  ASSERT_EQ(result.exit_status, 0) << argv[0] << ": " << result.err;
}

// A Musepack file of |seconds| of a two-tone stereo signal at |rate| Hz with replay gain, and
// mpcdec's 16-bit samples of it.
struct Fixture {
  // The samples are interleaved, left then right, so two seconds at 44100 Hz make 176400 values.
  // Indexes into them count values, not stereo pairs.
  std::string mpc;
  std::vector<gint16> reference;
};

Fixture make_fixture(const pmf::test::TempDir &dir, int rate, double seconds) {
  Fixture f;
  const std::string wav = dir.path("in.wav");
  f.mpc = dir.path("in.mpc");
  // The two channels carry different tones, 440 and 550 Hz, so a decoder that swapped them would
  // not match the reference.
  run({program("sox"), "-n", "-r", std::to_string(rate), "-c", "2", "-b", "16", wav, "synth",
       std::to_string(seconds), "sine", "440", "sine", "550", "vol", "0.5"});
  run({program("mpcenc"), "--silent", "--overwrite", wav, f.mpc});
  // Changes the file in place, so it has to come after mpcenc; the tag checks depend on it.
  run({program("mpcgain"), f.mpc});
  const std::string decoded = dir.path("dec.wav"), raw = dir.path("dec.raw");
  run({program("mpcdec"), f.mpc, decoded});
  // Headerless little-endian output lets the bytes be copied straight into gint16 values on a
  // little-endian host; a WAV header would shift every sample.
  run({program("sox"), decoded, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw});
  const Bytes bytes = pmf::test::read_file(raw);
  f.reference.resize(bytes.size() / 2);
  memcpy(f.reference.data(), bytes.data(), f.reference.size() * 2);
  return f;
}

// The float samples of |buffers|, in order.
std::vector<float> samples_of(const std::vector<PmfBuffer *> &buffers) {
  std::vector<float> out;
  for (PmfBuffer *b : buffers) {
    const std::size_t n = PMF_BUFFER_SIZE(b) / 4;
    const std::size_t at = out.size();
    out.resize(at + n);
    memcpy(out.data() + at, PMF_BUFFER_DATA(b), n * 4);
  }
  return out;
}

// Each of |samples| rounds to mpcdec's 16-bit value from |first| on.
void expect_like_mpcdec(const std::vector<float> &samples, const std::vector<gint16> &reference,
                        std::size_t first = 0) {
  // Keeps the index below within the reference. Too few samples still pass here, so callers
  // compare the count themselves.
  ASSERT_LE(first + samples.size(), reference.size());
  int worst = 0;
  std::size_t where = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Scales a float to the 16-bit range: 0.5 becomes 16384, while 1.0 would become 32768 and is
    // clamped to 32767, the largest value the reference can hold.
    const long value = CLAMP(lrintf(samples[i] * 32768.0f), -32768L, 32767L);
    const int diff = int(std::abs(value - reference[first + i]));
    // Only the largest difference and its place are kept, so a bad decode gives one message
    // instead of one per sample.
    if (diff > worst) {
      worst = diff;
      where = i;
    }
  }
  // A difference of one step is accepted, since the two decoders may round the same value
  // differently.
  EXPECT_LE(worst, 1) << "sample " << where;
}

// |start| and |stop| are in units of |format|. A |stop| of -1 leaves the stop unset by passing
// PMF_SEEK_TYPE_NONE.
PmfEvent *seek_event(PmfFormat format, PmfSeekFlags flags, gint64 start, gint64 stop = -1) {
  return pmf_event_new_seek(1.0, format, flags, PMF_SEEK_TYPE_SET, start,
                            stop == -1 ? PMF_SEEK_TYPE_NONE : PMF_SEEK_TYPE_SET, stop);
}

TEST(MusepackModule, RegistersTheDecoder) {
  pmf::test::expect_factory_details("musepackdec", PMF_RANK_PRIMARY, "musepack", "Musepack decoder",
                                    "Codec/Decoder/Audio", "Musepack decoder");
}

// The parameter is the sample rate in Hz.
class MusepackDecode : public ::testing::TestWithParam<int> {};

TEST_P(MusepackDecode, SamplesTagsAndTimesFollowTheStream) {
  const int rate = GetParam();
  pmf::test::TempDir dir;
  const Fixture f = make_fixture(dir, rate, 2.0);
  // Rate times two seconds times two channels. A tool that failed in make_fixture without ending
  // the test is caught here at the latest.
  ASSERT_EQ(f.reference.size(), std::size_t(rate) * 2 * 2);
  // The last argument limits how many buffers the test pad takes; G_MAXUINT lets the whole stream
  // through.
  pmf::test::FilesrcRun runner("musepackdec", f.mpc, nullptr, G_MAXUINT);
  runner.play();
  EXPECT_EQ(runner.wait(), "");
  ASSERT_TRUE(runner.eos());
  std::vector<PmfBuffer *> buffers = runner.buffers();
  ASSERT_FALSE(buffers.empty());

  guint64 expected_offset = 0;
  for (PmfBuffer *b : buffers) {
    // Offsets count stereo sample pairs and must follow on without gap or overlap. The timestamp
    // comes from the offset alone, so rounding cannot add up: at 44100 Hz, offset 22050 is stamped
    // half a second.
    ASSERT_EQ(PMF_BUFFER_OFFSET(b), expected_offset);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(b),
              pmf_util_uint64_scale_int(expected_offset, PMF_SECOND, rate));
    // One pair is two 4-byte floats, hence 8 bytes.
    expected_offset += PMF_BUFFER_SIZE(b) / 8;
  }
  const std::vector<float> samples = samples_of(buffers);
  EXPECT_EQ(samples.size(), f.reference.size());
  expect_like_mpcdec(samples, f.reference);

  PmfCaps *caps = PMF_BUFFER_CAPS(buffers[0]);
  ASSERT_NE(caps, nullptr);
  gint caps_rate = 0, channels = 0;
  pmf_structure_get_int(pmf_caps_get_structure(caps, 0), "rate", &caps_rate);
  pmf_structure_get_int(pmf_caps_get_structure(caps, 0), "channels", &channels);
  EXPECT_EQ(caps_rate, rate);
  EXPECT_EQ(channels, 2);

  EXPECT_EQ(runner.tag(PMF_TAG_AUDIO_CODEC), "Musepack");
  EXPECT_NE(runner.tag(PMF_TAG_ENCODER), "");
  // mpcgain stored the gains and peaks.
  ASSERT_NE(runner.tags(), nullptr);
  for (const char *name :
       {PMF_TAG_TRACK_GAIN, PMF_TAG_ALBUM_GAIN, PMF_TAG_TRACK_PEAK, PMF_TAG_ALBUM_PEAK}) {
    gdouble value = 0;
    EXPECT_TRUE(pmf_tag_list_get_double(runner.tags(), name, &value)) << name;
    EXPECT_NE(value, 0.0) << name;
  }
  guint bitrate = 0;
  EXPECT_TRUE(pmf_tag_list_get_uint(runner.tags(), PMF_TAG_BITRATE, &bitrate));
  EXPECT_GT(bitrate, 0u);

  // Duration and position in samples and in time.
  PmfFormat format = PMF_FORMAT_DEFAULT;
  gint64 value = 0;
  ASSERT_TRUE(pmf_pad_query_duration(runner.src_pad(), &format, &value));
  // The default format counts sample pairs, not single values: 96000 for two seconds at 48000 Hz.
  EXPECT_EQ(value, rate * 2);
  format = PMF_FORMAT_TIME;
  ASSERT_TRUE(pmf_pad_query_duration(runner.src_pad(), &format, &value));
  EXPECT_EQ(value, gint64(2 * PMF_SECOND));
  format = PMF_FORMAT_DEFAULT;
  ASSERT_TRUE(pmf_pad_query_position(runner.src_pad(), &format, &value));
  // The stream has been played out, so the position equals the duration.
  EXPECT_EQ(value, rate * 2);
  format = PMF_FORMAT_BYTES;
  EXPECT_FALSE(pmf_pad_query_duration(runner.src_pad(), &format, &value));
}

INSTANTIATE_TEST_SUITE_P(Rates, MusepackDecode, ::testing::Values(44100, 48000));

class MusepackSeek : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three seconds at 44100 Hz are 132300 sample pairs, the figure the seek tests below calculate
    // with.
    fixture_ = make_fixture(dir_, 44100, 3.0);
    // Three frames, then the test pad answers UNEXPECTED and the task pauses there.
    runner_ = std::make_unique<pmf::test::FilesrcRun>("musepackdec", fixture_.mpc, nullptr, 3);
    runner_->play();
    ASSERT_TRUE(runner_->wait_buffers(3));
  }

  // Sends |event| to the decoder's source pad; its result.
  bool seek(PmfEvent *event) { return pmf_pad_send_event(runner_->src_pad(), event); }

  // Members are destroyed in reverse order, so the runner goes before the directory that holds the
  // file it reads.
  pmf::test::TempDir dir_;
  Fixture fixture_;
  std::unique_ptr<pmf::test::FilesrcRun> runner_;
};

TEST_F(MusepackSeek, SeekInTimeLandsOnItsSample) {
  // Lifts the limit of three buffers before the seek sets the data flowing again. The checks below
  // need buffers() to hold only what arrives from here on.
  runner_->restart(G_MAXUINT);
  ASSERT_TRUE(seek(seek_event(PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, 1500 * PMF_MSECOND)));
  EXPECT_EQ(runner_->wait(), "");
  std::vector<PmfBuffer *> buffers = runner_->buffers();
  ASSERT_FALSE(buffers.empty());
  // 1.5 s times 44100. This is not a multiple of the 1152 samples in a frame, so the first buffer
  // must begin at the sample asked for and not at a frame boundary.
  EXPECT_EQ(PMF_BUFFER_OFFSET(buffers[0]), 66150u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[0]), 1500 * PMF_MSECOND);
  EXPECT_EQ(runner_->segment_starts().back(), gint64(1500 * PMF_MSECOND));
  // To the end of the stream: 1.5 s of samples.
  EXPECT_EQ(samples_of(buffers).size(), 66150u * 2);
}

TEST_F(MusepackSeek, SegmentSeekEndsWithSegmentDone) {
  runner_->restart(G_MAXUINT);
  ASSERT_TRUE(seek(seek_event(
      PMF_FORMAT_DEFAULT, PmfSeekFlags(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_SEGMENT), 0, 88200)));
  // The message is taken from the bus of the decoder's parent; pmf_element_get_bus returns a
  // reference, released below.
  PmfBus *bus = pmf_element_get_bus(PMF_ELEMENT(PMF_OBJECT_PARENT(runner_->dec())));
  PmfMessage *done =
      pmf_bus_timed_pop_filtered(bus, pmf::test::bound(10 * PMF_SECOND), PMF_MESSAGE_SEGMENT_DONE);
  ASSERT_NE(done, nullptr);
  PmfFormat format;
  gint64 position;
  pmf_message_parse_segment_done(done, &format, &position);
  // The seek was given in samples, yet the message reports time: 88200 at 44100 Hz is two seconds.
  EXPECT_EQ(format, PMF_FORMAT_TIME);
  EXPECT_EQ(position, gint64(2 * PMF_SECOND));
  pmf_message_unref(done);
  pmf_object_unref(bus);
  // Segment-done takes the place of end-of-stream, so the pad must not have seen one.
  EXPECT_FALSE(runner_->eos());
  // Whole frames up to the stop: the last one reaches past it.
  const std::size_t samples = samples_of(runner_->buffers()).size() / 2;
  EXPECT_GE(samples, 88200u);
  // The overshoot must stay below one frame. 88200 lies between 76 and 77 frames, and 77 frames
  // make 88704 samples, 504 past the stop.
  EXPECT_LT(samples, 88200u + 1152);
}

TEST_F(MusepackSeek, RefusedSeeksLeavePlaybackGoingOnFromWhereItWas) {
  // The task paused after the third frame; the refused seeks restart it where it was.
  const std::size_t consumed = samples_of(runner_->buffers()).size();
  // |consumed| counts values of both channels and has to be taken before this restart, while the
  // first three buffers are still listed.
  runner_->restart(G_MAXUINT);
  const gint64 past_end = 4 * PMF_SECOND;
  EXPECT_FALSE(seek(seek_event(PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, past_end)));
  EXPECT_FALSE(seek(seek_event(PMF_FORMAT_BYTES, PMF_SEEK_FLAG_FLUSH, 0)));
  // The stream's samples run from 0 to 132299, so a start at its exact length is refused as well.
  EXPECT_FALSE(seek(seek_event(PMF_FORMAT_DEFAULT, PMF_SEEK_FLAG_NONE, 132300)));
  EXPECT_EQ(runner_->wait(), "");
  ASSERT_TRUE(runner_->eos());
  std::vector<PmfBuffer *> buffers = runner_->buffers();
  ASSERT_FALSE(buffers.empty());
  // Playback resumes at the next pair after the third frame; with the count and comparison below,
  // this shows that nothing was lost or repeated.
  EXPECT_EQ(PMF_BUFFER_OFFSET(buffers[0]), consumed / 2);
  const std::vector<float> samples = samples_of(buffers);
  EXPECT_EQ(samples.size(), fixture_.reference.size() - consumed);
  expect_like_mpcdec(samples, fixture_.reference, consumed);
}

TEST(MusepackActivation, UpstreamThatCannotServeRangesIsRefused) {
  pmf::test::RangeSource upstream(Bytes(4096, 0));
  // The link still succeeds; the refusal comes when the change to PAUSED activates the sink pad.
  upstream.allow_pull(false);
  PmfElement *dec = pmf_element_factory_make("musepackdec", nullptr);
  PmfPad *sink = pmf_element_get_static_pad(dec, "sink");
  ASSERT_EQ(pmf_pad_link(upstream.pad(), sink), PMF_PAD_LINK_OK);
  EXPECT_EQ(pmf_element_set_state(dec, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  // An element has to be back in NULL before its last reference is dropped, even after a failed
  // state change.
  pmf_element_set_state(dec, PMF_STATE_NULL);
  pmf_object_unref(sink);
  pmf_object_unref(dec);
}

TEST(MusepackErrors, AFileThatIsNotMusepackIsAWrongTypeError) {
  pmf::test::TempDir dir;
  const std::string wav = dir.path("in.wav");
  run({program("sox"), "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "0.5", "sine",
       "440"});
  pmf::test::FilesrcRun runner("musepackdec", wav, nullptr, G_MAXUINT);
  runner.play();
  // The run must end with an error text, and no samples may have been pushed before it.
  EXPECT_NE(runner.wait(), "");
  EXPECT_TRUE(runner.buffers().empty());
}

}  // namespace
}  // namespace pmf::musepack::test
