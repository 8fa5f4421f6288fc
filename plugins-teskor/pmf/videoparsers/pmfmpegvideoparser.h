/* PmfMpegVideoParser, factory "mpegvideoparse": frames an MPEG-1 or MPEG-2 video elementary
 * stream into one buffer per picture, with the sequence and GOP headers (and the extensions and
 * user data after them) kept in front of the picture that follows them. The sequence header
 * gives the source caps: size, frame rate, pixel aspect ratio, MPEG version, profile, level,
 * interlacing (MPEG-1 is progressive) and the sequence header with its extensions as
 * codec_data. "drop" leaves out everything before the first sequence header; "gop-split" cuts
 * one buffer per group of pictures instead.
 *
 * A PmfBaseParse subclass: its functions run in the sink pad's streaming thread; the element
 * takes no locks of its own (the properties are plain fields, set before streaming). */
#pragma once

#include <pmf/base/pmfbaseparse.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/mpegvideoparse/mpegpacketiser.h"

G_BEGIN_DECLS

typedef struct _PmfMpegVideoParser PmfMpegVideoParser;
typedef struct _PmfMpegVideoParserClass PmfMpegVideoParserClass;

#define PMF_TYPE_MPEG_VIDEO_PARSER (pmf_mpeg_video_parser_get_type())
#define PMF_MPEG_VIDEO_PARSER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MPEG_VIDEO_PARSER, PmfMpegVideoParser))

struct _PmfMpegVideoParser {
  PmfBaseParse element;

  /*< private >*/
  /* The streaming thread's. */
  guint resume;         /* where the start-code search of the current frame goes on */
  gint picture_offset;  /* offset of the frame's picture start code, -1 none yet */
  gint sequence_offset; /* offset of the frame's sequence header, -1 none */
  gboolean synced;      /* a frame was found since start or the last resync */
  gboolean key_frame;   /* the finished frame holds an I picture */
  PmfBuffer *config;    /* the last sequence header with its extensions (owned), or none */
  pmf::mpegvideoparse::MPEGSeqHdr sequence; /* what it says */

  /* The properties, set by the application before streaming. */
  gboolean drop;
  gboolean gop_split;
};

struct _PmfMpegVideoParserClass {
  PmfBaseParseClass parent_class;
};

GType pmf_mpeg_video_parser_get_type(void);

G_END_DECLS
