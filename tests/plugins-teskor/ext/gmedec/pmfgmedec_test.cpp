// gmedec behind filesrc on VGM and GYM files written here (tags, with and without a loop) and
// on an NSF: tags and duration, the end after the track, seeks in time, refused seeks, the
// failure without data, and samples equal to libgme's own rendering at 32 kHz.
#include <gme/gme.h>
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/plugins-teskor/pmf/nsf/nsf_files.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_filesrc_run.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::gmedec::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using pmf::test::FilesrcRun;

// Stores v at offset at, lowest byte first. It overwrites bytes and never grows b, so at + 4 must
// not exceed b.size().
void put32(Bytes &b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// Appends text as two-byte units, low byte first, by pairing each char with a zero byte, which
// holds for ASCII only. The closing zero unit is written for an empty string too, so a blank tag
// still takes its place in the list.
void utf16(Bytes &b, const std::string &text) {
  for (char c : text)
    b.insert(b.end(), {std::uint8_t(c), 0});
  b.insert(b.end(), {0, 0});
}

// A VGM file of |seconds| seconds: the SN76489 playing a 440 Hz square on channel 0, with GD3
// tags, looping from the first wait when |loop|.
Bytes vgm_file(int seconds, bool loop) {
  // The header is 64 zero bytes, so a field that is not set below, such as the loop offset of a
  // file without a loop, reads as 0.
  Bytes b(0x40, 0);
  std::memcpy(b.data(), "Vgm ", 4);
  put32(b, 0x08, 0x150);
  put32(b, 0x0C, 3579545);
  put32(b, 0x18, std::uint32_t(44100 * seconds));
  put32(b, 0x24, 60);
  b[0x28] = 0x09;
  b[0x2A] = 16;
  // Offsets in this header count from the field that holds them: 0x40 - 0x34 = 12 puts the first
  // command right behind the header.
  put32(b, 0x34, 0x40 - 0x34);
  // The chip divides its clock by 32 times the period: 3579545 / (32 * 254) is about 440 Hz.
  const int period = 254;
  // Each 0x50 sends the next byte to the PSG. The period 254 (0xFE) is split into its low four
  // bits, 0x8E, and its high six, 0x0F; 0x90 then sets channel 0 to full volume.
  b.insert(b.end(), {0x50, std::uint8_t(0x80 | (period & 0x0F)), 0x50,
                     std::uint8_t((period >> 4) & 0x3F), 0x50, 0x90});
  // Taken after the tone setup, so a repeat replays only the waits: 64 header bytes and 6 command
  // bytes make 70.
  const std::size_t loop_at = b.size();
  // One wait of 0xAC44 = 44100 samples, which is a second.
  for (int s = 0; s < seconds; ++s)
    b.insert(b.end(), {0x61, 0x44, 0xAC});
  b.push_back(0x66);
  if (loop) {
    // Relative to its own field again: 70 - 28 = 42. The loop length below equals the total, since
    // no time passes before the loop point.
    put32(b, 0x1C, std::uint32_t(loop_at - 0x1C));
    put32(b, 0x20, std::uint32_t(44100 * seconds));
  }
  const std::size_t gd3 = b.size();
  Bytes strings;
  // The position in the list gives each string its meaning: English and Japanese pairs for title,
  // game, system and author, then date, ripper and notes. Dropping a blank one would shift those
  // after it.
  for (const char *text : {"Square Wave", "", "Test Game", "", "Sega Master System", "",
                           "Test Composer", "", "2026", "Test Ripper", "Generated tune"})
    utf16(strings, text);
  b.insert(b.end(), {'G', 'd', '3', ' ', 0, 1, 0, 0});
  // Room for the length has to exist before put32 can fill it.
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, std::uint32_t(strings.size()));
  b.insert(b.end(), strings.begin(), strings.end());
  // These two offsets wait until here because they depend on where the commands and the tags end.
  put32(b, 0x14, std::uint32_t(gd3 - 0x14));
  put32(b, 0x04, std::uint32_t(b.size() - 4));
  return b;
}

