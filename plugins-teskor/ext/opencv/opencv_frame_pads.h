/* The pads of the opencv module's plain elements (templatematch, edgedetect, faceblur,
 * pyramidsegment, opencvtextoverlay): "sink" and "src" of 24-bit RGB, both answering caps
 * queries through the other pad, the sink pad with the element's caps and chain functions. */
#pragma once

#include <pmf/pmf.h>

namespace pmf::opencv {

// Adds the "sink" and "src" templates of 24-bit RGB to |klass|.
void add_rgb24_pad_templates(PmfElementClass *klass);

// Makes and adds the two pads of |element| from its templates; returns them through |sinkpad|
// and |srcpad|.
void make_frame_pads(PmfElement *element, PmfPad **sinkpad, PmfPad **srcpad,
                     PmfPadSetCapsFunction setcaps, PmfPadChainFunction chain);

// "width" and "height" of the first structure of |caps|.
bool frame_size_of(PmfCaps *caps, int *width, int *height);

}  // namespace pmf::opencv
