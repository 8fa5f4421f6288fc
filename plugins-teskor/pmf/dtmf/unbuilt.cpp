// The details and pads of the dtmf module's unbuilt elements.
#include "plugins-teskor/pmf/dtmf/unbuilt.h"

#include <pmf/base/pmfunbuiltelement.h>

namespace {

// Signed 16-bit mono in the machine's own byte order. The tone generator and the depayloader both
// output it, so a change here alters two elements.
#define PMF_DTMF_TONE_CAPS                                                                        \
  "audio/x-raw-int, width = (int) 16, depth = (int) 16, endianness = (int) BYTE_ORDER, signed = " \
  "(boolean) true, rate = (int) [ 1, MAX ], channels = (int) 1"
// 96 to 127 is RTP's dynamic payload range, so the encoding name, not the number, identifies the
// events. The packet generator outputs these caps and the depayloader accepts them.
#define PMF_DTMF_RTP_CAPS                                                                 \
  "application/x-rtp, media = (string) audio, payload = (int) [ 96, 127 ], clock-rate = " \
  "(int) [ 0, MAX ], encoding-name = (string) TELEPHONE-EVENT"

// The null before the last field stands for input caps: a generator has no input. Only the
// depayloader fills both places.
const PmfUnbuiltElementInfo kPmfDTMFSrc = {
    "PmfDTMFSrc",           "dtmfsrc", "DTMF tone generator", "Source/Audio",
    "Generates DTMF tones", nullptr,   PMF_DTMF_TONE_CAPS};
const PmfUnbuiltElementInfo kPmfRTPDTMFSrc = {"PmfRTPDTMFSrc",
                                              "rtpdtmfsrc",
                                              "RTP DTMF packet generator",
                                              "Source/Network",
                                              "Generates RTP DTMF packets",
                                              nullptr,
                                              PMF_DTMF_RTP_CAPS};
const PmfUnbuiltElementInfo kPmfRtpDTMFDepay = {
    "PmfRtpDTMFDepay",
    "rtpdtmfdepay",
    "RTP DTMF packet depayloader",
    "Codec/Depayloader/Network",
    "Generates DTMF Sound from telephone-event RTP packets",
    PMF_DTMF_RTP_CAPS,
    PMF_DTMF_TONE_CAPS};

}  // namespace

// The table has static storage, so its address stays valid after this call returns.
gboolean pmf_dtmf_src_plugin_init(PmfPlugin *plugin) {
  return pmf_unbuilt_element_register_factory(plugin, &kPmfDTMFSrc, PMF_RANK_NONE);
}

gboolean pmf_rtp_dtmf_src_plugin_init(PmfPlugin *plugin) {
  return pmf_unbuilt_element_register_factory(plugin, &kPmfRTPDTMFSrc, PMF_RANK_NONE);
}

// Registers at PMF_RANK_MARGINAL, while the two generators use PMF_RANK_NONE.
gboolean pmf_rtp_dtmf_depay_plugin_init(PmfPlugin *plugin) {
  return pmf_unbuilt_element_register_factory(plugin, &kPmfRtpDTMFDepay, PMF_RANK_MARGINAL);
}
