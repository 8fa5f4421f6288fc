/* Transport-stream packetizer: finds the packet size of an MPEG-2 transport stream, cuts it
 * into packets and assembles the PSI sections of each PID. */
#pragma once

#include <glib-object.h>
#include <pmf/base/pmfadapter.h>
#include <pmf/pmfbuffer.h>
#include <pmf/pmfcaps.h>

G_BEGIN_DECLS

#define MPEGTS_NUM_PIDS 8192
/* The PIDs of one block of the stream table, made when one of them first carries sections. */
#define MPEGTS_PID_BLOCK 128

#define MPEGTS_TYPE_PACKETIZER (mpegts_packetizer_get_type())
#define MPEGTS_PACKETIZER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), MPEGTS_TYPE_PACKETIZER, MpegTSPacketizer))
#define MPEGTS_IS_PACKETIZER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), MPEGTS_TYPE_PACKETIZER))

typedef struct _MpegTSPacketizerStream MpegTSPacketizerStream;
typedef struct _MpegTSPacketizer MpegTSPacketizer;
typedef struct _MpegTSPacketizerClass MpegTSPacketizerClass;

struct _MpegTSPacketizer {
  GObject parent;

  PmfAdapter *adapter;
  /* The section streams by PID, in blocks of MPEGTS_PID_BLOCK PIDs: a block is NULL until
   * a PID of it carries section data, an entry NULL until its PID does. Read through
   * mpegts_packetizer_get_stream. */
  MpegTSPacketizerStream **streams[MPEGTS_NUM_PIDS / MPEGTS_PID_BLOCK];
  gboolean disposed;
  gboolean know_packet_size;
  guint16 packet_size;
  PmfCaps *caps;
  /* Packets are read in place. While the queued bytes lie in one input buffer and start in
   * sync, they are |input|'s from |input_offset| on, and the adapter is empty: packets are
   * read there and taken as its sub-buffers. Otherwise (packet size discovery, a packet that
   * straddles two buffers, bytes out of sync) they are the adapter's: |window| holds the
   * first |window_size| of them (where they lie, or the adapter's copy of a packet that
   * straddles two buffers), of which the first |window_used| are read and not yet flushed.
   * |peeked| bytes after those read are the packet being looked at (0 when none is). */
  PmfBuffer *input;
  guint input_offset;
  const guint8 *window;
  guint window_size;
  guint window_used;
  guint16 peeked;
};

struct _MpegTSPacketizerClass {
  GObjectClass parent_class;
};

/* The section stream of |pid| (below MPEGTS_NUM_PIDS), NULL when it carries none. */
static inline MpegTSPacketizerStream *mpegts_packetizer_get_stream(MpegTSPacketizer *packetizer,
                                                                   guint16 pid) {
  MpegTSPacketizerStream **block = packetizer->streams[pid / MPEGTS_PID_BLOCK];
  return block != NULL ? block[pid % MPEGTS_PID_BLOCK] : NULL;
}

typedef struct {
  PmfBuffer *buffer;
  gint16 pid;
  guint8 payload_unit_start_indicator;
  guint8 adaptation_field_control;
  guint8 continuity_counter;
  guint8 *payload;
  guint8 *data_start;
  guint8 *data_end;
  /* Read position; section assembly moves it past each section it hands out. */
  guint8 *data;
} MpegTSPacketizerPacket;

typedef enum { PACKET_BAD = 0, PACKET_OK = 1, PACKET_NEED_MORE = 2 } MpegTSPacketizerPacketReturn;

typedef struct {
  gboolean complete;
  PmfBuffer *buffer;
  gint16 pid;
  guint8 table_id;
  guint16 subtable_extension;
  guint section_length;
  guint8 version_number;
  guint8 current_next_indicator;
  guint32 crc;
} MpegTSPacketizerSection;

GType mpegts_packetizer_get_type(void);

MpegTSPacketizer *mpegts_packetizer_new(void);
/* Appends |buffer| (transfer full). */
void mpegts_packetizer_push(MpegTSPacketizer *packetizer, PmfBuffer *buffer);
gboolean mpegts_packetizer_has_packets(MpegTSPacketizer *packetizer);
MpegTSPacketizerPacketReturn mpegts_packetizer_next_packet(MpegTSPacketizer *packetizer,
                                                           MpegTSPacketizerPacket *packet);
/* Like mpegts_packetizer_next_packet, but the packet's bytes stay queued and |packet->buffer|
 * NULL: its pointers point into the queue until mpegts_packetizer_take_packet_buffer gives it
 * a buffer or mpegts_packetizer_clear_packet drops it. A packet that nobody keeps thus costs
 * no buffer. */
MpegTSPacketizerPacketReturn mpegts_packetizer_peek_packet(MpegTSPacketizer *packetizer,
                                                           MpegTSPacketizerPacket *packet);
/* Gives the peeked |packet| its buffer (kept by the record, as from next_packet) and moves its
 * pointers into it. FALSE, with nothing changed, when its bytes are gone: the packetizer was
 * cleared since the peek. A packet that has its buffer already keeps it. */
gboolean mpegts_packetizer_take_packet_buffer(MpegTSPacketizer *packetizer,
                                              MpegTSPacketizerPacket *packet);
void mpegts_packetizer_clear_packet(MpegTSPacketizer *packetizer, MpegTSPacketizerPacket *packet);
/* Reads past the packets whose PIDs are flagged (non-zero) in |pids|, one byte per PID,
 * without handing them out, whatever else their headers hold: for a caller that has nothing
 * to do with them. Stops at the first other packet, and at bytes out of sync or a packet
 * that does not lie whole in the input buffer (next_packet or peek_packet take those on).
 * Drops a peeked packet that was not taken first. Returns the number of packets passed. */
guint mpegts_packetizer_skip_packets(MpegTSPacketizer *packetizer, const guint8 *pids);
/* Forgets the packet size, every PID's section state and the queued bytes. */
void mpegts_packetizer_clear(MpegTSPacketizer *packetizer);

/* Adds the next part of |packet|'s payload to the section assembly of its PID. FALSE when the
 * packet holds nothing (more) that can be used. When TRUE, |section->complete| tells whether
 * |section->buffer| holds a new section (transfer full); a packet can carry several sections,
 * so call again with the same packet while |packet->data| is short of |packet->data_end|. */
gboolean mpegts_packetizer_push_section(MpegTSPacketizer *packetizer,
                                        MpegTSPacketizerPacket *packet,
                                        MpegTSPacketizerSection *section);
void mpegts_packetizer_remove_stream(MpegTSPacketizer *packetizer, gint16 pid);

/* TRUE when the CRC-32 of the section in |buffer| checks out; time and date, running status,
 * stuffing and time offset sections carry none and always pass. */
gboolean mpegts_packetizer_section_crc_is_valid(PmfBuffer *buffer);

G_END_DECLS
