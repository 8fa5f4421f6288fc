// The console's sound unit over memory: rates and tables, register writes replayed at their
// cycle times (across the wrap of the cycle count), status reads, queue overflow, the DMC's
// bit order and interrupt, the output formats, and each tone channel at its pitch.
#include "plugins-teskor/pmf/nsf/nes_apu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins-teskor/pmf/nsf/nsf_log.h"
#include "tests/plugins-teskor/pmf/nsf/nsf_test_support.h"

namespace pmf::nsf::test {
namespace {

std::vector<std::string> g_log;
void capture_log(const char *line) {
  g_log.emplace_back(line);
}

struct Apu {
  CpuMemory cpu;
  apu_t *apu;
  explicit Apu(int rate = 44100, int fps = 60, int bits = 16) {
    nes6502_setcycles(0);
    apu_shared_state fresh;
    apu_load_shared(&fresh);
    apu = apu_create(rate, fps, bits, false);
    if (!apu)
      return;
    // The reset's writes leave 5 frames of length on the channels (the triangle starts a little
    // later): let them run out.
    std::vector<std::uint8_t> scratch(std::size_t(apu->num_samples) * 6 * 2);
    apu_process(scratch.data(), apu->num_samples * 6);
    apu->elapsed_cycles = 0;
  }
  ~Apu() { apu_destroy(apu); }
  std::vector<double> render(int samples) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(samples));
    apu_process(out.data(), samples);
    return std::vector<double>(out.begin(), out.end());
  }
};

TEST(NesApu, RatesAndTables) {
  {
    Apu a;
    ASSERT_NE(a.apu, nullptr);
    EXPECT_EQ(a.apu->cycle_rate, 2659740);
    EXPECT_EQ(a.apu->num_samples, 735);
    EXPECT_EQ(a.apu->decay_lut[0], 735);
    EXPECT_EQ(a.apu->trilength_lut[1], 183);
    EXPECT_EQ(a.apu->mix_enable, 0x3F);
    EXPECT_EQ(a.apu->filter_type, APU_FILTER_LOWPASS);
    EXPECT_STREQ(a.apu->errstr, "apu: no error");
    // The elapsed time is the CPU's count after each block.
    nes6502_setcycles(5000);
    a.render(3);
    EXPECT_EQ(a.apu->elapsed_cycles, 5000u);
  }
  Apu b(48000, 50);
  EXPECT_EQ(b.apu->cycle_rate, 2443636);
  EXPECT_EQ(b.apu->num_samples, 960);
  // Less than one sample per frame is refused.
  EXPECT_EQ(apu_create(44100, 44101, 16, false), nullptr);
}

TEST(NesApu, WritesAreReplayedAtTheirCycleTimes) {
  Apu a;
  nes6502_setcycles(80);
  apu_write(0x4003, 0x08);  // length index 1
  EXPECT_EQ(a.apu->rectangle[0].vbl_length, 0);
  a.render(2);  // elapsed 0 and 40: not yet due
  EXPECT_EQ(a.apu->rectangle[0].vbl_length, 0);
  a.apu->elapsed_cycles = 80;
  a.render(1);
  // Applied at this sample, then counted down once (holdnote is clear).
  EXPECT_EQ(a.apu->rectangle[0].vbl_length, 127 * 735 - 1);
  // Writes still queued after the block come at the first sample of the next block.
  nes6502_setcycles(1000);
  apu_write(0x4008, 0x80);
  a.apu->elapsed_cycles = 0;
  a.render(1);
  EXPECT_EQ(a.apu->triangle.regs[0], 0);
  EXPECT_EQ(a.apu->elapsed_cycles, 1000u);
  a.apu->elapsed_cycles = 960;  // 40 cycles per sample: due at the next sample
  a.render(1);
  EXPECT_EQ(a.apu->triangle.regs[0], 0);
  a.render(1);
  EXPECT_EQ(a.apu->triangle.regs[0], 0x80);
}

TEST(NesApu, AWriteQueuedJustBeforeTheCycleCountWrapsIsNotBlocked) {
  Apu a;
  nes6502_setcycles(0xFFFFFFF0u);
  apu_write(0x4003, 0x08);
  a.apu->elapsed_cycles = 0xFFFFFFC0u;
  a.render(2);  // 0xFFFFFFC0, 0xFFFFFFE8: not yet due
  EXPECT_EQ(a.apu->rectangle[0].vbl_length, 0);
  a.apu->elapsed_cycles = 0x10;  // wrapped
  std::int16_t s;
  apu_process(&s, 1);
  EXPECT_EQ(a.apu->q_head, a.apu->q_tail);
  EXPECT_EQ(a.apu->rectangle[0].vbl_length, 127 * 735 - 1);
}

