// "rtpmp4adepay": AAC out of MP4A-LATM RTP packets.
//
// Threads: the streaming thread of "sink" alone touches the state.
#include "plugins-oskel/pmf/rtp/pmfrtpmp4adepay.h"

#include <pmf/cxx/private.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugins-oskel/pmf/rtp/mp4a_latm.h"

namespace {

// Turns MP4A-LATM packets into raw AAC frames. set_caps reads the AudioSpecificConfig out of the
// "config" text and passes it on as codec_data with rate and channels, since raw frames don't
// carry these themselves. process joins payloads until the marker, splits the whole into frames
// and sends them one by one. The bytes waiting for a marker are the state shared by the two, and
// they are emptied on new caps, on a gap and once a group is complete.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/x-rtp, media = (string) \"audio\", "
                    "clock-rate = (int) [ 1, MAX ], encoding-name = (string) \"MP4A-LATM\""));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 4, stream-format = (string) raw, "
                    "framed = (boolean) true"));

// The fragments of the frames of one RTP time, gathered until the marker.
struct Mp4aDepayState {
  // Still in LATM form, with the length bytes in front of the frames. A length or a frame may be
  // cut anywhere between packets, so nothing is parsed before the marker.
  std::vector<std::uint8_t> pending;
};

}  // namespace

using PmfRtpMp4aDepayPrivate = Mp4aDepayState;

G_DEFINE_TYPE_WITH_PRIVATE(PmfRtpMp4aDepay, pmf_rtp_mp4a_depay, PMF_TYPE_BASE_RTP_DEPAYLOAD)
PMF_DEFINE_CXX_PRIVATE(PmfRtpMp4aDepay, pmf_rtp_mp4a_depay, PmfRtpMp4aDepayPrivate)

namespace {

Mp4aDepayState &state_of(PmfBaseRTPDepayload *depayload) {
  return *static_cast<Mp4aDepayState *>(
      pmf_rtp_mp4a_depay_get_instance_private(PMF_RTP_MP4A_DEPAY(depayload)));
}

// Streaming thread.
gboolean set_caps(PmfBaseRTPDepayload *depayload, PmfCaps *caps) noexcept {
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  const gchar *cpresent = pmf_structure_get_string(s, "cpresent");
  // Caps without "cpresent" are taken as out-of-band configuration; an explicit value other than
  // "0" is refused.
  if (cpresent && !g_str_equal(cpresent, "0")) {
    PMF_ELEMENT_ERROR(depayload, STREAM, FORMAT, (NULL),
                      ("configuration in band (cpresent %s) is not supported", cpresent));
    return FALSE;
  }
  const gchar *config = pmf_structure_get_string(s, "config");
  // A missing "config" and one that can't be parsed both end as an empty optional, so one error
  // path serves both.
  const auto asc = config ? pmf::rtp::parse_latm_config(config) : std::nullopt;
  if (!asc) {
    PMF_ELEMENT_ERROR(depayload, STREAM, FORMAT, (NULL),
                      ("no usable \"config\" in the caps: %s", config ? config : "none"));
    return FALSE;
  }
  PmfBuffer *codec_data = pmf_buffer_new_and_alloc(guint(asc->bytes.size()));
  if (!asc->bytes.empty())  // an empty buffer has no data to copy into
    std::memcpy(PMF_BUFFER_DATA(codec_data), asc->bytes.data(), asc->bytes.size());
  PmfCaps *out = pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format",
                                     G_TYPE_STRING, "raw", "framed", G_TYPE_BOOLEAN, TRUE, "rate",
                                     G_TYPE_INT, asc->rate, "channels", G_TYPE_INT, asc->channels,
                                     "codec_data", PMF_TYPE_BUFFER, codec_data, NULL);
  // The caps hold their own reference to the codec data, so the local one can go.
  pmf_buffer_unref(codec_data);
  const gboolean ok = pmf_pad_set_caps(depayload->srcpad, out);
  pmf_caps_unref(out);
  // Fragments gathered under the old configuration must not be joined to packets of the new one.
  // Caps that were refused above leave them as they are.
  state_of(depayload).pending.clear();
  return ok;
}

// Streaming thread: the frames of a complete group (marker) go out, the last one returned.
PmfBuffer *process(PmfBaseRTPDepayload *depayload, PmfBuffer *packet) noexcept {
  Mp4aDepayState &s = state_of(depayload);
  // After a gap the gathered bytes lack their continuation, so they are dropped before the new
  // payload is added; otherwise the lengths would be read at wrong places.
  if (PMF_BUFFER_IS_DISCONT(packet))
    s.pending.clear();
  const guint8 *payload = pmf_rtp_buffer_get_payload(packet);
  s.pending.insert(s.pending.end(), payload, payload + pmf_rtp_buffer_get_payload_len(packet));
  if (!pmf_rtp_buffer_get_marker(packet))
    return nullptr;
  std::vector<std::uint8_t> data;
  // The swap empties the state whatever the split gives, so a bad group can't spoil the next. It
  // also keeps the bytes alive in |data|, which the frames point into.
  data.swap(s.pending);
  // The bytes 2, a, b, 1, c give two frames, of 2 bytes and 1 byte. A frame of 300 bytes has the
  // lengths 255 and 45 in front.
  const auto frames = pmf::rtp::split_latm_payload(data);
  if (!frames || frames->empty()) {
    PMF_WARNING_OBJECT_RATELIMITED(depayload, "dropping a LATM payload it cannot read");
    return nullptr;
  }
  PmfBuffer *last = nullptr;
  // A frame is pushed only when another follows it, which leaves the last for the return value. Of
  // three frames, two are pushed here and the third is returned. The list isn't empty at this
  // point, so |last| is set at the end.
  for (auto frame : *frames) {
    if (last)
      pmf_base_rtp_depayload_push(depayload, last);
    // A frame of length 0 still gives a buffer, an empty one, and the copy is skipped for it.
    last = pmf_buffer_new_and_alloc(guint(frame.size()));
    if (!frame.empty())
      std::memcpy(PMF_BUFFER_DATA(last), frame.data(), frame.size());
  }
  return last;
}

void finalize(GObject *object) noexcept {
  // Frees the gathered bytes, which need a C++ destructor, before the parent class finishes the
  // object.
  pmf_rtp_mp4a_depay_private_delete(PMF_RTP_MP4A_DEPAY(object));
  G_OBJECT_CLASS(pmf_rtp_mp4a_depay_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtp_mp4a_depay_class_init(PmfRtpMp4aDepayClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "RTP MPEG4 audio depayloader",
                                       "Codec/Depayloader/Network/RTP",
                                       "Extracts MPEG4 audio from RTP packets (RFC 3016)",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseRTPDepayloadClass *depayload_class = PMF_BASE_RTP_DEPAYLOAD_CLASS(klass);
  // The base class calls set_caps when caps arrive and process for the packets; a NULL from
  // process means that nothing goes out yet.
  depayload_class->set_caps = set_caps;
  depayload_class->process = process;
}

static void pmf_rtp_mp4a_depay_init(PmfRtpMp4aDepay *self) {
  // Constructs the vector in the zeroed private memory; state_of must not be used before this.
  pmf_rtp_mp4a_depay_private_new(self);
}

gboolean pmf_rtp_mp4a_depay_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "rtpmp4adepay", PMF_RANK_SECONDARY, PMF_TYPE_RTP_MP4A_DEPAY);
}
