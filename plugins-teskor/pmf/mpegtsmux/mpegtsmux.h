/* What the transport-stream multiplexer's stream preparation sees of the multiplexer: its
 * per-pad record. The program-stream multiplexer shares the AAC step. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _MpegTsMux MpegTsMux;
typedef struct _MpegTsPadData MpegTsPadData;

/* Returns a new buffer (transfer full) made from |buf| (transfer none). */
typedef PmfBuffer *(*MpegTsPadDataPrepareFunction)(PmfBuffer *buf, MpegTsPadData *data,
                                                   MpegTsMux *mux);
typedef void (*MpegTsPadDataFreePrepareDataFunction)(gpointer prepare_data);

struct _MpegTsPadData {
  PmfBuffer *codec_data; /* from the caps, or NULL */
  gpointer prepare_data; /* owned: freed with free_func */
  MpegTsPadDataPrepareFunction prepare_func;
  MpegTsPadDataFreePrepareDataFunction free_func;
};

G_END_DECLS
