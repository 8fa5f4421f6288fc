/* "jp2kdecimator": thins JPEG 2000 code streams ("image/x-jpc", one whole stream per buffer)
 * by emptying the packets of dropped quality layers and resolution levels, without
 * recompression. With both limits at their defaults buffers pass through untouched.
 *
 * The chain runs in the upstream streaming thread; the properties are set from the
 * application thread and read atomically, taking effect with the next buffer. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_JP2K_DECIMATOR (pmf_jp2k_decimator_get_type())
#define PMF_JP2K_DECIMATOR(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_JP2K_DECIMATOR, PmfJP2kDecimator))
#define PMF_IS_JP2K_DECIMATOR(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_JP2K_DECIMATOR))

typedef struct _PmfJP2kDecimator PmfJP2kDecimator;
typedef struct _PmfJP2kDecimatorClass PmfJP2kDecimatorClass;

struct _PmfJP2kDecimator {
  PmfElement parent;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  gint max_layers;               /* layers to keep, 0: all; atomic */
  gint max_decomposition_levels; /* highest resolution level kept, -1: all; atomic */
};

struct _PmfJP2kDecimatorClass {
  PmfElementClass parent_class;
};

GType pmf_jp2k_decimator_get_type(void);

G_END_DECLS
