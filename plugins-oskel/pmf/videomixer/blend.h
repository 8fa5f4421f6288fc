// The pictures of the video mixer: backgrounds and frames laid over them, for the packed
// 32-bit formats with alpha (AYUV and the four RGBA orders) and the planar 4:2:0 ones (I420,
// YV12), in this library's layout of <pmf/video/video.h>.
//
// Threads: any; the caller owns the memory.
#pragma once

#include <pmf/video/video.h>

#include <cstdint>
#include <span>

namespace pmf::videomixer {

// The values of "background".
enum class Background { kChecker = 0, kBlack = 1, kWhite = 2, kTransparent = 3 };

// Whether the mixer works on |format|.
bool can_mix(PmfVideoFormat format);

// Paints the whole |width| x |height| |frame| with |background|: 8 x 8 squares of gray levels
// 80 and 160 for the checker, opaque black or white, or black with alpha 0 (opaque black where
// the format has no alpha).
void fill_background(PmfVideoFormat format, std::uint8_t *frame, int width, int height,
                     Background background);

// Lays the |src| frame (|src_width| x |src_height|) over |dst| (|dst_width| x |dst_height|)
// with its top left corner at (|x|, |y|), which may lie outside: each pixel weighs its own
// alpha times |alpha| (0 to 255) where the format has alpha, |alpha| alone where it has not.
// Subsampled chroma lands at the offset halved, rounded down. A weight of 255 copies.
void blend(PmfVideoFormat format, const std::uint8_t *src, int src_width, int src_height, int alpha,
           int x, int y, std::uint8_t *dst, int dst_width, int dst_height);

// One picture of an output frame: where it is, its size, where it goes and its weight.
struct Layer {
  const std::uint8_t *data;
  int width, height;
  int alpha;  // 0 to 255
  int x, y;
};

// The output frame |dst| of |width| x |height|: |background|, then |layers| from the first to
// the last; the padding at the end of rows is zeroed. The background and the layers under the last
// opaque picture (a format without alpha, weight 255) that covers the whole frame are not drawn:
// nothing of them would show.
void compose(PmfVideoFormat format, std::span<const Layer> layers, Background background,
             std::uint8_t *dst, int width, int height);

}  // namespace pmf::videomixer
