// The NSF player over generated files: loading and its failures, extension chunks, frame
// rates, song clamping, the memory map and bank switching, refused speeds, the tones of each
// fixture at their pitch, two tunes driven in turn sounding as if alone, and the exact samples
// of long renders of a busy tune.
#include "plugins-teskor/pmf/nsf/nsf.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins-teskor/pmf/nsf/nsf_log.h"
#include "tests/plugins-teskor/pmf/nsf/nsf_files.h"
#include "tests/plugins-teskor/pmf/nsf/nsf_test_support.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::nsf::test {
namespace {

// The log sink is a lambda without captures, so the lines it collects need a variable at namespace
// scope. The list outlives each fixture object, which is why SetUp empties it before installing
// the sink.
std::vector<std::string> g_log;

class NsfPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    nsf_init();
    g_log.clear();
    // Each line is copied into a string of its own, so the logger may reuse its buffer as soon as
    // the sink returns.
    nsf_set_log_sink([](const char *line) { g_log.emplace_back(line); });
  }
  void TearDown() override { nsf_set_log_sink(nullptr); }

  // The null path selects loading from memory. Several tests pass the bytes of a temporary, so a
  // loaded tune must not refer to them after this call. The caller releases the result with
  // nsf_free.
  static nsf_t *load(const Bytes &bytes) {
    return nsf_load(nullptr, bytes.data(), int(bytes.size()));
  }
  // The message logged, with the memory loader's name cut out.
  static std::string last_message() {
    // Calling back() on an empty vector is undefined; the empty string makes a test that expects a
    // message fail on the comparison instead.
    if (g_log.empty())
      return "";
    std::string line = g_log.back();
    const std::size_t open = line.find('['), close = line.find(']');
    // Both brackets are part of the replaced range, so "nsf : [name] is not" becomes "nsf : [] is
    // not" and the expected strings do not depend on the name.
    if (open != std::string::npos && close != std::string::npos)
      line.replace(open, close - open + 1, "[]");
    return line;
  }
};

