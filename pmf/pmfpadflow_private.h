// The push behind pmf_pad_push without its argument checks, for the base classes and the
// demuxers and parsers of the framework's libraries: they push out of source pads they made
// themselves, buffers that came to them through a checked push or chain or that they made.
// Every buffer crossing a filter, and every packet a demuxer reads or frame a parser cuts, pays
// for the checks otherwise.
#pragma once

#include <pmf/pmfpad.h>

namespace pmf::detail {

// pmf_pad_push for a source pad |pad| and a buffer |buffer| the caller knows to be such.
PMF_PAD_NO_THROW PmfFlowReturn pad_push_unchecked(PmfPad *pad, PmfBuffer *buffer);

}  // namespace pmf::detail
