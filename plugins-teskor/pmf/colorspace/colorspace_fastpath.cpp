// Whole-frame routines that replace the generic line chain for particular pairs of formats.
// The table is searched in order; the first row that matches the converter's pair wins.

#include "colorspace/colorspace_private.h"

#include <span>

namespace {

struct Transform {
  PmfVideoFormat from_format;
  ColorSpaceColorSpec from_spec;
  PmfVideoFormat to_format;
  ColorSpaceColorSpec to_spec;
  // The row matches its two formats whatever the converter's specs are.
  bool keeps_color_spec;
  colorspace::FrameConvert convert;
};

// No pair has a frame routine yet: every conversion runs the generic chain.
constexpr std::span<const Transform> kTransforms{};

}  // namespace

namespace colorspace {

FrameConvert lookup_fastpath(const ColorspaceConvert *convert) {
  for (const Transform &row : kTransforms) {
    if (row.from_format == convert->from_format && row.to_format == convert->to_format &&
        (row.keeps_color_spec ||
         (row.from_spec == convert->from_spec && row.to_spec == convert->to_spec)))
      return row.convert;
  }
  return nullptr;
}

}  // namespace colorspace
