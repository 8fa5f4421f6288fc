// What the colour-space converter elements read from and offer in caps: the caps they can
// convert given caps into, the description of one side of a conversion, and the converter
// set up for a pair of caps.
#pragma once

#include <pmf/colorspace/colorspace.h>
#include <pmf/pmf.h>
#include <pmf/video/video.h>

namespace pmf::colorspace {

// Interns the names the caps transformation looks for (once; any thread).
void intern_names();

// The caps of the other pad for |caps| (transfer none) on this pad, given the element's
// template caps (transfer full result): |caps| itself, then |caps|' first structure in every
// format of |templ| with its other fields kept. The formats with alpha come first when the
// first structure of |caps| has alpha, last otherwise.
PmfCaps *transform_caps(const PmfCaps *caps, const PmfCaps *templ);

// The colour matrix of frames of |format| with |caps|: RGB for RGB formats, the
// "color-matrix" field for YUV ones ("hdtv", "jpeg", else standard definition), gray for the
// others.
ColorSpaceColorSpec color_spec_of(const PmfCaps *caps, PmfVideoFormat format);

// One side of a conversion, as fixed caps describe it.
struct Side {
  PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
  int width = 0;
  int height = 0;
  int fps_n = 0;
  int fps_d = 1;
  bool has_par = false;  // the caps carry a "pixel-aspect-ratio"
  int par_n = 1;
  int par_d = 1;
  bool has_interlaced = false;  // the caps carry "interlaced"
  gboolean interlaced = FALSE;
  ColorSpaceColorSpec spec = COLOR_SPEC_NONE;
};

// Reads |caps| into |side|; on failure returns the reason ("did not specify width or
// height", "did not specify framerate"), else nullptr.
const char *read_side(const PmfCaps *caps, Side &side);

// Whether two sides may be converted into each other: same size and frame rate, and the
// same pixel aspect ratio and interlacing where both say.
bool sides_match(const Side &in, const Side &out);

// A conversion set up for a pair of caps.
struct Setup {
  Side in;
  Side out;
  // The converter for the pair (transfer full: the caller frees it, also on failure), or
  // nullptr.
  ColorspaceConvert *convert = nullptr;
};

// Sets up the conversion of |incaps| into |outcaps| (transfer none): both sides read and
// matched, the converter made, an RGB8_PALETTED input's palette ("palette_data") given to it
// and an RGB8_PALETTED output's palette put on |outcaps|. Equal caps are taken whatever the
// converter can do: frames pass through. nullptr on success, else the reason.
const char *configure(PmfCaps *incaps, PmfCaps *outcaps, Setup &setup);

}  // namespace pmf::colorspace