TEST(NesApu, StatusReads) {
  Apu a;
  EXPECT_EQ(apu_read(0x4015), 0x40);
  EXPECT_EQ(apu_read(0x4016), 0x40);
  apu_write(0x4003, 0x08);
  apu_write(0x400F, 0x08);
  a.render(1);
  EXPECT_EQ(apu_read(0x4015), 0x40 | 0x01 | 0x08);
  // Bit 4 is seen at once, before the write is replayed.
  apu_write(0x4015, 0x10);
  EXPECT_EQ(apu_read(0x4015), 0x40 | 0x01 | 0x08 | 0x10);
  a.render(1);
  EXPECT_EQ(apu_read(0x4015) & 0x0F, 0);  // channels 0 to 3 disabled, lengths cleared
}

TEST(NesApu, QueueOverflowLosesThePendingWrites) {
  Apu a;
  g_log.clear();
  nsf_set_log_sink(capture_log);
  for (int i = 0; i < 4095; ++i)
    apu_write(0x4000, 0x30);
  EXPECT_TRUE(g_log.empty());
  EXPECT_STREQ(a.apu->errstr, "apu: no error");
  apu_write(0x4000, 0x30);
  nsf_set_log_sink(nullptr);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0], "apu: queue overflow\n");
  EXPECT_STREQ(a.apu->errstr, "apu: queue overflow");
  EXPECT_EQ(a.apu->q_head, a.apu->q_tail);
  // Other addresses are not queued.
  apu_write(0x4014, 1);
  apu_write(0x4017, 1);
  EXPECT_EQ(a.apu->q_head, a.apu->q_tail);
}

TEST(NesApu, TriangleCounterStartsAfterTheWriteLatency) {
  Apu a;
  apu_write(0x4008, 0x7F);
  apu_write(0x400A, 0x7E);
  apu_write(0x400B, 0x08);
  a.render(1);
  EXPECT_EQ(a.apu->triangle.write_latency, 4);  // 5, counted once
  EXPECT_FALSE(a.apu->triangle.counter_started);
  const std::int32_t linear = a.apu->triangle.linear_length;
  EXPECT_EQ(linear, 127 * 735 / 4);
  a.render(3);
  EXPECT_FALSE(a.apu->triangle.counter_started);
  a.render(1);
  EXPECT_TRUE(a.apu->triangle.counter_started);
  EXPECT_EQ(a.apu->triangle.linear_length, linear - 1);
}

TEST(NesApu, OutputFormatsAndClamping) {
  static apuext_t loud = {nullptr, nullptr, nullptr, [] { return std::int32_t(16384); },
                          nullptr, nullptr};
  {
    Apu a(44100, 60, 8);
    apu_setfilter(APU_FILTER_NONE);
    std::uint8_t out[4];
    apu_process(out, 4);
    for (std::uint8_t v : out) {
      EXPECT_EQ(v, 0x80);
    }
    apu_setext(a.apu, &loud);
    apu_process(out, 1);
    EXPECT_EQ(out[0], 0xFF);
    a.apu->ext = nullptr;
  }
  Apu a;
  EXPECT_EQ(apu_setfilter(APU_FILTER_NONE), APU_FILTER_LOWPASS);
  EXPECT_EQ(apu_setfilter(-1), APU_FILTER_NONE);
  apu_setext(a.apu, &loud);
  std::vector<double> s = a.render(2);
  EXPECT_EQ(s[0], 32767);
  // Low-pass and weighted filters average with the last unfiltered mix.
  apu_setfilter(APU_FILTER_LOWPASS);
  static std::int32_t next = 0;
  static apuext_t steps = {nullptr, nullptr, nullptr, [] { return next; }, nullptr, nullptr};
  a.apu->ext = &steps;
  next = 1000;
  a.render(1);  // previous 16384
  next = 0;
  s = a.render(1);
  EXPECT_EQ(s[0], 1000);  // (0 + 1000) / 2 x 2
  apu_setfilter(APU_FILTER_WEIGHTED);
  next = 400;
  s = a.render(1);
  EXPECT_EQ(s[0], 600);  // (3 x 400 + 0) / 4 x 2
  // Channel switches.
  EXPECT_EQ(apu_setchan(5, 0), 1);
  EXPECT_EQ(apu_setchan(5, 0xFF), 0);
  EXPECT_EQ(apu_setchan(6, 1), -1);
  EXPECT_STREQ(a.apu->errstr, "apu: channel out of range");
  a.apu->ext = nullptr;
}

