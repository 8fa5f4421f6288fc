// nsfdec behind filesrc on NSF files the tests write, with a test sink pad that takes a given
// number of buffers and then answers UNEXPECTED: tags, buffer sizes and timestamps, songs,
// position queries, refused seeks, negotiation, 8-bit and stereo output, whole sample frames
// and an exact rate where a frame of the tune is no whole number of samples, load failures, each
// fixture's pitch against libgme's (through ffmpeg), two elements at once, and a second file.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>
#include <pmf/pmf.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plugins-teskor/pmf/nsf/pmfnsfdec.h"
#include "tests/plugins-teskor/pmf/nsf/nsf_files.h"
#include "tests/plugins-teskor/pmf/nsf/nsf_test_support.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_filesrc_run.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::nsf::test {
namespace {

// nsfdec behind filesrc, playing song |tune|.
class NsfRun : public pmf::test::FilesrcRun {
 public:
  // The song number is set in the constructor, so it is in place before a test calls play(). The
  // default of 1 equals the property's own default, which ModuleFactoryAndProperties checks.
  NsfRun(const std::string &file, const char *caps, guint limit, int tune = 1)
      : FilesrcRun("nsfdec", file, caps, limit) {
    g_object_set(dec(), "tune", tune, nullptr);
  }
};

// At 60 tune frames per second this format gives 44100 / 60 = 735 samples, or 1470 bytes, per
// buffer; the expected sizes and positions below build on that. samples_of() reads this layout and
// no other.
constexpr const char *kS16Mono =
    "audio/x-raw-int, width=(int)16, depth=(int)16, rate=(int)44100, channels=(int)1, "
    "signed=(boolean)true, endianness=(int)1234";

// Joins the buffers from index |skip| on into one run of samples for peak_frequency(). The data
// must be 16-bit mono: stereo would come out interleaved and read as twice the length. At least
// one buffer has to remain after |skip|, because peak_frequency() divides by the number of
// samples.
std::vector<double> samples_of(const std::vector<PmfBuffer *> &buffers, std::size_t skip) {
  std::vector<double> out;
  for (std::size_t i = skip; i < buffers.size(); ++i) {
    const auto *s = reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(buffers[i]));
    out.insert(out.end(), s, s + PMF_BUFFER_SIZE(buffers[i]) / 2);
  }
  return out;
}

// libgme's rendering of |file| through ffmpeg: 16-bit mono at 44100 Hz, |seconds| long.
std::vector<double> libgme_render(const std::string &file, double seconds) {
  // The sample format, channel count and rate match kS16Mono, so both renderings can go through
  // the same peak search at 44100 Hz. Error output is discarded and the samples arrive on standard
  // output.
  const std::string command = std::string(PMF_TEST_FFMPEG) + " -v error -f libgme -i '" + file +
                              "' -t " + std::to_string(seconds) +
                              " -f s16le -ac 1 -ar 44100 - 2>/dev/null";
  std::vector<double> out;
  // If the pipe can't be opened, the result is empty. A failing ffmpeg likewise shows up as too
  // few samples, since the exit status is not looked at; the caller's check on the size catches
  // both.
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe)
    return out;
  gint16 block[4096];
  std::size_t got;
  // fread counts items of 2 bytes, so |got| is a number of samples and a short last block is
  // appended at its true length.
  while ((got = fread(block, 2, 4096, pipe)) > 0)
    out.insert(out.end(), block, block + got);
  pclose(pipe);
  return out;
}

class NsfDecFixtures : public ::testing::TestWithParam<Fixture> {};

