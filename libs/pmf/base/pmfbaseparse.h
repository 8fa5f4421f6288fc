/* PmfBaseParse: base class of parsers that cut a byte stream into frames.
 *
 * The base class owns the pads "sink" and "src" (from the subclass's pad templates of those
 * names), queues the incoming bytes in an adapter, and asks the subclass where frames are:
 * check_valid_frame gets a frame whose buffer holds every queued byte (at least the minimum
 * frame size) and answers TRUE with the frame's size, or FALSE with the number of bytes to
 * skip (garbage before a sync point) or 0 to wait for more data. Found frames are taken from
 * the queue, given timestamps, offsets and (with a frame rate) durations, finished by
 * parse_frame (caps, flags), looked at last by pre_push_frame, and pushed. A parse_frame or
 * pre_push_frame that returns PMF_BASE_PARSE_FLOW_DROPPED leaves the frame out.
 *
 * At the end of the stream (and before a discontinuity or a new segment) the base class
 * drains: it offers whatever is queued once more with PMF_BASE_PARSE_DRAINING set, so that
 * the subclass can take the rest as the last frame; bytes left over are dropped.
 *
 * The frame keeps its flags while the subclass waits for more data, so that a subclass may
 * mark a frame it started to parse (bits from 0x10000 up are the subclass's); they clear when
 * a frame is found or the stream is interrupted.
 *
 * Times: incoming timestamps are used where a frame begins with a timestamped buffer; others
 * follow from the previous frame and the frame rate. The base class answers position queries
 * in time from the frames pushed, duration queries from the subclass's duration or by
 * estimating the bitrate of the frames so far against upstream's size in bytes, latency
 * queries by adding its latency, and converts time seeks into byte seeks upstream when
 * upstream cannot seek in time and convert answers (by default from the bitrate).
 *
 * Pull mode: when upstream can be pulled from, the sink pad's task pulls the stream in 64 KiB
 * blocks and frames them as pushed bytes. It notes where the key frames (frames without
 * PMF_BUFFER_FLAG_DELTA_UNIT) lie, and answers a seek in time by going on from the last key
 * frame at or before its start less the lead-in, framing on without pushing when none after
 * it is known yet; the frames between that key frame and the seek's start lie before the new
 * segment.
 *
 * Threads: the subclass slots run in the sink pad's streaming thread (in pull mode also in the
 * thread of a seek, which holds the sink pad's stream lock while the task is paused), except
 * convert, which may also run in a querying thread. The frame-rate, duration, latency and
 * passthrough settings are guarded by the object lock. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfBaseParse PmfBaseParse;
typedef struct _PmfBaseParseClass PmfBaseParseClass;
typedef struct _PmfBaseParsePrivate PmfBaseParsePrivate;

#define PMF_TYPE_BASE_PARSE (pmf_base_parse_get_type())
#define PMF_BASE_PARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BASE_PARSE, PmfBaseParse))
#define PMF_BASE_PARSE_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_BASE_PARSE, PmfBaseParseClass))
#define PMF_BASE_PARSE_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_BASE_PARSE, PmfBaseParseClass))
#define PMF_IS_BASE_PARSE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BASE_PARSE))
#define PMF_BASE_PARSE_CAST(obj) ((PmfBaseParse *)(obj))

#define PMF_BASE_PARSE_SINK_NAME "sink"
#define PMF_BASE_PARSE_SRC_NAME "src"

#define PMF_BASE_PARSE_SINK_PAD(obj) (PMF_BASE_PARSE_CAST(obj)->sinkpad)
#define PMF_BASE_PARSE_SRC_PAD(obj) (PMF_BASE_PARSE_CAST(obj)->srcpad)

/* A parse_frame or pre_push_frame result: the frame is dropped and the stream goes on. */
#define PMF_BASE_PARSE_FLOW_DROPPED PMF_FLOW_CUSTOM_SUCCESS

/* Flags of the parser. */
typedef enum {
  PMF_BASE_PARSE_FLAG_DRAINING = (1 << 0), /* the rest of the stream is being offered */
  PMF_BASE_PARSE_FLAG_LOST_SYNC = (1 << 1) /* no frame found since the start, a gap or skip */
} PmfBaseParseFlags;

/* Whether the parser is draining (the end of the stream): what is offered is all there is. */
#define PMF_BASE_PARSE_DRAINING(obj) \
  ((PMF_BASE_PARSE_CAST(obj)->flags & PMF_BASE_PARSE_FLAG_DRAINING) != 0)

