// The FM OPL emulator: its shared and per-chip tables, register effects, envelopes, timers
// and status, unmapped port reads, the output clamp, a tone at its pitch, and the exact samples
// of a long render under changing registers.
#include "plugins-teskor/pmf/nsf/fmopl.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "plugins-teskor/pmf/nsf/nsf_log.h"
#include "tests/plugins-teskor/pmf/nsf/nsf_test_support.h"

namespace pmf::nsf::test {
namespace {

constexpr int kClock = 3579545;

struct Chip {
  FM_OPL *opl;
  explicit Chip(int type = OPL_TYPE_WAVESEL, int rate = 44100)
      : opl(OPLCreate(type, kClock, rate)) {}
  ~Chip() { OPLDestroy(opl); }
  void write(int reg, int value) {
    OPLWrite(opl, 0, reg);
    OPLWrite(opl, 1, value);
  }
  std::vector<double> render(int samples) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(samples));
    YM3812UpdateOne(opl, out.data(), samples);
    return std::vector<double>(out.begin(), out.end());
  }
};

TEST(FmOpl, SharedTables) {
  EXPECT_EQ(OPLGetTables().TL_TABLE, nullptr);
  Chip chip;
  const OPL_tables t = OPLGetTables();
  ASSERT_NE(t.TL_TABLE, nullptr);
  EXPECT_EQ(t.TL_TABLE[0], (1 << 26) - 1);
  EXPECT_EQ(t.TL_TABLE[128], std::int32_t(((1 << 26) - 1) / std::pow(10.0, 3.0 / 20)));
  EXPECT_GT(t.TL_TABLE[4094], 0);
  EXPECT_EQ(t.TL_TABLE[4095], 0);
  EXPECT_EQ(t.TL_TABLE[8191], 0);
  EXPECT_EQ(t.TL_TABLE[8192], -((1 << 26) - 1));
  // Sine: zero crossings point at the zero entry, the peaks at 0 dB, the negative half at
  // the negated values.
  EXPECT_EQ(t.SIN_TABLE[0], 4095);
  EXPECT_EQ(t.SIN_TABLE[1024], 4095);
  EXPECT_EQ(t.SIN_TABLE[512], 0);
  EXPECT_EQ(t.SIN_TABLE[1536], 8192);
  const std::int32_t j1 = std::int32_t(20 * std::log10(1 / std::sin(2 * M_PI / 2048)) / 0.0234375);
  EXPECT_EQ(t.SIN_TABLE[1], j1);
  EXPECT_EQ(t.SIN_TABLE[1023], j1);
  EXPECT_EQ(t.SIN_TABLE[1025], 8192 + j1);
  EXPECT_EQ(t.SIN_TABLE[2047], 8192 + j1);
  // Half sine, absolute sine, pulse sine.
  EXPECT_EQ(t.SIN_TABLE[2048 + 512], 0);
  EXPECT_EQ(t.SIN_TABLE[2048 + 1536], 4096);
  EXPECT_EQ(t.SIN_TABLE[4096 + 1536], 0);
  EXPECT_EQ(t.SIN_TABLE[6144 + 256], t.SIN_TABLE[256]);
  EXPECT_EQ(t.SIN_TABLE[6144 + 768], 4096);
  EXPECT_EQ(t.SIN_TABLE[6144 + 1024 + 256], t.SIN_TABLE[256]);
  // Envelope curve: attack then decay, silence at the end.
  EXPECT_EQ(t.ENV_CURVE[0], std::int32_t(float(std::pow(4095.0 / 4096, 8)) * 4096));
  EXPECT_EQ(t.ENV_CURVE[4095], 0);
  EXPECT_EQ(t.ENV_CURVE[4096], 0);
  EXPECT_EQ(t.ENV_CURVE[4096 + 1000], 1000);
  EXPECT_EQ(t.ENV_CURVE[8192], 4095);
  // LFO rows.
  EXPECT_EQ(t.AMS_TABLE[128], 42);
  EXPECT_EQ(t.AMS_TABLE[512 + 128], 204);
  EXPECT_EQ(t.AMS_TABLE[384], 0);
  EXPECT_EQ(t.VIB_TABLE[128], 256 + 1);
  EXPECT_EQ(t.VIB_TABLE[512 + 128], 256 + 2);
  EXPECT_EQ(t.VIB_TABLE[512 + 384], 256 - 2);
  // Key-scale levels.
  EXPECT_EQ(t.KSL_TABLE[7 * 16 + 15], 21u * 16);
  EXPECT_EQ(t.KSL_TABLE[6 * 16 + 15], 18u * 16);
  EXPECT_EQ(t.KSL_TABLE[7 * 16 + 3], std::uint32_t(13.875 * 16));
  EXPECT_EQ(t.KSL_TABLE[0 * 16 + 15], 0u);
}

