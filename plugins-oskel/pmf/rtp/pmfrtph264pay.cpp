// "rtph264pay": H.264 in RTP.
//
// Threads: the streaming thread of "sink" alone touches the state (caps and buffers).
#include "plugins-oskel/pmf/rtp/pmfrtph264pay.h"

#include <pmf/cxx/private.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "plugins-oskel/pmf/rtp/h264_rtp.h"

namespace {

// Splits H.264 access units into RTP packets that fit the MTU and announces the stream's parameter
// sets in the output caps. set_caps learns the form of the input: "avc" brings its sets in
// codec_data, so its output caps go out at once, while a byte stream waits for its first buffer.
// handle_buffer cuts the access unit into NAL units, renews the caps if a parameter set is new,
// then packetizes and pushes. H264PayState carries the length size and the sets from one call to
// the next.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-h264, stream-format = (string) byte-stream, "
                    "alignment = (string) au; "
                    "video/x-h264, stream-format = (string) avc, alignment = (string) au"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/x-rtp, media = (string) \"video\", "
                    "payload = (int) [ 96, 127 ], clock-rate = (int) 90000, "
                    "encoding-name = (string) \"H264\""));

// The stream's form and the parameter sets in the caps so far.
struct H264PayState {
  unsigned length_size = 0;  // 0: byte stream, else "avc" with lengths of this size
  // Holds whole NAL units, header byte included and start code or length left out, so that sets
  // from codec_data and from the stream can be compared byte by byte.
  std::vector<pmf::rtp::Bytes> sps;
  std::vector<pmf::rtp::Bytes> pps;
  bool caps_sent = false;
};

}  // namespace

using PmfRtpH264PayPrivate = H264PayState;

G_DEFINE_TYPE_WITH_PRIVATE(PmfRtpH264Pay, pmf_rtp_h264_pay, PMF_TYPE_BASE_RTP_PAYLOAD)
PMF_DEFINE_CXX_PRIVATE(PmfRtpH264Pay, pmf_rtp_h264_pay, PmfRtpH264PayPrivate)

