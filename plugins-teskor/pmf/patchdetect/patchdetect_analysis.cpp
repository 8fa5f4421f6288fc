// The chart search, the fit and the correction of patchdetect.
#include "plugins-teskor/pmf/patchdetect/patchdetect_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace pmf::patchdetect {
namespace {

// Finds a colour chart in a frame, measures its 24 patches and corrects the frame by a fitted
// quadratic polynomial. process_frame drives the work: find_patches grows uniform 8x8 blocks into
// labelled regions, find_centroids reduces them to points, and find_chart looks for a 6 by 4 grid
// among those points. The measured colours then go through a weighted least-squares fit whose
// coefficients are left in the caller's Correction. That record is the only state kept between
// frames, and carry_on uses it up on frames that give no new fit.
constexpr int kMatchLimit = 14;   // largest deviation of a uniform block, and growth distance
constexpr int kMaxPatches = 254;  // labels 2 to 255
constexpr int kMaxPoints = 1000;  // neighbour vectors kept per direction
constexpr int kMaxPatchPixels = 10000;
constexpr int kGrowPasses = 5;
constexpr int kFittedFrames = 2999;

struct Color {
  int r, g, b, y, u, v;
};

// The chart's reference colours, row by row; entries 18 to 23 are the grey ramp.
constexpr std::array<Color, 24> patch_colors = {{
    {115, 82, 68, 92, 119, 143},    {194, 150, 130, 152, 115, 148}, {98, 122, 157, 119, 146, 116},
    {87, 108, 67, 102, 112, 120},   {133, 128, 177, 130, 149, 128}, {103, 189, 170, 161, 128, 91},
    {214, 126, 44, 135, 83, 170},   {80, 91, 166, 97, 162, 120},    {193, 90, 99, 113, 122, 173},
    {94, 60, 108, 77, 146, 141},    {157, 188, 64, 164, 77, 119},   {224, 163, 46, 160, 70, 160},
    {56, 61, 150, 73, 168, 122},    {70, 148, 73, 124, 103, 97},    {175, 54, 60, 85, 118, 181},
    {231, 199, 31, 182, 51, 149},   {187, 86, 149, 112, 146, 170},  {8, 133, 161, 109, 153, 72},
    {243, 243, 243, 225, 128, 128}, {200, 200, 200, 188, 128, 128}, {160, 160, 160, 153, 128, 128},
    {122, 122, 122, 121, 128, 128}, {85, 85, 85, 89, 128, 128},     {52, 52, 52, 61, 128, 128},
}};

// Block means and largest deviations per component; match is set when all three deviations are
// within kMatchLimit.
struct Stats {
  int y, u, v;
  int diff_y, diff_u, diff_v;
  bool match;
};

// A region grown from one uniform block. The box is half-open and reaches a pixel beyond the
// joined pixels, so that growth can test their neighbours. The colour y, u, v stays that of the
// first block.
struct Patch {
  int xmin, xmax, ymin, ymax;
  int val;
  int y, u, v;
  int count;
  int cen_x, cen_y;
  bool valid;
};

struct Point {
  int x, y;
  bool valid;
};

struct Vec {
  int x, y;
};

// Mean and largest deviation of |n| x |n| samples at (x, y) of a plane.
void block_mean(const std::uint8_t *plane, int stride, int x, int y, int n, int shift, int *mean,
                int *diff) {
  int sum = 0, lo = 255, hi = 0;
  for (int j = 0; j < n; j++) {
    const std::uint8_t *row = plane + static_cast<std::ptrdiff_t>(y + j) * stride + x;
    for (int i = 0; i < n; i++) {
      sum += row[i];
      lo = std::min<int>(lo, row[i]);
      hi = std::max<int>(hi, row[i]);
    }
  }
  *mean = sum >> shift;
  *diff = std::max(*mean - lo, hi - *mean);
}

// The 8x8 luma block at (x, y), which lies inside the picture, and its 4x4 chroma blocks.
Stats get_block_stats(const Frame &f, int x, int y) {
  Stats s{};
  // The shifts are the base-2 logarithms of the sample counts: 6 for 64 luma samples, 4 for 16
  // chroma samples.
  block_mean(f.y, f.ystride, x, y, 8, 6, &s.y, &s.diff_y);
  block_mean(f.u, f.ustride, x / 2, y / 2, 4, 4, &s.u, &s.diff_u);
  block_mean(f.v, f.vstride, x / 2, y / 2, 4, 4, &s.v, &s.diff_v);
  s.match = s.diff_y <= kMatchLimit && s.diff_u <= kMatchLimit && s.diff_v <= kMatchLimit;
  return s;
}

bool block_inside(const Frame &f, int x, int y) {
  return x >= 0 && y >= 0 && x + 8 <= f.width && y + 8 <= f.height;
}

// One byte per pixel: 0 is free, other values are the val of the patch that owns the pixel. The
// map starts out all zero.
class Labels {
 public:
  Labels(int width, int height)
      : width_(width), map_(static_cast<size_t>(width) * static_cast<size_t>(height), 0) {}
  std::uint8_t &at(int x, int y) { return map_[static_cast<size_t>(y) * width_ + x]; }

