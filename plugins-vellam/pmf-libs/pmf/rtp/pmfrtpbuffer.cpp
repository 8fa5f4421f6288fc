// RTP packets in buffers: the checked layout of the fixed header, the CSRC list, the header
// extension, the payload and the padding.

#include <pmf/rtp/pmfrtpbuffer.h>

#include <pmf/cxx/bytecursor.h>

#include <cstring>

namespace {

// The parts of a packet, as validate found them.
struct Layout {
  guint header_len = 0;   // fixed header, CSRC list and extension
  guint payload_len = 0;  // without padding
};

// The layout of |len| bytes at |data|, or false when they are not a valid packet.
bool parse_layout(const guint8 *data, guint len, Layout *layout) {
  if (!data || len < PMF_RTP_HEADER_LEN)
    return false;
  // The version is in the top two bits of the first byte, so a plain header starting with 0x80
  // gives 2.
  if ((data[0] >> 6) != PMF_RTP_VERSION)
    return false;
  // The low four bits count the CSRC entries of four bytes each: a count of 3 makes the header 12
  // + 12 = 24 bytes.
  guint header_len = PMF_RTP_HEADER_LEN + 4u * (data[0] & 0x0F);
  // Must come before the subtractions below, which are unsigned and would wrap to a huge number if
  // the header were longer than the data.
  if (header_len > len)
    return false;
  if (data[0] & 0x10) {
    // Extension: 16 bits of profile data, then its length in 32-bit words.
    if (len - header_len < 4)
      return false;
    // The length does not include the four bytes of the extension header itself, so a value of 2
    // adds 4 + 8 = 12 bytes in all.
    const guint ext_words = pmf::load_be<guint16>(data + header_len + 2);
    header_len += 4;
    if (ext_words * 4u > len - header_len)
      return false;
    header_len += ext_words * 4u;
  }
  guint padding = 0;
  if (data[0] & 0x20) {
    // The last byte of the packet counts the padding and includes itself, so 0 is invalid. It may
    // not reach back into the header either: with 100 bytes, a 12-byte header and 4 of padding, 84
    // bytes of payload remain.
    padding = data[len - 1];
    if (padding == 0 || padding > len - header_len)
      return false;
  }
  // Written only on success, so a rejected packet leaves the caller's layout untouched.
  layout->header_len = header_len;
  layout->payload_len = len - header_len - padding;
  return true;
}

// Parses the packet anew on every call. For an invalid packet it logs a critical message and
// returns both lengths as 0.
Layout layout_of(PmfBuffer *buffer) {
  Layout layout;
  if (!parse_layout(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), &layout))
    g_critical("not a valid RTP packet");
  return layout;
}

// Checks only that the fixed header fits, not the version or the rest of the layout. On a shorter
// buffer it returns nullptr, so the getters built on it return 0 and the setters do nothing.
guint8 *data_of(PmfBuffer *buffer) {
  g_return_val_if_fail(PMF_BUFFER_SIZE(buffer) >= PMF_RTP_HEADER_LEN, nullptr);
  return PMF_BUFFER_DATA(buffer);
}

// Calls |set| on the header buffer of every group of |list|.
template <typename Fn>
void for_each_header(PmfBufferList *list, Fn set) {
  const guint groups = pmf_buffer_list_n_groups(list);
  for (guint group = 0; group < groups; ++group) {
    PmfBuffer *header = pmf_buffer_list_get(list, group, 0);
    if (header && PMF_BUFFER_SIZE(header) >= PMF_RTP_HEADER_LEN)
      set(header);
  }
}

}  // namespace

gboolean pmf_rtp_buffer_validate_data(const guint8 *data, guint len) {
  Layout layout;
  return parse_layout(data, len, &layout);
}

