// The VRC7 cartridge sound over the FM OPL emulator.
#include "plugins-teskor/pmf/nsf/vrc7_snd.h"

#include <cstdlib>

namespace pmf::nsf {
namespace {

// Plays VRC7 music on an emulated OPL chip by translating each VRC7 register write into OPL
// register writes. A tune's writes arrive at vrc7_write in pairs, first the register number and
// then its value; the values update the channel records and reach the chip through opl_write.
// vrc7_process hands out one sample per call from a buffer that it refills a block at a time. All
// of it works on this one record, which vrc7_init must fill while an APU is current.
vrc7_state g_state;

constexpr int kOplClock = 3579545;

// The built-in instruments, 11 bytes each in the order of the OPL registers they load;
// entry 0 is the user instrument's place.
constexpr std::uint8_t table[16][11] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x01, 0x22, 0x23, 0x07, 0xF0, 0xF0, 0x07, 0x18, 0x00, 0x00, 0x00},
    {0x23, 0x01, 0x68, 0x05, 0xF2, 0x74, 0x6C, 0x89, 0x00, 0x00, 0x00},
    {0x13, 0x11, 0x25, 0x00, 0xD2, 0xB2, 0xF4, 0xF4, 0x00, 0x00, 0x00},
    {0x22, 0x21, 0x1B, 0x05, 0xC0, 0xA1, 0x18, 0x08, 0x00, 0x00, 0x00},
    {0x22, 0x21, 0x2C, 0x03, 0xD2, 0xA1, 0x18, 0x57, 0x00, 0x00, 0x00},
    {0x01, 0x22, 0xBA, 0x01, 0xF1, 0xF1, 0x1E, 0x04, 0x00, 0x00, 0x00},
    {0x21, 0x21, 0x28, 0x06, 0xF1, 0xF1, 0x6B, 0x3E, 0x00, 0x00, 0x00},
    {0x27, 0x21, 0x60, 0x00, 0xF0, 0xF0, 0x0D, 0x0F, 0x00, 0x00, 0x00},
    {0x20, 0x21, 0x2B, 0x06, 0x85, 0xF1, 0x6D, 0x89, 0x00, 0x00, 0x00},
    {0x01, 0x21, 0xBF, 0x02, 0x53, 0x62, 0x5F, 0xAE, 0x01, 0x00, 0x00},
    {0x23, 0x21, 0x70, 0x07, 0xD4, 0xA3, 0x4E, 0x64, 0x01, 0x00, 0x00},
    {0x2B, 0x21, 0xA4, 0x07, 0xF6, 0x93, 0x5C, 0x4D, 0x00, 0x00, 0x00},
    {0x21, 0x23, 0xAD, 0x07, 0x77, 0xF1, 0x18, 0x37, 0x00, 0x00, 0x00},
    {0x21, 0x21, 0x2A, 0x03, 0xF3, 0xE2, 0x29, 0x46, 0x00, 0x00, 0x00},
    {0x21, 0x23, 0x37, 0x03, 0xF3, 0xE2, 0x29, 0x46, 0x00, 0x00, 0x00},
};

