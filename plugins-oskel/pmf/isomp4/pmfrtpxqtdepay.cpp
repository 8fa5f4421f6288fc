// "rtpxqtdepay": samples out of X-QT payloads, caps out of their descriptions.
#include "plugins-oskel/pmf/isomp4/pmfrtpxqtdepay.h"

#include <pmf/rtp/pmfrtpbuffer.h>

#include "plugins-oskel/pmf/isomp4/xqtpayload.h"

// Turns RTP packets of QuickTime media into whole samples. The base class hands each packet to
// process, which handles loss first, then parses the payload, sets the source caps from a sample
// description, and joins data in the adapter until the marker. take_sample empties the adapter
// into one buffer and flags it. The adapter, timestamp and sync fields describe the sample being
// joined, while last_timestamp describes the previous packet, so the two times can differ.
PMF_DEBUG_CATEGORY_STATIC(pmf_rtp_xqt_depay_debug);
#define PMF_CAT_DEFAULT pmf_rtp_xqt_depay_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/x-rtp, payload = (int) [ 96, 127 ], media = (string) { audio, "
                    "video }, clock-rate = (int) [ 1, MAX ], encoding-name = (string) { X-QT, "
                    "X-QUICKTIME }"));
// Any caps, because the real format is known only once a packet has brought a description.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

}  // namespace

G_DEFINE_TYPE(PmfRtpXQTDepay, pmf_rtp_xqt_depay, PMF_TYPE_BASE_RTP_DEPAYLOAD)

