/* The VRC7 cartridge FM sound for the NSF player: six channels, fifteen built-in instruments
 * and a user instrument, translated into register writes of the FM OPL emulator and rendered
 * a frame's worth of samples at a time; attached to the APU as vrc7_ext. Its state is one
 * process-wide record, not cleared between tunes; a player that drives several tunes in turn
 * saves and restores it. */
#pragma once

#include <cstdint>

#include "plugins-teskor/pmf/nsf/fmopl.h"
#include "plugins-teskor/pmf/nsf/nes_apu.h"

namespace pmf::nsf {

struct vrc7_channel_t {
  std::uint16_t frequency;  // the OPL frequency word
  std::uint8_t volume;      // carrier level, 0 to 60
  std::uint8_t instrument;
};

struct vrc7_t {
  std::uint8_t reg[64];
  std::uint8_t latch;
  std::uint8_t user[16];
  vrc7_channel_t channel[9];
  FM_OPL *ym3812;
};

// The whole process-wide state: the chip and its rendered block.
struct vrc7_state {
  vrc7_t vrc7;
  std::int16_t *buffer;
  int buflen;
  int index;
};

extern const apuext_t vrc7_ext;

vrc7_state *vrc7_record();
void vrc7_write(std::uint32_t address, std::uint8_t value);
std::int32_t vrc7_process();

}  // namespace pmf::nsf
