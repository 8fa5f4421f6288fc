/* Image headers over frame memory for the opencv module's elements: frames carry rows padded
 * to a multiple of 4 bytes, so the headers use that row stride, never the dense one. */
#pragma once

#include <opencv2/core.hpp>

#include <glib.h>

#include <cstddef>

namespace pmf::opencv {

// Bytes of one row of |width| pixels of the image type |type| (CV_8UC3 and so on).
inline std::size_t row_stride(int width, int type) {
  const std::size_t row = static_cast<std::size_t>(width) * CV_ELEM_SIZE(type);
  return (row + 3) & ~std::size_t{3};
}

// Bytes of a |width| x |height| frame of |type|.
inline std::size_t frame_size(int width, int height, int type) {
  return row_stride(width, type) * static_cast<std::size_t>(height);
}

// A header of |width| x |height| pixels of |type| over |data|, which holds frame_size bytes.
inline cv::Mat frame_header(guint8 *data, int width, int height, int type) {
  return cv::Mat(height, width, type, data, row_stride(width, type));
}

}  // namespace pmf::opencv
