/* The MMC5 cartridge sound for the NSF player: two pulse channels without sweep, a PCM output
 * register and an 8 x 8 bit multiplier, attached to the APU as mmc5_ext. Its state is one
 * process-wide record; a player that drives several tunes in turn saves and restores it. */
#pragma once

#include <cstdint>

#include "plugins-teskor/pmf/nsf/nes_apu.h"

namespace pmf::nsf {

struct mmc5rectangle_t {
  std::uint8_t regs[4];
  bool enabled;
  std::int32_t phaseacc;
  std::int32_t freq;
  std::int32_t output_vol;
  bool fixed_envelope;
  bool holdnote;
  std::uint8_t volume;
  std::int32_t env_phase;
  std::int32_t env_delay;
  std::uint8_t env_vol;
  std::int32_t vbl_length;
  std::uint8_t adder;
  std::int32_t duty_flip;
};

struct mmc5dac_t {
  std::int32_t output;
  bool enabled;
};

struct mmc5_t {
  mmc5rectangle_t rect[2];
  mmc5dac_t dac;
  std::uint8_t mul[2];
  std::int32_t mmc5_incsize;
  std::int32_t decay_lut[16];
  std::int32_t vbl_lut[32];
};

extern const apuext_t mmc5_ext;

mmc5_t *mmc5_record();
void mmc5_write(std::uint32_t address, std::uint8_t value);
std::uint8_t mmc5_read(std::uint32_t address);
std::int32_t mmc5_process();

}  // namespace pmf::nsf
