/* "celtdec": a CELT stream (header packet, comment packet, extra headers, then one coded frame
 * per buffer) into 16-bit audio. The headers come from the caps' "streamheader" or in-band;
 * output times follow a granule position (samples per channel) kept from input times, end
 * offsets or the segment; a segment update that jumps ahead conceals one lost frame.
 *
 * Segments in other formats than time or at negative rates are refused. The pads convert
 * between time, samples and (the source pad) bytes of the output.
 *
 * Caps, chain and sink events run in the upstream streaming thread; source queries and events
 * may come from the application thread (the position query takes the sink pad's stream lock). */
#pragma once

#include <pmf/base/pmfdecoder.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/celt/celt_codec.h"

G_BEGIN_DECLS

#define PMF_TYPE_CELT_DEC (pmf_celt_dec_get_type())
#define PMF_CELT_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CELT_DEC, PmfCeltDec))
#define PMF_IS_CELT_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CELT_DEC))

typedef struct _PmfCeltDec PmfCeltDec;
typedef struct _PmfCeltDecClass PmfCeltDecClass;

struct _PmfCeltDec {
  PmfDecoder parent;

  /*< private >*/
  /* The streaming thread's (and the state changes' while no data flows). */
  CELTDecoder *state; /* owned, NULL until a header was read */
  CELTMode *mode;     /* owned, NULL until a header was read */
  CELTHeader header;
  gint frame_size;
  PmfClockTime frame_duration;
  guint64 packetno;
  gint64 granulepos; /* -1 unknown */
  gboolean discont;
  PmfBuffer *streamheader, *vorbiscomment; /* from the caps, owned */
  GList *extra_headers;                    /* PmfBuffer, owned */
};

struct _PmfCeltDecClass {
  PmfDecoderClass parent_class;
};

GType pmf_celt_dec_get_type(void);

G_END_DECLS
