// The shaders of the audio visualisers.
#include "plugins-teskor/pmf/audiovisualizers/shaders.h"

namespace pmf::audiovisualizers {
namespace {

// Builds every trail effect from one operation, copying a pixel while darkening it. shade_pixel
// does that for one pixel, shade_run repeats it along part of a row and shade_rows over whole
// rows; the shaders merely choose which ranges go where, and shader_for picks a shader by number.
// Source and dest have to be separate pictures: moving down in place, for example, would read rows
// it had just written.
inline void shade_pixel(const guint8 *source, guint8 *dest, guint32 shade) {
  for (int byte = 0; byte < 3; ++byte) {
    const int amount = static_cast<int>((shade >> (8 * byte)) & 0xFF);
    // The subtraction is done in int so that it can go negative and be caught: 10 - 16 gives -6
    // and is stored as 0, where 8-bit arithmetic would wrap to 250.
    const int value = source[byte] - amount;
    dest[byte] = static_cast<guint8>(value > 0 ? value : 0);
  }
  dest[3] = 0;
}

// Pixels [from, from + count) of row |source_row| into pixels [to, to + count) of |dest_row|.
void shade_run(const guint8 *source, guint8 *dest, int width, int source_row, int from,
               int dest_row, int to, int count, guint32 shade) {
  // A count of 0 or less copies nothing, which is what makes pictures one pixel wide or high work
  // in the shifting shaders.
  for (int i = 0; i < count; ++i)
    shade_pixel(source + 4 * (source_row * width + from + i),
                dest + 4 * (dest_row * width + to + i), shade);
}

// Rows [from, from + count) into rows [to, to + count), whole rows.
void shade_rows(const guint8 *source, guint8 *dest, int width, int from, int to, int count,
                guint32 shade) {
  for (int r = 0; r < count; ++r)
    shade_run(source, dest, width, from + r, 0, to + r, 0, width, shade);
}

}  // namespace

void shader_fade(const guint8 *source, guint8 *dest, int width, int height, guint32 shade) {
  shade_rows(source, dest, width, 0, 0, height, shade);
}

void shader_fade_and_move_up(const guint8 *source, guint8 *dest, int width, int height,
                             guint32 shade) {
  // Row 0 of the source drops out, and the last row of dest is not written.
  shade_rows(source, dest, width, 1, 0, height - 1, shade);
}

void shader_fade_and_move_down(const guint8 *source, guint8 *dest, int width, int height,
                               guint32 shade) {
  shade_rows(source, dest, width, 0, 1, height - 1, shade);
}

void shader_fade_and_move_left(const guint8 *source, guint8 *dest, int width, int height,
                               guint32 shade) {
  // The last column of dest is not written; the move to the right leaves column 0 instead.
  for (int row = 0; row < height; ++row)
    shade_run(source, dest, width, row, 1, row, 0, width - 1, shade);
}

void shader_fade_and_move_right(const guint8 *source, guint8 *dest, int width, int height,
                                guint32 shade) {
  for (int row = 0; row < height; ++row)
    shade_run(source, dest, width, row, 0, row, 1, width - 1, shade);
}

void shader_fade_and_move_horiz_out(const guint8 *source, guint8 *dest, int width, int height,
                                    guint32 shade) {
  const int m = height / 2;
  // The upper half moves up, the lower half down.
  shade_rows(source, dest, width, 1, 0, m - 1, shade);
  // With height 5, m is 2: row 1 goes to 0, then rows 2 and 3 go to 3 and 4, leaving rows 1 and 2
  // of dest unwritten.
  shade_rows(source, dest, width, m, m + 1, height - 1 - m, shade);
}

void shader_fade_and_move_horiz_in(const guint8 *source, guint8 *dest, int width, int height,
                                   guint32 shade) {
  const int m = height / 2;
  // The upper half moves down, then the lower half up (row M ends up taken from below).
  shade_rows(source, dest, width, 0, 1, m, shade);
  // With height 5, rows 0 and 1 go to 1 and 2, then rows 3 and 4 go to 2 and 3. Both passes write
  // row 2, so their order decides its content.
  shade_rows(source, dest, width, m + 1, m, height - 1 - m, shade);
}

void shader_fade_and_move_vert_out(const guint8 *source, guint8 *dest, int width, int height,
                                   guint32 shade) {
  const int c = width / 2;
  for (int row = 0; row < height; ++row) {
    shade_run(source, dest, width, row, 1, row, 0, c, shade);
    // With width 5, c is 2: columns 1 and 2 go to 0 and 1, then 2 and 3 go to 3 and 4. Source
    // column c feeds both sides, while column c of dest is not written.
    shade_run(source, dest, width, row, c, row, c + 1, width - 1 - c, shade);
  }
}

void shader_fade_and_move_vert_in(const guint8 *source, guint8 *dest, int width, int height,
                                  guint32 shade) {
  const int c = width / 2;
  for (int row = 0; row < height; ++row) {
    shade_run(source, dest, width, row, 0, row, 1, c, shade);
    // This pass must follow the one above, as both write column c and the right half is meant to
    // win.
    shade_run(source, dest, width, row, c + 1, row, c, width - 1 - c, shade);
  }
}

ShaderFunc shader_for(int type) {
  // Indexed by the PmfBaseAudioVisualizerShader values, so the order here has to match that enum.
  static constexpr ShaderFunc kShaders[] = {
      nullptr,
      shader_fade,
      shader_fade_and_move_up,
      shader_fade_and_move_down,
      shader_fade_and_move_left,
      shader_fade_and_move_right,
      shader_fade_and_move_horiz_out,
      shader_fade_and_move_horiz_in,
      shader_fade_and_move_vert_out,
      shader_fade_and_move_vert_in,
  };
  return type >= 0 && type < static_cast<int>(G_N_ELEMENTS(kShaders)) ? kShaders[type] : nullptr;
}

}  // namespace pmf::audiovisualizers
