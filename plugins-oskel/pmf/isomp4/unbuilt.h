// The isomp4 module's element whose processing is not built: the RTP QuickTime depayloader. It
// registers with its real details and pads and fails its first state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::isomp4 {

GType rtpxqtdepay_get_type();

}  // namespace pmf::isomp4
