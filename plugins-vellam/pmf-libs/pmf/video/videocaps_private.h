// Helpers shared by the readers of raw-video caps.
#pragma once

#include <pmf/pmf.h>

namespace pmf::video {

// The first and only structure of |caps| (transfer none), or nullptr for ANY caps and caps
// with no or several structures.
const PmfStructure *only_structure(const PmfCaps *caps);

}  // namespace pmf::video
