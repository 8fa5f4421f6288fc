// "rtpvp8pay": VP8 frames into RTP packets, cut where the payload room ends, each piece
// described by the partition it starts in.

#include "plugins-teskor/pmf/rtpvp8/pmfrtpvp8pay.h"

#include <pmf/rtp/pmfrtpbuffer.h>

#include <algorithm>

// Splits VP8 frames into RTP packets. handle_buffer first has parse_frame store the frame's
// partition layout in the instance, then calls payload_next until the frame is used up, and pushes
// the resulting packets as one list. Each packet's descriptor is worked out from that stored
// layout and the current picture id, so parsing has to come before cutting. The id moves on after
// the whole frame, which gives all its packets the same one.
PMF_DEBUG_CATEGORY(pmf_rtp_vp8_pay_debug);
#define PMF_CAT_DEFAULT pmf_rtp_vp8_pay_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-vp8"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/x-rtp, payload = (int) [96, 127],clock-rate = (int) 90000, "
                    "encoding-name = (string) \"VP8-DRAFT-IETF-01\""));

// Has to match the encoding name in src_template, as set_caps announces this one.
constexpr const char *kEncodingName = "VP8-DRAFT-IETF-01";

}  // namespace

G_DEFINE_TYPE(PmfRtpVP8Pay, pmf_rtp_vp8_pay, PMF_TYPE_BASE_RTP_PAYLOAD)

namespace {

// The descriptor's size in each picture-id mode.
guint descriptor_size(const PmfRtpVP8Pay *self) {
  // These sizes must equal the number of bytes write_descriptor fills in the same mode: one base
  // byte, then an extension byte and one or two bytes of picture id.
  switch (self->picture_id_mode) {
    case VP8_PAY_PICTURE_ID_7BITS:
      return 3;
    case VP8_PAY_PICTURE_ID_15BITS:
      return 4;
    default:
      return 1;
  }
}

// A fresh random picture id in the current mode.
guint16 random_picture_id(const PmfRtpVP8Pay *self) {
  // The upper bound of g_random_int_range is exclusive; the mask then cuts the number to the 15 or
  // 7 bits that the descriptor can carry.
  if (self->picture_id_mode == VP8_PAY_PICTURE_ID_15BITS)
    return guint16(g_random_int_range(0, G_MAXUINT16) & 0x7FFF);
  return guint16(g_random_int_range(0, G_MAXUINT8) & 0x7F);
}

// The stored layout changes only when parsing succeeds; after a failure the fields still describe
// an earlier frame, so the caller must not go on to cut this one.
bool parse_frame(PmfRtpVP8Pay *self, PmfBuffer *buffer) {
  pmf::rtpvp8::Vp8Partitions parts;
  unsigned version = 0;
  const auto status = pmf::rtpvp8::parse_vp8_frame(
      std::span<const guint8>(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer)), &parts, &version);
  if (status == pmf::rtpvp8::Vp8ParseStatus::kUnknownVersion)
    PMF_ERROR_OBJECT(self, "Unknown VP8 version %u", version);
  if (status != pmf::rtpvp8::Vp8ParseStatus::kOk)
    return false;
  self->is_keyframe = parts.is_keyframe;
  self->n_partitions = parts.n_partitions;
  // The arrays are copied whole, entries past the frame's last partition included; |n_partitions|
  // keeps partition_at from looking at those.
  std::copy(std::begin(parts.partition_offset), std::end(parts.partition_offset),
            self->partition_offset);
  std::copy(std::begin(parts.partition_size), std::end(parts.partition_size), self->partition_size);
  return true;
}

// The partition holding byte |offset| of the frame.
guint partition_at(const PmfRtpVP8Pay *self, guint offset) {
  guint index = 0;
  // With three partitions at 0, 300 and 1000, offset 299 gives 0, offset 300 gives 1 and offset
  // 1200 gives 2. Where two partitions share an offset, the later one is chosen.
  while (index + 1 < guint(self->n_partitions) && offset >= self->partition_offset[index + 1])
    ++index;
  return index;
}

// Writes the descriptor of a piece starting partition |index| or not, at |data|.
void write_descriptor(const PmfRtpVP8Pay *self, guint8 *data, guint index, bool start) {
  // In the 7-bit mode, the start of partition 2 with picture id 5 becomes 0x92 0x80 0x05.
  data[0] = guint8((start ? 0x10 : 0) | (index & 0x0F));
  switch (self->picture_id_mode) {
    case VP8_PAY_PICTURE_ID_7BITS:
      data[0] |= 0x80;
      data[1] = 0x80;
      data[2] = guint8(self->picture_id & 0x7F);
      break;
    case VP8_PAY_PICTURE_ID_15BITS:
      data[0] |= 0x80;
      data[1] = 0x80;
      // The top bit marks the two-byte form, which the depayloader tests to find the length. Id
      // 0x1234 is written as 0x92 0x34.
      data[2] = guint8(0x80 | (self->picture_id >> 8));
      data[3] = guint8(self->picture_id & 0xFF);
      break;
    default:
      break;
  }
}

