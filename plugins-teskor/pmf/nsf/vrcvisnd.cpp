// The VRC6 cartridge sound: pulse channels and a sawtooth stepped in 16.16 CPU cycles.
#include "plugins-teskor/pmf/nsf/vrcvisnd.h"

namespace pmf::nsf {
namespace {

// Turns register writes into audio samples for two pulse channels and a sawtooth. vrcvi_write
// decodes each write into the volume, period and enable fields of one shared record, and
// vrcvi_process steps the three oscillators by vrcvi_incsize and returns their sum. vrcvi_reset
// has to run first, since it sets the step size and gives the oscillators usable periods.
vrcvisnd_t g_vrcvi;

std::int32_t rectangle(vrcvirectangle_t *chan) {
  chan->phaseacc -= g_vrcvi.vrcvi_incsize;
  if (chan->phaseacc < 0) {
    // One sample can span several steps, so the loop runs until the phase is no longer negative;
    // it ends only because freq is above zero.
    do {
      chan->phaseacc += chan->freq;
      chan->adder = (chan->adder + 1) & 15;
    } while (chan->phaseacc < 0);
  }
  if (!chan->enabled)
    return 0;
  // With register value 0x70, duty_flip is 8, so steps 0 to 7 give -volume and steps 8 to 15
  // +volume.
  return chan->adder < chan->duty_flip ? -chan->volume : chan->volume;
}

std::int32_t sawtooth(vrcvisawtooth_t *chan) {
  chan->phaseacc -= g_vrcvi.vrcvi_incsize;
  while (chan->phaseacc < 0) {
    chan->phaseacc += chan->freq;
    chan->adder++;
    // The sum wraps at 8 bits. Volume 8 climbs 8, 16 up to 48, and the seventh step returns it to
    // 0.
    chan->output_acc = std::uint8_t(chan->output_acc + chan->volume);
    if (chan->adder == 7) {
      chan->adder = 0;
      chan->output_acc = 0;
    }
  }
  if (!chan->enabled)
    return 0;
  return (chan->output_acc >> 3) << 9;
}

void vrcvi_reset() {
  // Zero writes leave each freq at one whole step (1 << 16 or 1 << 17), not 0, which would keep
  // the phase loops from ending.
  for (std::uint32_t reg = 0; reg < 3; ++reg) {
    vrcvi_write(0x9000 + reg, 0);
    vrcvi_write(0xA000 + reg, 0);
    vrcvi_write(0xB000 + reg, 0);
  }
  g_vrcvi.vrcvi_incsize = apu_getcyclerate();
}

const nes6502_memwrite vrcvi_memwrite[] = {
    {0x9000, 0x9002, vrcvi_write},
    {0xA000, 0xA002, vrcvi_write},
    {0xB000, 0xB002, vrcvi_write},
    {kNes6502TableEnd, kNes6502TableEnd, nullptr},
};

}  // namespace

const apuext_t vrcvi_ext = {nullptr, nullptr, vrcvi_reset, vrcvi_process, nullptr, vrcvi_memwrite};

vrcvisnd_t *vrcvi_record() {
  return &g_vrcvi;
}

std::int32_t vrcvi_process() {
  std::int32_t output = rectangle(&g_vrcvi.rectangle[0]);
  output += rectangle(&g_vrcvi.rectangle[1]);
  output += sawtooth(&g_vrcvi.saw);
  return output;
}

void vrcvi_write(std::uint32_t address, std::uint8_t value) {
  // The mask keeps the channel bits and the register number: 0xA002 gives chan 1, register 2.
  const std::uint32_t reg = address & 0xB003;
  const int chan = (reg >> 12) - 9;
  if (chan < 2) {
    vrcvirectangle_t &c = g_vrcvi.rectangle[chan];
    switch (reg & 3) {
      case 0:
        c.reg[0] = value;
        c.duty_flip = std::uint8_t((value >> 4) + 1);
        c.volume = (value & 0x0F) << 8;
        break;
      case 1:
        c.reg[1] = value;
        c.freq = (((c.reg[2] & 0x0F) << 8) + value + 1) << 16;
        break;
      case 2:
        c.reg[2] = value;
        c.enabled = value & 0x80;
        c.freq = (((value & 0x0F) << 8) + c.reg[1] + 1) << 16;
        break;
      default:
        break;
    }
  } else if (chan == 2) {
    vrcvisawtooth_t &c = g_vrcvi.saw;
    switch (reg & 3) {
      case 0:
        c.reg[0] = value;
        c.volume = value & 0x3F;
        break;
      case 1:
        c.reg[1] = value;
        // The shift is one more than for the pulses, so a sawtooth step lasts twice as long for
        // the same period value.
        c.freq = (((c.reg[2] & 0x0F) << 8) + value + 1) << 17;
        break;
      case 2:
        c.reg[2] = value;
        c.enabled = value & 0x80;
        c.freq = (((value & 0x0F) << 8) + c.reg[1] + 1) << 17;
        break;
      default:
        break;
    }
  }
}

}  // namespace pmf::nsf
