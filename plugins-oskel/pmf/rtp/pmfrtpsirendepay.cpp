// "rtpsirendepay": Siren frames out of "SIREN" RTP packets.

#include "plugins-oskel/pmf/rtp/pmfrtpsirendepay.h"

#include <pmf/rtp/pmfrtpbuffer.h>

namespace {

// Takes the payload out of each Siren RTP packet and passes it on as audio/x-siren. The format is
// fixed at 16000 Hz and a dct-length of 320, so set_caps writes the same output caps whatever it
// is given, and process keeps no state between packets.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/x-rtp, media = (string) \"audio\", payload = (int) [96, 127], "
                    "clock-rate = (int) 16000, encoding-name = (string) \"SIREN\", "
                    "dct-length = (int) 320"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-siren, dct-length = (int) 320"));

gboolean set_caps(PmfBaseRTPDepayload *depayload, PmfCaps *) noexcept {
  PmfCaps *caps = pmf_caps_new_simple("audio/x-siren", "dct-length", G_TYPE_INT, 320, NULL);
  const gboolean ret = pmf_pad_set_caps(depayload->srcpad, caps);
  PMF_DEBUG_OBJECT(depayload, "set caps on source: %" PMF_PTR_FORMAT " (ret=%d)",
                   static_cast<void *>(caps), ret);
  // Setting caps on a pad leaves our reference with us, so it is dropped here, after the log line
  // that still reads the caps.
  pmf_caps_unref(caps);
  // The one clock-rate the sink template allows, so it need not be read from the caps.
  depayload->clock_rate = 16000;
  return ret;
}

// The payload comes back as a buffer of its own; packet stays the caller's and is not released
// here.
PmfBuffer *process(PmfBaseRTPDepayload *, PmfBuffer *packet) noexcept {
  return pmf_rtp_buffer_get_payload_buffer(packet);
}

}  // namespace

G_DEFINE_TYPE(PmfRTPSirenDepay, pmf_rtp_siren_depay, PMF_TYPE_BASE_RTP_DEPAYLOAD)

static void pmf_rtp_siren_depay_class_init(PmfRTPSirenDepayClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "RTP Siren packet depayloader", "Codec/Depayloader/Network/RTP",
      "Extracts Siren audio from RTP packets", "Plumora developers <dev@plumora.invalid>");
  PmfBaseRTPDepayloadClass *depayload_class = PMF_BASE_RTP_DEPAYLOAD_CLASS(klass);
  depayload_class->set_caps = set_caps;
  depayload_class->process = process;
}

static void pmf_rtp_siren_depay_init(PmfRTPSirenDepay *) {}

gboolean pmf_rtp_siren_depay_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "rtpsirendepay", PMF_RANK_SECONDARY,
                              PMF_TYPE_RTP_SIREN_DEPAY);
}
