/* RTP packets in buffers: validation, allocation and the fields of the fixed header (RFC 3550,
 * section 5.1), the payload and its sub-buffer.
 *
 * A packet is one buffer holding the header, the CSRC list, the header extension when the X
 * bit is set, the payload and the padding when the P bit is set. The getters read a packet
 * that pmf_rtp_buffer_validate accepted; the setters need a writable buffer. A packet pushed
 * in a buffer list is a group whose first buffer is the header and whose further buffers are
 * the payload (pmf_rtp_buffer_list_* below). */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* The RTP version this library reads and writes. */
#define PMF_RTP_VERSION 2
/* The size of the fixed header, without CSRC entries. */
#define PMF_RTP_HEADER_LEN 12

/* Whether |len| bytes at |data| make a valid RTP packet: version 2, room for the header,
 * its CSRC list and extension, and padding no longer than what follows the header. */
gboolean pmf_rtp_buffer_validate_data(const guint8 *data, guint len);
gboolean pmf_rtp_buffer_validate(PmfBuffer *buffer);

/* The size of a header with |csrc_count| CSRC entries. */
guint pmf_rtp_buffer_calc_header_len(guint8 csrc_count);
/* The size of a packet with |payload_len| payload bytes, |pad_len| padding bytes and
 * |csrc_count| CSRC entries. */
guint pmf_rtp_buffer_calc_packet_len(guint payload_len, guint8 pad_len, guint8 csrc_count);
/* The payload room of a packet of |packet_len| bytes with |pad_len| padding bytes and
 * |csrc_count| CSRC entries; 0 when the packet has no room for more than its header. */
guint pmf_rtp_buffer_calc_payload_len(guint packet_len, guint8 pad_len, guint8 csrc_count);

/* A new packet (transfer full) with room for |payload_len| payload bytes, |pad_len| padding
 * bytes and |csrc_count| CSRC entries: version 2, the P bit set when there is padding, the
 * last padding byte holding its count, every other header field and the payload zero. */
PmfBuffer *pmf_rtp_buffer_new_allocate(guint payload_len, guint8 pad_len, guint8 csrc_count);
/* A new packet of |packet_len| bytes in all, as pmf_rtp_buffer_new_allocate. */
PmfBuffer *pmf_rtp_buffer_new_allocate_len(guint packet_len, guint8 pad_len, guint8 csrc_count);

guint8 pmf_rtp_buffer_get_version(PmfBuffer *buffer);
gboolean pmf_rtp_buffer_get_padding(PmfBuffer *buffer);
gboolean pmf_rtp_buffer_get_extension(PmfBuffer *buffer);
guint8 pmf_rtp_buffer_get_csrc_count(PmfBuffer *buffer);
guint32 pmf_rtp_buffer_get_csrc(PmfBuffer *buffer, guint8 idx);
gboolean pmf_rtp_buffer_get_marker(PmfBuffer *buffer);
void pmf_rtp_buffer_set_marker(PmfBuffer *buffer, gboolean marker);
guint8 pmf_rtp_buffer_get_payload_type(PmfBuffer *buffer);
void pmf_rtp_buffer_set_payload_type(PmfBuffer *buffer, guint8 payload_type);
guint16 pmf_rtp_buffer_get_seq(PmfBuffer *buffer);
void pmf_rtp_buffer_set_seq(PmfBuffer *buffer, guint16 seq);
guint32 pmf_rtp_buffer_get_timestamp(PmfBuffer *buffer);
void pmf_rtp_buffer_set_timestamp(PmfBuffer *buffer, guint32 timestamp);
guint32 pmf_rtp_buffer_get_ssrc(PmfBuffer *buffer);
void pmf_rtp_buffer_set_ssrc(PmfBuffer *buffer, guint32 ssrc);

/* The offset of the payload: header, CSRC list and extension. */
guint pmf_rtp_buffer_get_header_len(PmfBuffer *buffer);
/* The payload's size, without the padding. */
guint pmf_rtp_buffer_get_payload_len(PmfBuffer *buffer);
/* The payload's first byte (transfer none). */
guint8 *pmf_rtp_buffer_get_payload(PmfBuffer *buffer);
/* A sub-buffer of the payload (transfer full, no copy). */
PmfBuffer *pmf_rtp_buffer_get_payload_buffer(PmfBuffer *buffer);
/* A sub-buffer of the payload from |offset|, |len| bytes or to the payload's end when |len|
 * is -1 (transfer full); NULL when the range is not inside the payload. */
PmfBuffer *pmf_rtp_buffer_get_payload_subbuffer(PmfBuffer *buffer, guint offset, gint len);

/* The same setters over every group of a buffer list whose first buffer is an RTP header;
 * the list must be writable, its header buffers too. */
void pmf_rtp_buffer_list_set_payload_type(PmfBufferList *list, guint8 payload_type);
void pmf_rtp_buffer_list_set_ssrc(PmfBufferList *list, guint32 ssrc);
/* Numbers the groups from |seq| on and returns the number after the last one. */
guint16 pmf_rtp_buffer_list_set_seq(PmfBufferList *list, guint16 seq);
void pmf_rtp_buffer_list_set_timestamp(PmfBufferList *list, guint32 timestamp);

G_END_DECLS
