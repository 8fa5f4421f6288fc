/* The FDS disk-drive sound for the NSF player, attached to the APU as fds_ext: it takes the
 * register writes of 0x4040 to 0x4092 and makes no sound, so an FDS tune plays with the APU's
 * channels only. */
#pragma once

#include <cstdint>

#include "plugins-teskor/pmf/nsf/nes_apu.h"

namespace pmf::nsf {

extern const apuext_t fds_ext;

void fds_write(std::uint32_t address, std::uint8_t value);
std::int32_t fds_process();
// The step size taken at the last reset.
std::int32_t fds_incsize();

}  // namespace pmf::nsf
