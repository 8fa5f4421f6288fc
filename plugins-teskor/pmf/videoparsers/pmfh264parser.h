/* PmfH264Parser, factory "h264parse": frames an H.264 stream, a byte stream with start codes or
 * avc samples with length prefixes (with avcC codec_data in the sink caps), into access units
 * or single NAL units, in the stream format and alignment downstream takes (byte-stream or
 * avc; au or nal; the input's format and access units when it takes any). The parameter sets
 * give the source caps: width, height, frame rate, pixel aspect ratio, profile, level, and for
 * avc output the codec_data built from them. Units without an IDR slice are delta units.
 * "config-interval" puts the parameter sets in front of IDR access units every that many
 * seconds (0: never).
 *
 * A PmfBaseParse subclass: its functions run in the sink pad's streaming thread; the element
 * takes no locks of its own (the property is a plain field, set before streaming). */
#pragma once

#include <pmf/base/pmfbaseparse.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/h264parse/h264nal.h"

G_BEGIN_DECLS

typedef struct _PmfH264Parser PmfH264Parser;
typedef struct _PmfH264ParserClass PmfH264ParserClass;

#define PMF_TYPE_H264_PARSER (pmf_h264_parser_get_type())
#define PMF_H264_PARSER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_H264_PARSER, PmfH264Parser))

struct _PmfH264Parser {
  PmfBaseParse element;

  /*< private >*/
  /* The streaming thread's. */
  PmfH264NalState nal;      /* what the parameter sets and slice headers said */
  guint in_length_size;     /* the input's length prefix size, 0 for a byte stream */
  gboolean out_avc;         /* the output is avc samples (else a byte stream) */
  gboolean out_au;          /* the output is access units (else NAL units) */
  gboolean negotiated;      /* the two above are chosen */
  guint resume;             /* where the walk of the current frame goes on */
  gboolean slice_seen;      /* the current access unit holds a slice before |resume| */
  gboolean synced;          /* a frame was found since start or the last resync */
  gboolean caps_stale;      /* a parameter set changed since the source caps were made */
  PmfBuffer *codec_data;    /* the last avcC (owned), or null */
  PmfClockTime last_config; /* time the parameter sets last went out, none before */
  gboolean config_sent;     /* the parameter sets went out in front of a picture */

  /* The property, set by the application before streaming. */
  guint config_interval;
};

struct _PmfH264ParserClass {
  PmfBaseParseClass parent_class;
};

GType pmf_h264_parser_get_type(void);

G_END_DECLS
