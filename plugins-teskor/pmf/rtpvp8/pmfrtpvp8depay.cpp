// "rtpvp8depay": the payloads of one VP8 frame's packets, descriptors skipped, joined at the
// marker.

#include "plugins-teskor/pmf/rtpvp8/pmfrtpvp8depay.h"

#include <pmf/rtp/pmfrtpbuffer.h>

// Rebuilds VP8 frames from RTP packets. The base class hands each packet to process, which strips
// the descriptor and collects the rest in the adapter until the marker bit, then returns the
// joined frame. |started| and the adapter's content go together: a discontinuity or a packet that
// is too short clears both, and packets are then skipped until one begins partition 0.
PMF_DEBUG_CATEGORY(pmf_rtp_vp8_depay_debug);
#define PMF_CAT_DEFAULT pmf_rtp_vp8_depay_debug

namespace {

// The encoding name is the one that the payloader in this module puts in its caps; the two must
// agree for the elements to link.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/x-rtp, payload = (int) [96, 127],clock-rate = (int) 90000,"
                    "media = (string) \"video\",encoding-name = (string) \"VP8-DRAFT-IETF-01\""));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-vp8"));

}  // namespace

G_DEFINE_TYPE(PmfRtpVP8Depay, pmf_rtp_vp8_depay, PMF_TYPE_BASE_RTP_DEPAYLOAD)

namespace {

// Gives up the frame being assembled, since a hole in it cannot be filled later. The null result
// lets process return this call directly, with no frame to hand on.
PmfBuffer *reset_invalid(PmfRtpVP8Depay *self) {
  PMF_DEBUG_OBJECT(self, "Invalid rtp packet (too small), ignoring");
  pmf_adapter_clear(self->adapter);
  self->started = FALSE;
  return nullptr;
}

// The descriptor's length of the payload |p| of |len| (at least 2) bytes, or 0 when the
// packet does not hold the descriptor and at least one byte of the frame (a frame's last
// packet may carry a single byte).
guint descriptor_length(const guint8 *p, guint len) {
  // Grows with the flag bits. The payloader's 7-bit form 0x90 0x80 0x05 has the top bit set in the
  // first two bytes and clear in the third, which gives 3; a third byte with its top bit set gives
  // 4.
  guint hdrsize = 1;
  if (p[0] & 0x80) {
    hdrsize = 2;
    if (p[1] & 0x80) {
      // The third byte tells a one-byte picture id from a two-byte one, so it must be present
      // before it is read.
      if (len < 3)
        return 0;
      hdrsize = (p[2] & 0x80) ? 4 : 3;
    }
    if (p[1] & 0x40)
      ++hdrsize;
    if (p[1] & 0x20)
      ++hdrsize;
  }
  return hdrsize < len ? hdrsize : 0;
}

PmfBuffer *process(PmfBaseRTPDepayload *depayload, PmfBuffer *packet) noexcept {
  PmfRtpVP8Depay *self = PMF_RTP_VP8_DEPAY(depayload);
  // Packets may be missing before this one, so what was gathered cannot be completed.
  if (PMF_BUFFER_IS_DISCONT(packet)) {
    PMF_LOG_OBJECT(self, "Discontinuity, flushing adapter");
    pmf_adapter_clear(self->adapter);
    self->started = FALSE;
  }
  const guint len = pmf_rtp_buffer_get_payload_len(packet);
  // descriptor_length reads the second byte unchecked and relies on this test.
  if (len <= 1)
    return reset_invalid(self);
  const guint8 *p = pmf_rtp_buffer_get_payload(packet);
  if (!self->started) {
    // Looks at the start bit and the partition index together: 0x90 passes, while 0x11, the start
    // of partition 1, does not. A packet from the middle of a frame is skipped without touching
    // the adapter.
    if ((p[0] & 0x1F) != 0x10)
      return nullptr;
    self->started = TRUE;
  }
  const guint hdrsize = descriptor_length(p, len);
  if (hdrsize == 0)
    return reset_invalid(self);
  pmf_adapter_push(self->adapter, pmf_rtp_buffer_get_payload_subbuffer(packet, hdrsize, -1));
  if (!pmf_rtp_buffer_get_marker(packet))
    return nullptr;
  // Takes all that is gathered, leaving the adapter empty for the next frame.
  PmfBuffer *frame = pmf_adapter_take_buffer(self->adapter, pmf_adapter_available(self->adapter));
  self->started = FALSE;
  return frame;
}

gboolean set_caps(PmfBaseRTPDepayload *depayload, PmfCaps *) noexcept {
  // The incoming caps are not consulted; the output caps are the same for each stream.
  PmfCaps *caps = pmf_caps_new_simple("video/x-vp8", "framerate", PMF_TYPE_FRACTION, 0, 1, NULL);
  pmf_pad_set_caps(depayload->srcpad, caps);
  pmf_caps_unref(caps);
  return TRUE;
}

void dispose(GObject *object) noexcept {
  PmfRtpVP8Depay *self = PMF_RTP_VP8_DEPAY(object);
  // GObject may run dispose more than once; clearing the pointer makes a second run harmless.
  g_clear_object(&self->adapter);
  G_OBJECT_CLASS(pmf_rtp_vp8_depay_parent_class)->dispose(object);
}

}  // namespace

static void pmf_rtp_vp8_depay_class_init(PmfRtpVP8DepayClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "RTP VP8 depayloader", "Codec/Depayloader/Network/RTP",
      "Extracts VP8 video from RTP packets)", "Plumora developers <dev@plumora.invalid>");
  PmfBaseRTPDepayloadClass *depayload_class = PMF_BASE_RTP_DEPAYLOAD_CLASS(klass);
  depayload_class->set_caps = set_caps;
  depayload_class->process = process;
}

static void pmf_rtp_vp8_depay_init(PmfRtpVP8Depay *self) {
  // Created with the instance and kept across frames; process empties it and does not replace it.
  self->adapter = pmf_adapter_new();
  self->started = FALSE;
}

gboolean pmf_rtp_vp8_depay_plugin_init(PmfPlugin *plugin) {
  PMF_DEBUG_CATEGORY_INIT(pmf_rtp_vp8_depay_debug, "rtpvp8depay", 0, "VP8 Video RTP Depayloader");
  return pmf_element_register(plugin, "rtpvp8depay", PMF_RANK_MARGINAL, PMF_TYPE_RTP_VP8_DEPAY);
}