TEST_P(NsfDecFixtures, PlaysFramesAtTheTunesRateAndPitch) {
  const Fixture &fixture = GetParam();
  pmf::test::TempDir dir;
  const std::string file = dir.path(fixture.name + ".nsf");
  write_file(file, fixture.file);
  NsfRun run(file, kS16Mono, 20);
  run.play();
  ASSERT_EQ(run.wait(), "");
  EXPECT_TRUE(run.eos());
  EXPECT_EQ(run.tag(PMF_TAG_TITLE), fixture.title);
  EXPECT_EQ(run.tag(PMF_TAG_ARTIST), "Test Artist");
  EXPECT_EQ(run.tag(PMF_TAG_AUDIO_CODEC), "NES Sound Format");
  const std::vector<PmfBuffer *> buffers = run.buffers();
  ASSERT_EQ(buffers.size(), 20u);
  // 735 samples at 60 frames per second and 882 at 50. Both divisions are exact, so the buffers
  // all have one size here; uneven rates are left to NsfDecFrameSplit.
  const guint samples = 44100 / fixture.fps;
  guint64 next = 0;
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    PmfBuffer *b = buffers[i];
    ASSERT_EQ(PMF_BUFFER_SIZE(b), samples * 2);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(b), next);
    EXPECT_EQ(PMF_BUFFER_OFFSET(b), i * samples);
    EXPECT_EQ(PMF_BUFFER_OFFSET_END(b), (i + 1) * samples);
    // The duration is the difference of two rounded end times, not a rounded length of its own, so
    // the timestamps do not drift. With 735 samples the ends are 16666666 and 33333333 ns, making
    // the second buffer 16666667 ns long. 88200 is the number of bytes per second.
    EXPECT_EQ(PMF_BUFFER_DURATION(b),
              pmf_util_uint64_scale_int((i + 1) * samples * 2, PMF_SECOND, 88200) - next);
    next = PMF_BUFFER_TIMESTAMP(b) + PMF_BUFFER_DURATION(b);
  }
  // Dropping the first 4 of 20 buffers keeps the start of the tone out of the measurement. At 60
  // frames per second 16 * 735 = 11760 samples remain, about 0.27 s.
  const std::vector<double> ours = samples_of(buffers, 4);
  // The range takes in half and double the expected pitch. A tone that is an octave off is
  // therefore found as the peak and fails the 1 % check, instead of lying outside the search.
  const double f = peak_frequency(ours, 44100, fixture.frequency * 0.45, fixture.frequency * 2.2);
  EXPECT_NEAR(f / fixture.frequency, 1.0, 0.01) << f;
  // libgme as Debian builds it plays no VRC7 and no MMC5 sound: those tones are checked
  // against the registers' pitch above only. It runs PAL tunes at the PAL CPU clock where the
  // player counts every tune in NTSC cycles, so a PAL tone sounds higher by the clock ratio.
  if (fixture.name == "vrc7" || fixture.name == "mmc5")
    return;
  const std::vector<double> reference = libgme_render(file, 0.5);
  // Half a second is 22050 samples. Requiring more than 8000 stops the test when ffmpeg gave
  // nothing, and makes sure that samples are left once the first 4000 (about 91 ms) are dropped.
  ASSERT_GT(reference.size(), 8000u);
  const std::vector<double> steady(reference.begin() + 4000, reference.end());
  double g = peak_frequency(steady, 44100, fixture.frequency * 0.4, fixture.frequency * 2.2);
  // The factor is about 1.0765, which raises libgme's PAL tone to the pitch the player gives it.
  // Without it the two would differ by some 7 %, far beyond the 1 % allowed.
  if (fixture.fps == 50)
    g *= kNtscCpu / 1662607.125;
  EXPECT_NEAR(f / g, 1.0, 0.01) << "ours " << f << ", libgme " << g;
}

// The fixture names become test name suffixes, so they must be unique and consist of letters,
// digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Files, NsfDecFixtures, ::testing::ValuesIn(all_fixtures()),
                         [](const auto &param_info) { return param_info.param.name; });

// An output format whose rate is not a whole number of samples per frame of the tune.
struct FrameSplit {
  const char *name;
  // |width| is in bits and also serves as the depth; |rate| is in Hz per channel.
  int width, channels, rate;
  // A function rather than a finished fixture: the tune is built when the test body calls it, not
  // while the parameter table is set up.
  Fixture (*fixture)();
};

// GoogleTest finds this overload through the namespace of FrameSplit and prints the case name in
// place of the raw bytes of the struct.
void PrintTo(const FrameSplit &c, std::ostream *os) {
  *os << c.name;
}

class NsfDecFrameSplit : public ::testing::TestWithParam<FrameSplit> {};