// A GYM file with its GYMX header: the PSG playing a square, |seconds| seconds of frames,
// looping from frame 1 when |loop|.
Bytes gym_file(int seconds, bool loop) {
  // The zero fill also terminates the texts, which are copied below without their final NUL.
  Bytes b(428, 0);
  std::memcpy(b.data(), "GYMX", 4);
  auto text = [&](std::size_t at, const char *s) { std::memcpy(b.data() + at, s, std::strlen(s)); };
  text(4, "Gym Song");
  text(36, "Gym Game");
  text(68, "2026 Test");
  text(100, "Test Emulator");
  text(132, "Gym Dumper");
  text(164, "A generated GYM");
  // Zero here means no loop; any other value is the frame to loop from.
  put32(b, 420, loop ? 1 : 0);
  // The same three PSG bytes as in the VGM file, each behind the command 0x03.
  b.insert(b.end(), {0x03, 0x8E, 0x03, 0x0F, 0x03, 0x90});
  // A zero byte ends a frame, and 60 frames last a second, so two seconds take 120 bytes.
  for (int f = 0; f < 60 * seconds; ++f)
    b.push_back(0x00);
  return b;
}

struct Reference {
  std::string song, author, game, comment, dumper, copyright, system;
  long play_length = 0, loop_length = 0;
  std::vector<std::int16_t> samples;  // the first |blocks| blocks of 3200 samples
};

// libgme's own view of |file|: the information of track 0 and its first blocks at 32 kHz, with
// the fade the element sets.
Reference libgme_reference(const Bytes &file, int blocks) {
  Reference r;
  Music_Emu *emu = nullptr;
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value; hence the null check that follows.
  EXPECT_EQ(gme_open_data(file.data(), long(file.size()), &emu, 32000), nullptr);
  if (!emu)
    return r;
  gme_info_t *info = nullptr;
  EXPECT_EQ(gme_track_info(emu, &info, 0), nullptr);
  // The strings belong to info, so they are copied before gme_free_info.
  r.song = info->song;
  r.author = info->author;
  r.game = info->game;
  r.comment = info->comment;
  r.dumper = info->dumper;
  r.copyright = info->copyright;
  r.system = info->system;
  r.play_length = info->play_length;
  r.loop_length = info->loop_length;
  gme_free_info(info);
  gme_start_track(emu, 0);
  if (r.loop_length > 0 && r.play_length)
    gme_set_fade(emu, int(r.play_length));
  // 3200 counts both stereo channels: 1600 sample pairs at 32 kHz, or 50 ms.
  r.samples.resize(std::size_t(blocks) * 3200);
  for (int i = 0; i < blocks; ++i)
    gme_play(emu, 3200, r.samples.data() + i * 3200);
  gme_delete(emu);
  return r;
}

class GmeDecFiles : public ::testing::TestWithParam<std::pair<const char *, Bytes>> {};

