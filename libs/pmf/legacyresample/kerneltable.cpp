#include <pmf/legacyresample/kerneltable.h>

#include <cmath>
#include <numeric>
#include <vector>

struct _ResampleKernelTable {
  double den;              // positions are multiples of 1 / den output frames
  gint64 first_key;        // the position of entry 0, in units of 1 / den
  int entries;             // positions held
  int taps;                // weights per position
  std::vector<double> w;   // weights, entry by entry
  std::vector<double> dw;  // their first and second derivatives by the tap position
  std::vector<double> d2w;
};

namespace pmf::legacyresample {
namespace {

constexpr gint64 kMaxEntries = 4096;
constexpr gint64 kMaxValues = 1 << 18;
// Further off an ideal position than this, the timing is not the table's. The drift of the
// floating-point timing stays far below it even over hours, and the second-order step leaves
// an error of the order of its cube.
constexpr double kMaxOffset = 1e-6;
// The step of the numerical second derivative.
constexpr double kSlopeStep = 1e-5;

// The derivative of the reference kernel (scale 1) at x input frames.
double kernel_slope(double x, double halfwidth) {
  if (x == 0.0 || x <= -halfwidth || x >= halfwidth)
    return 0.0;
  const double px = G_PI * x;
  const double sinc = std::sin(px) / px;
  const double sinc_slope = (std::cos(px) - sinc) / x;
  const double q = x / halfwidth;
  const double taper = (1.0 - q * q) * (1.0 - q * q);
  const double taper_slope = -4.0 * q * (1.0 - q * q) / halfwidth;
  return sinc_slope * taper + sinc * taper_slope;
}

bool is_integer_rate(double rate) {
  return rate >= 1.0 && rate <= G_MAXINT && rate == std::floor(rate);
}

}  // namespace

ResampleKernelTable *kernel_table_new(const ResampleState *r) {
  if (!is_integer_rate(r->i_rate) || !is_integer_rate(r->o_rate) || r->filter_length <= 0 ||
      r->sinc_scale != 1.0)
    return nullptr;
  const auto i_rate = static_cast<gint64>(r->i_rate);
  const auto o_rate = static_cast<gint64>(r->o_rate);
  const gint64 g = std::gcd(i_rate, o_rate);
  const double den = static_cast<double>(i_rate / g);
  // The timing keeps the window's middle within half an input period of the instant; a
  // position either side covers rounding.
  const double centre = (r->filter_length - 1) * 0.5 * r->i_inc;
  const auto first_key = static_cast<gint64>(std::floor((-0.5 * r->i_inc - centre) * den)) - 1;
  const auto last_key = static_cast<gint64>(std::ceil((0.5 * r->i_inc - centre) * den)) + 1;
  const gint64 entries = last_key - first_key + 1;
  if (entries > kMaxEntries || entries * r->filter_length > kMaxValues)
    return nullptr;

  auto *table = new ResampleKernelTable;
  table->den = den;
  table->first_key = first_key;
  table->entries = static_cast<int>(entries);
  table->taps = r->filter_length;
  table->w.resize(static_cast<std::size_t>(entries * r->filter_length));
  table->dw.resize(table->w.size());
  table->d2w.resize(table->w.size());
  const double halfwidth = 0.5 * r->filter_length;
  for (gint64 e = 0; e < entries; e++) {
    const double i_start = static_cast<double>(first_key + e) / den;
    for (int j = 0; j < r->filter_length; j++) {
      const double x = (i_start + j * r->i_inc) * r->o_inc;
      const auto at = static_cast<std::size_t>(e * r->filter_length + j);
      table->w[at] = resample_sinc_window(x, halfwidth, 1.0);
      table->dw[at] = kernel_slope(x, halfwidth);
      table->d2w[at] =
          (kernel_slope(x + kSlopeStep, halfwidth) - kernel_slope(x - kSlopeStep, halfwidth)) /
          (2.0 * kSlopeStep);
    }
  }
  return table;
}

void kernel_table_free(ResampleKernelTable *table) {
  delete table;
}

bool kernel_table_weights(const ResampleKernelTable *table, const ResampleState *r,
                          double *weights) {
  const double key = std::nearbyint(r->i_start * table->den);
  const double entry = key - static_cast<double>(table->first_key);
  if (!(entry >= 0.0 && entry < table->entries))
    return false;
  const double offset = (r->i_start - key / table->den) * r->o_inc;
  if (std::fabs(offset) > kMaxOffset)
    return false;
  const double *w = table->w.data() + static_cast<std::size_t>(entry) * table->taps;
  const double *dw = table->dw.data() + static_cast<std::size_t>(entry) * table->taps;
  const double *d2w = table->d2w.data() + static_cast<std::size_t>(entry) * table->taps;
  for (int j = 0; j < table->taps; j++)
    weights[j] = w[j] + offset * (dw[j] + 0.5 * offset * d2w[j]);
  return true;
}

}  // namespace pmf::legacyresample
