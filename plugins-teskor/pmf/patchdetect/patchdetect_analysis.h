// Finding a 24-patch colour chart (6 columns x 4 rows, the last a grey ramp) in an I420 frame,
// fitting a quadratic colour correction to its patches and correcting the frame with it. Plain
// C++ over memory, without the element, so that tests and fuzz targets reach it.
#pragma once

#include <cstdint>

namespace pmf::patchdetect {

// One I420 frame in memory: plane starts and row strides.
struct Frame {
  std::uint8_t *y;
  int ystride;
  std::uint8_t *u;
  int ustride;
  std::uint8_t *v;
  int vstride;
  int width;
  int height;
  int t;
};

// The correction in force: coefficients of the quadratic polynomial of each component over
// (1, Y', U', V', Y'^2, Y'U', Y'V', U'^2, U'V', V'^2), with Y' = Y - 128 and so on, and the
// number of further chartless frames it still applies to.
struct Correction {
  double by[10];
  double bu[10];
  double bv[10];
  int valid;
};

// What one frame gave, for the log: whether a chart was found and the fit made, the mean
// errors before correction (as measured and with the chart flipped) and after the fit.
struct FrameReport {
  bool chart_found = false;
  bool fitted = false;
  double uncorrected_error = 0;
  double flipped_error = 0;
  double average_error = 0;
};

// Processes |frame| in place: looks for the chart; when found, paints the sampled spots and
// fits a new correction into |correction| (keeping the previous one when the samples give no
// solvable system); applies the correction while it is valid.
FrameReport process_frame(const Frame &frame, Correction &correction);

}  // namespace pmf::patchdetect