// Every buffer holds whole sample frames, and over two seconds of the tune the buffers add up
// to exactly the rate in samples, with offsets and timestamps following one another.
TEST_P(NsfDecFrameSplit, BuffersHoldWholeFramesAndKeepTheRate) {
  const FrameSplit &c = GetParam();
  const Fixture fixture = c.fixture();
  pmf::test::TempDir dir;
  const std::string file = dir.path("tune.nsf");
  write_file(file, fixture.file);
  // Signedness and byte order are left out, so the caps leave those two for negotiation to settle.
  const std::string caps = "audio/x-raw-int, width=(int)" + std::to_string(c.width) +
                           ", depth=(int)" + std::to_string(c.width) + ", rate=(int)" +
                           std::to_string(c.rate) + ", channels=(int)" + std::to_string(c.channels);
  // Whole seconds matter: the exact checks below are made after each |fps| buffers, for example
  // after buffers 60 and 120 of an NTSC tune.
  const guint seconds = 2;
  NsfRun run(file, caps.c_str(), seconds * fixture.fps);
  run.play();
  ASSERT_EQ(run.wait(), "");
  const std::vector<PmfBuffer *> buffers = run.buffers();
  ASSERT_EQ(buffers.size(), seconds * fixture.fps);
  // Bytes of one sample frame, that is one sample for each channel: 4 for 16-bit stereo, 1 for
  // 8-bit mono. This is not a frame of the tune, which is a whole buffer.
  const guint frame_bytes = guint(c.width / 8 * c.channels);
  guint64 samples = 0, next_time = 0;
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    PmfBuffer *b = buffers[i];
    SCOPED_TRACE(i);
    ASSERT_EQ(PMF_BUFFER_SIZE(b) % frame_bytes, 0u);
    const guint64 frames = PMF_BUFFER_SIZE(b) / frame_bytes;
    // Each buffer is within one sample of the rate divided by the frames per second.
    EXPECT_LE(frames, guint64(c.rate) / fixture.fps + 1);
    // Together with the upper bound this allows two sizes. At 11025 Hz and 60 frames per second
    // the quotient is 183.75, so a buffer holds 183 or 184 sample frames.
    EXPECT_GE(frames, guint64(c.rate) / fixture.fps);
    EXPECT_EQ(PMF_BUFFER_OFFSET(b), samples);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(b), next_time);
    samples += frames;
    EXPECT_EQ(PMF_BUFFER_OFFSET_END(b), samples);
    next_time = PMF_BUFFER_TIMESTAMP(b) + PMF_BUFFER_DURATION(b);
    // The end time comes from the running total, so rounding never adds up from buffer to buffer.
    EXPECT_EQ(next_time, pmf_util_uint64_scale_int(samples, PMF_SECOND, c.rate));
    // After a whole second the fractions must have cancelled out. For 11025 Hz at 60 frames per
    // second, 60 * 183 is 10980, so 45 of the 60 buffers have to carry one sample frame more. A
    // decoder that just cut the fraction off would fail here.
    if ((i + 1) % fixture.fps == 0) {
      EXPECT_EQ(samples, guint64(c.rate) * ((i + 1) / fixture.fps));
      EXPECT_EQ(next_time, PMF_SECOND * ((i + 1) / fixture.fps));
    }
  }
  if (c.channels == 2) {
    // The channels stay in step: both carry the same sample in every buffer.
    for (PmfBuffer *b : buffers) {
      // Size of one channel's sample, 2 bytes or 1, so the byte comparison serves both widths.
      const guint half = frame_bytes / 2;
      for (guint at = 0; at < PMF_BUFFER_SIZE(b); at += frame_bytes)
        ASSERT_EQ(std::memcmp(PMF_BUFFER_DATA(b) + at, PMF_BUFFER_DATA(b) + at + half, half), 0);
    }
  }
}

