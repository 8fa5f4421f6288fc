/* PmfRgLimiter: keeps float audio below full scale without hard clipping. While "enabled",
 * levels above -6 dBFS (0.5) go through a tanh knee that reaches full scale only at infinity:
 * |y| = 0.5 + 0.5 tanh((|x| - 0.5) / 0.5), the sign kept; levels below pass unchanged. In
 * place. Factory name "rglimiter". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>

G_BEGIN_DECLS

typedef struct _PmfRgLimiter PmfRgLimiter;
typedef struct _PmfRgLimiterClass PmfRgLimiterClass;

#define PMF_TYPE_RG_LIMITER (pmf_rg_limiter_get_type())
#define PMF_RG_LIMITER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RG_LIMITER, PmfRgLimiter))

struct _PmfRgLimiter {
  PmfAudioFilter element;

  /*< private >*/
  /* Guarded by the object lock; the streaming thread reads it per buffer. */
  gboolean enabled;
};

struct _PmfRgLimiterClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_rg_limiter_get_type(void);

G_END_DECLS