 private:
  size_t width_;
  std::vector<std::uint8_t> map_;
};

// Whether the pixel (col, row) of |f| joins patch |p| and, if so, labels it.
bool try_join(const Frame &f, Labels &labels, Patch &p, int col, int row) {
  if (labels.at(col, row) != 0)
    return false;
  const int val = p.val;
  // All four neighbours are read without a bounds check, so col and row must stay off the
  // picture's edge. The patch box guarantees this: it starts at 1 or later and ends before width -
  // 1 and height - 1.
  if (labels.at(col, row + 1) != val && labels.at(col, row - 1) != val &&
      labels.at(col + 1, row) != val && labels.at(col - 1, row) != val)
    return false;
  const int y = f.y[static_cast<std::ptrdiff_t>(row) * f.ystride + col];
  const int u = f.u[static_cast<std::ptrdiff_t>(row / 2) * f.ustride + col / 2];
  const int v = f.v[static_cast<std::ptrdiff_t>(row / 2) * f.vstride + col / 2];
  // The three deviations are added up and compared with the first block's colour, not the
  // neighbour's, so a region cannot drift along a slow gradient.
  if (std::abs(y - p.y) + std::abs(u - p.u) + std::abs(v - p.v) > kMatchLimit)
    return false;
  labels.at(col, row) = static_cast<std::uint8_t>(val);
  p.count++;
  // Widens the box to take in the pixel's neighbours while staying off the border. Column 2 gives
  // xmin 1 and column 10 gives 9; xmax is exclusive, so column 10 gives 12.
  p.xmin = std::min(p.xmin, col < 3 ? 1 : col - 1);
  p.xmax = std::max(p.xmax, std::min(col + 2, f.width - 1));
  p.ymin = std::min(p.ymin, row < 3 ? 1 : row - 1);
  p.ymax = std::max(p.ymax, std::min(row + 2, f.height - 1));
  return true;
}

// Sweeps the patch's bounding box forward and back, up to kGrowPasses times, joining the
// pixels next to it that match its colour. A sweep that joins nothing leaves labels and box as
// they were, so every later sweep, over the same pixels, would join nothing either: the growth
// ends there rather than a pass later.
void grow(const Frame &f, Labels &labels, Patch &p) {
  for (int pass = 0; pass < kGrowPasses; pass++) {
    bool joined = false;
    // The bounds are read again on each iteration, so growth to the right and down is followed
    // within this sweep; the backward sweep does the same for left and up.
    for (int row = p.ymin; row < p.ymax; row++)
      for (int col = p.xmin; col < p.xmax; col++)
        joined |= try_join(f, labels, p, col, row);
    if (!joined)
      return;
    joined = false;
    for (int row = p.ymax - 1; row >= p.ymin; row--)
      for (int col = p.xmax - 1; col >= p.xmin; col--)
        joined |= try_join(f, labels, p, col, row);
    if (!joined)
      return;
  }
}

std::vector<Patch> find_patches(const Frame &f, Labels &labels) {
  std::vector<Patch> patches;
  // Seeds are tried on every fourth block each way, 32 pixels apart, so a patch lying between
  // those positions is missed. Dividing by 8 keeps the whole block inside the picture.
  for (int by = 0; by < f.height / 8; by += 4) {
    for (int bx = 0; bx < f.width / 8; bx += 4) {
      if (patches.size() >= static_cast<size_t>(kMaxPatches))
        return patches;  // no label left for another patch
      const int x = 8 * bx, y = 8 * by;
      const Stats s = get_block_stats(f, x, y);
      if (!s.match)
        continue;
      // A block that touches an earlier patch is not used as a seed, so a region large enough to
      // cover several seed positions still yields one patch.
      bool taken = false;
      for (int j = 0; j < 8 && !taken; j++)
        for (int i = 0; i < 8 && !taken; i++)
          taken = labels.at(x + i, y + j) != 0;
      if (taken)
        continue;
      Patch p{};
      // The label follows from the position in the vector: the first patch gets 2 and the 254th
      // gets 255, the largest value a label byte can hold.
      p.val = static_cast<int>(patches.size()) + 2;
      for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++)
          labels.at(x + i, y + j) = static_cast<std::uint8_t>(p.val);
      p.xmin = x < 2 ? 1 : x - 1;
      p.xmax = std::min(x + 9, f.width - 1);
      p.ymin = y < 2 ? 1 : y - 1;
      p.ymax = std::min(y + 9, f.height - 1);
      p.y = s.y;
      p.u = s.u;
      p.v = s.v;
      p.count = 64;
      grow(f, labels, p);
      patches.push_back(p);
    }
  }
  return patches;
}