TEST(FmOpl, ChipTables) {
  Chip chip;
  const double freqbase = double(kClock) / 44100 / 72;
  EXPECT_DOUBLE_EQ(chip.opl->freqbase, freqbase);
  EXPECT_EQ(chip.opl->FN_TABLE[512], std::uint32_t(512 * freqbase * 1024));
  EXPECT_EQ(chip.opl->AR_TABLE[3], 0);
  EXPECT_EQ(chip.opl->AR_TABLE[4], std::int32_t(freqbase * 268435456.0 / 141280));
  EXPECT_EQ(chip.opl->DR_TABLE[7], std::int32_t(freqbase * 1.75 * 268435456.0 / 1956000));
  for (int i = 60; i < 75; ++i) {
    EXPECT_EQ(chip.opl->AR_TABLE[i], 0x0FFFFFFF);
    EXPECT_EQ(chip.opl->DR_TABLE[i], chip.opl->DR_TABLE[60]);
  }
  EXPECT_EQ(chip.opl->amsIncr, std::uint32_t(4294967296.0 / 44100 * 3.7 * (kClock / 3600000.0)));
  EXPECT_EQ(chip.opl->vibIncr, std::uint32_t(4294967296.0 / 44100 * 6.4 * (kClock / 3600000.0)));
  Chip silent(OPL_TYPE_WAVESEL, 0);
  EXPECT_EQ(silent.opl->amsIncr, 0u);
}

TEST(FmOpl, RegisterEffects) {
  Chip chip;
  OPL_CH *ch = chip.opl->P_CH;
  chip.write(0x40, 0x3F);
  EXPECT_EQ(ch[0].SLOT[0].TL, 2016);
  EXPECT_EQ(ch[0].SLOT[0].ksl, 31);
  chip.write(0x53, 0xC0);  // channel 6's carrier (offset 0x13)
  EXPECT_EQ(ch[6].SLOT[1].ksl, 0);
  struct {
    int value, fb;
  } feedback[] = {{0x0E, 2}, {0x02, 8}, {0x00, 0}};
  for (auto f : feedback) {
    chip.write(0xC0, f.value);
    EXPECT_EQ(ch[0].FB, f.fb) << f.value;
  }
  chip.write(0xC1, 0x01);
  EXPECT_EQ(ch[1].CON, 1);
  // Offsets without an operator and channels above 8 change nothing.
  const FM_OPL before = *chip.opl;
  chip.write(0x26, 0xFF);
  chip.write(0xA9, 0xFF);
  chip.write(0xC9, 0xFF);
  EXPECT_EQ(std::memcmp(chip.opl->channels, before.channels, sizeof before.channels), 0);
  // Frequency: F-number, block, key-scale code.
  chip.write(0x20, 0x21);  // sustain, multiplier 1
  chip.write(0xA0, 0x00);
  chip.write(0xB0, 0x32);  // key on, block 4, F-number 0x200
  EXPECT_EQ(ch[0].block_fnum, 0x1200u);
  EXPECT_EQ(ch[0].kcode, 9);
  EXPECT_EQ(ch[0].fc, chip.opl->FN_TABLE[512] >> 3);
  EXPECT_EQ(ch[0].SLOT[0].Incr, ch[0].fc * 2);
  EXPECT_EQ(ch[0].keyon, 1);
  EXPECT_EQ(ch[0].SLOT[0].evm, 2);
  // Waveforms follow the select bit.
  chip.write(0x01, 0x20);
  chip.write(0xE0, 0x03);
  EXPECT_EQ(ch[0].SLOT[0].wavetable, OPLGetTables().SIN_TABLE + 3 * 2048);
  chip.write(0x01, 0x00);
  EXPECT_EQ(ch[0].SLOT[0].wavetable, OPLGetTables().SIN_TABLE);
  chip.write(0xE0, 0x02);
  EXPECT_EQ(ch[0].SLOT[0].wavetable, OPLGetTables().SIN_TABLE);
  // Rhythm depth rows.
  chip.write(0xBD, 0xC0);
  EXPECT_EQ(chip.opl->ams_table, OPLGetTables().AMS_TABLE + 512);
  EXPECT_EQ(chip.opl->vib_table, OPLGetTables().VIB_TABLE + 512);
}

