// The dtmf module's elements whose processing is not built yet: "dtmfsrc", "rtpdtmfsrc" and
// "rtpdtmfdepay" register with their details and pads and fail their first state change.
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

gboolean pmf_dtmf_src_plugin_init(PmfPlugin *plugin);
gboolean pmf_rtp_dtmf_src_plugin_init(PmfPlugin *plugin);
gboolean pmf_rtp_dtmf_depay_plugin_init(PmfPlugin *plugin);

G_END_DECLS