// The PAL rows give 220.5 and 160.4 samples per frame, and most NTSC rows end in a fraction too.
// 44100 and 48000 Hz divide evenly by 60, into 735 and 800, and cover buffers of constant size in
// the same checks.
INSTANTIATE_TEST_SUITE_P(Rates, NsfDecFrameSplit,
                         ::testing::Values(FrameSplit{"s16_mono_11025", 16, 1, 11025, plain_ntsc},
                                           FrameSplit{"s16_mono_16000", 16, 1, 16000, plain_ntsc},
                                           FrameSplit{"s16_mono_22050", 16, 1, 22050, plain_ntsc},
                                           FrameSplit{"s16_stereo_8000", 16, 2, 8000, plain_ntsc},
                                           FrameSplit{"s16_stereo_32000", 16, 2, 32000, plain_ntsc},
                                           FrameSplit{"s8_stereo_11025", 8, 2, 11025, plain_ntsc},
                                           FrameSplit{"s8_stereo_22050", 8, 2, 22050, plain_ntsc},
                                           FrameSplit{"s8_mono_44100", 8, 1, 44100, plain_ntsc},
                                           FrameSplit{"s16_stereo_48000", 16, 2, 48000, plain_ntsc},
                                           FrameSplit{"pal_s16_mono_11025", 16, 1, 11025,
                                                      plain_pal},
                                           FrameSplit{"pal_s8_stereo_8020", 8, 2, 8020, plain_pal}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// A tune of two songs: the pulse period is 0x80 for song 1 and 0xC0 for song 2.
Bytes two_song_tune() {
  NsfHeader h;
  h.num_songs = 2;
  // The part that depends on the song comes first, while the song number handed over on entry is
  // still at hand. The stores appended after it are the same for both songs.
  Bytes code = {0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x18, 0x69, 0x80, 0x8D, 0x02, 0x40};
  const Bytes rest = store_code({{0x0F, 0x4015}, {0xBF, 0x4000}, {0x08, 0x4001}, {0x08, 0x4003}});
  code.insert(code.end(), rest.begin(), rest.end());
  return tune_file(h, code);
}

TEST(NsfDec, TheTuneNumberIsClampedToTheSongs) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("songs.nsf");
  write_file(file, two_song_tune());
  // The tune has two songs, so 100, the largest value the property takes, must play song 2 and
  // give the same period as asking for 2.
  for (auto [tune, period] : {std::pair{1, 0x80}, std::pair{100, 0xC0}, std::pair{2, 0xC0}}) {
    NsfRun run(file, kS16Mono, 12, tune);
    run.play();
    ASSERT_EQ(run.wait(), "");
    // A pulse channel divides the CPU clock by 16 * (period + 1). That makes about 867 Hz for 0x80
    // and 580 Hz for 0xC0; each lies outside the search range of the other, so playing the wrong
    // song cannot pass.
    const double expected = kNtscCpu / (16 * (period + 1));
    const double f =
        peak_frequency(samples_of(run.buffers(), 2), 44100, expected * 0.8, expected * 1.25);
    EXPECT_NEAR(f / expected, 1.0, 0.01) << tune;
  }
}

TEST(NsfDec, QueriesSeeksAndEnd) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("tune.nsf");
  write_file(file, plain_ntsc().file);
  NsfRun run(file, kS16Mono, 5);
  gint64 position = -1;
  PmfFormat format = PMF_FORMAT_DEFAULT;
  // Before playback a position in samples is refused, while the same question in bytes is answered
  // with 0.
  EXPECT_FALSE(pmf_pad_query_position(run.src_pad(), &format, &position));
  format = PMF_FORMAT_BYTES;
  EXPECT_TRUE(pmf_pad_query_position(run.src_pad(), &format, &position));
  EXPECT_EQ(position, 0);
  run.play();
  ASSERT_EQ(run.wait(), "");
  EXPECT_TRUE(run.eos());
  EXPECT_EQ(run.buffers().size(), 5u);
  // The format is passed by address and the query may write to it, so it is set anew before each
  // call.
  format = PMF_FORMAT_BYTES;
  EXPECT_TRUE(pmf_pad_query_position(run.src_pad(), &format, &position));
  EXPECT_EQ(position, 5 * 1470);
  format = PMF_FORMAT_DEFAULT;
  EXPECT_TRUE(pmf_pad_query_position(run.src_pad(), &format, &position));
  EXPECT_EQ(position, 5 * 735);
  format = PMF_FORMAT_TIME;
  EXPECT_TRUE(pmf_pad_query_position(run.src_pad(), &format, &position));
  // 7350 of 88200 bytes per second are a twelfth of a second, 83333333 ns.
  EXPECT_EQ(position, gint64(pmf_util_uint64_scale_int(5 * 1470, PMF_SECOND, 88200)));
  format = PMF_FORMAT_PERCENT;
  EXPECT_FALSE(pmf_pad_query_position(run.src_pad(), &format, &position));
  // Even a flushing seek to the very start is refused.
  EXPECT_FALSE(pmf_pad_send_event(
      run.src_pad(), pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH,
                                        PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, -1)));
}