TEST(FmOpl, KeyOffDuringTheAttackContinuesFromTheDecayStart) {
  Chip chip;
  OPL_SLOT &slot = chip.opl->P_CH[0].SLOT[0];
  chip.write(0x60, 0x11);  // slow attack
  chip.write(0x80, 0x0F);
  chip.write(0xA0, 0x00);
  chip.write(0xB0, 0x32);
  chip.render(10);
  ASSERT_EQ(slot.evm, 2);
  ASSERT_LT(slot.evc, 0x10000000u);
  chip.write(0xB0, 0x12);
  EXPECT_EQ(slot.evm, 0);
  EXPECT_EQ(slot.evc, 0x10000000u);
  EXPECT_EQ(slot.eve, 0x20000000u);
  EXPECT_EQ(slot.evs, std::uint32_t(slot.evsr));
  // A second key-off changes nothing.
  chip.render(3);
  const std::uint32_t evc = slot.evc;
  chip.write(0xB0, 0x12);
  EXPECT_EQ(slot.evc, evc);
}

TEST(FmOpl, EnvelopeRunsAttackDecaySustain) {
  Chip chip;
  OPL_SLOT &slot = chip.opl->P_CH[0].SLOT[1];
  chip.write(0x23, 0x21);  // sustaining
  chip.write(0x63, 0xFF);  // fastest attack and decay
  chip.write(0x83, 0x3F);  // sustain level 3
  chip.write(0xB0, 0x32);
  chip.render(3);
  EXPECT_EQ(slot.evm, 1);
  chip.render(2000);
  EXPECT_EQ(slot.evm, 1);  // held at the sustain level
  EXPECT_EQ(slot.evc, 0x10000000u + 3 * 0x800000u);
  EXPECT_EQ(slot.evs, 0u);
  chip.write(0xB0, 0x12);
  chip.render(20000);
  EXPECT_EQ(slot.evc, 0x20000000u);
  EXPECT_EQ(slot.eve, 0x20000001u);
}

TEST(FmOpl, OutputIsClamped) {
  Chip chip;
  // Eighteen operators in additive mode at full level and in phase.
  static const int offsets[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
  for (int c = 0; c < 9; ++c) {
    for (int op : {0, 3}) {
      chip.write(0x20 + offsets[c] + op, 0x21);
      chip.write(0x40 + offsets[c] + op, 0x00);
      chip.write(0x60 + offsets[c] + op, 0xF0);
      chip.write(0x80 + offsets[c] + op, 0x00);
    }
    chip.write(0xC0 + c, 0x01);
    chip.write(0xA0 + c, 0x00);
  }
  for (int c = 0; c < 9; ++c)
    chip.write(0xB0 + c, 0x32);
  const std::vector<double> out = chip.render(4410);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768);
}

TEST(FmOpl, ToneAtItsPitch) {
  Chip chip;
  chip.write(0x20, 0x21);
  chip.write(0x23, 0x21);
  chip.write(0x40, 0x3F);  // modulator quiet
  chip.write(0x43, 0x00);
  chip.write(0x63, 0xF0);
  chip.write(0x83, 0x00);
  chip.write(0xA0, 0x00);
  chip.write(0xB0, 0x32);  // F-number 512, block 4
  chip.render(1000);
  const double expected = 512 * (kClock / 72.0) / 65536;
  const double f = peak_frequency(chip.render(8192), 44100, expected * 0.45, expected * 2.2);
  EXPECT_NEAR(f / expected, 1.0, 0.01) << f;
}

