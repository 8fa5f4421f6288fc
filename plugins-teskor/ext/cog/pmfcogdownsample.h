/* "cogdownsample": halves the width and the height of raw YUV video with one horizontal
 * (co-sited 1-2-1) and one vertical (average of line pairs) 2:1 reduction through cog virtual
 * frames.
 *
 * Threads: caps and frames in the streaming thread; no state besides the base class's. */
#pragma once

#include <pmf/base/pmfbasetransform.h>

G_BEGIN_DECLS

#define PMF_TYPE_COGDOWNSAMPLE (pmf_cogdownsample_get_type())
#define PMF_COGDOWNSAMPLE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_COGDOWNSAMPLE, PmfCogdownsample))

typedef struct _PmfCogdownsample PmfCogdownsample;
typedef struct _PmfCogdownsampleClass PmfCogdownsampleClass;

struct _PmfCogdownsample {
  PmfBaseTransform base_transform;
};

struct _PmfCogdownsampleClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_cogdownsample_get_type(void);

G_END_DECLS
