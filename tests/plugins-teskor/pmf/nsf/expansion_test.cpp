// The expansion chips behind the APU: VRC6 registers and sawtooth, MMC5 registers, PCM and
// the multiplier read through the CPU, the silent FDS, the VRC7's instrument loads and
// frequency words as OPL writes and its block rendering, and each chip's tones at their pitch.
#include <gtest/gtest.h>

#include <vector>

#include "plugins-teskor/pmf/nsf/fds_snd.h"
#include "plugins-teskor/pmf/nsf/mmc5_snd.h"
#include "plugins-teskor/pmf/nsf/nes_apu.h"
#include "plugins-teskor/pmf/nsf/vrc7_snd.h"
#include "plugins-teskor/pmf/nsf/vrcvisnd.h"
#include "tests/plugins-teskor/pmf/nsf/nsf_test_support.h"

namespace pmf::nsf::test {
namespace {

// An APU at 44100 Hz and 60 frames per second with |ext| attached and reset, no filter, the
// APU's own channels muted.
struct ChipApu {
  CpuMemory cpu;
  apu_t *apu;
  explicit ChipApu(const apuext_t *ext) {
    nes6502_setcycles(0);
    apu = apu_create(44100, 60, 16, false);
    apu_setext(apu, ext);
    apu_reset();
    apu_setfilter(APU_FILTER_NONE);
    for (int chan = 0; chan < 5; ++chan)
      apu_setchan(chan, 0);
  }
  ~ChipApu() { apu_destroy(apu); }
  std::vector<double> render(int samples) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(samples));
    apu_process(out.data(), samples);
    return std::vector<double>(out.begin(), out.end());
  }
  void expect_pitch(double expected) {
    render(1470);
    const double f = peak_frequency(render(8192), 44100, expected * 0.45, expected * 2.2);
    EXPECT_NEAR(f / expected, 1.0, 0.01) << f;
  }
};

TEST(Vrc6, Registers) {
  ChipApu a(&vrcvi_ext);
  vrcvisnd_t *v = vrcvi_record();
  EXPECT_EQ(v->vrcvi_incsize, a.apu->cycle_rate);
  vrcvi_write(0x9000, 0x8F);
  EXPECT_EQ(v->rectangle[0].duty_flip, 9);
  EXPECT_EQ(v->rectangle[0].volume, 15 * 256);
  vrcvi_write(0xA001, 0x34);
  vrcvi_write(0xA002, 0x82);
  EXPECT_EQ(v->rectangle[1].freq, (0x234 + 1) << 16);
  EXPECT_TRUE(v->rectangle[1].enabled);
  vrcvi_write(0xB001, 0x10);
  vrcvi_write(0xB002, 0x81);
  EXPECT_EQ(v->saw.freq, (0x110 + 1) << 17);
  // Registers repeat through the address mask.
  vrcvi_write(0xB7F0, 0x2A);
  EXPECT_EQ(v->saw.volume, 0x2A);
  // Bit 7 of 0x9002 clear mutes pulse 0 while its phase runs on.
  vrcvi_write(0x9001, 0x10);
  vrcvi_write(0x9002, 0x00);
  vrcvi_write(0xA002, 0x02);
  vrcvi_write(0xB002, 0x01);
  const std::int32_t phase = v->rectangle[0].phaseacc;
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(vrcvi_process(), 0);
  }
  EXPECT_NE(v->rectangle[0].phaseacc, phase);
}

TEST(Vrc6, SawtoothAccumulatorWraps) {
  ChipApu a(&vrcvi_ext);
  vrcvisnd_t *v = vrcvi_record();
  for (int volume : {42, 43}) {
    vrcvi_write(0xB000, std::uint8_t(volume));
    vrcvi_write(0xB001, 0xFF);
    vrcvi_write(0xB002, 0x8F);  // slowest: one step every few samples
    v->saw.adder = 0;
    v->saw.output_acc = 0;
    v->saw.phaseacc = 0;
    int highest = 0;
    while (v->saw.adder < 6) {
      vrcvi_process();
      highest = std::max(highest, int(v->saw.output_acc));
    }
    EXPECT_EQ(v->saw.output_acc, volume == 42 ? 252 : 2) << volume;
  }
}

TEST(Vrc6, TonesAtTheirPitch) {
  {
    ChipApu a(&vrcvi_ext);
    vrcvi_write(0x9000, 0x7F);  // duty 8 of 16, volume 15
    vrcvi_write(0x9001, 0xFD);
    vrcvi_write(0x9002, 0x80);
    a.expect_pitch(kCpuClock / (16 * 254));
  }
  {
    ChipApu a(&vrcvi_ext);
    vrcvi_write(0xB000, 0x20);
    vrcvi_write(0xB001, 0x3F);
    vrcvi_write(0xB002, 0x81);
    a.expect_pitch(kCpuClock / (14 * 0x140));
  }
}