void find_centroids(Labels &labels, std::vector<Patch> &patches) {
  for (Patch &p : patches) {
    // Regions above the limit, such as a plain wall, keep valid at false, and find_chart passes
    // over them both as origin and as grid member.
    if (p.count > kMaxPatchPixels)
      continue;
    p.valid = true;
    long sum_x = 0, sum_y = 0;
    for (int row = p.ymin; row < p.ymax; row++)
      for (int col = p.xmin; col < p.xmax; col++)
        if (labels.at(col, row) == p.val) {
          sum_x += col;
          sum_y += row;
        }
    p.cen_x = static_cast<int>(sum_x / p.count);
    p.cen_y = static_cast<int>(sum_y / p.count);
  }
}

// The neighbour step along one axis: the robust mean of the centroid differences of all patch
// pairs that lie along it. |vertical| swaps the roles of x and y.
Vec neighbour_step(const std::vector<Patch> &patches, bool vertical) {
  std::vector<Point> points;
  for (size_t i = 0; i < patches.size() && points.size() < kMaxPoints; i++) {
    for (size_t j = i + 1; j < patches.size() && points.size() < kMaxPoints; j++) {
      int dx = patches[i].cen_x - patches[j].cen_x;
      int dy = patches[i].cen_y - patches[j].cen_y;
      int &along = vertical ? dy : dx;
      // Turns the difference to point in the positive direction, so that the order of the two
      // patches does not matter and opposite steps do not cancel out in the mean.
      if (along < 0) {
        dx = -dx;
        dy = -dy;
      }
      const int across = vertical ? dx : dy;
      // Keeps pairs within a slope of one half and at most 99 pixels apart. For the horizontal
      // step (40, 10) passes, while (40, 25) does not.
      if (2 * std::abs(across) < along && along <= 99)
        points.push_back({dx, dy, true});
    }
  }
  Vec mean{0, 0};
  // Nine rounds with a radius shrinking from 50 to 10: each takes the mean of the remaining
  // points, then drops those farther away than the radius. Dropped points do not come back. With
  // no points at all the step stays (0, 0), which find_chart rejects through its determinant.
  for (int r = 50; r >= 10; r -= 5) {
    long sx = 0, sy = 0, n = 0;
    for (const Point &p : points)
      if (p.valid) {
        sx += p.x;
        sy += p.y;
        n++;
      }
    if (n > 0)
      mean = {static_cast<int>(sx / n), static_cast<int>(sy / n)};
    for (Point &p : points) {
      const long ex = p.x - mean.x, ey = p.y - mean.y;
      if (p.valid && ex * ex + ey * ey > static_cast<long>(r) * r)
        p.valid = false;
    }
  }
  return mean;
}

struct Chart {
  int origin;  // index of the top-left patch
  // Mean offset of the matched patches from whole grid positions, in grid steps; it evens out the
  // error of the origin's own centroid.
  double ox, oy;
  Vec h, v;
};

