// "rtpmp1sdepay": MPEG-1 system streams out of "MP1S" RTP packets.

#include "plugins-oskel/pmf/rtp/pmfrtpmp1sdepay.h"

#include <pmf/rtp/pmfrtpbuffer.h>

namespace {

// Unwraps MPEG-1 system streams from RTP: the payload of a packet becomes one output buffer,
// unchanged. set_caps settles the clock rate that the base class uses for RTP times and fixes the
// output type; process then works on one packet at a time. No state is kept between packets, so
// markers and gaps play no part here.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/x-rtp, media = (string) \"other\", payload = (int) [96, 127], "
                    "clock-rate = (int) [1, MAX ], encoding-name = (string) \"MP1S\";"
                    "application/x-rtp, media = (string) \"video\", payload = (int) [96, 127], "
                    "clock-rate = (int) [1, MAX ], encoding-name = (string) \"MP1S\""));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/mpeg,systemstream=(boolean)true"));

constexpr gint kDefaultClockRate = 90000;

gboolean set_caps(PmfBaseRTPDepayload *depayload, PmfCaps *caps) noexcept {
  gint rate = 0;
  // The size is tested first because the structure at index 0 exists only in caps that aren't
  // empty. Caps without a "clock-rate" get 90000, the usual RTP clock for MPEG video.
  if (pmf_caps_get_size(caps) == 0 ||
      !pmf_structure_get_int(pmf_caps_get_structure(caps, 0), "clock-rate", &rate))
    rate = kDefaultClockRate;
  // The pad template allows rates from 1 up, so the cast to unsigned doesn't change the value.
  depayload->clock_rate = guint32(rate);
  PmfCaps *out = pmf_caps_new_simple("video/mpeg", "systemstream", G_TYPE_BOOLEAN, TRUE, NULL);
  const gboolean ret = pmf_pad_set_caps(depayload->srcpad, out);
  // Drops the reference made here; it comes after the pad has been given the caps and doesn't
  // depend on the result.
  pmf_caps_unref(out);
  return ret;
}

PmfBuffer *process(PmfBaseRTPDepayload *depayload, PmfBuffer *packet) noexcept {
  // Gives a buffer with the payload alone, without the RTP header. It is returned, not pushed, so
  // the base class sends it on.
  PmfBuffer *out = pmf_rtp_buffer_get_payload_buffer(packet);
  PMF_DEBUG_OBJECT(depayload, "pmf_rtp_mp1s_depay_chain: pushing buffer of size %d",
                   PMF_BUFFER_SIZE(out));
  return out;
}

}  // namespace

G_DEFINE_TYPE(PmfRtpMP1SDepay, pmf_rtp_mp1s_depay, PMF_TYPE_BASE_RTP_DEPAYLOAD)

static void pmf_rtp_mp1s_depay_class_init(PmfRtpMP1SDepayClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "RTP MPEG1 System Stream depayloader",
                                       "Codec/Depayloader/Network/RTP",
                                       "Extracts MPEG1 System Streams from RTP packets (RFC 3555)",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseRTPDepayloadClass *depayload_class = PMF_BASE_RTP_DEPAYLOAD_CLASS(klass);
  depayload_class->set_caps = set_caps;
  depayload_class->process = process;
}

// There is nothing to set up per instance, and so no finalize either.
static void pmf_rtp_mp1s_depay_init(PmfRtpMP1SDepay *) {}

gboolean pmf_rtp_mp1s_depay_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "rtpmp1sdepay", PMF_RANK_SECONDARY, PMF_TYPE_RTP_MP1S_DEPAY);
}
