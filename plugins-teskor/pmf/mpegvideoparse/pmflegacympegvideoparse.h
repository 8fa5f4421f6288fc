/* MpegVideoParse, factory "legacympegvideoparse": frames an MPEG-1 or MPEG-2 video elementary
 * stream into sequence-header, GOP and picture blocks, publishes caps from the first valid
 * sequence header (size, frame rate, pixel aspect ratio, interlacing, the header as codec
 * data, and for MPEG-2 profile and level), posts the bit rate as a tag, marks non-I pictures
 * as delta units, stamps each picture with the time of the input buffer it starts in, holds
 * new segments until the stream is configured, and in reverse playback re-orders the stream
 * group by group.
 *
 * Everything runs in the sink pad's streaming thread (and the state changes in the
 * application thread while no data flows); the element takes no locks of its own. */
#pragma once

#include <pmf/pmf.h>

#include "plugins-teskor/pmf/mpegvideoparse/mpegpacketiser.h"
#include "plugins-teskor/pmf/mpegvideoparse/mpegvideoparse_debug.h"

G_BEGIN_DECLS

typedef struct _MpegVideoParse MpegVideoParse;
typedef struct _MpegVideoParseClass MpegVideoParseClass;

#define PMF_TYPE_MPEGVIDEOPARSE (pmf_mpegvideoparse_get_type())
#define PMF_MPEGVIDEOPARSE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MPEGVIDEOPARSE, MpegVideoParse))
#define PMF_IS_MPEGVIDEOPARSE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MPEGVIDEOPARSE))

struct _MpegVideoParse {
  PmfElement element;

  /*< private >*/
  /* All of these belong to the streaming thread. */
  PmfPad *sinkpad;
  PmfPad *srcpad; /* fixed caps */
  PmfSegment segment;
  GList *pending_segs; /* new-segment events not pushed yet (owned) */
  gint64 next_offset;  /* expected offset of the next input buffer, -1 none */
  gboolean need_discont;
  pmf::mpegvideoparse::MPEGSeqHdr seq_hdr; /* mpeg_version 0: none accepted yet */
  PmfBuffer *seq_hdr_buf;                  /* the sequence-header block accepted (owned) */
  pmf::mpegvideoparse::MPEGPacketiser packer;
  GList *gather; /* reverse playback: buffers of the current chunk, newest first (owned) */
  GList *decode; /* reverse playback: data before the last key frame found (owned) */
};

struct _MpegVideoParseClass {
  PmfElementClass parent_class;
};

GType pmf_mpegvideoparse_get_type(void);

G_END_DECLS
