// "rtpasfdepay": the header from the caps, then the data packets of the payloads.
#include "plugins-brivet/pmf/asfdemux/pmfrtpasfdepay.h"

#include <pmf/rtp/pmfrtpbuffer.h>

#include <string>

#include "plugins-brivet/pmf/asfdemux/asfrtp.h"

// Depayloads ASF from RTP in two steps. set_caps decodes and checks the ASF header, completes it
// with a data object start if needed, and stores it with the packet size in State. process sends
// that header once ahead of the first data, then runs each payload through the assembler, pads the
// resulting packets and pushes them itself. Caps must have been accepted before process does
// anything.
PMF_DEBUG_CATEGORY_STATIC(pmf_rtp_asf_depay_debug);
#define PMF_CAT_DEFAULT pmf_rtp_asf_depay_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/x-rtp, media = (string) { \"application\", \"video\", \"audio\" "
                    "}, payload = (int) [ 96, 127 ], clock-rate = (int) [ 1, MAX ], "
                    "encoding-name = (string) \"X-ASF-PF\""));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-ms-asf"));

// Hangs off the instance's untyped state pointer. A packet_size of 0 means that no caps have been
// accepted yet.
struct State {
  pmf::asf::Bytes header;  // waiting to go out, empty once it went
  guint32 packet_size = 0;
  pmf::asf::PacketAssembler assembler;
};

State *state_of(PmfRtpAsfDepay *self) {
  return static_cast<State *>(self->state);
}

// Copies the bytes, so the vector may be cleared or reused at once. The test keeps memcpy away
// from the null pointer an empty vector may give.
PmfBuffer *buffer_of(const pmf::asf::Bytes &bytes) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(bytes.size()));
  if (!bytes.empty())
    memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), bytes.size());
  return buffer;
}

}  // namespace

G_DEFINE_TYPE(PmfRtpAsfDepay, pmf_rtp_asf_depay, PMF_TYPE_BASE_RTP_DEPAYLOAD)

namespace {

// The header from "config": refused when it is missing or no ASF header.
gboolean set_caps(PmfBaseRTPDepayload *depayload, PmfCaps *caps) noexcept {
  PmfRtpAsfDepay *self = PMF_RTP_ASF_DEPAY(depayload);
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint rate = 0;
  // A missing or non-positive rate leaves the base class's clock rate as it was.
  if (pmf_structure_get_int(s, "clock-rate", &rate) && rate > 0)
    depayload->clock_rate = guint32(rate);
  const gchar *config = pmf_structure_get_string(s, "config");
  if (config == nullptr) {
    PMF_ELEMENT_ERROR(self, STREAM, DECODE, (NULL),
                      ("no \"config\" with the ASF header in the caps"));
    return FALSE;
  }
  gsize length = 0;
  guchar *decoded = g_base64_decode(config, &length);
  pmf::asf::Bytes header(decoded, decoded + length);
  g_free(decoded);
  pmf::asf::HeaderInfo info;
  if (!pmf::asf::read_asf_header(header, &info)) {
    PMF_ELEMENT_ERROR(self, STREAM, DECODE, (NULL),
                      ("the \"config\" of %zu bytes holds no ASF header with a fixed packet "
                       "size",
                       header.size()));
    return FALSE;
  }
  if (!info.has_data_object) {
    // Cuts off whatever followed the header object, so that the 50 bytes added next start right at
    // its end, where a reader looks for the data object.
    header.resize(info.header_size);
    const pmf::asf::Bytes data = pmf::asf::data_object_start(header, info);
    header.insert(header.end(), data.begin(), data.end());
  }
  State *state = state_of(self);
  gint max_packet = 0;
  // A positive "maxps" wins over the size in the header; process pads to this value and drops
  // packets longer than it.
  state->packet_size = pmf_structure_get_int(s, "maxps", &max_packet) && max_packet > 0
                           ? guint32(max_packet)
                           : info.packet_size;
  // Stored only now, after the checks, so refused caps leave the earlier header and packet size in
  // place. Accepted caps make the header go out again.
  state->header = std::move(header);
  // Fragments gathered under the old caps must not be joined with payloads that follow the new
  // ones.
  state->assembler.reset();
  PmfCaps *out = pmf_caps_new_simple("video/x-ms-asf", NULL, NULL);
  const gboolean res = pmf_pad_set_caps(depayload->srcpad, out);
  pmf_caps_unref(out);
  return res;
}

// Pushes its output itself and returns nullptr in every case, because one payload may complete
// several data packets or none.
PmfBuffer *process(PmfBaseRTPDepayload *depayload, PmfBuffer *packet) noexcept {
  PmfRtpAsfDepay *self = PMF_RTP_ASF_DEPAY(depayload);
  State *state = state_of(self);
  if (state->packet_size == 0)
    return nullptr;
  // The fragments so far may lack their continuation, so they go before this payload is looked at.
  if (PMF_BUFFER_IS_DISCONT(packet))
    state->assembler.reset();
  if (!state->header.empty()) {
    PmfBuffer *header = buffer_of(state->header);
    // Cleared before the push, so the header is not sent a second time even when the push fails.
    state->header.clear();
    if (pmf_base_rtp_depayload_push(depayload, header) != PMF_FLOW_OK)
      return nullptr;
  }
  std::vector<pmf::asf::Bytes> packets;
  const std::span<const std::uint8_t> payload(pmf_rtp_buffer_get_payload(packet),
                                              pmf_rtp_buffer_get_payload_len(packet));
  // A damaged payload may still have completed packets ahead of the damage. Those are in |packets|
  // already, and the loop below sends them.
  if (!state->assembler.take(payload, pmf_rtp_buffer_get_marker(packet), &packets))
    PMF_ELEMENT_WARNING(
        self, STREAM, DECODE, (NULL),
        ("an ASF payload of %zu bytes that cannot be read; dropped", payload.size()));
  for (pmf::asf::Bytes &data : packets) {
    // A packet that cannot be padded is left out and the rest go on, whereas a failed push ends
    // the loop.
    if (!pmf::asf::pad_data_packet(&data, state->packet_size)) {
      PMF_WARNING_OBJECT(self, "data packet of %zu bytes for packets of %u dropped", data.size(),
                         state->packet_size);
      continue;
    }
    if (pmf_base_rtp_depayload_push(depayload, buffer_of(data)) != PMF_FLOW_OK)
      break;
  }
  return nullptr;
}

void finalize(GObject *object) noexcept {
  // Matches the new in pmf_rtp_asf_depay_init; the state is this class's own, so it goes before
  // the parent's finalize.
  delete state_of(PMF_RTP_ASF_DEPAY(object));
  G_OBJECT_CLASS(pmf_rtp_asf_depay_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtp_asf_depay_class_init(PmfRtpAsfDepayClass *klass) {
  if (pmf_rtp_asf_depay_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_rtp_asf_depay_debug, "rtpasfdepayload", 0,
                            "RTP asf depayloader element");
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "RTP ASF packet depayloader",
                                       "Codec/Depayloader/Network", "Extracts ASF streams from RTP",
                                       "Plumora developers");
  PmfBaseRTPDepayloadClass *depayload_class = PMF_BASE_RTP_DEPAYLOAD_CLASS(klass);
  depayload_class->set_caps = set_caps;
  depayload_class->process = process;
}

// The state exists from here until finalize, which is why the other functions use state_of without
// a null test.
static void pmf_rtp_asf_depay_init(PmfRtpAsfDepay *self) {
  self->state = new State();
}