namespace {

H264PayState &state_of(PmfBaseRTPPayload *payload) {
  return *static_cast<H264PayState *>(
      pmf_rtp_h264_pay_get_instance_private(PMF_RTP_H264_PAY(payload)));
}

// Sets the output caps with the parameter sets known now.
gboolean send_caps(PmfBaseRTPPayload *payload, H264PayState &s) {
  s.caps_sent = true;
  // Without an SPS there is nothing to describe, so plain caps go out. An SPS found in a later
  // buffer counts as new and sends them again.
  if (s.sps.empty())
    return pmf_basertppayload_set_outcaps(payload, NULL);
  // The SPS come before the PPS in the joined list, since a PPS refers to an SPS.
  std::vector<pmf::rtp::Bytes> sets = s.sps;
  sets.insert(sets.end(), s.pps.begin(), s.pps.end());
  const std::string sprop = pmf::rtp::sprop_parameter_sets(sets);
  const std::string profile = pmf::rtp::profile_level_id(s.sps.front());
  // The level field is left out when none can be read from the first SPS; an empty string would be
  // a wrong value for a receiver.
  if (profile.empty())
    return pmf_basertppayload_set_outcaps(payload, "sprop-parameter-sets", G_TYPE_STRING,
                                          sprop.c_str(), NULL);
  return pmf_basertppayload_set_outcaps(payload, "sprop-parameter-sets", G_TYPE_STRING,
                                        sprop.c_str(), "profile-level-id", G_TYPE_STRING,
                                        profile.c_str(), NULL);
}

// Streaming thread.
gboolean set_caps(PmfBaseRTPPayload *payload, PmfCaps *caps) noexcept {
  H264PayState &s = state_of(payload);
  pmf_basertppayload_set_options(payload, "video", TRUE, "H264", 90000);
  const PmfStructure *st = pmf_caps_get_structure(caps, 0);
  const gchar *format = pmf_structure_get_string(st, "stream-format");
  // New caps start a new stream: old sets are forgotten, and caps_sent falls back to false so that
  // the next buffer of a byte stream sends caps.
  s = H264PayState();
  if (format && g_str_equal(format, "avc")) {
    const GValue *value = pmf_structure_get_value(st, "codec_data");
    PmfBuffer *codec_data = value ? pmf_value_get_buffer(value) : nullptr;
    // "avc" can't be read without codec_data, which holds the size of the length fields.
    if (!codec_data)
      return FALSE;
    const auto config =
        pmf::rtp::parse_avcc({PMF_BUFFER_DATA(codec_data), PMF_BUFFER_SIZE(codec_data)});
    if (!config)
      return FALSE;
    s.length_size = config->length_size;
    s.sps = config->sps;
    s.pps = config->pps;
    return send_caps(payload, s);
  }
  // A byte stream brings its parameter sets in band: the caps go with the first buffer.
  return TRUE;
}

// Notes parameter sets that are new; TRUE when one was.
bool note_parameter_sets(H264PayState &s, const std::vector<pmf::rtp::NalUnit> &units) {
  bool changed = false;
  for (pmf::rtp::NalUnit u : units) {
    const unsigned type = pmf::rtp::nal_type(u);
    // In H.264, type 7 is an SPS and type 8 a PPS; other units leave the caps alone.
    if (type != 7 && type != 8)
      continue;
    auto &list = type == 7 ? s.sps : s.pps;
    const pmf::rtp::Bytes set(u.begin(), u.end());
    // A set that is already known is skipped, so a stream that repeats the same SPS and PPS before
    // its key frames doesn't renew its caps each time.
    if (std::find(list.begin(), list.end(), set) == list.end()) {
      list.assign(1, set);
      changed = true;
    }
  }
  return changed;
}

// Streaming thread: one access unit.
PmfFlowReturn handle_buffer(PmfBaseRTPPayload *payload, PmfBuffer *buffer) noexcept {
  H264PayState &s = state_of(payload);
  const std::span<const std::uint8_t> data(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  const auto units =
      s.length_size ? pmf::rtp::split_avc(data, s.length_size) : pmf::rtp::split_annexb(data);
  // The sets are noted first, so the first caps of a byte stream already hold those of its first
  // buffer. A later buffer without a new set sends no caps. Caps must be out before the packets
  // they describe.
  if ((note_parameter_sets(s, units) || !s.caps_sent) && !send_caps(payload, s)) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const guint mtu = PMF_BASE_RTP_PAYLOAD_MTU(payload);
  // The space left by the RTP header, without padding or CSRCs: an MTU of 1400 less 12 bytes
  // leaves 1388.
  const guint room = pmf_rtp_buffer_calc_payload_len(mtu, 0, 0);
  // A fragment (FU-A) has two header bytes and needs at least one byte of data, hence the floor of
  // 3. With an even smaller MTU the packets exceed it.
  const auto packets = pmf::rtp::packetize_h264(units, std::max<guint>(room, 3));
  PmfFlowReturn ret = PMF_FLOW_OK;
  // The first push that doesn't return OK ends the loop and is the result; the packets after it
  // are not made. An access unit that yields no packets returns OK.
  for (std::size_t i = 0; i < packets.size() && ret == PMF_FLOW_OK; ++i) {
    PmfBuffer *packet = pmf_rtp_buffer_new_allocate(guint(packets[i].size()), 0, 0);
    std::memcpy(pmf_rtp_buffer_get_payload(packet), packets[i].data(), packets[i].size());
    // With 4 packets the marker is set at i = 3 alone, which tells the receiver that the access
    // unit is complete.
    pmf_rtp_buffer_set_marker(packet, i + 1 == packets.size());
    // The packets of one access unit share its time, by which a receiver groups them.
    PMF_BUFFER_TIMESTAMP(packet) = PMF_BUFFER_TIMESTAMP(buffer);
    ret = pmf_basertppayload_push(payload, packet);
  }
  // The input is released only now because the loop still reads its timestamp.
  pmf_buffer_unref(buffer);
  return ret;
}

void finalize(GObject *object) noexcept {
  // Pairs with the private_new in instance init and frees the stored sets, which GObject would not
  // do by itself.
  pmf_rtp_h264_pay_private_delete(PMF_RTP_H264_PAY(object));
  G_OBJECT_CLASS(pmf_rtp_h264_pay_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtp_h264_pay_class_init(PmfRtpH264PayClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "RTP H264 payloader",
                                       "Codec/Payloader/Network/RTP",
                                       "Payload-encode H264 video into RTP packets (RFC 6184)",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseRTPPayloadClass *payload_class = PMF_BASE_RTP_PAYLOAD_CLASS(klass);
  // The base class calls set_caps before the buffers of a stream, so handle_buffer can rely on
  // length_size.
  payload_class->set_caps = set_caps;
  payload_class->handle_buffer = handle_buffer;
}

static void pmf_rtp_h264_pay_init(PmfRtpH264Pay *self) {
  pmf_rtp_h264_pay_private_new(self);
}

gboolean pmf_rtp_h264_pay_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "rtph264pay", PMF_RANK_SECONDARY, PMF_TYPE_RTP_H264_PAY);
}
