/* libpmfdataprotocol-0.10: KDP, the data protocol that carries buffers, caps and events over a
 * byte stream between pipelines (docs/kdp.md describes the bytes). Packet builders, and a
 * reader that takes the stream in pieces of any size and gives back whole, checked packets.
 *
 * Threads: the functions keep no state but the reader's; one reader is used by one thread at
 * a time. */
#pragma once

#include <glib.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_DP_HEADER_LENGTH 48
#define PMF_DP_VERSION_MAJOR 1
#define PMF_DP_VERSION_MINOR 0
/* The longest payload a reader accepts. */
#define PMF_DP_MAX_PAYLOAD (64u * 1024u * 1024u)

typedef enum {
  PMF_DP_HEADER_FLAG_NONE = 0,
  PMF_DP_HEADER_FLAG_CRC_HEADER = 1 << 0,
  PMF_DP_HEADER_FLAG_CRC_PAYLOAD = 1 << 1,
  PMF_DP_HEADER_FLAG_CRC = (1 << 0) | (1 << 1)
} PmfDPHeaderFlag;

typedef enum {
  PMF_DP_PAYLOAD_NONE = 0,
  PMF_DP_PAYLOAD_BUFFER = 1,
  PMF_DP_PAYLOAD_CAPS = 2,
  PMF_DP_PAYLOAD_EVENT_NONE = 64, /* plus the event type */
  /* The widest type a packet header holds (16 bits): the event packets' types, 64 plus the
   * event type, lie beyond the names above, and the enumeration must hold them all. */
  PMF_DP_PAYLOAD_TYPE_MAX = 0xFFFF
} PmfDPPayloadType;

/* Starts the library (its debug category); call once before using it, from any thread; later
 * calls do nothing. */
void pmf_dp_init(void);

/* The CRC-16 the packets carry (polynomial 0x1021, initial 0xFFFF, no final XOR). */
guint16 pmf_dp_crc(const guint8 *data, gsize size);

/* A packet (header and payload in one new buffer) for |buffer|, |caps| or |event|, with the
 * CRCs |flags| ask for. NULL for caps or an event whose string form is longer than
 * PMF_DP_MAX_PAYLOAD, or a buffer larger than that. */
PmfBuffer *pmf_dp_packet_from_buffer(PmfBuffer *buffer, PmfDPHeaderFlag flags);
PmfBuffer *pmf_dp_packet_from_caps(const PmfCaps *caps, PmfDPHeaderFlag flags);
PmfBuffer *pmf_dp_packet_from_event(PmfEvent *event, PmfDPHeaderFlag flags);

/* A packet the reader gave back: one of |buffer|, |caps| or |event| is set, as |type| says
 * (an event packet has a type of PMF_DP_PAYLOAD_EVENT_NONE and above); the caller owns it. */
typedef struct {
  PmfDPPayloadType type;
  PmfBuffer *buffer;
  PmfCaps *caps;
  PmfEvent *event;
} PmfDPPacket;

/* Clears |packet|, dropping what it holds. */
void pmf_dp_packet_clear(PmfDPPacket *packet);

typedef struct _PmfDPReader PmfDPReader;

typedef enum {
  PMF_DP_READ_PACKET,    /* a packet came out */
  PMF_DP_READ_NEED_DATA, /* the bytes so far end inside a packet */
  PMF_DP_READ_ERROR      /* the stream is refused (a PMF_STREAM_ERROR); every later read too */
} PmfDPReadResult;

PmfDPReader *pmf_dp_reader_new(void);
void pmf_dp_reader_free(PmfDPReader *reader);
/* Appends |size| bytes of the stream. */
void pmf_dp_reader_push(PmfDPReader *reader, const guint8 *data, gsize size);
/* The next packet of the bytes pushed so far into |packet|. On PMF_DP_READ_ERROR, |error|
 * (may be NULL) says why: a decoding error for a bad version, CRC, payload type, length, caps
 * or event. */
PmfDPReadResult pmf_dp_reader_next(PmfDPReader *reader, PmfDPPacket *packet, GError **error);
/* Forgets what was pushed and any error, for a new stream. */
void pmf_dp_reader_reset(PmfDPReader *reader);
/* How many bytes wait for a packet to complete. */
gsize pmf_dp_reader_available(const PmfDPReader *reader);

G_END_DECLS