gboolean pmf_rtp_buffer_validate(PmfBuffer *buffer) {
  g_return_val_if_fail(PMF_IS_BUFFER(buffer), FALSE);
  return pmf_rtp_buffer_validate_data(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
}

// Leaves out any header extension. The count is masked to the four bits the header has for it.
guint pmf_rtp_buffer_calc_header_len(guint8 csrc_count) {
  return PMF_RTP_HEADER_LEN + 4u * (csrc_count & 0x0F);
}

guint pmf_rtp_buffer_calc_packet_len(guint payload_len, guint8 pad_len, guint8 csrc_count) {
  return pmf_rtp_buffer_calc_header_len(csrc_count) + payload_len + pad_len;
}

// Stops at 0 where the subtraction would wrap. With 1400 bytes, 4 of padding and 2 CSRC entries,
// the overhead is 20 + 4 and the result is 1376.
guint pmf_rtp_buffer_calc_payload_len(guint packet_len, guint8 pad_len, guint8 csrc_count) {
  const guint overhead = pmf_rtp_buffer_calc_header_len(csrc_count) + pad_len;
  return packet_len > overhead ? packet_len - overhead : 0;
}

// Builds a zeroed packet with only the version, padding flag and CSRC count filled in; the other
// fields, CSRC entries and payload are up to the caller.
PmfBuffer *pmf_rtp_buffer_new_allocate(guint payload_len, guint8 pad_len, guint8 csrc_count) {
  g_return_val_if_fail(csrc_count <= 15, nullptr);
  const guint len = pmf_rtp_buffer_calc_packet_len(payload_len, pad_len, csrc_count);
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(len);
  guint8 *data = PMF_BUFFER_DATA(buffer);
  std::memset(data, 0, len);
  // With padding and one CSRC entry this is 0x80 | 0x20 | 1 = 0xA1.
  data[0] = guint8((PMF_RTP_VERSION << 6) | (pad_len ? 0x20 : 0) | csrc_count);
  if (pad_len)
    data[len - 1] = pad_len;
  return buffer;
}

// When packet_len is smaller than the overhead the payload is empty and the buffer is longer than
// asked: 10 bytes without padding or CSRC entries gives a 12-byte packet.
PmfBuffer *pmf_rtp_buffer_new_allocate_len(guint packet_len, guint8 pad_len, guint8 csrc_count) {
  return pmf_rtp_buffer_new_allocate(
      pmf_rtp_buffer_calc_payload_len(packet_len, pad_len, csrc_count), pad_len, csrc_count);
}

guint8 pmf_rtp_buffer_get_version(PmfBuffer *buffer) {
  const guint8 *data = data_of(buffer);
  return data ? guint8(data[0] >> 6) : 0;
}

gboolean pmf_rtp_buffer_get_padding(PmfBuffer *buffer) {
  const guint8 *data = data_of(buffer);
  return data && (data[0] & 0x20);
}

gboolean pmf_rtp_buffer_get_extension(PmfBuffer *buffer) {
  const guint8 *data = data_of(buffer);
  return data && (data[0] & 0x10);
}

guint8 pmf_rtp_buffer_get_csrc_count(PmfBuffer *buffer) {
  const guint8 *data = data_of(buffer);
  return data ? guint8(data[0] & 0x0F) : 0;
}

guint32 pmf_rtp_buffer_get_csrc(PmfBuffer *buffer, guint8 idx) {
  g_return_val_if_fail(idx < pmf_rtp_buffer_get_csrc_count(buffer), 0);
  // The count in the header is only a claim, so the entry must also lie inside the buffer: index 1
  // needs at least 20 bytes.
  g_return_val_if_fail(PMF_BUFFER_SIZE(buffer) >= pmf_rtp_buffer_calc_header_len(idx + 1), 0);
  return pmf::load_be<guint32>(PMF_BUFFER_DATA(buffer) + PMF_RTP_HEADER_LEN + 4u * idx);
}

gboolean pmf_rtp_buffer_get_marker(PmfBuffer *buffer) {
  const guint8 *data = data_of(buffer);
  return data && (data[1] & 0x80);
}

// Marker and payload type share the second byte, so each setter keeps the bits of the other and
// they can be called in either order.
void pmf_rtp_buffer_set_marker(PmfBuffer *buffer, gboolean marker) {
  if (guint8 *data = data_of(buffer))
    data[1] = guint8(marker ? (data[1] | 0x80) : (data[1] & 0x7F));
}

guint8 pmf_rtp_buffer_get_payload_type(PmfBuffer *buffer) {
  const guint8 *data = data_of(buffer);
  return data ? guint8(data[1] & 0x7F) : 0;
}

void pmf_rtp_buffer_set_payload_type(PmfBuffer *buffer, guint8 payload_type) {
  g_return_if_fail(payload_type < 0x80);
  if (guint8 *data = data_of(buffer))
    data[1] = guint8((data[1] & 0x80) | payload_type);
}

guint16 pmf_rtp_buffer_get_seq(PmfBuffer *buffer) {
  const guint8 *data = data_of(buffer);
  return data ? pmf::load_be<guint16>(data + 2) : 0;
}

// Writes in network order, high byte first: 0x1234 is stored as 0x12, 0x34.
void pmf_rtp_buffer_set_seq(PmfBuffer *buffer, guint16 seq) {
  if (guint8 *data = data_of(buffer)) {
    data[2] = guint8(seq >> 8);
    data[3] = guint8(seq);
  }
}

guint32 pmf_rtp_buffer_get_timestamp(PmfBuffer *buffer) {
  const guint8 *data = data_of(buffer);
  return data ? pmf::load_be<guint32>(data + 4) : 0;
}

namespace {
// Storing byte by byte gives big-endian order on any host and needs no alignment of the target.
void store_be32(guint8 *p, guint32 v) {
  p[0] = guint8(v >> 24);
  p[1] = guint8(v >> 16);
  p[2] = guint8(v >> 8);
  p[3] = guint8(v);
}
}  // namespace

void pmf_rtp_buffer_set_timestamp(PmfBuffer *buffer, guint32 timestamp) {
  if (guint8 *data = data_of(buffer))
    store_be32(data + 4, timestamp);
}

guint32 pmf_rtp_buffer_get_ssrc(PmfBuffer *buffer) {
  const guint8 *data = data_of(buffer);
  return data ? pmf::load_be<guint32>(data + 8) : 0;
}

void pmf_rtp_buffer_set_ssrc(PmfBuffer *buffer, guint32 ssrc) {
  if (guint8 *data = data_of(buffer))
    store_be32(data + 8, ssrc);
}

guint pmf_rtp_buffer_get_header_len(PmfBuffer *buffer) {
  return layout_of(buffer).header_len;
}

guint pmf_rtp_buffer_get_payload_len(PmfBuffer *buffer) {
  return layout_of(buffer).payload_len;
}

guint8 *pmf_rtp_buffer_get_payload(PmfBuffer *buffer) {
  return PMF_BUFFER_DATA(buffer) + layout_of(buffer).header_len;
}

PmfBuffer *pmf_rtp_buffer_get_payload_buffer(PmfBuffer *buffer) {
  return pmf_rtp_buffer_get_payload_subbuffer(buffer, 0, -1);
}

// A negative len takes everything from offset to the end of the payload, without the padding. With
// 84 bytes of payload and offset 80, -1 gives 4 bytes, and a len of 5 is refused with nullptr.
PmfBuffer *pmf_rtp_buffer_get_payload_subbuffer(PmfBuffer *buffer, guint offset, gint len) {
  const Layout layout = layout_of(buffer);
  g_return_val_if_fail(offset <= layout.payload_len, nullptr);
  const guint rest = layout.payload_len - offset;
  g_return_val_if_fail(len < 0 || guint(len) <= rest, nullptr);
  return pmf_buffer_create_sub(buffer, layout.header_len + offset, len < 0 ? rest : guint(len));
}

// This and the other list setters write straight into the header buffers, so the caller must make
// those writable first.
void pmf_rtp_buffer_list_set_payload_type(PmfBufferList *list, guint8 payload_type) {
  for_each_header(list, [&](PmfBuffer *b) { pmf_rtp_buffer_set_payload_type(b, payload_type); });
}

void pmf_rtp_buffer_list_set_ssrc(PmfBufferList *list, guint32 ssrc) {
  for_each_header(list, [&](PmfBuffer *b) { pmf_rtp_buffer_set_ssrc(b, ssrc); });
}

// The lambda captures seq by reference, so the return value is the next unused number. Three full
// headers starting at 65534 get 65534, 65535 and 0, and the call returns 1; a group with too short
// a header uses no number.
guint16 pmf_rtp_buffer_list_set_seq(PmfBufferList *list, guint16 seq) {
  for_each_header(list, [&](PmfBuffer *b) { pmf_rtp_buffer_set_seq(b, seq++); });
  return seq;
}

void pmf_rtp_buffer_list_set_timestamp(PmfBufferList *list, guint32 timestamp) {
  for_each_header(list, [&](PmfBuffer *b) { pmf_rtp_buffer_set_timestamp(b, timestamp); });
}
