// Double-precision colour maths of the cog plug-in and of its table generator.
#include "plugins-teskor/ext/cog/cogcolor.h"

#include <cmath>
#include <cstdio>

namespace {

ColorPrintFunc print_func = nullptr;

// The working of matrix building goes to the installed output function, or to the GLib debug
// log: never to standard output unless a program asks for it.
void print_text(const char *format, ...) G_GNUC_PRINTF(1, 2);
void print_text(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char *text = g_strdup_vprintf(format, args);
  va_end(args);
  // The text is freed as soon as this call returns, so an output function that wants to keep it
  // must take its own copy.
  if (print_func != nullptr)
    print_func(text);
  else
    g_debug("%s", text);
  g_free(text);
}

// m = t . m: the step t applies after the steps already in m.
void append_step(ColorMatrix *m, const ColorMatrix &t) {
  color_matrix_multiply(m, &t, m);
}

}  // namespace

// Installs one output function for the whole process; a null pointer brings back the GLib debug
// log.
void color_set_print_func(ColorPrintFunc func) {
  print_func = func;
}

void color_set(Color *c, double a, double b, double d) {
  c->v[0] = a;
  c->v[1] = b;
  c->v[2] = d;
}

void color_xyY_to_XYZ(Color *c) {
  // A zero y would divide by zero below, so such a colour becomes black whatever its Y. Otherwise
  // (0.3127, 0.329, 1) gives about (0.9505, 1, 1.0891).
  if (c->v[1] == 0) {
    color_set(c, 0, 0, 0);
    return;
  }
  const double x = c->v[0], y = c->v[1], Y = c->v[2];
  color_set(c, x * Y / y, Y, (1 - x - y) * Y / y);
}

void color_XYZ_to_xyY(Color *c) {
  const double s = c->v[0] + c->v[1] + c->v[2];
  // Black has no chromaticity of its own. It gets a near-white x and y with zero luminance, which
  // color_xyY_to_XYZ turns back into black.
  if (s == 0) {
    color_set(c, 0.3128, 0.329, 0);
    return;
  }
  const double X = c->v[0], Y = c->v[1];
  color_set(c, X / s, Y / s, Y);
}

void color_matrix_set_identity(ColorMatrix *m) {
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      m->m[i][j] = (i == j) ? 1 : 0;
}

void color_matrix_copy(ColorMatrix *dst, const ColorMatrix *src) {
  *dst = *src;
}

void color_matrix_multiply(ColorMatrix *dst, const ColorMatrix *a, const ColorMatrix *b) {
  // The product is built aside because dst may be one of the factors: append_step passes m as both
  // dst and b, and writing in place would corrupt elements still to be read.
  ColorMatrix tmp;
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      double x = 0;
      for (int k = 0; k < 4; k++)
        x += a->m[i][k] * b->m[k][j];
      tmp.m[i][j] = x;
    }
  }
  *dst = tmp;
}

void color_matrix_apply(const ColorMatrix *m, Color *dest, const Color *src) {
  // The temporary lets dest and src be the same colour, as the builders' check code relies on.
  // Column 3 is added as an offset, as if the colour had a fourth component of 1; row 3 is not
  // used.
  Color tmp;
  for (int i = 0; i < 3; i++) {
    tmp.v[i] =
        m->m[i][0] * src->v[0] + m->m[i][1] * src->v[1] + m->m[i][2] * src->v[2] + m->m[i][3];
  }
  *dest = tmp;
}

void color_matrix_offset_components(ColorMatrix *m, double a1, double a2, double a3) {
  ColorMatrix t;
  color_matrix_set_identity(&t);
  t.m[0][3] = a1;
  t.m[1][3] = a2;
  t.m[2][3] = a3;
  append_step(m, t);
}

void color_matrix_scale_components(ColorMatrix *m, double a1, double a2, double a3) {
  ColorMatrix t;
  color_matrix_set_identity(&t);
  t.m[0][0] = a1;
  t.m[1][1] = a2;
  t.m[2][2] = a3;
  append_step(m, t);
}

// Expects Y in 0..1 and Cb, Cr in -0.5..0.5, so code values must be offset and scaled first. Kr
// and Kb must not add up to 1, since Kg is a divisor. With 0.299 and 0.114, R = Y + 1.402 Cr and B
// = Y + 1.772 Cb.
void color_matrix_YCbCr_to_RGB(ColorMatrix *m, double Kr, double Kb) {
  const double Kg = 1.0 - Kr - Kb;
  ColorMatrix t = {{
      {1., 0., 2 * (1 - Kr), 0.},
      {1., -2 * Kb * (1 - Kb) / Kg, -2 * Kr * (1 - Kr) / Kg, 0.},
      {1., 2 * (1 - Kb), 0., 0.},
      {0., 0., 0., 1.},
  }};
  append_step(m, t);
}

