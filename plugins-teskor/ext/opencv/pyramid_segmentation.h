/* Pyramid segmentation of 8-bit images (1 or 3 channels), of any size.
 *
 * The image is padded by repeating its edges to a multiple of 2^level and averaged into a
 * pyramid of level + 1 levels (2 x 2 blocks per step). A pixel of a level links to the pixel
 * above it when their colours differ by at most threshold1 (the sum of the channels' absolute
 * differences); a pixel that does not link, and every pixel of the top level, roots a segment
 * of the pixels below it. Segments that touch (4-neighbours at the bottom) and whose mean
 * colours differ by at most threshold2 merge into one cluster; every pixel takes its cluster's
 * mean colour, and the padding is cropped away again. Nothing is kept between calls. */
#pragma once

#include <opencv2/core.hpp>

namespace pmf::opencv {

// |out| becomes an image of |in|'s size and type.
void pyramid_segment(const cv::Mat &in, cv::Mat &out, int level, double threshold1,
                     double threshold2);

}  // namespace pmf::opencv
