// What the converter bins share beyond the base's C interface.
#pragma once

#include <pmf/pmf.h>

namespace pmf::playback {

// Links |src|'s "src" pad to |sink|'s "sink" pad checking template caps only; false when a
// pad is missing or the link fails.
bool link_template_caps(PmfElement *src, PmfElement *sink);

}  // namespace pmf::playback
