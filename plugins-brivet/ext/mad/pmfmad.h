/* PmfMad: decodes MPEG-1, 2 and 2.5 audio of layers I to III through libmad into 32-bit
 * signed samples. A Xing, Info or LAME frame is not audio; a frame that fails to decode is
 * skipped with a warning, and many in a row end the stream with an error. Output times count
 * the samples from the first input's time (0 for a byte stream). Factory name "mad". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfMad PmfMad;
typedef struct _PmfMadClass PmfMadClass;
typedef struct _PmfMadPrivate PmfMadPrivate;

#define PMF_TYPE_MAD (pmf_mad_get_type())
#define PMF_MAD(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MAD, PmfMad))
#define PMF_IS_MAD(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MAD))

struct _PmfMad {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  PmfMadPrivate *priv;
};

struct _PmfMadClass {
  PmfElementClass parent_class;
};

GType pmf_mad_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_mad_debug);

G_END_DECLS
