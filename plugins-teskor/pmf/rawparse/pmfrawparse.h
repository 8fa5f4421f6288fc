/* PmfRawParse: the base of "videoparse" and "audioparse", which frame a byte stream of raw
 * media (a file written by another tool) into buffers of whole frames with times, under caps
 * their properties describe. A subclass gives the caps, the bytes of one frame, the frame
 * rate and how many frames go into a buffer.
 *
 * Push mode: buffers and serialized events in the sink pad's streaming thread; seeks and
 * queries from any thread (time seeks go upstream as byte seeks on frame boundaries). The
 * properties take effect at the next start (READY to PAUSED). */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_RAW_PARSE (pmf_raw_parse_get_type())
#define PMF_RAW_PARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RAW_PARSE, PmfRawParse))
#define PMF_RAW_PARSE_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_RAW_PARSE, PmfRawParseClass))
#define PMF_RAW_PARSE_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_RAW_PARSE, PmfRawParseClass))

typedef struct _PmfRawParse PmfRawParse;
typedef struct _PmfRawParseClass PmfRawParseClass;

struct _PmfRawParse {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;

  /* Set at start from the subclass, read by the streaming thread and queries. */
  guint frame_size;        /* bytes of one frame */
  gint fps_n, fps_d;       /* frames per second */
  guint frames_per_buffer; /* at most this many frames a buffer */

  /* The streaming thread's; n_frames is written under the object lock, which queries take
   * to read it. */
  PmfAdapter *adapter;
  gint64 n_frames;  /* frame number of the next frame pushed */
  gboolean discont; /* the next buffer follows a gap or a seek */
};

struct _PmfRawParseClass {
  PmfElementClass parent_class;

  /* The caps of the stream (transfer full), NULL when the properties describe none. */
  PmfCaps *(*get_caps)(PmfRawParse *rp);
  /* Bytes of one frame, frames per second (0/1 when the frames have no time), and the
   * frames one buffer holds at most; FALSE when the properties give no frame. */
  gboolean (*get_framing)(PmfRawParse *rp, guint *frame_size, gint *fps_n, gint *fps_d,
                          guint *frames_per_buffer);
  /* Marks a buffer about to be pushed (flags of the format); may be NULL. */
  void (*decorate)(PmfRawParse *rp, PmfBuffer *buffer);
};

GType pmf_raw_parse_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_raw_parse_debug);

G_END_DECLS
