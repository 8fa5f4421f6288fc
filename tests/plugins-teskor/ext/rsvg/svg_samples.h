// SVG documents the rsvg tests draw: a square of one colour covering its whole picture, and
// pictures of two colour halves whose pixels the tests can predict.
#pragma once

#include <string>

namespace pmf::rsvg::test {

// A |width| x |height| picture filled with |fill| (a CSS colour) at |opacity|.
inline std::string solid_svg(int width, int height, const std::string &fill, double opacity = 1.0) {
  return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"><rect width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" fill=\"" + fill +
         "\" fill-opacity=\"" + std::to_string(opacity) + "\"/></svg>\n";
}

// A 20 x 10 picture: the left half red, the right half blue, opaque.
inline std::string halves_svg() {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
         "<rect width=\"10\" height=\"10\" fill=\"#ff0000\"/>"
         "<rect x=\"10\" width=\"10\" height=\"10\" fill=\"#0000ff\"/></svg>";
}

}  // namespace pmf::rsvg::test