// Offset of each channel's first operator in the OPL register banks; the second operator lies 3
// higher, so channel 3 uses 0x08 and 0x0B.
constexpr std::uint8_t channel_slot[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// Writes one OPL register; a VRC7 without its OPL chip stays silent.
void opl_write(int reg, int value) {
  if (!g_state.vrc7.ym3812)
    return;
  // Port 0 selects the register and port 1 then writes its value, so the order matters.
  OPLWrite(g_state.vrc7.ym3812, 0, reg);
  OPLWrite(g_state.vrc7.ym3812, 1, value);
}

void load_instrument(int ch, int instrument, int volume) {
  vrc7_t &v = g_state.vrc7;
  const std::uint8_t *param = instrument == 0 ? v.user : table[instrument & 0x0F];
  const int slot = channel_slot[ch];
  v.channel[ch].volume = std::uint8_t(volume & 0x3F);
  v.channel[ch].instrument = std::uint8_t(instrument & 0x0F);
  opl_write(0x20 + slot, param[0]);
  opl_write(0x23 + slot, param[1]);
  opl_write(0x40 + slot, param[2]);
  // The channel's volume takes the low six bits of the second operator's level register; only the
  // top two bits come from the instrument.
  opl_write(0x43 + slot, (param[3] & 0xC0) | v.channel[ch].volume);
  opl_write(0x60 + slot, param[4]);
  opl_write(0x63 + slot, param[5]);
  opl_write(0x80 + slot, param[6]);
  opl_write(0x83 + slot, param[7]);
  opl_write(0xE0 + slot, param[8]);
  opl_write(0xE3 + slot, param[9]);
  opl_write(0xC0 + ch, param[10]);
}

void vrc7_reset() {
  if (!g_state.vrc7.ym3812)
    return;
  for (int reg = 0; reg < 0x100; ++reg)
    opl_write(reg, 0);
  opl_write(0xBD, 0xC0);
  // Enables waveform selection, without which the chip ignores the 0xE0 bank. It has to follow the
  // loop, which clears this register.
  opl_write(0x01, 0x20);
}

void vrc7_init() {
  const apu_t *apu = apu_getcontext();
  g_state.vrc7.ym3812 = apu ? OPLCreate(OPL_TYPE_WAVESEL, kOplClock, apu->sample_rate) : nullptr;
  g_state.buflen = apu ? apu->num_samples : 0;
  g_state.buffer = g_state.buflen > 0
                       ? static_cast<std::int16_t *>(std::calloc(std::size_t(g_state.buflen), 2))
                       : nullptr;
  // Starting at the end of the buffer makes the first vrc7_process call render a block.
  g_state.index = g_state.buflen;
  if (!g_state.vrc7.ym3812 || !g_state.buffer) {
    // Silent: no chip to write to, nothing to render.
    OPLDestroy(g_state.vrc7.ym3812);
    g_state.vrc7.ym3812 = nullptr;
    std::free(g_state.buffer);
    g_state.buffer = nullptr;
    return;
  }
  vrc7_reset();
}

void vrc7_shutdown() {
  vrc7_reset();
  OPLDestroy(g_state.vrc7.ym3812);
  g_state.vrc7.ym3812 = nullptr;
  std::free(g_state.buffer);
  g_state.buffer = nullptr;
}

// The two ports differ in address bit 0x20, which vrc7_write tests to tell register number from
// value.
const nes6502_memwrite vrc7_memwrite[] = {
    {0x9010, 0x9010, vrc7_write},
    {0x9030, 0x9030, vrc7_write},
    {kNes6502TableEnd, kNes6502TableEnd, nullptr},
};

}  // namespace

const apuext_t vrc7_ext = {vrc7_init,    vrc7_shutdown, vrc7_reset,
                           vrc7_process, nullptr,       vrc7_memwrite};

// Gives out the live record itself, so a change made through the pointer acts on the sound at
// once.
vrc7_state *vrc7_record() {
  return &g_state;
}

void vrc7_write(std::uint32_t address, std::uint8_t value) {
  vrc7_t &v = g_state.vrc7;
  if (!(address & 0x20)) {
    v.latch = value & 0x3F;
    return;
  }
  const int reg = v.latch;
  v.reg[reg] = value;
  switch (reg & 0x30) {
    case 0x00:
      if (reg >= 8)
        break;
      if (reg == 3) {
        // VRC7 packs into register 3 what OPL spreads over four. For example, 0x9B puts 0x80 in
        // the top bits of user[3], 1 in user[8], 1 in user[9] and 6 in user[10].
        v.user[3] = std::uint8_t((v.user[3] & 0x3F) | (value & 0xC0));
        v.user[8] = (value >> 3) & 1;
        v.user[9] = (value >> 4) & 1;
        v.user[10] = std::uint8_t((value & 7) << 1);
      } else {
        v.user[reg] = value;
      }
      if (reg <= 5) {
        for (int ch = 0; ch < 6; ++ch) {
          if (v.channel[ch].instrument == 0)
            load_instrument(ch, 0, v.channel[ch].volume);
        }
      }
      break;
    case 0x10:
    case 0x20: {
      const int ch = reg & 0x0F;
      if (ch > 5)
        break;
      // The pitch is split over two registers, so a write to either one rebuilds the whole word
      // from the stored bytes. With 0x80 in 0x10 and 0x15 in 0x20, fnum is 0x180, block is 2 and
      // the key bit is set: the word is 0x2B00.
      const int fnum = ((v.reg[0x20 + ch] & 1) << 8) | v.reg[0x10 + ch];
      const int block = (v.reg[0x20 + ch] >> 1) & 7;
      int word = (fnum << 1) | (block << 10);
      if (v.reg[0x20 + ch] & 0x10)
        word |= 0x2000;
      v.channel[ch].frequency = std::uint16_t(word);
      opl_write(0xA0 + ch, word & 0xFF);
      opl_write(0xB0 + ch, word >> 8);
      break;
    }
    case 0x30:
      // The high nibble picks the instrument and the low one the volume, scaled to six bits: 0x35
      // gives instrument 3 at volume 20.
      if ((reg & 0x0F) <= 5)
        load_instrument(reg & 0x0F, value >> 4, (value & 0x0F) << 2);
      break;
  }
}

std::int32_t vrc7_process() {
  if (!g_state.vrc7.ym3812 || !g_state.buffer)
    return 0;
  if (g_state.index >= g_state.buflen) {
    g_state.index -= g_state.buflen;
    YM3812UpdateOne(g_state.vrc7.ym3812, g_state.buffer, g_state.buflen);
  }
  return g_state.buffer[g_state.index++];
}

}  // namespace pmf::nsf