// Renders |frames| frames of 16-bit samples at 44100 Hz.
std::vector<double> play(nsf_t *nsf, int frames) {
  // Whole samples per frame: 735 at 60 frames per second, 882 at 50. The 44100 has to match the
  // rate the test gave to nsf_playtrack.
  const int spf = 44100 / int(nsf->playback_rate);
  std::vector<double> out;
  std::vector<std::int16_t> block(static_cast<std::size_t>(spf));
  for (int f = 0; f < frames; ++f) {
    // The frame has to run before its samples are fetched. apu_process takes no tune, so it
    // depends on nsf_frame having just been called for the tune wanted.
    nsf_frame(nsf);
    apu_process(block.data(), spf);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

// The inputs fail at successive stages: 3 bytes end inside the magic number, 200 bytes carry a
// wrong one, 100 bytes end inside the 128-byte header, and a bare header has no data after it.
TEST_F(NsfPlayer, LoadFailures) {
  EXPECT_EQ(nsf_load(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(load({'N', 'E', 'S'}), nullptr);
  EXPECT_EQ(last_message(), "nsf : [] error reading magic number\n");
  EXPECT_EQ(load(Bytes(200, 'x')), nullptr);
  EXPECT_EQ(last_message(), "nsf : [] is not an NSF format file\n");
  Bytes header = nsf_header({});
  EXPECT_EQ(load(Bytes(header.begin(), header.begin() + 100)), nullptr);
  EXPECT_EQ(last_message(), "nsf : [] error reading nsf header\n");
  EXPECT_EQ(load(header), nullptr);
  EXPECT_EQ(last_message(), "nsf : [] not an NSF format file (missing data)\n");
  // A version 2 header can state its data length. This one promises 1000 bytes and only 500
  // follow.
  NsfHeader v2;
  v2.version = 2;
  v2.data_length = 1000;
  Bytes short_data = nsf_header(v2);
  short_data.resize(128 + 500, 0x60);
  EXPECT_EQ(load(short_data), nullptr);
  EXPECT_EQ(last_message(), "nsf : [] error reading NSF data\n");
}

TEST_F(NsfPlayer, HeaderFieldsAndFrameRates) {
  nsf_t *nsf = load(plain_ntsc().file);
  ASSERT_NE(nsf, nullptr);
  EXPECT_EQ(nsf->playback_rate, 60u);  // 1000000 / 16639
  EXPECT_EQ(nsf->load_addr, 0x8000);
  EXPECT_STREQ(reinterpret_cast<const char *>(nsf->song_name), "Plain NTSC");
  EXPECT_FALSE(nsf->bankswitched);
  EXPECT_EQ(nsf->song_frames, nullptr);
  nsf_free(&nsf);
  // nsf_free takes the address of the pointer and clears it; the second call shows that freeing an
  // already cleared pointer is accepted.
  EXPECT_EQ(nsf, nullptr);
  nsf_free(&nsf);
  // The rate is 1000000 divided by the speed of the chosen system, as in 1000000 / 20000 = 50 and
  // 1000000 / 10000 = 100. A speed of zero falls back to 50 for PAL and 60 for NTSC; the third row
  // has a valid PAL speed to show that it is not borrowed.
  struct Case {
    std::uint8_t pal;
    std::uint16_t ntsc_speed, pal_speed;
    unsigned rate;
  } cases[] = {{1, 16639, 20000, 50}, {1, 16639, 0, 50}, {0, 0, 20000, 60}, {0, 10000, 0, 100}};
  for (const Case &c : cases) {
    NsfHeader h;
    h.pal_ntsc_bits = c.pal;
    h.ntsc_speed = c.ntsc_speed;
    h.pal_speed = c.pal_speed;
    nsf_t *t = load(tune_file(h, {}));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->playback_rate, c.rate);
    nsf_free(&t);
  }
}

TEST_F(NsfPlayer, ExtensionChunks) {
  NsfHeader h;
  h.version = 2;
  h.num_songs = 5;
  const Bytes code = {0x60, 0x60};
  // With no code given, tune_file writes just the two RTS bytes. The length must equal that,
  // because the chunks start right after the data.
  h.data_length = 2;
  auto load_with = [&](const Bytes &chunks) { return load(tune_file(h, {}, chunks)); };
  // Eight bytes for five songs: entries 0 and 1 from the file, 2 to 5 zero; byte 3 highest.
  nsf_t *nsf = load_with(nsf_chunk("TIME", {0x10, 0x0E, 0x00, 0x01, 7, 0, 0, 0}));
  ASSERT_NE(nsf, nullptr);
  ASSERT_NE(nsf->song_frames, nullptr);
  // The entries are little-endian: 10 0E 00 01 is 0x01000E10, which is 3600 + 16777216.
  EXPECT_EQ(nsf->song_frames[0], 16780816u);
  EXPECT_EQ(nsf->song_frames[1], 7u);
  // The list has one entry more than the songs, as entry 0 belongs to none. Entries the payload
  // does not reach must read zero.
  for (int i = 2; i <= 5; ++i) {
    EXPECT_EQ(nsf->song_frames[i], 0u);
  }
  ASSERT_EQ(nsf_playtrack(nsf, 1, 44100, 16, false), 1);
  // Song 1 takes its end from entry 1, not from entry 0.
  EXPECT_EQ(nsf->cur_frame_end, 7u);
  nsf_free(&nsf);
  // Four and 1028 payload bytes are skipped; a later chunk is still read.
  for (std::size_t size : {4u, 1028u}) {
    // The payloads hold 1 and 257 entries. They are filled with ones, so a chunk wrongly accepted
    // would leave a list behind.
    Bytes chunks = nsf_chunk("TIME", Bytes(size, 1));
    nsf = load_with(chunks);
    ASSERT_NE(nsf, nullptr);
    EXPECT_EQ(nsf->song_frames, nullptr);
    nsf_free(&nsf);
    const Bytes both = [&] {
      Bytes b = chunks;
      const Bytes good = nsf_chunk("TIME", {1, 0, 0, 0, 2, 0, 0, 0});
      b.insert(b.end(), good.begin(), good.end());
      return b;
    }();
    nsf = load_with(both);
    ASSERT_NE(nsf, nullptr);
    ASSERT_NE(nsf->song_frames, nullptr);
    EXPECT_EQ(nsf->song_frames[1], 2u);
    nsf_free(&nsf);
  }
  // Other tags are skipped; a corrupt size ends the chunks without failing the load.
  g_log.clear();
  Bytes chunks = nsf_chunk("auth", {1, 2, 3});
  // A size counts the 12-byte head, so 8 is impossible. The message quoting 8 also shows that the
  // "auth" chunk before it was stepped over exactly.
  const Bytes corrupt = nsf_chunk("TIME", {}, 8);
  chunks.insert(chunks.end(), corrupt.begin(), corrupt.end());
  nsf = load_with(chunks);
  ASSERT_NE(nsf, nullptr);
  EXPECT_EQ(nsf->song_frames, nullptr);
  EXPECT_EQ(last_message(), "nsf : [] corrupt extension size (8)\n");
  nsf_free(&nsf);
  // A chunk whose payload runs past the end.
  nsf = load_with(Bytes(nsf_chunk("blob", Bytes(10, 0), 100)));
  ASSERT_NE(nsf, nullptr);
  EXPECT_EQ(last_message(), "nsf : [] extension skip failed\n");
  nsf_free(&nsf);
  // Size 20 announces 8 payload bytes, a length accepted above, but 4 are present. The failure
  // therefore comes from reading the payload and not from the check of its size.
  nsf = load_with(Bytes(nsf_chunk("TIME", Bytes(4, 0), 20)));
  ASSERT_NE(nsf, nullptr);
  EXPECT_EQ(last_message(), "nsf : [] missing extension data\n");
  nsf_free(&nsf);
}

TEST_F(NsfPlayer, ASongListOfATuneWithoutSongsIsReadInsideTheList) {
  NsfHeader h;
  h.version = 2;
  // Without songs the list has room for entry 0 alone. Track 1 is still played, but its end must
  // be 0: neither the 8 from the payload nor a value from beyond the list.
  h.num_songs = 0;
  h.data_length = 2;
  nsf_t *nsf = load(tune_file(h, {}, nsf_chunk("TIME", {9, 0, 0, 0, 8, 0, 0, 0})));
  ASSERT_NE(nsf, nullptr);
  ASSERT_NE(nsf->song_frames, nullptr);
  EXPECT_EQ(nsf->song_frames[0], 9u);
  EXPECT_EQ(nsf_playtrack(nsf, 1, 44100, 16, false), 1);
  EXPECT_EQ(nsf->cur_frame_end, 0u);
  nsf_free(&nsf);
}

TEST_F(NsfPlayer, SongsAreClamped) {
  NsfHeader h;
  h.num_songs = 12;
  // INIT stores A (song - 1) at 0x0000.
  nsf_t *nsf = load(tune_file(h, {0x85, 0x00}));
  ASSERT_NE(nsf, nullptr);
  // Tracks below 1 become 1 and those above the 12 songs become 12. The RAM check confirms that
  // INIT got the same song counted from zero, so track 200 leaves 11 there.
  struct {
    int track, song;
  } cases[] = {{0, 1}, {-3, 1}, {5, 5}, {200, 12}};
  for (auto c : cases) {
    EXPECT_EQ(nsf_playtrack(nsf, c.track, 44100, 16, false), c.song);
    EXPECT_EQ(nsf->ram[0], c.song - 1);
  }
  EXPECT_EQ(nsf_playtrack(nullptr, 1, 44100, 16, false), -1);
  nsf_free(&nsf);
}

TEST_F(NsfPlayer, ASpeedAboveTheSampleRateIsRefused) {
  NsfHeader h;
  h.ntsc_speed = 20;  // 50000 frames per second
  nsf_t *nsf = load(tune_file(h, {}));
  ASSERT_NE(nsf, nullptr);
  // 44100 / 50000 is less than one sample per frame, so the tune cannot be started.
  EXPECT_EQ(nsf_playtrack(nsf, 1, 44100, 16, false), -1);
  // The refusal leaves the loaded tune without an APU; the calls below must cope with that.
  EXPECT_EQ(nsf->apu, nullptr);
  nsf_frame(nsf);  // nothing to play
  EXPECT_EQ(nsf_setfilter(nsf, 0), -1);
  nsf_free(&nsf);
}

TEST_F(NsfPlayer, MemoryMapAndDefaultBanks) {
  NsfHeader h;
  // tune_file adds two RTS bytes, giving 8194: two full 4 KiB banks and two bytes in a third.
  Bytes code(8192, 0);
  code[0] = 0x60;
  code[4096] = 0xAB;
  nsf_t *nsf = load(tune_file(h, code));
  ASSERT_NE(nsf, nullptr);
  ASSERT_EQ(nsf->length, 8194u);
  ASSERT_EQ(nsf_playtrack(nsf, 1, 44100, 16, false), 1);
  // Pages 8 and 9 map banks 0 and 1; page 10 bank 2 holds the last two bytes, the rest zero;
  // pages 11 to 15 lie past the data and read zero.
  EXPECT_EQ(nsf->cpu->mem_page[8], nsf->data);
  EXPECT_EQ(nsf->cpu->mem_page[9], nsf->data + 4096);
  // nes6502_getbyte takes no tune. It reads the memory map left in place by nsf_playtrack, so
  // these reads belong before nsf_free.
  EXPECT_EQ(nes6502_getbyte(0x9000), 0xAB);
  EXPECT_EQ(nes6502_getbyte(0xA000), 0x60);
  EXPECT_EQ(nes6502_getbyte(0xA002), 0);
  EXPECT_EQ(nes6502_getbyte(0xFFFF), 0);
  // Pages 1 to 4 and page 0 past 2 KiB read zero.
  EXPECT_EQ(nes6502_getbyte(0x0900), 0);
  EXPECT_EQ(nes6502_getbyte(0x3000), 0);
  nsf_free(&nsf);
  // A load address inside a page: the window before the data reads zero.
  h.load_addr = 0x8100;
  h.init_addr = 0x8100;
  nsf = load(tune_file(h, {0xEA}));
  ASSERT_NE(nsf, nullptr);
  ASSERT_EQ(nsf_playtrack(nsf, 1, 44100, 16, false), 1);
  EXPECT_EQ(nes6502_getbyte(0x80FF), 0);
  // The data starts 256 bytes into the page. INIT is this NOP, which runs on into the RTS that
  // tune_file adds.
  EXPECT_EQ(nes6502_getbyte(0x8100), 0xEA);
  nsf_free(&nsf);
}

TEST_F(NsfPlayer, MirroredRamAndRegisterReads) {
  NsfHeader h;
  // LDA #$42; STA $0801 (mirror of 0x0001); LDA $4015; STA $02; LDA $2000; STA $03; LDA $1801;
  // STA $04
  const Bytes code = {0xA9, 0x42, 0x8D, 0x01, 0x08, 0xAD, 0x15, 0x40, 0x85, 0x02,
                      0xAD, 0x00, 0x20, 0x85, 0x03, 0xAD, 0x01, 0x18, 0x85, 0x04};
  nsf_t *nsf = load(tune_file(h, code));
  ASSERT_NE(nsf, nullptr);
  ASSERT_EQ(nsf_playtrack(nsf, 1, 44100, 16, false), 1);
  // RAM repeats every 2 KiB up to 0x1FFF, so 0x0801 and 0x1801 both reach byte 1.
  EXPECT_EQ(nsf->ram[1], 0x42);
  EXPECT_EQ(nsf->ram[3], 0xFF);  // the catch-all read
  EXPECT_EQ(nsf->ram[4], 0x42);
  // Bit 6 of 0x4015 is the frame interrupt flag; the remaining bits are left unchecked.
  EXPECT_EQ(nsf->ram[2] & 0x40, 0x40);
  nsf_free(&nsf);
}

TEST_F(NsfPlayer, FileLoaderRetriesWithTheExtension) {
  pmf::test::TempDir dir;
  write_file(dir.path("tune.nsf"), plain_ntsc().file);
  // No file is called "tune", so this succeeds only if the loader tries again with ".nsf" added.
  nsf_t *nsf = nsf_load(dir.path("tune").c_str(), nullptr, 0);
  ASSERT_NE(nsf, nullptr);
  EXPECT_EQ(nsf->length, plain_ntsc().file.size() - 128);
  nsf_free(&nsf);
  write_file(dir.path("other.bin.x"), {});
  EXPECT_EQ(nsf_load(dir.path("other.bin").c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(nsf_load(dir.path("missing").c_str(), nullptr, 0), nullptr);
  EXPECT_EQ(nsf_load(dir.path("other.bin.x").c_str(), nullptr, 0), nullptr);
  // The raw line is searched because last_message cuts out the bracketed name.
  EXPECT_NE(g_log.back().find("other.bin.x"), std::string::npos);
}

// NsfPlayer is already a gtest fixture, so the parameter comes in through WithParamInterface, and
// the loader and log capture stay available.
class NsfFixtures : public NsfPlayer, public ::testing::WithParamInterface<Fixture> {};

TEST_P(NsfFixtures, ToneAtItsPitch) {
  const Fixture &fixture = GetParam();
  nsf_t *nsf = load(fixture.file);
  ASSERT_NE(nsf, nullptr);
  EXPECT_EQ(nsf->playback_rate, fixture.fps);
  ASSERT_EQ(nsf_playtrack(nsf, 1, 44100, 16, false), 1);
  // Needs a started tune: without an APU nsf_setfilter returns -1.
  nsf_setfilter(nsf, 0);
  // These four frames are dropped so that the start of the tone does not disturb the measurement.
  play(nsf, 4);
  const std::vector<double> samples = play(nsf, 12);
  // The search range includes the octaves below and above, for 440.4 Hz about 198 to 969 Hz. A
  // tone an octave off is thus found and fails the 1% check.
  const double f =
      peak_frequency(samples, 44100, fixture.frequency * 0.45, fixture.frequency * 2.2);
  EXPECT_NEAR(f / fixture.frequency, 1.0, 0.01) << f;
  nsf_free(&nsf);
}

// The fixture names become parts of test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, NsfFixtures, ::testing::ValuesIn(all_fixtures()),
                         [](const auto &param_info) { return param_info.param.name; });

TEST_F(NsfPlayer, TwoTunesDrivenInTurnSoundAsIfAlone) {
  const Fixture a = vrc7(), b = mmc5();
  auto alone = [&](const Fixture &f) {
    nsf_t *nsf = load(f.file);
    nsf_playtrack(nsf, 1, 44100, 16, false);
    std::vector<double> out = play(nsf, 6);
    nsf_free(&nsf);
    return out;
  };
  const std::vector<double> a_alone = alone(a), b_alone = alone(b);
  nsf_t *ta = load(a.file);
  nsf_t *tb = load(b.file);
  // Both tunes are started before either plays, so the first frame of the first tune already has
  // to bring back its own state.
  ASSERT_EQ(nsf_playtrack(ta, 1, 44100, 16, false), 1);
  ASSERT_EQ(nsf_playtrack(tb, 1, 44100, 16, false), 1);
  std::vector<double> a_turns, b_turns;
  for (int f = 0; f < 6; ++f) {
    for (auto [tune, out] : {std::pair{ta, &a_turns}, std::pair{tb, &b_turns}}) {
      // One frame at a time, so the samples fetched directly follow the same tune's nsf_frame. Six
      // turns match the six frames rendered alone.
      const std::vector<double> frame = play(tune, 1);
      out->insert(out->end(), frame.begin(), frame.end());
    }
  }
  // The comparison is exact. Comparing inside EXPECT_TRUE keeps a failure from printing thousands
  // of samples.
  EXPECT_TRUE(a_turns == a_alone);
  EXPECT_TRUE(b_turns == b_alone);
  nsf_free(&ta);
  nsf_free(&tb);
}

// The exact samples of a busy VRC7 tune and of a tune that writes every APU register with
// pseudo-random values, rendered for several seconds in each output format: any change to the
// emulators' arithmetic shows as a different digest.
struct ExactRender {
  const char *name;
  // A function and not the bytes, so a tune is built only when its test runs.
  Bytes (*tune)();
  int rate, bits, filter, muted_channel;  // -1: none muted
  const char *sha256;
  // gtest finds this by argument lookup and shows the case by its name instead of its raw
  // contents.
  friend void PrintTo(const ExactRender &c, std::ostream *os) { *os << c.name; }
};

class NsfExactRender : public NsfPlayer, public ::testing::WithParamInterface<ExactRender> {};

TEST_P(NsfExactRender, SamplesAreUnchanged) {
  const ExactRender &c = GetParam();
  nsf_t *nsf = load(c.tune());
  ASSERT_NE(nsf, nullptr);
  ASSERT_EQ(nsf_playtrack(nsf, 1, c.rate, c.bits, false), 1);
  nsf_setfilter(nsf, c.filter);
  if (c.muted_channel >= 0)
    nsf_setchan(nsf, c.muted_channel, false);
  // Both tunes use the default NTSC header, hence 60 frames per second. The division rounds down:
  // 22050 gives 367 samples and 8000 gives 133. Changing the rounding would change the digests.
  const int spf = c.rate / 60, bytes_per_sample = c.bits / 8;
  std::vector<std::uint8_t> block(std::size_t(spf * bytes_per_sample));
  GChecksum *sum = g_checksum_new(G_CHECKSUM_SHA256);
  // Six seconds are 360 frames, enough for the one-byte frame counter of the busy tune to wrap
  // after 256.
  for (int f = 0; f < 6 * 60; ++f) {
    nsf_frame(nsf);
    nsf->process(block.data(), spf);
    // Feeding the blocks one by one gives the digest of the whole render without keeping it in
    // memory.
    g_checksum_update(sum, block.data(), gssize(block.size()));
  }
  // The string belongs to the checksum, so it is compared before the free. Asking for it also
  // closes the checksum to further updates.
  EXPECT_STREQ(g_checksum_get_string(sum), c.sha256);
  g_checksum_free(sum);
  nsf_free(&nsf);
}

// A digest holds for its exact mix of tune, rate, sample size, filter and muting; altering any of
// these in a row requires a new one. The rows cover both sample sizes and three filters.
INSTANTIATE_TEST_SUITE_P(
    Busy, NsfExactRender,
    ::testing::Values(
        ExactRender{"lowpass16", busy_vrc7_tune, 44100, 16, APU_FILTER_LOWPASS, -1,
                    "074642234a50daad4eaa6db1b13e48a9c167bae8d96725c5cd40ff6f31bd9230"},
        ExactRender{"weighted8", busy_vrc7_tune, 22050, 8, APU_FILTER_WEIGHTED, -1,
                    "63c7e0e7ca7f3d9a196bb34c3889549d493d4098880bf3634ad87e32989393de"},
        ExactRender{"plain16_no_triangle", busy_vrc7_tune, 48000, 16, APU_FILTER_NONE, 2,
                    "9c6c8135f2e5eb28bed8639fe9e6425e4db12e61c9be74f6ea6ad38be31689d1"},
        ExactRender{"plain16_no_chip", busy_vrc7_tune, 44100, 16, APU_FILTER_NONE, 5,
                    "6d55dc87d477a16b02504af73e9473abbfc55aaf3322919f2753abfc442cea90"},
        ExactRender{"random_apu_lowpass16", random_apu_tune, 44100, 16, APU_FILTER_LOWPASS, -1,
                    "e90f09d33fa0211cfd871e80e2d8aaa5a91ef465e37d80398334559d954e685c"},
        ExactRender{"random_apu_weighted8", random_apu_tune, 8000, 8, APU_FILTER_WEIGHTED, -1,
                    "72b6ef5b5f2c9d16358715a10efa168e865285f495f6b5dc06f0c533f44d038c"},
        ExactRender{"random_apu_plain16", random_apu_tune, 96000, 16, APU_FILTER_NONE, -1,
                    "e150e924f8c2d01530d7c0942a746ba732aa9e0bca546c745253d973a2cc9bd7"}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace pmf::nsf::test
