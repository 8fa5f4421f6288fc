// The coding type of a frame's first VOP.
#include "plugins-teskor/ext/xvid/voptype.h"

namespace pmf::xvid {

VopType first_vop_type(const std::uint8_t *data, std::size_t size) {
  // The two bits after the start code are the VOP's coding type.
  for (std::size_t i = 0; i + 4 < size; i++) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6)
      return static_cast<VopType>(data[i + 4] >> 6);
  }
  return VopType::kNone;
}

}  // namespace pmf::xvid
