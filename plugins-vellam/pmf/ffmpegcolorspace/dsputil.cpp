// The clipping table of the pixel routines.

#include "plugins-vellam/pmf/ffmpegcolorspace/avcodec.h"

#include <cstring>

namespace pmf::ffmpegcolorspace {

std::uint8_t cropTbl[256 + 2 * kMaxNegCrop];

void dsputil_static_init() {
  std::memset(cropTbl, 0, kMaxNegCrop);
  for (int i = 0; i < 256; ++i)
    cropTbl[kMaxNegCrop + i] = static_cast<std::uint8_t>(i);
  std::memset(cropTbl + kMaxNegCrop + 256, 255, kMaxNegCrop);
}

}  // namespace pmf::ffmpegcolorspace
