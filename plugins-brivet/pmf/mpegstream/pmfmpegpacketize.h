/* Start-code packetizer: cuts an MPEG-1 system stream or MPEG-2 program stream into whole
 * chunks (pack headers, system headers, PES packets, end codes), or an elementary video stream
 * at its start codes. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef enum { PMF_MPEG_PACKETIZE_SYSTEM = 0, PMF_MPEG_PACKETIZE_VIDEO = 1 } PmfMPEGPacketizeType;

typedef struct _PmfMPEGPacketize PmfMPEGPacketize;

struct _PmfMPEGPacketize {
  guint8 id;
  PmfMPEGPacketizeType type;
  guint8 *cache;
  guint cache_size;
  guint cache_head;
  guint cache_tail;
  guint64 cache_byte_pos;
  gboolean MPEG2;
  gboolean resync;
};

PmfMPEGPacketize *pmf_mpeg_packetize_new(PmfMPEGPacketizeType type);
void pmf_mpeg_packetize_destroy(PmfMPEGPacketize *packetize);
/* Appends the bytes of |buffer| (transfer full). */
void pmf_mpeg_packetize_put(PmfMPEGPacketize *packetize, PmfBuffer *buffer);
/* OK with |*outbuf| one whole chunk (transfer full; its offset is its stream position), RESEND
 * while the cache holds no whole chunk. */
PmfFlowReturn pmf_mpeg_packetize_read(PmfMPEGPacketize *packetize, PmfBuffer **outbuf);
guint64 pmf_mpeg_packetize_tell(PmfMPEGPacketize *packetize);
void pmf_mpeg_packetize_flush_cache(PmfMPEGPacketize *packetize);

PMF_DEBUG_CATEGORY_EXTERN(pmf_mpegpacketize_debug);

G_END_DECLS
