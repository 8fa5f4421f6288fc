// The colour-correction table: YCbCr -> RGB, linear light, RGB -> XYZ with the SDTV primaries,
// XYZ -> the display's RGB, back to non-linear RGB and to YCbCr.
#include "plugins-teskor/ext/cog/cogcolortable.h"

#include <cmath>
#include <mutex>

#include "plugins-teskor/ext/cog/cogcolor.h"

namespace {

constexpr gsize kPlane = 1u << 24;

guint8 *build_table() {
  ColorMatrix a, b, c, d;
  color_matrix_build_yuv_to_rgb_601(&a);
  color_matrix_build_rgb_to_yuv_601(&b);
  color_matrix_build_rgb_to_XYZ_601(&c);
  color_matrix_build_XYZ_to_rgb_dell(&d);
  auto *table = static_cast<guint8 *>(g_malloc(3 * kPlane));
  for (int y = 0; y < 256; y++) {
    for (int cb = 0; cb < 256; cb++) {
      for (int cr = 0; cr < 256; cr++) {
        Color color;
        color_set(&color, y, cb, cr);
        color_matrix_apply(&a, &color, &color);
        color_gamut_clamp(&color, &color);
        color_transfer_function_apply(&color, &color);
        color_matrix_apply(&c, &color, &color);
        color_matrix_apply(&d, &color, &color);
        color_transfer_function_unapply(&color, &color);
        color_gamut_clamp(&color, &color);
        color_matrix_apply(&b, &color, &color);
        const gsize n = static_cast<gsize>(y) * 65536 + cb * 256 + cr;
        for (int k = 0; k < 3; k++)
          table[k * kPlane + n] = static_cast<guint8>(std::nearbyint(color.v[k]));
      }
    }
  }
  return table;
}

}  // namespace

const guint8 *pmf::cog::get_color_transform_table(bool *built) {
  static std::once_flag once;
  static guint8 *table = nullptr;
  bool building = false;
  // Callers arriving while the first builds it wait for it.
  std::call_once(once, [&building] {
    table = build_table();
    building = true;
  });
  if (built != nullptr)
    *built = building;
  return table;
}