TEST(NesApu, DmcTakesBitsInItsOwnOrderAndRaisesItsInterrupt) {
  Apu a;
  a.cpu.memory[0xC000] = 0x81;
  apu_setfilter(APU_FILTER_NONE);
  apu_write(0x4010, 0x8F);  // IRQ on, no loop, 54 cycles per bit
  apu_write(0x4011, 0x40);
  apu_write(0x4012, 0x00);  // 0xC000
  apu_write(0x4013, 0x00);  // one byte
  apu_write(0x4015, 0x10);
  std::vector<int> counter;
  std::int16_t s;
  for (int i = 0; i < 20; ++i) {
    apu_process(&s, 1);
    if (counter.empty() || counter.back() != a.apu->dmc.regs[1])
      counter.push_back(a.apu->dmc.regs[1]);
  }
  // Bits 7 and 0 set, 1 to 5 clear; bit 6 ends the sample without being played.
  EXPECT_EQ(counter, (std::vector<int>{0x42, 0x44, 0x42, 0x40, 0x3E, 0x3C, 0x3A}));
  EXPECT_FALSE(a.apu->dmc.enabled);
  EXPECT_TRUE(a.apu->dmc.irq_occurred);
  EXPECT_EQ(apu_read(0x4015), 0xC0);
  nes6502_context c{};
  nes6502_getcontext(&c);
  EXPECT_EQ(c.int_pending & IRQ_PENDING, IRQ_PENDING);
  EXPECT_EQ(c.dma_cycles, 1);  // one byte fetched
}

struct Tone {
  const char *name;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> writes;
  double frequency;
};

TEST(NesApu, ToneChannelsPlayAtTheirPitch) {
  const Tone tones[] = {
      {"rectangle 0", {{0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}}, kCpuClock / (16 * 254)},
      {"rectangle 1 duty 1/8",
       {{0x4004, 0x3F}, {0x4006, 0x7F}, {0x4007, 0x09}},
       kCpuClock / (16 * 384)},
      {"triangle", {{0x4008, 0xFF}, {0x400A, 0x7E}, {0x400B, 0x08}}, kCpuClock / (32 * 127)},
      {"dmc",
       {{0x4010, 0x4F}, {0x4011, 0x20}, {0x4012, 0x00}, {0x4013, 0x00}, {0x4015, 0x10}},
       kCpuClock / (54 * 8)},
  };
  for (const Tone &tone : tones) {
    SCOPED_TRACE(tone.name);
    Apu a;
    // Looping over one byte: bits 7, 0 to 3, 4 to 6 give 1, 0, 0, 0, 0, 1, 1, 1.
    a.cpu.memory[0xC000] = 0xF0;
    for (auto [address, value] : tone.writes)
      apu_write(address, value);
    a.render(735);
    // The search spans an octave below and above, so that a wrong octave shows.
    const double f =
        peak_frequency(a.render(8192), 44100, tone.frequency * 0.45, tone.frequency * 2.2);
    EXPECT_NEAR(f / tone.frequency, 1.0, 0.01) << f;
  }
}

TEST(NesApu, EnvelopeAndLengthSilenceARectangle) {
  Apu a;
  apu_setfilter(APU_FILTER_NONE);
  apu_write(0x4000, 0x80);  // envelope, not held, fastest decay
  apu_write(0x4002, 0xFD);
  apu_write(0x4003, 0x18);  // length index 3: 1 frame
  std::vector<double> first = a.render(735);
  double peak = 0;
  for (double v : first)
    peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 1000);
  std::vector<double> later = a.render(2000);
  // The output decays once the length ran out, down to what the 1/128 step leaves.
  EXPECT_LE(std::abs(later.back()), 254);
  EXPECT_EQ(apu_read(0x4015) & 1, 0);
}

}  // namespace
}  // namespace pmf::nsf::test
