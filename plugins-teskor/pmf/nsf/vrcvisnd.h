/* The VRC6 cartridge sound for the NSF player: two pulse channels with eight or sixteen duty
 * steps and a sawtooth, attached to the APU as vrcvi_ext. Its state is one process-wide record;
 * a player that drives several tunes in turn saves and restores it. Plain C++. */
#pragma once

#include <cstdint>

#include "plugins-teskor/pmf/nsf/nes_apu.h"

namespace pmf::nsf {

struct vrcvirectangle_t {
  std::uint8_t reg[3];
  std::int32_t phaseacc;
  std::uint8_t adder;
  std::int32_t freq;
  std::int32_t volume;
  std::uint8_t duty_flip;
  bool enabled;
};

struct vrcvisawtooth_t {
  std::uint8_t reg[3];
  std::int32_t phaseacc;
  std::uint8_t adder;
  std::uint8_t output_acc;
  std::int32_t freq;
  std::uint8_t volume;
  bool enabled;
};

struct vrcvisnd_t {
  vrcvirectangle_t rectangle[2];
  vrcvisawtooth_t saw;
  std::int32_t vrcvi_incsize;
};

extern const apuext_t vrcvi_ext;

// The live record.
vrcvisnd_t *vrcvi_record();
void vrcvi_write(std::uint32_t address, std::uint8_t value);
std::int32_t vrcvi_process();

}  // namespace pmf::nsf
