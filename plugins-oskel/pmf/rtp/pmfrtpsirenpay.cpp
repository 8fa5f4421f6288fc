// "rtpsirenpay": Siren frames in RTP packets, whole frames within the MTU.

#include "plugins-oskel/pmf/rtp/pmfrtpsirenpay.h"

// Gives the base audio payloader what it needs to pack Siren frames: init puts it in frame-based
// mode, and set_caps checks the input and tells it the duration and size of a frame. The packing
// is the base class's, as no buffer handler is set here. The debug category sits at file scope
// because the header declares it extern, and plugin_init sets it up before the element is
// registered.
PMF_DEBUG_CATEGORY(pmf_rtp_siren_pay_debug);
#define PMF_CAT_DEFAULT pmf_rtp_siren_pay_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-siren, dct-length = (int) 320"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/x-rtp, media = (string) \"audio\", payload = (int) [96, 127], "
                    "clock-rate = (int) 16000, encoding-name = (string) \"SIREN\", "
                    "bitrate = (string) \"16000\", dct-length = (int) 320"));

// At 16000 Hz a frame of 20 ms is 320 samples, the same number. Both templates hold it as text and
// must change with it.
constexpr gint kDctLength = 320;
constexpr guint32 kClockRate = 16000;
constexpr gint kFrameDurationMs = 20;
// 16000 * 0.020 = 320 bits, which is 40 bytes; a new frame duration needs a new size.
constexpr gint kFrameSize = 40;  // 16000 bit/s over 20 ms

// Streaming thread.
gboolean set_caps(PmfBaseRTPPayload *payload, PmfCaps *caps) noexcept {
  // Empty caps have no structure 0, so s stays null and the test below turns them down.
  const PmfStructure *s = pmf_caps_get_size(caps) ? pmf_caps_get_structure(caps, 0) : nullptr;
  gint dct_length = 0;
  // A missing dct-length leaves the 0 from above, which is what the message then shows.
  if (!s || !pmf_structure_get_int(s, "dct-length", &dct_length) || dct_length != kDctLength) {
    PMF_ERROR_OBJECT(payload, "dct-length must be 320, received %d", dct_length);
    return FALSE;
  }
  const gchar *name = pmf_structure_get_name(s);
  if (g_ascii_strcasecmp("audio/x-siren", name) != 0) {
    PMF_ERROR_OBJECT(payload, "expected audio/x-siren, received %s", name);
    return FALSE;
  }
  pmf_basertppayload_set_options(payload, "audio", TRUE, "SIREN", kClockRate);
  pmf_base_rtp_audio_payload_set_frame_options(PMF_BASE_RTP_AUDIO_PAYLOAD(payload),
                                               kFrameDurationMs, kFrameSize);
  return pmf_basertppayload_set_outcaps(payload, NULL);
}

}  // namespace

G_DEFINE_TYPE(PmfRTPSirenPay, pmf_rtp_siren_pay, PMF_TYPE_BASE_RTP_AUDIO_PAYLOAD)

static void pmf_rtp_siren_pay_class_init(PmfRTPSirenPayClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "RTP Payloader for Siren Audio", "Codec/Payloader/Network/RTP",
      "Packetize Siren audio streams into RTP packets", "Plumora developers <dev@plumora.invalid>");
  PMF_BASE_RTP_PAYLOAD_CLASS(klass)->set_caps = set_caps;
}

static void pmf_rtp_siren_pay_init(PmfRTPSirenPay *self) {
  PMF_BASE_RTP_PAYLOAD(self)->clock_rate = kClockRate;
  pmf_base_rtp_audio_payload_set_frame_based(PMF_BASE_RTP_AUDIO_PAYLOAD(self));
}

gboolean pmf_rtp_siren_pay_plugin_init(PmfPlugin *plugin) {
  PMF_DEBUG_CATEGORY_INIT(pmf_rtp_siren_pay_debug, "rtpsirenpay", 0, "siren audio RTP payloader");
  return pmf_element_register(plugin, "rtpsirenpay", PMF_RANK_SECONDARY, PMF_TYPE_RTP_SIREN_PAY);
}
