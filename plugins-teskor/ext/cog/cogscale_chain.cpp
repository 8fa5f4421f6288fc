// The scaling chain of cogscale.
#include "plugins-teskor/ext/cog/cogscale_chain.h"

#include <algorithm>

#include "plugins-teskor/ext/cog/cogutils.h"
#include "plugins-teskor/ext/cog/cogvirtframe.h"

namespace pmf::cog {
namespace {

// Tap counts of the final resampling, by quality.
constexpr int n_horiz_taps[11] = {1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4};
constexpr int n_vert_taps[11] = {1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4};

}  // namespace

CogFrame *new_scale_chain(CogFrame *frame, PmfVideoFormat format, int to_width, int to_height,
                          int quality) {
  quality = std::clamp(quality, 0, 10);
  CogFrame *vf = cog_virt_frame_new_unpack(frame);
  int w = frame->width, h = frame->height;
  // Horizontal, vertical, horizontal ...: a direction drops out once below twice its target.
  for (;;) {
    bool reduced = false;
    if (w >= 2 * to_width) {
      vf = cog_virt_frame_new_horiz_downsample(vf, 3);
      w /= 2;
      reduced = true;
    }
    if (h >= 2 * to_height) {
      vf = cog_virt_frame_new_vert_downsample(vf, 4);
      h /= 2;
      reduced = true;
    }
    if (!reduced)
      break;
  }
  if (w != to_width)
    vf = cog_virt_frame_new_horiz_resample(vf, to_width, n_horiz_taps[quality]);
  if (h != to_height)
    vf = cog_virt_frame_new_vert_resample(vf, to_height, n_vert_taps[quality]);
  return pack_for_format(format, vf);
}

}  // namespace pmf::cog