TEST(Mmc5, Registers) {
  ChipApu a(&mmc5_ext);
  mmc5_t *m = mmc5_record();
  EXPECT_EQ(m->decay_lut[0], 735);
  EXPECT_EQ(m->vbl_lut[1], 127 * 735);
  mmc5_write(0x5002, 0x55);
  EXPECT_EQ(m->rect[0].regs[2], 0x55);
  EXPECT_EQ(m->rect[0].freq, 0);  // disabled: unchanged
  mmc5_write(0x5015, 0x01);
  mmc5_write(0x5002, 0x55);
  mmc5_write(0x5003, 0x09);
  EXPECT_EQ(m->rect[0].freq, (0x155 + 1) << 16);
  EXPECT_EQ(m->rect[0].vbl_length, 127 * 735);
  mmc5_write(0x5015, 0x00);
  EXPECT_EQ(m->rect[0].vbl_length, 0);
  struct {
    std::uint8_t value;
    std::int32_t output;
  } pcm[] = {{0x80, 0}, {0x00, -32768}, {0xFF, 32512}};
  mmc5_write(0x5010, 0x01);
  for (auto c : pcm) {
    mmc5_write(0x5011, c.value);
    EXPECT_EQ(m->dac.output, c.output);
    EXPECT_EQ(mmc5_process(), c.output);
  }
  mmc5_write(0x5010, 0x00);
  EXPECT_EQ(mmc5_process(), 0);
  EXPECT_EQ(mmc5_read(0x5207), 0xFF);
}

TEST(Mmc5, MultiplierReadThroughTheCpu) {
  ChipApu a(&mmc5_ext);
  // LDA #200; STA $5205; LDA #100; STA $5206; LDX $5205; LDY $5206; halt
  const std::uint8_t code[] = {0xA9, 200,  0x8D, 0x05, 0x52, 0xA9, 100,  0x8D, 0x06,
                               0x52, 0xAE, 0x05, 0x52, 0xAC, 0x06, 0x52, 0xF2};
  std::copy(std::begin(code), std::end(code), a.cpu.memory.begin() + 0x8000);
  a.cpu.context.read_handler = mmc5_ext.mem_read;
  a.cpu.context.write_handler = mmc5_ext.mem_write;
  a.cpu.context.pc_reg = 0x8000;
  nes6502_setcontext(&a.cpu.context);
  nes6502_execute(100);
  nes6502_context c{};
  nes6502_getcontext(&c);
  EXPECT_EQ(c.x_reg, 0x20);
  EXPECT_EQ(c.y_reg, 0x4E);
}

TEST(Mmc5, PulseAtItsPitch) {
  ChipApu a(&mmc5_ext);
  mmc5_write(0x5015, 0x03);
  mmc5_write(0x5004, 0xBF);
  mmc5_write(0x5006, 0xFD);
  mmc5_write(0x5007, 0x08);
  a.expect_pitch(kCpuClock / (16 * 254));
}

TEST(Fds, AddsNothing) {
  ChipApu a(&fds_ext);
  EXPECT_EQ(fds_incsize(), a.apu->cycle_rate);
  apu_setchan(0, 1);
  for (std::uint32_t address = 0x4040; address <= 0x4092; ++address)
    fds_write(address, 0xFF);
  for (const double s : a.render(500)) {
    EXPECT_EQ(s, 0);
  }
  EXPECT_EQ(fds_process(), 0);
}

std::vector<int> g_opl_registers;

struct Vrc7Apu : ChipApu {
  Vrc7Apu() : ChipApu(&vrc7_ext) {}
  void record() {
    g_opl_registers.clear();
    OPLSetUpdateHandler(
        vrc7_record()->vrc7.ym3812,
        [](int, int) { g_opl_registers.push_back(vrc7_record()->vrc7.ym3812->address); }, 0);
  }
};

