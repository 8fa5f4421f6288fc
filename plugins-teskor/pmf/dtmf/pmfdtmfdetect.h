/* PmfDtmfDetect: listens to 8000 Hz mono 16-bit audio passing through unchanged and posts an
 * element message "dtmf-event" ("type" 1, "number" the key's code, "method" 2) for each DTMF
 * key it recognises. Factory name "dtmfdetect". */
#pragma once

#include <pmf/base/pmfbasetransform.h>

#include "plugins-teskor/pmf/dtmf/tone_detect.h"

G_BEGIN_DECLS

typedef struct _PmfDtmfDetect PmfDtmfDetect;
typedef struct _PmfDtmfDetectClass PmfDtmfDetectClass;

#define PMF_TYPE_DTMF_DETECT (pmf_dtmf_detect_get_type())
#define PMF_DTMF_DETECT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DTMF_DETECT, PmfDtmfDetect))

struct _PmfDtmfDetect {
  PmfBaseTransform parent;

  /*< private >*/
  /* The detector. Streaming thread (caps, buffers and flushes all arrive there). */
  pmf::dtmf::dtmf_detect_state_t dtmf_state;
};

struct _PmfDtmfDetectClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_dtmf_detect_get_type(void);

/* Registers "dtmfdetect" with |plugin|. */
gboolean pmf_dtmf_detect_plugin_init(PmfPlugin *plugin);

G_END_DECLS
