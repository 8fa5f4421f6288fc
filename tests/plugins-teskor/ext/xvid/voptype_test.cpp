// The coding type of a frame's first VOP: after headers, at the very end, and missing.
#include "plugins-teskor/ext/xvid/voptype.h"

#include <gtest/gtest.h>

#include <vector>

namespace pmf::xvid::test {
namespace {

TEST(VopType, FirstVopHeaderGivesTheType) {
  using Bytes = std::vector<std::uint8_t>;
  const struct {
    const char *name;
    Bytes bytes;
    VopType type;
  } cases[] = {
      // A VOL start code and a GOV header before the VOP, whose two top bits tell the type.
      {"after headers",
       {0, 0, 1, 0x20, 0x08, 0, 0, 1, 0xB3, 0x00, 0, 0, 1, 0xB6, 0x00, 0x12},
       VopType::kIntra},
      {"predicted", {0, 0, 1, 0xB6, 0x51}, VopType::kPredicted},
      {"bidirectional", {0, 0, 1, 0xB6, 0x93, 0, 0, 1, 0xB6, 0x10}, VopType::kBidirectional},
      {"sprite", {0, 0, 1, 0xB6, 0xC0}, VopType::kSprite},
      // A start code without the byte after it, and none at all.
      {"cut after the start code", {0x55, 0, 0, 1, 0xB6}, VopType::kNone},
      {"no VOP", {0, 0, 1, 0xB3, 0x40, 0x00}, VopType::kNone},
      {"empty", {}, VopType::kNone},
  };
  for (const auto &c : cases)
    EXPECT_EQ(first_vop_type(c.bytes.data(), c.bytes.size()), c.type) << c.name;
}

}  // namespace
}  // namespace pmf::xvid::test