TEST(Vrc7, InstrumentLoadsAndFrequencyWords) {
  Vrc7Apu a;
  vrc7_state *s = vrc7_record();
  ASSERT_NE(s->vrc7.ym3812, nullptr);
  EXPECT_EQ(s->buflen, 735);
  // Reset left deep tremolo and vibrato and waveform select on.
  EXPECT_EQ(s->vrc7.ym3812->wavesel, 0x20);
  EXPECT_EQ(s->vrc7.ym3812->ams_table, OPLGetTables().AMS_TABLE + 512);
  a.record();
  vrc7_write(0x9010, 0x30);
  vrc7_write(0x9030, 0x3F);
  EXPECT_EQ(g_opl_registers,
            (std::vector<int>{0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3, 0xC0}));
  EXPECT_EQ(s->vrc7.channel[0].instrument, 3);
  EXPECT_EQ(s->vrc7.channel[0].volume, 60);
  const OPL_CH &ch0 = s->vrc7.ym3812->P_CH[0];
  EXPECT_EQ(ch0.SLOT[1].TL, 60 * 32);
  EXPECT_EQ(ch0.SLOT[1].ksl, 31);
  EXPECT_EQ(ch0.SLOT[0].TL, 0x25 * 32);  // instrument 3's modulator level
  a.record();
  vrc7_write(0x9010, 0x10);
  vrc7_write(0x9030, 0xFF);
  vrc7_write(0x9010, 0x20);
  vrc7_write(0x9030, 0x1F);
  EXPECT_EQ(s->vrc7.channel[0].frequency, 0x3FFE);
  EXPECT_EQ(g_opl_registers, (std::vector<int>{0xA0, 0xB0, 0xA0, 0xB0}));
  EXPECT_EQ(ch0.block_fnum, 0x1FFEu);
  EXPECT_EQ(ch0.keyon, 1);
  // Channel 6 is not a VRC7 channel.
  a.record();
  for (int reg : {0x16, 0x26, 0x36}) {
    vrc7_write(0x9010, std::uint8_t(reg));
    vrc7_write(0x9030, 0x55);
    EXPECT_EQ(s->vrc7.reg[reg], 0x55);
  }
  EXPECT_TRUE(g_opl_registers.empty());
}

TEST(Vrc7, UserInstrumentWrites) {
  Vrc7Apu a;
  vrc7_state *s = vrc7_record();
  vrc7_write(0x9010, 0x31);
  vrc7_write(0x9030, 0x02);  // channel 1: user instrument, volume 8
  a.record();
  vrc7_write(0x9010, 0x06);
  vrc7_write(0x9030, 0x77);
  EXPECT_EQ(s->vrc7.user[6], 0x77);
  EXPECT_TRUE(g_opl_registers.empty());  // register 6 reloads nothing
  vrc7_write(0x9010, 0x03);
  vrc7_write(0x9030, 0xDD);  // bits 6-7, carrier wave (bit 4), modulator wave (bit 3), fb 5
  EXPECT_EQ(s->vrc7.user[3], 0xC0);
  EXPECT_EQ(s->vrc7.user[8], 1);
  EXPECT_EQ(s->vrc7.user[9], 1);
  EXPECT_EQ(s->vrc7.user[10], 10);
  // Register 5 reloads every channel on the user instrument (the channel records outlive the
  // tunes of the process, so count them first).
  std::size_t on_user = 0;
  for (int ch = 0; ch < 6; ++ch)
    on_user += s->vrc7.channel[ch].instrument == 0;
  EXPECT_GE(on_user, 1u);
  a.record();
  vrc7_write(0x9010, 0x05);
  vrc7_write(0x9030, 0x12);
  EXPECT_EQ(g_opl_registers.size(), on_user * 11);
  EXPECT_EQ(s->vrc7.ym3812->P_CH[1].SLOT[1].TL, 8 * 32);
  EXPECT_EQ(s->vrc7.ym3812->P_CH[1].SLOT[1].ksl, 0);  // user byte 3 bits 6-7 = 3
  EXPECT_EQ(s->vrc7.ym3812->P_CH[1].FB, 9 - 5);
}

TEST(Vrc7, RendersAFrameAtATime) {
  Vrc7Apu a;
  vrc7_state *s = vrc7_record();
  EXPECT_EQ(vrc7_process(), 0);
  EXPECT_EQ(s->index, 1);
  // A note keyed on now sounds from the next block.
  const std::uint8_t user[8] = {0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x0F, 0x0F};
  for (int reg = 0; reg < 8; ++reg) {
    vrc7_write(0x9010, std::uint8_t(reg));
    vrc7_write(0x9030, user[reg]);
  }
  vrc7_write(0x9010, 0x30);
  vrc7_write(0x9030, 0x00);
  vrc7_write(0x9010, 0x10);
  vrc7_write(0x9030, 0x00);
  vrc7_write(0x9010, 0x20);
  vrc7_write(0x9030, 0x19);  // key on, block 4, F-number 256
  for (int i = 1; i < 735; ++i) {
    ASSERT_EQ(vrc7_process(), 0) << i;
  }
  EXPECT_EQ(s->index, 735);
  int loud = 0;
  for (int i = 0; i < 735; ++i)
    loud = std::max(loud, std::abs(vrc7_process()));
  EXPECT_GT(loud, 4000);
  EXPECT_EQ(s->index, 735);
  a.expect_pitch(512 * (3579545 / 72.0) / 65536);
}

}  // namespace
}  // namespace pmf::nsf::test