TEST_P(GmeDecFiles, TagsDurationSamplesAndEnd) {
  const auto &[name, bytes] = GetParam();
  pmf::test::TempDir dir;
  const std::string file = dir.path(std::string(name));
  pmf::nsf::test::write_file(file, bytes);
  const Reference ref = libgme_reference(bytes, 10);
  // Makes sure the loop cases really reach the fade and the longer duration below.
  if (std::string(name).ends_with("_loop")) {
    EXPECT_GT(ref.loop_length, 0);
  }
  // The last argument limits the number of buffers; it is set far above need so that the stream
  // gets to its own end.
  FilesrcRun run("gmedec", file, nullptr, 100000);
  run.play();
  ASSERT_EQ(run.wait(), "");
  EXPECT_TRUE(run.eos());
  EXPECT_EQ(run.tag(PMF_TAG_TITLE), ref.song);
  EXPECT_EQ(run.tag(PMF_TAG_ARTIST), ref.author);
  EXPECT_EQ(run.tag(PMF_TAG_ALBUM), ref.game);
  EXPECT_EQ(run.tag(PMF_TAG_ENCODER), ref.system);
  EXPECT_EQ(run.tag(PMF_TAG_CONTACT), ref.dumper);
  // Lengths are in milliseconds. A looping track adds 8000 ms of fade after its play length.
  const guint64 duration =
      guint64(ref.play_length + (ref.loop_length > 0 ? 8000 : 0)) * PMF_MSECOND;
  EXPECT_EQ(run.duration_tag(), duration);
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 reported = 0;
  EXPECT_TRUE(pmf_pad_query_duration(run.src_pad(), &format, &reported));
  EXPECT_EQ(guint64(reported), duration);

  const std::vector<PmfBuffer *> buffers = run.buffers();
  ASSERT_GE(buffers.size(), 10u);
  Bytes ours;
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    // Fatal on a mismatch, since the copy below reads 6400 bytes: 3200 samples of two bytes.
    ASSERT_EQ(PMF_BUFFER_SIZE(buffers[i]), 6400u);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[i]), i * 50 * PMF_MSECOND);
    if (i < 10)
      ours.insert(ours.end(), PMF_BUFFER_DATA(buffers[i]), PMF_BUFFER_DATA(buffers[i]) + 6400);
  }
  ASSERT_EQ(ours.size(), ref.samples.size() * 2);
  EXPECT_EQ(std::memcmp(ours.data(), ref.samples.data(), ours.size()), 0);
  // The stream ends with the first buffer that reaches past the duration.
  const PmfClockTime last = PMF_BUFFER_TIMESTAMP(buffers.back());
  // With a duration of 2000 ms, the last buffer must start after 1950 ms and no later than 2000
  // ms.
  EXPECT_LE(last, duration);
  EXPECT_GT(last + 50 * PMF_MSECOND, duration);
}

INSTANTIATE_TEST_SUITE_P(Files, GmeDecFiles,
                         ::testing::Values(std::pair{"vgm", vgm_file(2, false)},
                                           std::pair{"vgm_loop", vgm_file(1, true)},
                                           std::pair{"gym", gym_file(2, false)},
                                           std::pair{"gym_loop", gym_file(1, true)},
                                           std::pair{"nsf", pmf::nsf::test::plain_ntsc().file}),
                         [](const auto &param_info) {
                           return std::string(param_info.param.first);
                         });

TEST(GmeDec, SeeksInTime) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("tune.vgm");
  const Bytes bytes = vgm_file(3, false);
  pmf::nsf::test::write_file(file, bytes);
  FilesrcRun run("gmedec", file, nullptr, 4);
  PmfEvent *early = pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                       0, PMF_SEEK_TYPE_NONE, -1);
  // The seek is sent before play().
  EXPECT_FALSE(pmf_pad_send_event(run.src_pad(), early));  // nothing to seek in yet
  run.play();
  ASSERT_EQ(run.wait(), "");
  ASSERT_EQ(run.buffers().size(), 4u);
  // The task paused after four buffers: the position is theirs.
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 position = 0;
  ASSERT_TRUE(pmf_pad_query_position(run.src_pad(), &format, &position));
  // Four buffers of 50 ms.
  EXPECT_EQ(position, gint64(200 * PMF_MSECOND));
  auto seek = [&](PmfFormat f, gint64 to) {
    return pmf_pad_send_event(run.src_pad(),
                              pmf_event_new_seek(1.0, f, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET, to,
                                                 PMF_SEEK_TYPE_NONE, -1));
  };
  // A seek to the current position is refused, and so is one in bytes.
  EXPECT_FALSE(seek(PMF_FORMAT_TIME, position));
  EXPECT_FALSE(seek(PMF_FORMAT_BYTES, 1000));
  // Restarting first makes buffers() hold only what follows, so index 0 below is the first buffer
  // of the seek.
  run.restart(4);
  ASSERT_TRUE(seek(PMF_FORMAT_TIME, gint64(PMF_SECOND)));
  ASSERT_TRUE(run.wait_buffers(4));
  std::vector<PmfBuffer *> buffers = run.buffers();
  // The seek is followed by an empty buffer; sound then resumes at 1000, 1050 and 1100 ms.
  EXPECT_EQ(PMF_BUFFER_SIZE(buffers[0]), 0u);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[i]), PMF_SECOND + (i - 1) * 50 * PMF_MSECOND);
  }
  EXPECT_EQ(run.segment_starts().back(), gint64(PMF_SECOND));
  // Past the end: to the duration, and the stream ends.
  run.wait();
  run.restart(100);
  ASSERT_TRUE(seek(PMF_FORMAT_TIME, gint64(60 * PMF_SECOND)));
  run.wait();
  EXPECT_TRUE(run.eos());
  // The 60 s target is cut to the tune's 3 s.
  EXPECT_EQ(run.segment_starts().back(), gint64(3000 * PMF_MSECOND));
  buffers = run.buffers();
  ASSERT_GE(buffers.size(), 1u);
  // At most the empty buffer and one more.
  EXPECT_LE(buffers.size(), 2u);
}