bool find_chart(const std::vector<Patch> &patches, Chart *chart) {
  const Vec h = neighbour_step(patches, false);
  const Vec v = neighbour_step(patches, true);
  const long det_i = static_cast<long>(v.y) * h.x - static_cast<long>(v.x) * h.y;
  if (det_i == 0)
    return false;  // the steps span no grid
  const double det = static_cast<double>(det_i);
  // Only later patches are compared with the candidate origin. Patches are stored in scan order,
  // top to bottom and left to right, so the top-left one is expected ahead of the others.
  for (size_t i = 0; i + 1 < patches.size(); i++) {
    if (!patches[i].valid)
      continue;
    int count = 0;
    double sum_x = 0, sum_y = 0;
    for (size_t j = i + 1; j < patches.size(); j++) {
      if (!patches[j].valid)
        continue;
      const double dx = patches[j].cen_x - patches[i].cen_x;
      const double dy = patches[j].cen_y - patches[i].cen_y;
      // Solves d = gx * h + gy * v for the grid coordinates by Cramer's rule. With h (40, 0) and v
      // (0, 40), a difference of (82, 39) gives 2.05 and 0.975: column 2, row 1, with offsets 0.05
      // and -0.025.
      const double gx = (v.y * dx - v.x * dy) / det;
      const double gy = (-h.y * dx + h.x * dy) / det;
      if (gx > -0.5 && gx < 5.5 && gy > -0.5 && gy < 3.5 && std::fabs(gx - std::rint(gx)) < 0.1 &&
          std::fabs(gy - std::rint(gy)) < 0.1) {
        count++;
        sum_x += gx - std::rint(gx);
        sum_y += gy - std::rint(gy);
      }
    }
    // A full chart has 23 patches besides the origin; asking for at least 21 tolerates two that
    // were not detected.
    if (count > 20) {
      *chart = {static_cast<int>(i), sum_x / count, sum_y / count, h, v};
      return true;
    }
  }
  return false;
}

// The order must match the coefficients in Correction, because dot pairs the two by index.
std::array<double, 10> terms(double y, double u, double v) {
  return {1, y, u, v, y * y, y * u, y * v, u * u, u * v, v * v};
}

// Inverts |m| by Gauss-Jordan elimination with partial pivoting; false when it is singular.
bool invert(std::array<std::array<double, 10>, 10> m, std::array<std::array<double, 10>, 10> &inv) {
  // The singularity test is relative to the largest element, so it does not depend on the overall
  // size of the sums.
  double scale = 0;
  for (const auto &row : m)
    for (double x : row)
      scale = std::max(scale, std::fabs(x));
  if (scale == 0)
    return false;
  for (int i = 0; i < 10; i++)
    for (int j = 0; j < 10; j++)
      inv[i][j] = i == j ? 1 : 0;
  for (int col = 0; col < 10; col++) {
    int pivot = col;
    for (int row = col + 1; row < 10; row++)
      if (std::fabs(m[row][col]) > std::fabs(m[pivot][col]))
        pivot = row;
    // The best remaining pivot is practically zero, so the columns are dependent and dividing by
    // it would give meaningless coefficients.
    if (std::fabs(m[pivot][col]) <= 1e-12 * scale)
      return false;
    std::swap(m[col], m[pivot]);
    std::swap(inv[col], inv[pivot]);
    // Copied first, because the loop overwrites m[col][col] on its way along the row; the factor f
    // below is copied for the same reason.
    const double d = m[col][col];
    for (int j = 0; j < 10; j++) {
      m[col][j] /= d;
      inv[col][j] /= d;
    }
    for (int row = 0; row < 10; row++) {
      if (row == col)
        continue;
      const double f = m[row][col];
      for (int j = 0; j < 10; j++) {
        m[row][j] -= f * m[col][j];
        inv[row][j] -= f * inv[col][j];
      }
    }
  }
  return true;
}

double dot(const double *b, const std::array<double, 10> &t) {
  double s = 0;
  for (int i = 0; i < 10; i++)
    s += b[i] * t[i];
  return s;
}

std::uint8_t clamp_byte(double x) {
  return static_cast<std::uint8_t>(std::clamp(std::rint(x), 0.0, 255.0));
}

