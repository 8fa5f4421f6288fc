// The G.711 elements' shared set-up.

#include "plugins-oskel/pmf/rtp/g711.h"

#include <pmf/rtp/pmfrtpbuffer.h>

namespace pmf::rtp {

namespace {
// Configures RTP payloaders and depayloaders for G.711, where one byte is one sample of one
// channel, so a byte count over the clock rate is a duration. The depayloader's caps set the rate
// that g711_depay_process then times buffers with.
constexpr guint32 kG711Rate = 8000;
}

void g711_pay_init(PmfBaseRTPAudioPayload *payload) {
  payload->payload.clock_rate = kG711Rate;
  pmf_base_rtp_audio_payload_set_sample_based(payload);
  pmf_base_rtp_audio_payload_set_sample_options(payload, 1);
}

gboolean g711_pay_set_caps(PmfBaseRTPPayload *payload, guint pt, const gchar *encoding_name) {
  payload->pt = pt;
  pmf_basertppayload_set_options(payload, "audio", FALSE, encoding_name, kG711Rate);
  return pmf_basertppayload_set_outcaps(payload, NULL);
}

gboolean g711_depay_set_caps(PmfBaseRTPDepayload *depayload, PmfCaps *caps,
                             const gchar *media_type) {
  gint rate = 0;
  // Empty caps, a missing field and a rate of 0 or less all end up as 8000, so the scaling of
  // durations never divides by zero.
  if (pmf_caps_get_size(caps) == 0 ||
      !pmf_structure_get_int(pmf_caps_get_structure(caps, 0), "clock-rate", &rate) || rate <= 0)
    rate = gint(kG711Rate);
  depayload->clock_rate = guint32(rate);
  PmfCaps *out =
      pmf_caps_new_simple(media_type, "channels", G_TYPE_INT, 1, "rate", G_TYPE_INT, rate, NULL);
  const gboolean ok = pmf_pad_set_caps(depayload->srcpad, out);
  pmf_caps_unref(out);
  return ok;
}

PmfBuffer *g711_depay_process(PmfBaseRTPDepayload *depayload, PmfBuffer *packet) {
  PmfBuffer *out = pmf_rtp_buffer_get_payload_buffer(packet);
  if (!out)
    return nullptr;
  // 160 bytes at 8000 Hz last 20 ms. Before any caps the rate may still be 0, and the duration is
  // then left alone.
  if (depayload->clock_rate)
    PMF_BUFFER_DURATION(out) =
        pmf_util_uint64_scale_int(PMF_BUFFER_SIZE(out), PMF_SECOND, gint(depayload->clock_rate));
  return out;
}

}  // namespace pmf::rtp