void color_matrix_RGB_to_YCbCr(ColorMatrix *m, double Kr, double Kb) {
  const double Kg = 1.0 - Kr - Kb;
  ColorMatrix t;
  t.m[0][0] = Kr;
  t.m[0][1] = Kg;
  t.m[0][2] = Kb;
  t.m[0][3] = 0;
  // Cb = (B - Y) / (2 (1 - Kb)), Cr = (R - Y) / (2 (1 - Kr)).
  const double cb = 0.5 / (1 - Kb), cr = 0.5 / (1 - Kr);
  // Each chroma row sums to zero, so greys get no chroma. The factor bounds the result to half a
  // unit: for pure blue with Kb = 0.114, 0.5643 * 0.886 = 0.5.
  t.m[1][0] = -cb * Kr;
  t.m[1][1] = -cb * Kg;
  t.m[1][2] = cb * (1 - Kb);
  t.m[1][3] = 0;
  t.m[2][0] = cr * (1 - Kr);
  t.m[2][1] = -cr * Kg;
  t.m[2][2] = -cr * Kb;
  t.m[2][3] = 0;
  t.m[3][0] = t.m[3][1] = t.m[3][2] = 0;
  t.m[3][3] = 1;
  append_step(m, t);
}

// Inverts the upper 3x3 part only; the result has a zero offset column, so any offsets in m are
// dropped. A singular matrix makes det zero and the elements non-finite, with no error reported.
void color_matrix_invert(ColorMatrix *m) {
  ColorMatrix tmp;
  color_matrix_set_identity(&tmp);
  const auto &a = m->m;
  for (int j = 0; j < 3; j++) {
    // The cyclic indices modulo 3 already carry the cofactor signs, so no alternating factor is
    // needed. The reference a reads m itself, which must stay untouched until the final
    // assignment.
    for (int i = 0; i < 3; i++) {
      // Adjugate: the cofactor of (j, i).
      tmp.m[j][i] = a[(i + 1) % 3][(j + 1) % 3] * a[(i + 2) % 3][(j + 2) % 3] -
                    a[(i + 1) % 3][(j + 2) % 3] * a[(i + 2) % 3][(j + 1) % 3];
    }
  }
  // Row 0 of the adjugate times column 0 of the source gives the determinant without further
  // cofactors.
  const double det = tmp.m[0][0] * a[0][0] + tmp.m[0][1] * a[1][0] + tmp.m[0][2] * a[2][0];
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++)
      tmp.m[i][j] /= det;
  *m = tmp;
}

// Like the inversion, this handles the 3x3 part and resets the offset column to zero.
void color_matrix_transpose(ColorMatrix *m) {
  ColorMatrix tmp;
  color_matrix_set_identity(&tmp);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      tmp.m[i][j] = m->m[j][i];
  *m = tmp;
}

void color_matrix_dump(const ColorMatrix *m) {
  GString *s = g_string_new("[\n");
  for (int i = 0; i < 4; i++) {
    g_string_append(s, "  ");
    for (int j = 0; j < 4; j++)
      g_string_append_printf(s, " %8.5g", m->m[i][j]);
    g_string_append(s, "\n");
  }
  g_string_append(s, "]\n");
  print_text("%s", s->str);
  g_string_free(s, TRUE);
}

void color_matrix_build_yuv_to_rgb_601(ColorMatrix *m) {
  color_matrix_set_identity(m);
  // Offsets must come off before scaling, as each step acts on the previous result. Luma 235
  // becomes 219 / 219 = 1 and chroma 240 becomes 112 / 224 = 0.5.
  color_matrix_offset_components(m, -16, -128, -128);
  color_matrix_scale_components(m, 1 / 219.0, 1 / 224.0, 1 / 224.0);
  color_matrix_YCbCr_to_RGB(m, 0.299, 0.114);
}

void color_matrix_build_rgb_to_yuv_601(ColorMatrix *m) {
  color_matrix_set_identity(m);
  color_matrix_RGB_to_YCbCr(m, 0.299, 0.114);
  // The reverse order of the decoding matrix: scale to code range first, then add the offsets.
  // White ends at (235, 128, 128).
  color_matrix_scale_components(m, 219.0, 224.0, 224.0);
  color_matrix_offset_components(m, 16, 128, 128);

  // Check values: the 75 % colour bars, then a little below and above black.
  for (int n = 7; n >= -2; n--) {
    Color c;
    if (n >= 0) {
      // Bit 2 drives green, bit 1 red and bit 0 blue, so counting down orders the bars from white
      // to black by falling luma. For n = 7, Y is 16 + 0.75 * 219 = 180.25, printed as 180.
      color_set(&c, (n & 2) ? 0.75 : 0, (n & 4) ? 0.75 : 0, (n & 1) ? 0.75 : 0);
    } else {
      const double v = (n == -1) ? -0.075 : 0.075;
      color_set(&c, v, v, v);
    }
    color_matrix_apply(m, &c, &c);
    print_text("  { %g, %g, %g },\n", std::nearbyint(c.v[0]), std::nearbyint(c.v[1]),
               std::nearbyint(c.v[2]));
  }
}