void apply_correction(const Frame &f, const Correction &c) {
  // Corrected chroma at full width for two luma rows. It is held back here because each chroma
  // sample is read for four pixels, and writing it early would feed corrected values into the
  // remaining ones.
  std::vector<std::uint8_t> wu[2], wv[2];
  for (int k = 0; k < 2; k++) {
    wu[k].resize(static_cast<size_t>(f.width));
    wv[k].resize(static_cast<size_t>(f.width));
  }
  // Takes luma rows in pairs with their shared chroma row; with an odd height the last luma row
  // stays as it is.
  for (int m = 0; 2 * m + 1 < f.height; m++) {
    std::uint8_t *urow = f.u + static_cast<std::ptrdiff_t>(m) * f.ustride;
    std::uint8_t *vrow = f.v + static_cast<std::ptrdiff_t>(m) * f.vstride;
    for (int k = 0; k < 2; k++) {
      std::uint8_t *yrow = f.y + static_cast<std::ptrdiff_t>(2 * m + k) * f.ystride;
      for (int x = 0; x < f.width; x++) {
        const int y = yrow[x], u = urow[x / 2], v = vrow[x / 2];
        const auto t = terms(y - 128, u - 128, v - 128);
        // The polynomial predicts the error of the component, so it is subtracted. All three use
        // y, u and v as read before this write.
        yrow[x] = clamp_byte(y - dot(c.by, t));
        wu[k][x] = clamp_byte(u - dot(c.bu, t));
        wv[k][x] = clamp_byte(v - dot(c.bv, t));
      }
    }
    for (int x = 0; x < f.width; x += 2) {
      // With an odd width the last column stands in for its missing right neighbour.
      const int x1 = std::min(x + 1, f.width - 1);
      // Rounded mean of the four pixels sharing the sample: 100, 101, 101, 101 gives 405 >> 2 =
      // 101.
      urow[x / 2] =
          static_cast<std::uint8_t>((wu[0][x] + wu[0][x1] + wu[1][x] + wu[1][x1] + 2) >> 2);
      vrow[x / 2] =
          static_cast<std::uint8_t>((wv[0][x] + wv[0][x1] + wv[1][x] + wv[1][x1] + 2) >> 2);
    }
  }
}

// Blackens the 8x8 spot in place. The caller must have checked it with block_inside, as nothing is
// clipped here.
void paint_spot(const Frame &f, int x, int y) {
  for (int j = 0; j < 8; j++)
    std::fill_n(f.y + static_cast<std::ptrdiff_t>(y + j) * f.ystride + x, 8, 16);
  for (int j = 0; j < 4; j++) {
    std::fill_n(f.u + static_cast<std::ptrdiff_t>(y / 2 + j) * f.ustride + x / 2, 4, 128);
    std::fill_n(f.v + static_cast<std::ptrdiff_t>(y / 2 + j) * f.vstride + x / 2, 4, 128);
  }
}

// Applies the stored correction to a frame without a usable chart while it is still valid.
void carry_on(const Frame &f, Correction &c) {
  // The count drops once per frame: at 1 the correction is applied a last time, and at 0 frames
  // pass unchanged.
  if (c.valid > 0) {
    c.valid--;
    apply_correction(f, c);
  }
}

}  // namespace

