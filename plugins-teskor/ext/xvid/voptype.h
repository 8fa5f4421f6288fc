// The coding type of the picture an MPEG-4 Part 2 frame holds, read from its first VOP header:
// what the encoder needs to put pictures coded out of order back in presentation order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pmf::xvid {

enum class VopType { kNone = -1, kIntra = 0, kPredicted = 1, kBidirectional = 2, kSprite = 3 };

// The coding type of the first VOP (start code 00 00 01 B6) in |size| bytes at |data|, or
// kNone when they hold no whole VOP header byte.
VopType first_vop_type(const std::uint8_t *data, std::size_t size);

}  // namespace pmf::xvid