// Adds the packet for the piece of |frame| at |offset| as a new group after the iterator's;
// returns the piece's size.
guint payload_next(PmfRtpVP8Pay *self, PmfBufferListIterator *it, PmfBuffer *frame, guint offset) {
  const guint frame_size = PMF_BUFFER_SIZE(frame);
  const guint desc = descriptor_size(self);
  // The descriptor travels in the RTP payload, so its size is taken off the MTU before the room
  // for frame bytes is computed.
  const guint room = pmf_rtp_buffer_calc_payload_len(self->parent.mtu - desc, 0, 0);
  const guint index = partition_at(self, offset);
  // Pieces are not cut at partition boundaries. With room for 1000 bytes and partition 1 at 300,
  // the first packet carries bytes 0 to 999 as the start of partition 0, and the next is in
  // partition 1 without the start bit. The subtraction cannot wrap, as the caller keeps |offset|
  // below the size.
  const guint piece = std::min(room, frame_size - offset);
  const bool marker = offset + piece == frame_size;
  const bool start = offset == self->partition_offset[index];

  // The allocated payload holds just the descriptor; the piece of the frame follows as a second
  // buffer in the same group, and together they make one packet.
  PmfBuffer *header = pmf_rtp_buffer_new_allocate(desc, 0, 0);
  write_descriptor(self, pmf_rtp_buffer_get_payload(header), index, start);
  pmf_rtp_buffer_set_marker(header, marker);
  // All packets of a frame carry the frame's own timestamp and duration.
  PMF_BUFFER_TIMESTAMP(header) = PMF_BUFFER_TIMESTAMP(frame);
  PMF_BUFFER_DURATION(header) = PMF_BUFFER_DURATION(frame);

  pmf_buffer_list_iterator_add_group(it);
  pmf_buffer_list_iterator_add(it, header);
  pmf_buffer_list_iterator_add(it, pmf_buffer_create_sub(frame, offset, piece));
  return piece;
}

PmfFlowReturn handle_buffer(PmfBaseRTPPayload *payload, PmfBuffer *buffer) noexcept {
  PmfRtpVP8Pay *self = PMF_RTP_VP8_PAY(payload);
  if (!parse_frame(self, buffer)) {
    PMF_INFO_OBJECT(self, "Failed to parse frame");
    g_message("Failed to parse frame");
    // This function has to release |buffer| on both ways out, here and after the push.
    pmf_buffer_unref(buffer);
    return PMF_FLOW_ERROR;
  }
  // The MTU's minimum leaves room for the header, the largest descriptor and some payload.
  PmfBufferList *list = pmf_buffer_list_new();
  PmfBufferListIterator *it = pmf_buffer_list_iterate(list);
  const guint size = PMF_BUFFER_SIZE(buffer);
  // Ends because each piece holds at least one byte, which depends on the room left by the MTU.
  for (guint offset = 0; offset < size;)
    offset += payload_next(self, it, buffer, offset);
  pmf_buffer_list_iterator_free(it);
  const PmfFlowReturn ret = pmf_basertppayload_push_list(payload, list);
  pmf_buffer_unref(buffer);

  // The id advances even when the push failed, and wraps within its width: 127 is followed by 0 in
  // the 7-bit mode. Without a picture id it stays as it is.
  if (self->picture_id_mode == VP8_PAY_PICTURE_ID_7BITS)
    self->picture_id = guint16((self->picture_id + 1) & 0x7F);
  else if (self->picture_id_mode == VP8_PAY_PICTURE_ID_15BITS)
    self->picture_id = guint16((self->picture_id + 1) & 0x7FFF);
  return ret;
}

gboolean handle_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfRtpVP8Pay *self = PMF_RTP_VP8_PAY(PMF_PAD_PARENT(pad));
  // A flush breaks the sequence of frames, so numbering goes on from a new random id. The result
  // is FALSE for each event, this one included.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_START)
    self->picture_id = random_picture_id(self);
  return FALSE;
}

gboolean set_caps(PmfBaseRTPPayload *payload, PmfCaps *) noexcept {
  // The incoming caps are not consulted. The clock rate of 90000 is the one src_template names,
  // and the options are set before the output caps are made from them.
  pmf_basertppayload_set_options(payload, "video", TRUE, kEncodingName, 90000);
  return pmf_basertppayload_set_outcaps(payload, NULL);
}

}  // namespace

static void pmf_rtp_vp8_pay_class_init(PmfRtpVP8PayClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "RTP VP8 payloader", "Codec/Payloader/Network/RTP",
      "Puts VP8 video in RTP packets)", "Plumora developers <dev@plumora.invalid>");
  PmfBaseRTPPayloadClass *payload_class = PMF_BASE_RTP_PAYLOAD_CLASS(klass);
  payload_class->set_caps = set_caps;
  payload_class->handle_buffer = handle_buffer;
  payload_class->handle_event = handle_event;
}

static void pmf_rtp_vp8_pay_init(PmfRtpVP8Pay *self) {
  // The mode has to be set first, because random_picture_id reads it to choose the width.
  self->picture_id_mode = VP8_PAY_PICTURE_ID_7BITS;
  self->picture_id = random_picture_id(self);
  self->n_partitions = 0;
}

gboolean pmf_rtp_vp8_pay_plugin_init(PmfPlugin *plugin) {
  // As in the depayloader, the category is created before the element is registered and can log.
  PMF_DEBUG_CATEGORY_INIT(pmf_rtp_vp8_pay_debug, "rtpvp8pay", 0, "VP8 Video RTP Payloader");
  return pmf_element_register(plugin, "rtpvp8pay", PMF_RANK_MARGINAL, PMF_TYPE_RTP_VP8_PAY);
}
