// The isomp4 module's elements whose processing is not built: the RTP QuickTime depayloader,
// the muxer family of the format list and the movie recovery element. Each registers with its
// real details and pads and fails its first state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

#include "plugins-oskel/pmf/isomp4/qtmuxformats.h"

namespace pmf::isomp4 {

GType rtpxqtdepay_get_type();
GType qtmoovrecover_get_type();

// The muxer of |row|: its details, its "src" pad and the request pads "video_%d" and
// "audio_%d" with the row's caps. Registered once per row.
GType muxer_get_type(PmfQTMuxFormatProp *row);

// Registers every muxer of pmf_qt_mux_format_list with |plugin|; FALSE at the first failure.
gboolean register_muxers(PmfPlugin *plugin);

}  // namespace pmf::isomp4
