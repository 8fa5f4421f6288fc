// The shaders of the audio visualisers: each writes a faded, maybe shifted copy of a drawn
// 32-bit picture into the trail picture. In each pixel written, memory bytes 0, 1 and 2 become
// the source byte minus byte 0, 1 and 2 of the shade amount (bits 0-7, 8-15, 16-23), never
// below 0, and byte 3 becomes 0; pixels not written keep their contents. The half-picture
// shaders split at C = width / 2 and M = height / 2, rounded down: with an odd width the
// centre column C belongs to the right half, with an odd height the centre row M to the lower.
#pragma once

#include <glib.h>

namespace pmf::audiovisualizers {

// Shades |source| into |dest|, both |width| × |height| pixels of 4 bytes.
using ShaderFunc = void (*)(const guint8 *source, guint8 *dest, int width, int height,
                            guint32 shade_amount);

void shader_fade(const guint8 *source, guint8 *dest, int width, int height, guint32 shade);
void shader_fade_and_move_up(const guint8 *source, guint8 *dest, int width, int height,
                             guint32 shade);
void shader_fade_and_move_down(const guint8 *source, guint8 *dest, int width, int height,
                               guint32 shade);
void shader_fade_and_move_left(const guint8 *source, guint8 *dest, int width, int height,
                               guint32 shade);
void shader_fade_and_move_right(const guint8 *source, guint8 *dest, int width, int height,
                                guint32 shade);
void shader_fade_and_move_horiz_out(const guint8 *source, guint8 *dest, int width, int height,
                                    guint32 shade);
void shader_fade_and_move_horiz_in(const guint8 *source, guint8 *dest, int width, int height,
                                   guint32 shade);
void shader_fade_and_move_vert_out(const guint8 *source, guint8 *dest, int width, int height,
                                   guint32 shade);
void shader_fade_and_move_vert_in(const guint8 *source, guint8 *dest, int width, int height,
                                  guint32 shade);

// The shader of "shader" value |type| (1 to 9), or none (0 and others).
ShaderFunc shader_for(int type);

}  // namespace pmf::audiovisualizers
