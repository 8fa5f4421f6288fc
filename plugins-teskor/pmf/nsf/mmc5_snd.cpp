// The MMC5 cartridge sound.
#include "plugins-teskor/pmf/nsf/mmc5_snd.h"

namespace pmf::nsf {
namespace {

// Turns writes to the cartridge's sound registers into channel state and renders that state one
// sample per call. All state sits in this one record, so two players cannot run side by side
// without swapping it. mmc5_init fills the length tables, mmc5_reset then clears the registers,
// and later writes copy table entries into the channels that rectangle steps. That order matters,
// because a register write made before the tables exist stores zero lengths.
mmc5_t g_mmc5;

std::int32_t rectangle(mmc5rectangle_t *chan) {
  // The level fades by 1/128 per sample, so 12800 becomes 12700, and a channel that stops glides
  // down instead of clicking.
  chan->output_vol -= chan->output_vol >> 7;
  if (!chan->enabled || chan->vbl_length <= 0)
    return chan->output_vol;
  if (!chan->holdnote)
    chan->vbl_length--;
  apu_envelope_step(chan->env_phase, chan->env_delay, chan->env_vol, chan->holdnote);
  // Periods below 3 stay silent: period 2 gives 3 << 16 = 0x30000, period 3 gives 0x40000 and
  // plays.
  if (chan->freq <= 0x3FFFF)
    return chan->output_vol;
  chan->phaseacc -= g_mmc5.mmc5_incsize;
  if (chan->phaseacc >= 0)
    return chan->output_vol;
  const std::int32_t amplitude = apu_amplitude(chan->fixed_envelope, chan->volume, chan->env_vol);
  chan->output_vol =
      apu_pulse_steps(chan->phaseacc, chan->freq, chan->adder, chan->duty_flip, amplitude);
  return chan->output_vol;
}

void mmc5_init() {
  const apu_t *apu = apu_getcontext();
  // Without an APU context every length is 0, which keeps both pulses silent.
  const int spf = apu ? apu->num_samples : 0;
  for (int i = 0; i < 16; ++i)
    g_mmc5.decay_lut[i] = (i + 1) * spf;
  for (int i = 0; i < 32; ++i)
    g_mmc5.vbl_lut[i] = apu_vbl_length[i] * spf;
}

void mmc5_reset() {
  // The cycle rate is cached here, so a changed rate takes effect only at the next reset.
  g_mmc5.mmc5_incsize = apu_getcyclerate();
  for (std::uint32_t address = 0x5000; address <= 0x5007; ++address)
    mmc5_write(address, 0);
  mmc5_write(0x5010, 0);
  mmc5_write(0x5011, 0);
}

const nes6502_memread mmc5_memread[] = {
    {0x5205, 0x5206, mmc5_read},
    {kNes6502TableEnd, kNes6502TableEnd, nullptr},
};

// The first range also claims addresses that mmc5_write ignores, such as 0x5001, so those writes
// never reach page memory.
const nes6502_memwrite mmc5_memwrite[] = {
    {0x5000, 0x5015, mmc5_write},
    {0x5205, 0x5206, mmc5_write},
    {kNes6502TableEnd, kNes6502TableEnd, nullptr},
};

}  // namespace

const apuext_t mmc5_ext = {mmc5_init,    nullptr,      mmc5_reset,
                           mmc5_process, mmc5_memread, mmc5_memwrite};

mmc5_t *mmc5_record() {
  return &g_mmc5;
}

std::int32_t mmc5_process() {
  std::int32_t output = rectangle(&g_mmc5.rect[0]);
  output += rectangle(&g_mmc5.rect[1]);
  if (g_mmc5.dac.enabled)
    output += g_mmc5.dac.output;
  return output;
}

std::uint8_t mmc5_read(std::uint32_t address) {
  // Multiplying 200 by 100 gives 0x4E20, read back as 0x20 and 0x4E.
  const unsigned product = unsigned(g_mmc5.mul[0]) * g_mmc5.mul[1];
  if (address == 0x5205)
    return std::uint8_t(product);
  if (address == 0x5206)
    return std::uint8_t(product >> 8);
  return 0xFF;
}

void mmc5_write(std::uint32_t address, std::uint8_t value) {
  switch (address) {
    case 0x5000:
    case 0x5004: {
      // Bit 2 picks the channel: 0x5000 gives 0, 0x5004 gives 1.
      mmc5rectangle_t &c = g_mmc5.rect[(address >> 2) & 1];
      c.regs[0] = value;
      c.volume = value & 0x0F;
      c.holdnote = value & 0x20;
      c.fixed_envelope = value & 0x10;
      c.env_delay = g_mmc5.decay_lut[value & 0x0F];
      c.duty_flip = apu_duty_lut[value >> 6];
      break;
    }
    case 0x5002:
    case 0x5006: {
      mmc5rectangle_t &c = g_mmc5.rect[(address >> 2) & 1];
      // Kept even while disabled, since a later high-byte write builds the period from it.
      c.regs[2] = value;
      if (c.enabled)
        c.freq = (((c.regs[3] & 7) << 8) + value + 1) << 16;
      break;
    }
    case 0x5003:
    case 0x5007: {
      mmc5rectangle_t &c = g_mmc5.rect[(address >> 2) & 1];
      c.regs[3] = value;
      if (c.enabled) {
        c.vbl_length = g_mmc5.vbl_lut[value >> 3];
        c.env_vol = 0;
        c.adder = 0;
        c.freq = (((value & 7) << 8) + c.regs[2] + 1) << 16;
      }
      break;
    }
    case 0x5010:
      g_mmc5.dac.enabled = value & 1;
      break;
    case 0x5011:
      g_mmc5.dac.output = (int(value) - 128) * 256;
      break;
    case 0x5015:
      for (int i = 0; i < 2; ++i) {
        g_mmc5.rect[i].enabled = value & (1 << i);
        // Enabling again does not bring the note back; that takes a new high-byte write.
        if (!g_mmc5.rect[i].enabled)
          g_mmc5.rect[i].vbl_length = 0;
      }
      break;
    case 0x5205:
      g_mmc5.mul[0] = value;
      break;
    case 0x5206:
      g_mmc5.mul[1] = value;
      break;
    default:
      break;
  }
}

}  // namespace pmf::nsf
