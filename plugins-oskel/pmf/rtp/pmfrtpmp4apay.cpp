// "rtpmp4apay": AAC in RTP as MP4A-LATM.
//
// Threads: the streaming thread of "sink" alone touches the state.
#include "plugins-oskel/pmf/rtp/pmfrtpmp4apay.h"

#include <pmf/rtp/pmfrtpbuffer.h>

#include <cstring>
#include <string>

#include "libs/pmf/codecs/adtsheader.h"
#include "plugins-oskel/pmf/rtp/mp4a_latm.h"

namespace {

// Turns AAC frames, raw or with ADTS headers, into MP4A-LATM RTP packets. set_caps notes which
// form comes in: for raw AAC it sets the output caps at once from codec_data, for ADTS it leaves
// that to handle_buffer, which takes them from the first good header. Both go through configure.
// handle_buffer then strips the ADTS header if there is one, puts the LATM length in front of the
// frame and cuts the result to the MTU. The flags adts and configured carry the state between
// these calls.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 4, stream-format = (string) raw; "
                    "audio/mpeg, mpegversion = (int) 4, stream-format = (string) adts"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/x-rtp, media = (string) \"audio\", "
                    "payload = (int) [ 96, 127 ], clock-rate = (int) [ 1, MAX ], "
                    "encoding-name = (string) \"MP4A-LATM\""));

}  // namespace

G_DEFINE_TYPE(PmfRtpMp4aPay, pmf_rtp_mp4a_pay, PMF_TYPE_BASE_RTP_PAYLOAD)

namespace {

// Sets the output caps for the AudioSpecificConfig |asc|.
gboolean configure(PmfBaseRTPPayload *payload, std::span<const std::uint8_t> asc) {
  const std::string hex = pmf::rtp::latm_config(asc);
  // The config is read back from its own text, so that rate and object type agree with what the
  // caps will say. A config the parser turns down ends here with an error posted, before any caps
  // are set.
  const auto parsed = pmf::rtp::parse_latm_config(hex);
  if (!parsed) {
    PMF_ELEMENT_ERROR(payload, STREAM, FORMAT, (NULL),
                      ("AudioSpecificConfig of an unsupported kind"));
    return FALSE;
  }
  // The RTP clock runs at the sample rate: a 44100 Hz stream counts 44100 ticks a second.
  pmf_basertppayload_set_options(payload, "audio", TRUE, "MP4A-LATM", guint32(parsed->rate));
  const std::string object = std::to_string(parsed->object_type);
  PMF_RTP_MP4A_PAY(payload)->configured = TRUE;
  // cpresent 0 tells the receiver that the config is in the caps and not in the packets.
  return pmf_basertppayload_set_outcaps(payload, "cpresent", G_TYPE_STRING, "0", "config",
                                        G_TYPE_STRING, hex.c_str(), "object", G_TYPE_STRING,
                                        object.c_str(), NULL);
}

// Streaming thread.
gboolean set_caps(PmfBaseRTPPayload *payload, PmfCaps *caps) noexcept {
  auto *self = PMF_RTP_MP4A_PAY(payload);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  const gchar *format = pmf_structure_get_string(s, "stream-format");
  self->adts = format && g_str_equal(format, "adts");
  // New caps void the old config, so an ADTS stream sets its output caps again from its next
  // header.
  self->configured = FALSE;
  if (self->adts)
    return TRUE;  // the first header says what the stream is
  const GValue *value = pmf_structure_get_value(s, "codec_data");
  PmfBuffer *codec_data = value ? pmf_value_get_buffer(value) : nullptr;
  if (!codec_data) {
    PMF_ELEMENT_ERROR(payload, STREAM, FORMAT, (NULL), ("raw AAC without codec_data"));
    return FALSE;
  }
  return configure(payload, {PMF_BUFFER_DATA(codec_data), PMF_BUFFER_SIZE(codec_data)});
}

// Streaming thread: one frame, in one packet or in fragments, the marker on the last.
PmfFlowReturn handle_buffer(PmfBaseRTPPayload *payload, PmfBuffer *buffer) noexcept {
  auto *self = PMF_RTP_MP4A_PAY(payload);
  std::span<const std::uint8_t> frame(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  if (self->adts) {
    pmf::codecs::AdtsHeader header;
    // The second test keeps the subspan below within the frame. A bad frame is dropped with
    // PMF_FLOW_OK, so the stream goes on with the next one.
    if (!pmf::codecs::adts_header_parse(frame.data(), frame.size(), &header) ||
        header.header_length > frame.size()) {
      PMF_WARNING_OBJECT_RATELIMITED(payload, "dropping a frame without ADTS header");
      pmf_buffer_unref(buffer);
      return PMF_FLOW_OK;
    }
    if (!self->configured) {
      guint8 asc[2];
      pmf::codecs::adts_header_audio_specific_config(header, asc);
      if (!configure(payload, asc)) {
        pmf_buffer_unref(buffer);
        return PMF_FLOW_NOT_NEGOTIATED;
      }
    }
    frame = frame.subspan(header.header_length);
  }
  std::vector<std::uint8_t> data = pmf::rtp::latm_length(frame.size());
  data.insert(data.end(), frame.begin(), frame.end());
  // At least 1: with a room of 0 the loop below would make empty packets and never get further.
  const guint room =
      std::max<guint>(pmf_rtp_buffer_calc_payload_len(PMF_BASE_RTP_PAYLOAD_MTU(payload), 0, 0), 1);
  PmfFlowReturn ret = PMF_FLOW_OK;
  // With a room of 1400, 3000 bytes go out as 1400, 1400 and 200. The first push that fails ends
  // the loop; the rest of the frame is dropped and the result is returned upstream.
  for (std::size_t pos = 0; pos < data.size() && ret == PMF_FLOW_OK;) {
    const std::size_t len = std::min<std::size_t>(room, data.size() - pos);
    PmfBuffer *packet = pmf_rtp_buffer_new_allocate(guint(len), 0, 0);
    std::memcpy(pmf_rtp_buffer_get_payload(packet), data.data() + pos, len);
    pos += len;
    // pos has already moved past this fragment, so it equals the size on the last one only.
    pmf_rtp_buffer_set_marker(packet, pos == data.size());
    PMF_BUFFER_TIMESTAMP(packet) = PMF_BUFFER_TIMESTAMP(buffer);
    ret = pmf_basertppayload_push(payload, packet);
  }
  pmf_buffer_unref(buffer);
  return ret;
}

}  // namespace

static void pmf_rtp_mp4a_pay_class_init(PmfRtpMp4aPayClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "RTP MPEG4 audio payloader", "Codec/Payloader/Network/RTP",
      "Payload MPEG4 audio as RTP packets (RFC 3016)", "Plumora developers <dev@plumora.invalid>");
  PmfBaseRTPPayloadClass *payload_class = PMF_BASE_RTP_PAYLOAD_CLASS(klass);
  payload_class->set_caps = set_caps;
  payload_class->handle_buffer = handle_buffer;
}

static void pmf_rtp_mp4a_pay_init(PmfRtpMp4aPay *self) {
  self->adts = FALSE;
  self->configured = FALSE;
}

gboolean pmf_rtp_mp4a_pay_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "rtpmp4apay", PMF_RANK_SECONDARY, PMF_TYPE_RTP_MP4A_PAY);
}