TEST(NsfDec, DifferentWidthAndDepthFailNegotiation) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("tune.nsf");
  write_file(file, plain_ntsc().file);
  // Widths of 8 and 16 bits both work when the depth is equal; it is the mismatch that has to
  // fail, and before a buffer is sent.
  NsfRun run(file, "audio/x-raw-int, width=(int)8, depth=(int)16", 5);
  run.play();
  EXPECT_EQ(run.wait(), "Could not negotiate format");
  EXPECT_TRUE(run.buffers().empty());
}

TEST(NsfDec, EightBitOutputIsSignedAndCentred) {
  pmf::test::TempDir dir;
  const std::string silent = dir.path("silent.nsf");
  write_file(silent, tune_file({}, {}));
  {
    NsfRun run(silent,
               "audio/x-raw-int, width=(int)8, depth=(int)8, rate=(int)22050, channels=(int)1", 3);
    run.play();
    ASSERT_EQ(run.wait(), "");
    const std::vector<PmfBuffer *> buffers = run.buffers();
    ASSERT_EQ(buffers.size(), 3u);
    for (std::size_t n = 0; n < buffers.size(); ++n) {
      PmfBuffer *b = buffers[n];
      // 367.5 samples a frame: the odd frames carry the half samples of the even ones.
      ASSERT_EQ(PMF_BUFFER_SIZE(b), n % 2 ? 368u : 367u);
      for (guint i = 0; i < PMF_BUFFER_SIZE(b); ++i) {
        // Silence must be 0. Unsigned 8-bit samples would rest at 128 and fail here.
        ASSERT_EQ(PMF_BUFFER_DATA(b)[i], 0) << i;
      }
    }
  }
  const std::string tone = dir.path("tone.nsf");
  write_file(tone, plain_ntsc().file);
  NsfRun run(tone, "audio/x-raw-int, width=(int)8, depth=(int)8, rate=(int)44100, channels=(int)1",
             6);
  run.play();
  ASSERT_EQ(run.wait(), "");
  int low = 0, high = 0;
  const std::vector<PmfBuffer *> buffers = run.buffers();
  for (guint i = 0; i < PMF_BUFFER_SIZE(buffers[5]); ++i) {
    // The buffer data is unsigned bytes. Without the cast -20 would read as 236 and |low| would
    // stay at 0.
    const int v = gint8(PMF_BUFFER_DATA(buffers[5])[i]);
    low = std::min(low, v);
    high = std::max(high, v);
  }
  EXPECT_LT(low, -20);
  EXPECT_GT(high, 20);
  // A tone centred on zero has peaks that nearly cancel: -30 and 28 add up to -2. A constant
  // offset of 3 would move the sum by 6 and be noticed.
  EXPECT_LE(std::abs(low + high), 4);
  // The requested caps did not mention signedness, so the field found on the buffer was filled in
  // by negotiation.
  PmfCaps *caps = PMF_BUFFER_CAPS(buffers[0]);
  gboolean is_signed = FALSE;
  EXPECT_TRUE(pmf_structure_get_boolean(pmf_caps_get_structure(caps, 0), "signed", &is_signed));
  EXPECT_TRUE(is_signed);
}