TEST(GmeDec, NoDataCannotStartPlayback) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("empty.vgm");
  pmf::nsf::test::write_file(file, {});
  FilesrcRun run("gmedec", file, nullptr, 10);
  run.play();
  const std::string debug = run.wait_error_debug();
  // The leading newline requires the phrase to be the whole last line of the debug text.
  const std::string text = "\ncan't start playback";
  // Keeps the subtraction below from wrapping when the text is too short.
  ASSERT_GE(debug.size(), text.size());
  EXPECT_EQ(debug.substr(debug.size() - text.size()), text);
  EXPECT_TRUE(run.eos());
  EXPECT_TRUE(run.buffers().empty());
}

}  // namespace
}  // namespace pmf::gmedec::test

namespace pmf::gmedec::test {
namespace {

// A play routine called every 8 us: libgme would emulate the opening for minutes.
TEST(GmeDec, NsfPlayingTooOftenCannotStartPlayback) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("fast.nsf");
  pmf::nsf::test::Fixture tune = pmf::nsf::test::plain_ntsc();
  // Bytes 110 and 111 hold the NTSC play period in microseconds, low byte first; 8 means 125000
  // calls a second, far above the 1000 named in the error.
  tune.file[110] = 8;
  tune.file[111] = 0;
  pmf::nsf::test::write_file(file, tune.file);
  FilesrcRun run("gmedec", file, nullptr, 10);
  run.play();
  const std::string debug = run.wait_error_debug();
  EXPECT_NE(debug.find("more than 1000 times a second"), std::string::npos) << debug;
  EXPECT_TRUE(run.buffers().empty());
}

TEST(GmeDec, InputFarAboveAnyFileCannotStartPlayback) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("huge.vgm");
  {
    // Writes 65 blocks of 1 MiB; the inner scope closes the file before the pipeline reads it.
    std::ofstream out(file, std::ios::binary);
    const std::string block(1 << 20, '\0');
    for (int i = 0; i < 65; ++i)
      out << block;
  }
  FilesrcRun run("gmedec", file, nullptr, 10);
  // Reads in 1 MiB buffers, so the whole input takes 65 of them.
  g_object_set(run.filesrc(), "blocksize", 1 << 20, nullptr);
  run.play();
  const std::string debug = run.wait_error_debug();
  EXPECT_NE(debug.find("can't start playback"), std::string::npos) << debug;
  EXPECT_TRUE(run.buffers().empty());
}

}  // namespace
}  // namespace pmf::gmedec::test

namespace pmf::gmedec::test {
namespace {

// In the factory check gmedec stands first for the element and then for the module that provides
// it.
TEST(GmeDec, ModuleAndFactory) {
  pmf::test::expect_module_license("gmedec", "GME Audio Decoder", "LGPL");
  pmf::test::expect_factory_details("gmedec", PMF_RANK_PRIMARY, "gmedec",
                                    "Gaming console music file decoder", "Codec/Audio/Decoder",
                                    "Uses libgme to emulate a gaming console sound processors");
}

}  // namespace
}  // namespace pmf::gmedec::test
