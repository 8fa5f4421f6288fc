// Lattice randomness from a 64-bit mixing function (the finaliser of splitmix64).

#include "plugins-teskor/pmf/geometrictransform/noise.h"

#include <cmath>

namespace pmf::geometrictransform {
namespace {

// Turns a seed and lattice coordinates into repeatable numbers with no stored state: each input is
// scrambled in turn into a hash, the hash becomes a fraction, and the smooth noise blends the
// fractions of a cell's four corners.
std::uint64_t mix(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

double smoothstep(double t) {
  return t * t * (3.0 - 2.0 * t);
}

}  // namespace

double lattice_random(std::uint32_t seed, std::int64_t i, std::int64_t j, std::uint32_t k) {
  // Mixing between the additions makes their order count, so (1, 2) and (2, 1) do not collapse
  // into the same sum. Negative coordinates wrap modulo 2^64.
  const std::uint64_t h =
      mix(mix(mix(mix(seed) + static_cast<std::uint64_t>(i)) + static_cast<std::uint64_t>(j)) + k);
  // The top 53 bits fit a double exactly, so the largest result is 1 - 2^-53 and 1 is never
  // reached.
  return static_cast<double>(h >> 11) * 0x1.0p-53;
}

double value_noise(std::uint32_t seed, double u, double v) {
  // floor rounds negatives down where a cast would not: u = -0.25 lies in cell -1 at fraction
  // 0.75.
  const double fu = std::floor(u), fv = std::floor(v);
  const auto i = static_cast<std::int64_t>(fu), j = static_cast<std::int64_t>(fv);
  const double su = smoothstep(u - fu), sv = smoothstep(v - fv);
  const double top =
      lattice_random(seed, i, j, 0) * (1.0 - su) + lattice_random(seed, i + 1, j, 0) * su;
  const double bottom =
      lattice_random(seed, i, j + 1, 0) * (1.0 - su) + lattice_random(seed, i + 1, j + 1, 0) * su;
  return top * (1.0 - sv) + bottom * sv;
}

}  // namespace pmf::geometrictransform