// Each early return goes through carry_on first, so a frame without a new fit still gets the
// previous correction while that lasts.
FrameReport process_frame(const Frame &f, Correction &c) {
  FrameReport report;
  if (f.width < 8 || f.height < 8) {
    carry_on(f, c);
    return report;
  }
  Labels labels(f.width, f.height);
  std::vector<Patch> patches = find_patches(f, labels);
  find_centroids(labels, patches);
  Chart chart{};
  if (!find_chart(patches, &chart)) {
    carry_on(f, c);
    return report;
  }

  // Sample positions; a chart whose samples leave the picture is not taken.
  const Patch &origin = patches[static_cast<size_t>(chart.origin)];
  std::array<Vec, 24> spots{};
  for (int j = 0; j < 4; j++) {
    for (int i = 0; i < 6; i++) {
      const double gx = i + chart.ox, gy = j + chart.oy;
      // Subtracting 4 moves from the patch centre to the top-left corner of the 8x8 sample block.
      const int x =
          static_cast<int>(std::trunc(origin.cen_x + chart.h.x * gx + chart.v.x * gy)) - 4;
      const int y =
          static_cast<int>(std::trunc(origin.cen_y + chart.h.y * gx + chart.v.y * gy)) - 4;
      // All 24 positions are checked before any is painted, so a rejected chart leaves no marks in
      // the picture.
      if (!block_inside(f, x, y)) {
        carry_on(f, c);
        return report;
      }
      spots[static_cast<size_t>(i + 6 * j)] = {x, y};
    }
  }
  report.chart_found = true;
  std::array<Stats, 24> measured{};
  for (size_t k = 0; k < 24; k++) {
    // Measuring has to come before painting, which overwrites the samples with black.
    measured[k] = get_block_stats(f, spots[k].x, spots[k].y);
    paint_spot(f, spots[k].x, spots[k].y);
  }

  // Compares the samples in both orders. In a chart turned by 180 degrees position k holds patch
  // 23 - k, so the order with the smaller total error is used.
  double error = 0, flipped = 0;
  for (size_t k = 0; k < 24; k++) {
    const Color &ref = patch_colors[k];
    const Stats &a = measured[k], &b = measured[23 - k];
    error += std::abs(a.y - ref.y) + std::abs(a.u - ref.u) + std::abs(a.v - ref.v);
    flipped += std::abs(b.y - ref.y) + std::abs(b.u - ref.u) + std::abs(b.v - ref.v);
  }
  report.uncorrected_error = error / 24;
  report.flipped_error = flipped / 24;
  if (error > flipped)
    std::reverse(measured.begin(), measured.end());

  // Weighted normal equations for 10 coefficients from 24 samples. The matrix depends only on the
  // measured colours, so one inverse serves all three components.
  std::array<std::array<double, 10>, 10> normal{};
  std::array<double, 10> rhs_y{}, rhs_u{}, rhs_v{};
  for (size_t k = 0; k < 24; k++) {
    const Stats &m = measured[k];
    const Color &ref = patch_colors[k];
    const auto t = terms(m.y - 128, m.u - 128, m.v - 128);
    // The six grey patches count double, which pulls the fit towards neutral greys.
    const double w = k < 18 ? 1 : 2;
    for (int i = 0; i < 10; i++) {
      for (int j = 0; j < 10; j++)
        normal[i][j] += w * t[i] * t[j];
      // The target is measured minus reference, which is why the result is later subtracted from
      // the pixel.
      rhs_y[i] += w * t[i] * (m.y - ref.y);
      rhs_u[i] += w * t[i] * (m.u - ref.u);
      rhs_v[i] += w * t[i] * (m.v - ref.v);
    }
  }
  std::array<std::array<double, 10>, 10> inverse{};
  if (!invert(normal, inverse)) {
    carry_on(f, c);  // degenerate samples: the previous correction stays
    return report;
  }
  for (int i = 0; i < 10; i++) {
    // The old coefficients are overwritten only here, after the inversion has succeeded.
    c.by[i] = c.bu[i] = c.bv[i] = 0;
    for (int j = 0; j < 10; j++) {
      c.by[i] += inverse[i][j] * rhs_y[j];
      c.bu[i] += inverse[i][j] * rhs_u[j];
      c.bv[i] += inverse[i][j] * rhs_v[j];
    }
  }
  double remaining = 0;
  for (size_t k = 0; k < 24; k++) {
    const Stats &m = measured[k];
    const Color &ref = patch_colors[k];
    const auto t = terms(m.y - 128, m.u - 128, m.v - 128);
    // Error left at the patches, taken without weights, rounding or clamping, so it is comparable
    // with uncorrected_error.
    remaining += std::fabs(ref.y - (m.y - dot(c.by, t))) + std::fabs(ref.u - (m.u - dot(c.bu, t))) +
                 std::fabs(ref.v - (m.v - dot(c.bv, t)));
  }
  report.fitted = true;
  report.average_error = remaining / 24;
  // Restarts the count in full; this frame's own correction below does not use any of it.
  c.valid = kFittedFrames;
  apply_correction(f, c);
  return report;
}

}  // namespace pmf::patchdetect
