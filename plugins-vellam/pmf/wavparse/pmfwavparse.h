/* PmfWavParse: reads RIFF WAVE streams pushed to it: the format chunk gives the caps (PCM
 * integers and floats, WAVE_FORMAT_EXTENSIBLE with its channel mask as positions, A-law,
 * mu-law, MPEG audio as "audio/mpeg"), other chunks before the data are skipped, and the data
 * goes out in whole blocks with times from their position; a data size of 0 or 0xFFFFFFFF
 * reads to the end, and a truncated stream ends at its last whole block. A time seek on "src"
 * becomes a byte seek upstream at a block boundary. A format it does not know is a stream
 * error naming its tag. Factory name "wavparse". */
#pragma once

#include <pmf/base/pmfbasedemux.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfWavParse PmfWavParse;
typedef struct _PmfWavParseClass PmfWavParseClass;
typedef struct _PmfWavParsePrivate PmfWavParsePrivate;

#define PMF_TYPE_WAVPARSE (pmf_wavparse_get_type())
#define PMF_WAVPARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_WAVPARSE, PmfWavParse))
#define PMF_IS_WAVPARSE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_WAVPARSE))

struct _PmfWavParse {
  PmfBaseDemux demux;

  /*< private >*/
  PmfPad *srcpad;
  PmfWavParsePrivate *priv;
};

struct _PmfWavParseClass {
  PmfBaseDemuxClass parent_class;
};

GType pmf_wavparse_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_wavparse_debug);

G_END_DECLS
