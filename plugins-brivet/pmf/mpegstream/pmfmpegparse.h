/* PmfMPEGParse: the parse base of the system-stream demuxer. It owns the sink pad and the
 * start-code packetizer, reads the pack clock (SCR and mux rate) and hands every pack header,
 * system header and PES packet to its subclass. It pushes no data itself: subclasses make and
 * feed their source pads, and use the base's time line (current_ts, current_segment) and
 * source-pad queries. */
#pragma once

#include <pmf/pmf.h>

#include "plugins-brivet/pmf/mpegstream/pmfmpegpacketize.h"

G_BEGIN_DECLS

#define PMF_TYPE_MPEG_PARSE (pmf_mpeg_parse_get_type())
#define PMF_MPEG_PARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MPEG_PARSE, PmfMPEGParse))
#define PMF_MPEG_PARSE_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_MPEG_PARSE, PmfMPEGParseClass))
#define PMF_MPEG_PARSE_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_MPEG_PARSE, PmfMPEGParseClass))
#define PMF_IS_MPEG_PARSE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MPEG_PARSE))

typedef struct _PmfMPEGParse PmfMPEGParse;
typedef struct _PmfMPEGParseClass PmfMPEGParseClass;

/* Every field is the streaming thread's, and the state change's once streaming stopped. */
struct _PmfMPEGParse {
  PmfElement element;

  PmfPad *sinkpad;
  PmfMPEGPacketize *packetize;
  /* SCR of the first pack and of the current one, in 90 kHz ticks, the 33-bit counter
   * unwrapped; G_MAXUINT64 when no pack was seen. */
  guint64 first_scr;
  guint64 current_scr;
  /* Mux rate of the current pack in bytes per second, 0 when none. */
  guint64 mux_rate;
  /* Clock time of the current pack (its SCR on the segment's time line). */
  PmfClockTime current_ts;
  /* Time segment of the output: starts at 0 with the first SCR. */
  PmfSegment current_segment;
};

struct _PmfMPEGParseClass {
  PmfElementClass parent_class;

  /* Called in the streaming thread with the whole chunk (transfer none), its offset the
   * stream position. */
  gboolean (*parse_packhead)(PmfMPEGParse *parse, PmfBuffer *buffer);
  gboolean (*parse_syshead)(PmfMPEGParse *parse, PmfBuffer *buffer);
  PmfFlowReturn (*parse_packet)(PmfMPEGParse *parse, PmfBuffer *buffer);
  PmfFlowReturn (*parse_pes)(PmfMPEGParse *parse, PmfBuffer *buffer);
  /* Pushes |buffer| (transfer full) when set; empty in the demuxer. */
  PmfFlowReturn (*send_buffer)(PmfMPEGParse *parse, PmfBuffer *buffer, PmfClockTime time);
  /* Sink events (transfer full). */
  gboolean (*process_event)(PmfMPEGParse *parse, PmfEvent *event);
  /* Sends |event| (transfer full) on every source pad. */
  gboolean (*send_event)(PmfMPEGParse *parse, PmfEvent *event);
  /* A stream time stamp (ns, from a 90 kHz value) on the output time line. */
  PmfClockTime (*adjust_ts)(PmfMPEGParse *parse, PmfClockTime ts);
};

GType pmf_mpeg_parse_get_type(void);

/* Source-pad functions for subclasses' pads: position (time), duration (time, from the mux
 * rate and the upstream size); no seeking. */
gboolean pmf_mpeg_parse_handle_src_query(PmfPad *pad, PmfQuery *query);
const PmfQueryType *pmf_mpeg_parse_get_src_query_types(PmfPad *pad);

/* 90 kHz ticks to clock time. */
#define MPEGTIME_TO_PMFTIME(t) ((t)*100000 / 9)

PMF_DEBUG_CATEGORY_EXTERN(pmf_mpegparse_debug);

G_END_DECLS