namespace {

// Takes all that the adapter holds as one buffer and leaves it empty for the next sample. An empty
// adapter gives NULL, which process passes on as no output.
PmfBuffer *take_sample(PmfRtpXQTDepay *self) {
  const guint size = pmf_adapter_available(self->adapter);
  if (size == 0)
    return nullptr;
  PmfBuffer *sample = pmf_adapter_take_buffer(self->adapter, size);
  if (!self->sync)
    PMF_BUFFER_FLAG_SET(sample, PMF_BUFFER_FLAG_DELTA_UNIT);
  return sample;
}

PmfBuffer *process(PmfBaseRTPDepayload *depayload, PmfBuffer *packet) noexcept {
  PmfRtpXQTDepay *self = PMF_RTP_XQT_DEPAY(depayload);
  const guint32 timestamp = pmf_rtp_buffer_get_timestamp(packet);
  if (PMF_BUFFER_IS_DISCONT(packet)) {
    pmf_adapter_clear(self->adapter);
    // Within one sample the loss cut it: the rest of it goes too.
    if (self->have_last && timestamp == self->last_timestamp)
      self->dropping = TRUE;
  }
  // Updated after the comparison above, which needs the time of the packet before this one.
  self->last_timestamp = timestamp;
  self->have_last = TRUE;
  if (self->dropping) {
    // Say a sample at time 9000 loses a middle packet. The next packet at 9000 sets dropping and
    // is dropped, as are those after it, up to and including the one with the marker. If the
    // marker itself was lost, a packet at 12000 ends the dropping and is handled normally below.
    if (pmf_rtp_buffer_get_marker(packet) || timestamp != self->timestamp)
      self->dropping = FALSE;
    if (timestamp == self->timestamp) {
      PMF_DEBUG_OBJECT(self, "packet of a sample that lost a packet dropped");
      return nullptr;
    }
  }
  const guint8 *data = pmf_rtp_buffer_get_payload(packet);
  const guint size = pmf_rtp_buffer_get_payload_len(packet);
  const auto payload = pmf::isomp4::parse_xqt_payload(std::span<const std::uint8_t>(data, size));
  if (!payload) {
    PMF_ELEMENT_WARNING(self, STREAM, DECODE, (NULL),
                        ("X-QT packet of %u bytes that cannot be read; dropped", size));
    pmf_adapter_clear(self->adapter);
    return nullptr;
  }
  if (!payload->sample_description.empty()) {
    PmfCaps *caps = pmf::isomp4::xqt_description_caps(payload->sample_description);
    if (caps == nullptr) {
      PMF_ELEMENT_ERROR(self, STREAM, CODEC_NOT_FOUND, (NULL),
                        ("a sample description of a format not supported"));
      return nullptr;
    }
    // have_caps is tested first, so the pad's caps are compared only once they were set here. A
    // repeated description with equal caps changes nothing downstream.
    if (!self->have_caps || !pmf_caps_is_equal(caps, PMF_PAD_CAPS(depayload->srcpad))) {
      PMF_DEBUG_OBJECT(self, "description gives %" PMF_PTR_FORMAT, caps);
      pmf_pad_set_caps(depayload->srcpad, caps);
    }
    pmf_caps_unref(caps);
    self->have_caps = TRUE;
  }
  if (!self->have_caps) {
    PMF_DEBUG_OBJECT(self, "no description yet; packet dropped");
    return nullptr;
  }
  const guint offset = guint(payload->data_offset);
  if (payload->packing == 1) {
    // Whole samples of one size: the packet's data as it is.
    pmf_adapter_clear(self->adapter);
    self->sync = payload->sync;
    pmf_adapter_push(self->adapter, pmf_rtp_buffer_get_payload_subbuffer(packet, offset, -1));
    return take_sample(self);
  }
  if (payload->packing != 3) {
    PMF_DEBUG_OBJECT(self, "packing scheme %u not supported; dropped", payload->packing);
    return nullptr;
  }
  // Data left over from another time means its marker did not come: with pieces of 9000 waiting, a
  // packet at 12000 throws them away and starts afresh.
  if (pmf_adapter_available(self->adapter) > 0 && timestamp != self->timestamp) {
    PMF_DEBUG_OBJECT(self, "sample at %u lost its end", self->timestamp);
    pmf_adapter_clear(self->adapter);
  }
  // The first packet fixes the time and sync flag for the sample; the flags of later pieces are
  // not looked at.
  if (pmf_adapter_available(self->adapter) == 0) {
    self->timestamp = timestamp;
    self->sync = payload->sync;
  }
  pmf_adapter_push(self->adapter, pmf_rtp_buffer_get_payload_subbuffer(packet, offset, -1));
  return pmf_rtp_buffer_get_marker(packet) ? take_sample(self) : nullptr;
}

gboolean set_caps(PmfBaseRTPDepayload *depayload, PmfCaps *caps) noexcept {
  gint rate = 0;
  // A missing or non-positive rate leaves the base class's value alone, and the caps are accepted
  // either way.
  if (pmf_structure_get_int(pmf_caps_get_structure(caps, 0), "clock-rate", &rate) && rate > 0)
    depayload->clock_rate = guint32(rate);
  return TRUE;
}

void dispose(GObject *object) noexcept {
  // Dispose can run more than once, so the pointer is cleared together with the reference.
  g_clear_object(&PMF_RTP_XQT_DEPAY(object)->adapter);
  G_OBJECT_CLASS(pmf_rtp_xqt_depay_parent_class)->dispose(object);
}

}  // namespace

static void pmf_rtp_xqt_depay_class_init(PmfRtpXQTDepayClass *klass) {
  if (pmf_rtp_xqt_depay_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_rtp_xqt_depay_debug, "rtpxqtdepay", 0, "QT Media RTP Depayloader");
  G_OBJECT_CLASS(klass)->dispose = dispose;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "RTP packet depayloader", "Codec/Depayloader/Network",
      "Extracts Quicktime audio/video from RTP packets", "Plumora developers");
  PmfBaseRTPDepayloadClass *depayload_class = PMF_BASE_RTP_DEPAYLOAD_CLASS(klass);
  depayload_class->set_caps = set_caps;
  depayload_class->process = process;
}

static void pmf_rtp_xqt_depay_init(PmfRtpXQTDepay *self) {
  // The other fields start at zero from GObject: no caps, no previous packet, not dropping.
  self->adapter = pmf_adapter_new();
}