// Several seconds of a chip under a pseudo-random stream of register writes (every operator
// register, keys, the rhythm section, waveforms, LFO depths) between blocks of varying length:
// any change to the synthesis shows as a different digest.
TEST(FmOpl, LongRenderSamplesAreUnchanged) {
  Chip chip;
  std::srand(7);  // the rhythm section's noise
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  // Register groups (first register, how many, how many values), the key registers twice.
  struct Group {
    int first, count;
    std::uint32_t values;
  };
  static const Group groups[] = {{0x20, 0x16, 256}, {0x40, 0x16, 256}, {0x60, 0x16, 256},
                                 {0x80, 0x16, 256}, {0xE0, 0x16, 256}, {0xA0, 9, 256},
                                 {0xB0, 9, 64},     {0xB0, 9, 64},     {0xC0, 9, 16},
                                 {0xBD, 1, 256},    {0x01, 1, 4}};
  chip.write(0x01, 0x20);
  GChecksum *sum = g_checksum_new(G_CHECKSUM_SHA256);
  std::vector<std::int16_t> block(4410);
  long nonzero = 0;
  for (int step = 0; step < 400; ++step) {
    for (std::uint32_t w = next(6); w > 0; --w) {
      const Group &g = groups[next(std::size(groups))];
      const int reg = g.first + int(next(std::uint32_t(g.count)));
      const int value = int(next(g.values));
      chip.write(reg, reg == 0x01 ? (value ? 0x20 : 0x00) : value);
    }
    const int length = int(next(2) ? 1 + next(64) : 1 + next(4410));
    YM3812UpdateOne(chip.opl, block.data(), length);
    g_checksum_update(sum, reinterpret_cast<const guchar *>(block.data()),
                      gssize(length * sizeof(std::int16_t)));
    nonzero += std::count_if(block.begin(), block.begin() + length, [](auto v) { return v; });
  }
  EXPECT_GT(nonzero, 100000);  // the stream makes sound
  EXPECT_STREQ(g_checksum_get_string(sum),
               "ad36c1c864f330f8b6c3817600c1fa0f580614bf269a941ea0ce81fedcade327");
  g_checksum_free(sum);
}

std::vector<std::string> g_log;
std::vector<std::pair<int, double>> g_timers;
std::vector<int> g_irqs;

TEST(FmOpl, TimersStatusAndPorts) {
  Chip chip(OPL_TYPE_WAVESEL | OPL_TYPE_KEYBOARD | OPL_TYPE_IO);
  g_timers.clear();
  g_irqs.clear();
  OPLSetTimerHandler(
      chip.opl, [](int c, double s) { g_timers.emplace_back(c, s); }, 10);
  OPLSetIRQHandler(
      chip.opl, [](int, int irq) { g_irqs.push_back(irq); }, 0);
  chip.write(0x02, 0xFF);
  chip.write(0x03, 0xFE);
  chip.write(0x04, 0x03);
  ASSERT_EQ(g_timers.size(), 2u);
  EXPECT_EQ(g_timers[0].first, 11);
  EXPECT_DOUBLE_EQ(g_timers[0].second, 32 * 72.0 / kClock);
  EXPECT_EQ(g_timers[1].first, 10);
  EXPECT_DOUBLE_EQ(g_timers[1].second, 4 * 72.0 / kClock);
  EXPECT_EQ(OPLTimerOver(chip.opl, 0), 1);
  EXPECT_EQ(g_irqs, std::vector<int>{1});
  EXPECT_EQ(OPLRead(chip.opl, 0), 0xC0);
  EXPECT_EQ(g_timers.size(), 3u);  // restarted
  EXPECT_EQ(OPLWrite(chip.opl, 0, 0x04), 1);
  EXPECT_EQ(OPLWrite(chip.opl, 1, 0x80), 0);
  EXPECT_EQ(g_irqs, (std::vector<int>{1, 0}));
  // Timer 2 masked: the flag is set, no interrupt.
  chip.write(0x04, 0x20 | 0x03);
  EXPECT_EQ(OPLTimerOver(chip.opl, 1), 0);
  EXPECT_EQ(OPLRead(chip.opl, 0), 0x00);
  // Unmapped ports.
  g_log.clear();
  nsf_set_log_sink([](const char *line) { g_log.emplace_back(line); });
  OPLWrite(chip.opl, 0, 0x05);
  EXPECT_EQ(OPLRead(chip.opl, 1), 0);
  OPLWrite(chip.opl, 0, 0x19);
  EXPECT_EQ(OPLRead(chip.opl, 1), 0);
  nsf_set_log_sink(nullptr);
  EXPECT_EQ(g_log, (std::vector<std::string>{"OPL:read unmapped KEYBOARD port\n",
                                             "OPL:read unmapped I/O port\n"}));
}

}  // namespace
}  // namespace pmf::nsf::test
