// Double-precision colour maths: colour triples, 4 x 4 affine colour matrices built as
// pipelines of steps, YCbCr <-> RGB for given luma weights, RGB <-> CIE XYZ from primaries and a
// white point, the transfer function and its inverse, a gamut clamp. Used at run time by
// cogcolorconvert and at build time by generate_tables.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef struct _Color Color;
typedef struct _ColorMatrix ColorMatrix;

struct _Color {
  double v[3];
};

// Row-major, acting on the column (c0, c1, c2, 1); each builder step multiplies a new step
// matrix onto the left, so steps apply in the order they are called.
struct _ColorMatrix {
  double m[4][4];
};

void color_set(Color *c, double a, double b, double d);
void color_xyY_to_XYZ(Color *c);
void color_XYZ_to_xyY(Color *c);

void color_matrix_set_identity(ColorMatrix *m);
void color_matrix_copy(ColorMatrix *dst, const ColorMatrix *src);
void color_matrix_multiply(ColorMatrix *dst, const ColorMatrix *a, const ColorMatrix *b);
void color_matrix_apply(const ColorMatrix *m, Color *dest, const Color *src);
void color_matrix_offset_components(ColorMatrix *m, double a1, double a2, double a3);
void color_matrix_scale_components(ColorMatrix *m, double a1, double a2, double a3);
void color_matrix_YCbCr_to_RGB(ColorMatrix *m, double Kr, double Kb);
void color_matrix_RGB_to_YCbCr(ColorMatrix *m, double Kr, double Kb);
void color_matrix_invert(ColorMatrix *m);
void color_matrix_transpose(ColorMatrix *m);

// Matrix building writes its working (the matrices and the check values) through the output
// function below: the table generator prints it, the plug-in sends it to its debug log.
typedef void (*ColorPrintFunc)(const char *text);
void color_set_print_func(ColorPrintFunc func);
void color_matrix_dump(const ColorMatrix *m);

void color_matrix_build_yuv_to_rgb_601(ColorMatrix *m);
void color_matrix_build_rgb_to_yuv_601(ColorMatrix *m);
void color_matrix_build_bt709_to_bt601(ColorMatrix *m);
void color_matrix_build_XYZ(ColorMatrix *m, double rx, double ry, double gx, double gy, double bx,
                            double by, double wx, double wy);
void color_matrix_build_rgb_to_XYZ_601(ColorMatrix *m);
void color_matrix_build_XYZ_to_rgb_709(ColorMatrix *m);
void color_matrix_build_XYZ_to_rgb_dell(ColorMatrix *m);

void color_transfer_function_apply(Color *dest, const Color *src);
void color_transfer_function_unapply(Color *dest, const Color *src);
void color_gamut_clamp(Color *dest, const Color *src);

G_END_DECLS
