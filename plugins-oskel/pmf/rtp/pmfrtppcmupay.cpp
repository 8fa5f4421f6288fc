// "rtppcmupay": mu-law audio in RTP packets of payload type 0.

#include "plugins-oskel/pmf/rtp/pmfrtppcmupay.h"

#include "plugins-oskel/pmf/rtp/g711.h"

namespace {

// Sets up the base audio payloader for mu-law. The cutting into packets is left to the base class,
// as set_caps is the only method overridden here. g711_pay_init runs once for each instance,
// set_caps whenever input caps are set.
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("audio/x-mulaw, channels=(int)1, rate=(int)8000"));
// The first entry is the static payload type at its fixed rate; the second leaves room for a peer
// that wants a dynamic type.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/x-rtp, media = (string) \"audio\", payload = (int) 0, "
                    "clock-rate = (int) 8000, encoding-name = (string) \"PCMU\"; "
                    "application/x-rtp, media = (string) \"audio\", payload = (int) [96, 127], "
                    "clock-rate = (int) [1, MAX ], encoding-name = (string) \"PCMU\""));

// The input caps are not looked at: the sink template allows mono at 8000 Hz alone, so there is
// nothing to read from them.
gboolean set_caps(PmfBaseRTPPayload *payload, PmfCaps *) noexcept {
  return pmf::rtp::g711_pay_set_caps(payload, 0, "PCMU");
}

}  // namespace

G_DEFINE_TYPE(PmfRtpPcmuPay, pmf_rtp_pcmu_pay, PMF_TYPE_BASE_RTP_AUDIO_PAYLOAD)

static void pmf_rtp_pcmu_pay_class_init(PmfRtpPcmuPayClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "RTP PCMU payloader", "Codec/Payloader/Network/RTP",
      "Payload-encodes PCMU audio into a RTP packet", "Plumora developers <dev@plumora.invalid>");
  PMF_BASE_RTP_PAYLOAD_CLASS(klass)->set_caps = set_caps;
}

static void pmf_rtp_pcmu_pay_init(PmfRtpPcmuPay *self) {
  pmf::rtp::g711_pay_init(PMF_BASE_RTP_AUDIO_PAYLOAD(self));
}

gboolean pmf_rtp_pcmu_pay_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "rtppcmupay", PMF_RANK_SECONDARY, PMF_TYPE_RTP_PCMU_PAY);
}
