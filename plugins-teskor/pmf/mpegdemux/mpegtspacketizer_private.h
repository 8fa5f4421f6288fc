/* What the packetizer's files share. */
#pragma once

#include <pmf/pmfinfo.h>

#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer.h"

PMF_DEBUG_CATEGORY_EXTERN(mpegts_packetizer_debug);

typedef struct {
  guint8 table_id;
  guint16 subtable_extension;
  guint8 version_number;
  guint32 crc;
} MpegTSPacketizerStreamSubtable;

struct _MpegTSPacketizerStream {
  /* Counter of the last packet added to the section in progress; 255 when none is. */
  guint continuity_counter;
  PmfAdapter *section_adapter;
  guint8 section_table_id;
  guint section_length;
  GSList *subtables;
};

namespace pmf::mpegdemux {

void mpegts_stream_free(MpegTSPacketizerStream *stream);

// The table entry of |pid|'s section stream, its block made when missing.
inline MpegTSPacketizerStream *&mpegts_stream_slot(MpegTSPacketizer *packetizer, guint16 pid) {
  MpegTSPacketizerStream **&block = packetizer->streams[pid / MPEGTS_PID_BLOCK];
  if (block == nullptr)
    block = g_new0(MpegTSPacketizerStream *, MPEGTS_PID_BLOCK);
  return block[pid % MPEGTS_PID_BLOCK];
}

}  // namespace pmf::mpegdemux