// Goes through RGB, changing only the luma coefficients; primaries and transfer curve are left
// alone. Neutral codes (Y, 128, 128) map to themselves.
void color_matrix_build_bt709_to_bt601(ColorMatrix *m) {
  color_matrix_set_identity(m);
  color_matrix_offset_components(m, -16, -128, -128);
  color_matrix_scale_components(m, 1 / 219.0, 1 / 224.0, 1 / 224.0);
  color_matrix_YCbCr_to_RGB(m, 0.2126, 0.0722);
  color_matrix_RGB_to_YCbCr(m, 0.299, 0.114);
  color_matrix_scale_components(m, 219.0, 224.0, 224.0);
  color_matrix_offset_components(m, 16, 128, 128);
}

// Builds the matrix from linear RGB to XYZ out of the primaries' and the white point's
// chromaticities. The primaries must not lie on one line, and none may have y = 0, or the
// inversion below has no finite result.
void color_matrix_build_XYZ(ColorMatrix *m, double rx, double ry, double gx, double gy, double bx,
                            double by, double wx, double wy) {
  Color r, g, b, w, scale;
  color_set(&r, rx, ry, 1.0);
  color_xyY_to_XYZ(&r);
  color_set(&g, gx, gy, 1.0);
  color_xyY_to_XYZ(&g);
  color_set(&b, bx, by, 1.0);
  color_xyY_to_XYZ(&b);
  color_set(&w, wx, wy, 1.0);
  color_xyY_to_XYZ(&w);

  color_matrix_set_identity(m);
  // The primaries go in as rows, the transpose of the final layout, so that each can be scaled
  // along its row. Their luminance of 1 is provisional.
  for (int j = 0; j < 3; j++) {
    m->m[0][j] = r.v[j];
    m->m[1][j] = g.v[j];
    m->m[2][j] = b.v[j];
  }
  color_matrix_dump(m);

  ColorMatrix t;
  color_matrix_copy(&t, m);
  color_matrix_invert(&t);
  color_matrix_dump(&t);
  color_matrix_transpose(&t);
  // Solves r * s0 + g * s1 + b * s2 = w for the three scales: the primaries are rows of m, so the
  // system matrix is its transpose, and the inverse was transposed to match.
  color_matrix_apply(&t, &scale, &w);
  print_text("%g %g %g\n", scale.v[0], scale.v[1], scale.v[2]);

  for (int j = 0; j < 3; j++) {
    m->m[0][j] *= scale.v[0];
    m->m[1][j] *= scale.v[1];
    m->m[2][j] *= scale.v[2];
  }
  color_matrix_transpose(m);
  color_matrix_dump(m);

  Color check;
  // Full RGB should come back as the chromaticity wx, wy with luminance 1, which the printed line
  // lets a reader confirm.
  color_set(&check, 1, 1, 1);
  color_matrix_apply(m, &check, &check);
  color_XYZ_to_xyY(&check);
  print_text("white %g %g %g\n", check.v[0], check.v[1], check.v[2]);
}

void color_matrix_build_rgb_to_XYZ_601(ColorMatrix *m) {
  color_matrix_build_XYZ(m, 0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329);
}

void color_matrix_build_XYZ_to_rgb_709(ColorMatrix *m) {
  color_matrix_build_XYZ(m, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329);
}

void color_matrix_build_XYZ_to_rgb_dell(ColorMatrix *m) {
  color_matrix_build_XYZ(m, 0.662, 0.329, 0.205, 0.683, 0.146, 0.077, 0.3135, 0.329);
  // The builder yields RGB to XYZ, so the inversion turns the direction round. Its matrix has no
  // offsets, hence nothing is lost.
  color_matrix_invert(m);
}

void color_transfer_function_apply(Color *dest, const Color *src) {
  for (int i = 0; i < 3; i++) {
    const double x = src->v[i];
    // Negative values take the linear branch, which keeps pow away from a negative base.
    dest->v[i] = (x < 0.0812) ? x / 4.5 : std::pow(x + 0.099, 2.2222222222222223);
  }
}

void color_transfer_function_unapply(Color *dest, const Color *src) {
  for (int i = 0; i < 3; i++) {
    const double l = src->v[i];
    // The threshold is 0.0812 / 4.5, the linear-light counterpart of the one in
    // color_transfer_function_apply.
    dest->v[i] = (l < 0.018044444444444443) ? 4.5 * l : std::pow(l, 0.45) - 0.099;
  }
}

// Clips each component on its own, so an out-of-range colour can change hue as well as brightness.
void color_gamut_clamp(Color *dest, const Color *src) {
  for (int i = 0; i < 3; i++)
    dest->v[i] = CLAMP(src->v[i], 0.0, 1.0);
}
