/* PmfSdiDemux: 10-bit SDI video (BT.656 line structure) into interlaced UYVY frames. Factory
 * name "sdidemux".
 *
 * Lines are found by their end-of-active-video code and frames by the field bit of the start
 * codes; the 720 active pixels of each active line, reduced to 8 bits, fill the frame's rows
 * of their field. Frames are PAL (720x576, 25 per second) and stamped by their number. A line
 * that does not start with its code drops the alignment, which is then searched for again,
 * as after a discontinuity; lines before the first frame start are counted, not copied.
 *
 * Streaming thread: every field below. */
#pragma once

#include <pmf/pmf.h>

#include "plugins-teskor/pmf/sdi/sdiformat.h"

G_BEGIN_DECLS

typedef struct _PmfSdiDemux PmfSdiDemux;
typedef struct _PmfSdiDemuxClass PmfSdiDemuxClass;

#define PMF_TYPE_SDI_DEMUX (pmf_sdi_demux_get_type())
#define PMF_SDI_DEMUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SDI_DEMUX, PmfSdiDemux))
#define PMF_IS_SDI_DEMUX(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SDI_DEMUX))

struct _PmfSdiDemux {
  PmfElement element;

  PmfPad *sinkpad;
  PmfPad *srcpad;
  PmfBuffer *output_buffer; /* the frame being filled, or NULL */
  gint line;                /* line counter of the current frame */
  gint offset;              /* bytes held in stored_line */
  gboolean have_hsync;
  gboolean have_vsync;
  guint8 *stored_line; /* a partial line, or the bytes scanned for a code */
  gint frame_number;
  guint32 last_sync; /* the previous line's SAV word */
  const PmfSdiFormat *format;
};

struct _PmfSdiDemuxClass {
  PmfElementClass parent_class;
};

GType pmf_sdi_demux_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_sdi_demux_debug);

G_END_DECLS