/* Whether the parser is out of sync: nothing was framed yet since the stream started, since
 * a discontinuity, flush, seek or new segment, or since bytes were skipped. A subclass may
 * want more proof of a frame then (the frame after it, say) than while frames follow each
 * other. */
#define PMF_BASE_PARSE_LOST_SYNC(obj) \
  ((PMF_BASE_PARSE_CAST(obj)->flags & PMF_BASE_PARSE_FLAG_LOST_SYNC) != 0)

/* Flags of a frame; bits from 0x10000 up belong to the subclass. */
typedef enum { PMF_BASE_PARSE_FRAME_FLAG_NONE = 0 } PmfBaseParseFrameFlags;

typedef struct {
  /* The frame's bytes. In check_valid_frame: every queued byte (transfer none, read-only).
   * In parse_frame and pre_push_frame: the frame (owned by the frame; metadata writable),
   * which pre_push_frame may replace (dropping the reference to the old one). */
  PmfBuffer *buffer;
  guint flags;

  /*< private >*/
  gpointer _pmf_reserved[4];
} PmfBaseParseFrame;

struct _PmfBaseParse {
  PmfElement element;

  /*< protected >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  guint flags; /* PmfBaseParseFlags, read in the streaming thread */

  /* The output segment, in time once a segment arrived (undefined before). Guarded by the
   * object lock. */
  PmfSegment segment;

  /*< private >*/
  PmfBaseParsePrivate *priv;
  gpointer _pmf_reserved[4];
};

struct _PmfBaseParseClass {
  PmfElementClass parent_class;

  /*< public >*/
  /* Called going from READY to PAUSED and from PAUSED to READY; FALSE fails the change. */
  gboolean (*start)(PmfBaseParse *parse);
  gboolean (*stop)(PmfBaseParse *parse);
  /* Told the sink pad's caps; FALSE refuses them. */
  gboolean (*set_sink_caps)(PmfBaseParse *parse, PmfCaps *caps);
  /* Looks for a frame at the start of |frame|'s buffer: TRUE with its size in |*framesize|,
   * or FALSE with the number of bytes to skip in |*skipsize| (0: wait for more data). */
  gboolean (*check_valid_frame)(PmfBaseParse *parse, PmfBaseParseFrame *frame, guint *framesize,
                                gint *skipsize);
  /* Finishes a found frame (caps on the source pad, buffer flags); OK or
   * PMF_BASE_PARSE_FLOW_DROPPED, anything else stops the stream. */
  PmfFlowReturn (*parse_frame)(PmfBaseParse *parse, PmfBaseParseFrame *frame);
  /* Called just before the frame is pushed, with its timestamp set. */
  PmfFlowReturn (*pre_push_frame)(PmfBaseParse *parse, PmfBaseParseFrame *frame);
  /* Converts |src_value| in |src_format| to |dest_format|. The default converts between
   * bytes and time from the bitrate of the frames parsed so far. */
  gboolean (*convert)(PmfBaseParse *parse, PmfFormat src_format, gint64 src_value,
                      PmfFormat dest_format, gint64 *dest_value);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_base_parse_get_type(void);

/* The fewest bytes check_valid_frame is offered (1 by default; all that is left when
 * draining). */
void pmf_base_parse_set_min_frame_size(PmfBaseParse *parse, guint min_size);

/* The frame rate |fps_num|/|fps_den| gives frames without timestamps their time and every
 * frame its duration (0/0: none); |lead_in| and |lead_out| frames before and after a seek
 * target are needed to decode it, so seeks start that much earlier. */
void pmf_base_parse_set_frame_rate(PmfBaseParse *parse, guint fps_num, guint fps_den, guint lead_in,
                                   guint lead_out);

/* The duration of the stream in |fmt|, as the subclass knows it (-1: unknown), answered to
 * duration queries in that format; |interval| says how many frames apart the subclass
 * updates it (0: it is exact); the latest value is answered either way. */
void pmf_base_parse_set_duration(PmfBaseParse *parse, PmfFormat fmt, gint64 duration,
                                 gint interval);

/* The parser's own latency, added to upstream's in latency queries. */
void pmf_base_parse_set_latency(PmfBaseParse *parse, PmfClockTime min_latency,
                                PmfClockTime max_latency);

/* Passthrough: every incoming buffer is one frame, given to parse_frame without
 * check_valid_frame. */
void pmf_base_parse_set_passthrough(PmfBaseParse *parse, gboolean passthrough);

/* The default convert function, for subclasses that convert some formats themselves. */
gboolean pmf_base_parse_convert_default(PmfBaseParse *parse, PmfFormat src_format, gint64 src_value,
                                        PmfFormat dest_format, gint64 *dest_value);

G_END_DECLS
