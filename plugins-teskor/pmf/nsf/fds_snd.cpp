// The FDS disk-drive sound: silent.
#include "plugins-teskor/pmf/nsf/fds_snd.h"

namespace pmf::nsf {
namespace {

// Plugs stub handlers into the APU through fds_ext: a reset stores the APU's cycle rate for
// fds_incsize(), a write in the table's range is dropped and processing returns 0.
std::int32_t g_fds_incsize;

void fds_reset() {
  g_fds_incsize = apu_getcyclerate();
}

const nes6502_memwrite fds_memwrite[] = {
    {0x4040, 0x4092, fds_write},
    {kNes6502TableEnd, kNes6502TableEnd, nullptr},
};

}  // namespace

const apuext_t fds_ext = {nullptr, nullptr, fds_reset, fds_process, nullptr, fds_memwrite};

void fds_write(std::uint32_t, std::uint8_t) {}
std::int32_t fds_process() {
  return 0;
}
std::int32_t fds_incsize() {
  return g_fds_incsize;
}

}  // namespace pmf::nsf
