// Hand-written whole-frame and line kernels of the fast paths, where the processor's vector
// units beat what Orc makes of them. Each runs the variant kernel_variant() names; every
// variant writes the same bytes. Arguments follow the Orc kernels': 2-D kernels take a row
// stride in bytes after every array, then the elements of a line and the number of lines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pmf::colorspace {

// Row |j| of a 2-D kernel's array.
template <typename Byte>
Byte *kernel_row(Byte *base, int stride, int j) {
  return base + static_cast<std::ptrdiff_t>(j) * stride;
}

// --- packed 4:2:2 and planar (colorspace_kernels_422.cpp); n counts pairs of pixels ---

void convert_YUY2_Y42B_kernel(std::uint8_t *y, int ys, std::uint8_t *u, int us, std::uint8_t *v,
                              int vs, const std::uint8_t *s, int ss, int n, int m);
void convert_UYVY_Y42B_kernel(std::uint8_t *y, int ys, std::uint8_t *u, int us, std::uint8_t *v,
                              int vs, const std::uint8_t *s, int ss, int n, int m);
void convert_Y42B_YUY2_kernel(std::uint8_t *d, int ds, const std::uint8_t *y, int ys,
                              const std::uint8_t *u, int us, const std::uint8_t *v, int vs, int n,
                              int m);
void convert_Y42B_UYVY_kernel(std::uint8_t *d, int ds, const std::uint8_t *y, int ys,
                              const std::uint8_t *u, int us, const std::uint8_t *v, int vs, int n,
                              int m);
// Two luma lines and the chroma line of the second from two packed lines.
void convert_YUY2_I420_kernel(std::uint8_t *y1, std::uint8_t *y2, std::uint8_t *u, std::uint8_t *v,
                              const std::uint8_t *s1, const std::uint8_t *s2, int n);
void convert_UYVY_I420_kernel(std::uint8_t *y1, std::uint8_t *y2, std::uint8_t *u, std::uint8_t *v,
                              const std::uint8_t *s1, const std::uint8_t *s2, int n);
// Two packed lines from two luma lines and their chroma line.
void convert_I420_YUY2_kernel(std::uint8_t *d1, std::uint8_t *d2, const std::uint8_t *y1,
                              const std::uint8_t *y2, const std::uint8_t *u, const std::uint8_t *v,
                              int n);
void convert_I420_UYVY_kernel(std::uint8_t *d1, std::uint8_t *d2, const std::uint8_t *y1,
                              const std::uint8_t *y2, const std::uint8_t *u, const std::uint8_t *v,
                              int n);

// --- AYUV and planar 4:4:4 (colorspace_kernels_444.cpp); n counts pixels ---

// Splits AYUV into three planes, dropping alpha.
void convert_AYUV_Y444_kernel(std::uint8_t *y, int ys, std::uint8_t *u, int us, std::uint8_t *v,
                              int vs, const std::uint8_t *s, int ss, int n, int m);
// AYUV pixels from three planes, alpha 255.
void convert_Y444_AYUV_kernel(std::uint8_t *d, int ds, const std::uint8_t *y, int ys,
                              const std::uint8_t *u, int us, const std::uint8_t *v, int vs, int n,
                              int m);

// --- BT.470-6 YCbCr to RGB (colorspace_kernels_rgb.cpp) ---

// One BGRA line of n pixels from I420 (chroma sample i / 2), alpha 255.
void convert_I420_BGRA_kernel(std::uint8_t *d, const std::uint8_t *y, const std::uint8_t *u,
                              const std::uint8_t *v, int n);

}  // namespace pmf::colorspace
