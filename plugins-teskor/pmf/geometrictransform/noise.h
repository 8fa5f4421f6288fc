// Seeded randomness for the transforms that scatter or marble the picture: numbers that depend
// only on the seed and a lattice point, so that a map is the same every time it is built and
// does not depend on the order of the pixels.
#pragma once

#include <cstdint>

namespace pmf::geometrictransform {

// A number in [0, 1) for the lattice point (i, j) and the draw k of |seed|.
double lattice_random(std::uint32_t seed, std::int64_t i, std::int64_t j, std::uint32_t k);

// Value noise in [0, 1) at (u, v): the lattice numbers of the four corners of the cell around
// (u, v), blended with smoothstep weights.
double value_noise(std::uint32_t seed, double u, double v);

}  // namespace pmf::geometrictransform
