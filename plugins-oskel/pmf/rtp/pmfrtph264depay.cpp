// "rtph264depay": H.264 out of RTP.
//
// Threads: the streaming thread of "sink" alone touches the state.
#include "plugins-oskel/pmf/rtp/pmfrtph264depay.h"

#include <pmf/cxx/private.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include <cstring>

#include "plugins-oskel/pmf/rtp/h264_rtp.h"

namespace {

// Rebuilds H.264 access units from RTP packets and sends them on as a byte stream. set_caps turns
// the parameter sets of the caps into start-coded bytes. process feeds the payloads to the
// depacketizer and lets an access unit go at the marker or, if that was lost, when the RTP time
// changes. Both share the per-instance H264DepayState, which exists from instance init to
// finalize. The stored parameter sets go in front of the first access unit taken after the caps.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/x-rtp, media = (string) \"video\", "
                    "clock-rate = (int) 90000, encoding-name = (string) \"H264\""));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("video/x-h264, stream-format = (string) byte-stream, "
                                            "alignment = (string) au"));

struct H264DepayState {
  pmf::rtp::H264Depacketizer au;
  pmf::rtp::Bytes parameter_sets;  // byte stream of "sprop-parameter-sets", sent once
  // Needed because 0 is a valid RTP time and can't stand for "none yet".
  bool have_timestamp = false;
  guint32 timestamp = 0;  // RTP time of the access unit being gathered
};

}  // namespace

using PmfRtpH264DepayPrivate = H264DepayState;

// The private block comes from GObject as plain zeroed memory, so the C++ state in it has to be
// constructed in instance init and destroyed in finalize.
G_DEFINE_TYPE_WITH_PRIVATE(PmfRtpH264Depay, pmf_rtp_h264_depay, PMF_TYPE_BASE_RTP_DEPAYLOAD)
PMF_DEFINE_CXX_PRIVATE(PmfRtpH264Depay, pmf_rtp_h264_depay, PmfRtpH264DepayPrivate)

namespace {

H264DepayState &state_of(PmfBaseRTPDepayload *depayload) {
  return *static_cast<H264DepayState *>(
      pmf_rtp_h264_depay_get_instance_private(PMF_RTP_H264_DEPAY(depayload)));
}

// Streaming thread.
gboolean set_caps(PmfBaseRTPDepayload *depayload, PmfCaps *caps) noexcept {
  H264DepayState &s = state_of(depayload);
  const PmfStructure *st = pmf_caps_get_structure(caps, 0);
  depayload->clock_rate = 90000;
  // Caps can come again with other sets or none, and those of the earlier caps must not be sent
  // with the new stream.
  s.parameter_sets.clear();
  if (const gchar *sprop = pmf_structure_get_string(st, "sprop-parameter-sets")) {
    for (const auto &set : pmf::rtp::parse_sprop_parameter_sets(sprop)) {
      // Each set gets a four-byte start code, as a byte stream needs. Sets of 10 and 4 bytes make
      // 14 + 8 = 22 bytes.
      s.parameter_sets.insert(s.parameter_sets.end(), {0, 0, 0, 1});
      s.parameter_sets.insert(s.parameter_sets.end(), set.begin(), set.end());
    }
  }
  PmfCaps *out =
      pmf_caps_from_string("video/x-h264, stream-format=(string)byte-stream, alignment=(string)au");
  // The pad doesn't take over this reference, so it is dropped below whether or not the caps were
  // accepted.
  const gboolean ok = pmf_pad_set_caps(depayload->srcpad, out);
  pmf_caps_unref(out);
  return ok;
}

// The access unit gathered so far as a buffer (transfer full), the parameter sets of the
// caps before the first one.
PmfBuffer *take_access_unit(H264DepayState &s) {
  // Callers check that something has been gathered, so the buffer made below is not empty.
  pmf::rtp::Bytes au = s.au.take_access_unit();
  if (!s.parameter_sets.empty()) {
    au.insert(au.begin(), s.parameter_sets.begin(), s.parameter_sets.end());
    // Clearing is what limits the sets to one sending; the next set_caps fills them again.
    s.parameter_sets.clear();
  }
  PmfBuffer *out = pmf_buffer_new_and_alloc(guint(au.size()));
  std::memcpy(PMF_BUFFER_DATA(out), au.data(), au.size());
  return out;
}

// Streaming thread: one packet; an access unit out when it is complete (marker) or when a
// packet of the next one shows that its end was lost.
PmfBuffer *process(PmfBaseRTPDepayload *depayload, PmfBuffer *packet) noexcept {
  H264DepayState &s = state_of(depayload);
  const guint32 timestamp = pmf_rtp_buffer_get_timestamp(packet);
  // This must come before the new payload is pushed, or the two access units would run together.
  // If the times are 3000, 3000, 6000 and the second packet has no marker, the third packet first
  // sends out the unit of 3000.
  if (s.have_timestamp && timestamp != s.timestamp && !s.au.empty()) {
    PmfBuffer *previous = take_access_unit(s);
    pmf_base_rtp_depayload_push(depayload, previous);
  }
  s.have_timestamp = true;
  s.timestamp = timestamp;
  const std::span<const std::uint8_t> payload(pmf_rtp_buffer_get_payload(packet),
                                              pmf_rtp_buffer_get_payload_len(packet));
  // A payload that is refused doesn't end the call: its marker still closes what earlier packets
  // brought. The discontinuity flag goes along so that the depacketizer learns of a gap.
  if (!s.au.push(payload, PMF_BUFFER_IS_DISCONT(packet)))
    PMF_WARNING_OBJECT_RATELIMITED(depayload, "dropping an H.264 payload it cannot read");
  // A marker with nothing gathered, as after a refused payload, gives no buffer instead of an
  // empty one.
  if (!pmf_rtp_buffer_get_marker(packet) || s.au.empty())
    return nullptr;
  return take_access_unit(s);
}

void finalize(GObject *object) noexcept {
  // GObject runs no C++ destructors, so the vectors in the state are released here, before the
  // parent class finishes the object.
  pmf_rtp_h264_depay_private_delete(PMF_RTP_H264_DEPAY(object));
  G_OBJECT_CLASS(pmf_rtp_h264_depay_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtp_h264_depay_class_init(PmfRtpH264DepayClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "RTP H264 depayloader",
                                       "Codec/Depayloader/Network/RTP",
                                       "Extracts H264 video from RTP packets (RFC 6184)",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseRTPDepayloadClass *depayload_class = PMF_BASE_RTP_DEPAYLOAD_CLASS(klass);
  // The base class calls these two: set_caps for new caps on the sink pad and process for a
  // packet, whose returned buffer it sends on.
  depayload_class->set_caps = set_caps;
  depayload_class->process = process;
}

static void pmf_rtp_h264_depay_init(PmfRtpH264Depay *self) {
  // Constructs the state before caps or packets can reach state_of; finalize holds the matching
  // delete.
  pmf_rtp_h264_depay_private_new(self);
}

gboolean pmf_rtp_h264_depay_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "rtph264depay", PMF_RANK_SECONDARY, PMF_TYPE_RTP_H264_DEPAY);
}
