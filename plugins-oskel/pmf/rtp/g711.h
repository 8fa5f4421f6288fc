// What the G.711 payloaders and depayloaders share: the A-law and mu-law payloaders differ
// only in payload type and encoding name, the depayloaders only in their output media type.
#pragma once

#include <pmf/rtp/pmfbasertpaudiopayload.h>
#include <pmf/rtp/pmfbasertpdepayload.h>

namespace pmf::rtp {

// Instance set-up of a G.711 payloader: clock rate 8000, sample-based, 1 byte per sample.
void g711_pay_init(PmfBaseRTPAudioPayload *payload);
// The payloader's caps: the static payload type |pt| (whatever was set before), media
// "audio", |encoding_name|, clock rate 8000, then the output caps.
gboolean g711_pay_set_caps(PmfBaseRTPPayload *payload, guint pt, const gchar *encoding_name);

// The depayloader's caps: the clock rate of |caps| (8000 when absent) and |media_type| with one
// channel at that rate on the source pad.
gboolean g711_depay_set_caps(PmfBaseRTPDepayload *depayload, PmfCaps *caps,
                             const gchar *media_type);
// The packet's payload as output, lasting its samples at the clock rate.
PmfBuffer *g711_depay_process(PmfBaseRTPDepayload *depayload, PmfBuffer *packet);

}  // namespace pmf::rtp
