// The parser's debug category, shared by the framing, header and element code.
#pragma once

#include <pmf/pmf.h>

namespace pmf::mpegaudio {

// The "mp3parse" category, created on first use.
PmfDebugCategory *debug_category();

}  // namespace pmf::mpegaudio
