// "rtppcmudepay": mu-law audio out of "PCMU" RTP packets.

#include "plugins-oskel/pmf/rtp/pmfrtppcmudepay.h"

#include "plugins-oskel/pmf/rtp/g711.h"

namespace {

// Hands the caps and packets of an RTP stream to the shared G.711 helpers, telling them only that
// the output is audio/x-mulaw. Payload type 0 is PCMU by the RTP audio profile, so those caps need
// no encoding-name; a dynamic type from 96 to 127 must name it.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/x-rtp, media = (string) \"audio\", payload = (int) 0, "
                    "clock-rate = (int) 8000; "
                    "application/x-rtp, media = (string) \"audio\", payload = (int) [96, 127], "
                    "clock-rate = (int) [1, MAX ], encoding-name = (string) \"PCMU\""));
// The rate is open because a dynamic payload type may come with a clock rate other than 8000.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-mulaw, channels = (int) 1, rate = (int) [1, MAX ]"));

gboolean set_caps(PmfBaseRTPDepayload *depayload, PmfCaps *caps) noexcept {
  return pmf::rtp::g711_depay_set_caps(depayload, caps, "audio/x-mulaw");
}

PmfBuffer *process(PmfBaseRTPDepayload *depayload, PmfBuffer *packet) noexcept {
  return pmf::rtp::g711_depay_process(depayload, packet);
}

}  // namespace

// Declares the class_init and init functions that are defined below at file scope, so it has to
// stay outside the unnamed namespace.
G_DEFINE_TYPE(PmfRtpPcmuDepay, pmf_rtp_pcmu_depay, PMF_TYPE_BASE_RTP_DEPAYLOAD)

static void pmf_rtp_pcmu_depay_class_init(PmfRtpPcmuDepayClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "RTP PCMU depayloader", "Codec/Depayloader/Network/RTP",
      "Extracts PCMU audio from RTP packets", "Plumora developers <dev@plumora.invalid>");
  PmfBaseRTPDepayloadClass *depayload_class = PMF_BASE_RTP_DEPAYLOAD_CLASS(klass);
  depayload_class->set_caps = set_caps;
  depayload_class->process = process;
}

// Nothing to set up, as the instance struct adds no field to its parent.
static void pmf_rtp_pcmu_depay_init(PmfRtpPcmuDepay *) {}

gboolean pmf_rtp_pcmu_depay_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "rtppcmudepay", PMF_RANK_SECONDARY, PMF_TYPE_RTP_PCMU_DEPAY);
}
