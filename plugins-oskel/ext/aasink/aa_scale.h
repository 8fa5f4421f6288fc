/* The luma scaling of aasink: nearest neighbour in 16.16 fixed point from a plane of rows
 * |stride| bytes apart into a dense image. Positions start one unit in, as the text art has
 * always been drawn; a sample past the end of a row is taken from the row's last one. */
#pragma once

#include <glib.h>

namespace pmf::aasink {

struct ScaleSteps {
  guint32 x, y;  // source samples per image sample, 16.16
};

ScaleSteps scale_steps(int src_width, int src_height, int dest_width, int dest_height);

// Scales |src| (src_width x src_height, rows |stride| apart) into |dest|
// (dest_width x dest_height, dense). Nothing when a size is 0.
void scale_luma(const guint8 *src, int src_width, int src_height, int stride, guint8 *dest,
                int dest_width, int dest_height);

}  // namespace pmf::aasink