TEST(NsfDec, StereoWritesEachSampleIntoBothChannels) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("tone.nsf");
  write_file(file, plain_ntsc().file);
  NsfRun run(file,
             "audio/x-raw-int, width=(int)16, depth=(int)16, rate=(int)48000, channels=(int)2", 4);
  run.play();
  ASSERT_EQ(run.wait(), "");
  const std::vector<PmfBuffer *> buffers = run.buffers();
  ASSERT_EQ(buffers.size(), 4u);
  bool sound = false;
  for (PmfBuffer *b : buffers) {
    // 48000 / 60 = 800 sample frames of 4 bytes each.
    ASSERT_EQ(PMF_BUFFER_SIZE(b), 800u * 4);
    const auto *s = reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(b));
    for (guint i = 0; i < 800; ++i) {
      ASSERT_EQ(s[2 * i], s[2 * i + 1]) << i;
      // Two silent channels are equal as well, so at least one nonzero sample is required for the
      // comparison to mean something.
      sound |= s[2 * i] != 0;
    }
  }
  EXPECT_TRUE(sound);
}

TEST(NsfDec, FilesThatAreNoTuneAreRefused) {
  pmf::test::TempDir dir;
  NsfHeader fast;
  fast.ntsc_speed = 20;  // 50000 frames per second: not one sample per frame
  const std::pair<const char *, Bytes> files[] = {
      {"empty", {}},
      {"foreign", Bytes(1000, 0x42)},
      {"header_only", nsf_header({})},
      {"too_fast", tune_file(fast, store_code(kApuPulse))},
  };
  for (const auto &[name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string file = dir.path(std::string(name) + ".nsf");
    write_file(file, bytes);
    NsfRun run(file, kS16Mono, 5);
    run.play();
    EXPECT_EQ(run.wait(), "Could not load tune");
    EXPECT_TRUE(run.buffers().empty());
  }
}

TEST(NsfDec, TwoElementsAtOncePlayAsIfAlone) {
  pmf::test::TempDir dir;
  const Fixture fixtures[2] = {vrc7(), mmc5()};
  std::string files[2];
  // Each tune is first played by itself, and its bytes are the reference for the run with both.
  // The CPU core works on one installed state, as CpuMemory shows, so elements that mixed up their
  // states would produce different bytes.
  std::vector<Bytes> alone(2);
  for (int i = 0; i < 2; ++i) {
    files[i] = dir.path(fixtures[i].name + ".nsf");
    write_file(files[i], fixtures[i].file);
    NsfRun run(files[i], kS16Mono, 30);
    run.play();
    ASSERT_EQ(run.wait(), "");
    for (PmfBuffer *b : run.buffers())
      alone[i].insert(alone[i].end(), PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b));
  }
  NsfRun a(files[0], kS16Mono, 30), b(files[1], kS16Mono, 30);
  // Both are started before either is waited for, so that their streaming can overlap.
  a.play();
  b.play();
  ASSERT_EQ(a.wait(), "");
  ASSERT_EQ(b.wait(), "");
  NsfRun *runs[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    Bytes together;
    for (PmfBuffer *buf : runs[i]->buffers())
      together.insert(together.end(), PMF_BUFFER_DATA(buf),
                      PMF_BUFFER_DATA(buf) + PMF_BUFFER_SIZE(buf));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both vectors, which hold 44100
    // bytes or so each.
    EXPECT_TRUE(together == alone[i]) << fixtures[i].name;
  }
}

TEST(NsfDec, ASecondFileAfterReadyIsPlayedAlone) {
  pmf::test::TempDir dir;
  const std::string first = dir.path("first.nsf"), second = dir.path("second.nsf");
  write_file(first, plain_ntsc().file);
  write_file(second, vrc6().file);
  NsfRun run(first, kS16Mono, 6);
  run.play();
  ASSERT_EQ(run.wait(), "");
  // The order matters: filesrc takes a new location only while it is stopped, and restart()
  // readies the run for 12 further buffers before play() starts the second file.
  run.set_state(PMF_STATE_READY);
  run.restart(12);
  g_object_set(run.filesrc(), "location", second.c_str(), nullptr);
  run.play();
  ASSERT_EQ(run.wait(), "");
  const std::vector<PmfBuffer *> buffers = run.buffers();
  ASSERT_EQ(buffers.size(), 12u);
  // Time begins at 0 again and the title is the second tune's; neither may carry over from the
  // first file.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[0]), 0u);
  EXPECT_EQ(run.tag(PMF_TAG_TITLE), "VRC6");
  const double expected = vrc6().frequency;
  const double f = peak_frequency(samples_of(buffers, 2), 44100, expected * 0.45, expected * 2.2);
  EXPECT_NEAR(f / expected, 1.0, 0.01) << f;
}

}  // namespace
}  // namespace pmf::nsf::test

namespace pmf::nsf::test {
namespace {

TEST(NsfDec, StopsWhilePlaying) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("tune.nsf");
  write_file(file, plain_ntsc().file);
  for (int i = 0; i < 3; ++i) {
    // The limit is out of reach, over four hours of sound at 60 frames per second, so the state
    // change is what ends the run.
    NsfRun run(file, kS16Mono, 1000000);
    run.play();
    // Waiting for some buffers makes sure the streaming task is really running when it is told to
    // stop.
    ASSERT_TRUE(run.wait_buffers(5));
    run.set_state(PMF_STATE_READY);  // the task stops with the source pad
    EXPECT_FALSE(run.eos());
  }
}

}  // namespace
}  // namespace pmf::nsf::test

namespace pmf::nsf::test {
namespace {

TEST(NsfDec, InputFarAboveAnyTuneIsRefused) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("huge.nsf");
  Bytes bytes = plain_ntsc().file;
  // One byte more than 16 MiB. resize() keeps the playable tune at the front and pads it with
  // zeros, so the size is the reason for the refusal, not the content.
  bytes.resize((16u << 20) + 1, 0);
  write_file(file, bytes);
  NsfRun run(file, kS16Mono, 5);
  run.play();
  EXPECT_EQ(run.wait(), "Could not load tune");
  EXPECT_TRUE(run.buffers().empty());
}

}  // namespace
}  // namespace pmf::nsf::test

namespace pmf::nsf::test {
namespace {

TEST(NsfDec, ModuleFactoryAndProperties) {
  pmf::test::expect_module_license("nsf", "Uses pindrake to decode .nsf files", "GPL");
  pmf::test::expect_factory_details("nsfdec", PMF_RANK_PRIMARY, "nsf", "Nsf decoder",
                                    "Codec/Decoder/Audio",
                                    "Using pindrake to decode NSF audio tunes");
  PmfElement *dec = pmf_element_factory_make("nsfdec", nullptr);
  ASSERT_NE(dec, nullptr);
  GParamSpec *tune = g_object_class_find_property(G_OBJECT_GET_CLASS(dec), "tune");
  ASSERT_NE(tune, nullptr);
  EXPECT_EQ(G_PARAM_SPEC_INT(tune)->minimum, 1);
  EXPECT_EQ(G_PARAM_SPEC_INT(tune)->maximum, 100);
  EXPECT_EQ(G_PARAM_SPEC_INT(tune)->default_value, 1);
  GParamSpec *filter = g_object_class_find_property(G_OBJECT_GET_CLASS(dec), "filter");
  ASSERT_NE(filter, nullptr);
  // The property can be written but not read, which is why the check at the end looks into the
  // element's struct.
  EXPECT_FALSE(filter->flags & G_PARAM_READABLE);
  // The lookup by name finds a type once it is registered, so it has to come after the element has
  // been created.
  GType type = g_type_from_name("PmfNsfFilter");
  ASSERT_EQ(filter->value_type, type);
  // The reference keeps the enum values alive until the matching unref after the loop.
  GEnumClass *values = G_ENUM_CLASS(g_type_class_ref(type));
  struct {
    gint value;
    const char *name, *nick;
  } expected[] = {{0, "NSF_FILTER_NONE", "None"},
                  {1, "NSF_FILTER_LOWPASS", "Lowpass"},
                  {2, "NSF_FILTER_WEIGHTED", "Weighted"}};
  for (auto e : expected) {
    const GEnumValue *v = g_enum_get_value(values, e.value);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->value_name, e.name);
    EXPECT_STREQ(v->value_nick, e.nick);
  }
  g_type_class_unref(values);
  // A filter set before any tune is kept for the next one.
  g_object_set(dec, "filter", 2, nullptr);
  EXPECT_EQ(reinterpret_cast<PmfNsfDec *>(dec)->filter, 2);
  pmf_object_unref(dec);
}

}  // namespace
}  // namespace pmf::nsf::test
