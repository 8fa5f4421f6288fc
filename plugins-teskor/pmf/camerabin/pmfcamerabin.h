/* PmfCameraBin: the camera bin's record, as far as its colour balance goes: a pipeline that
 * holds its current video source (src_vid_src, the property "video-source") and implements
 * PmfColorBalance by forwarding to that source.
 *
 * Threads: "video-source" and the forwarding slots from any thread; the object lock guards
 * src_vid_src. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfCameraBin PmfCameraBin;
typedef struct _PmfCameraBinClass PmfCameraBinClass;

#define PMF_TYPE_CAMERABIN (pmf_camerabin_get_type())
#define PMF_CAMERABIN(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CAMERABIN, PmfCameraBin))
#define PMF_IS_CAMERABIN(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CAMERABIN))

struct _PmfCameraBin {
  PmfPipeline parent;

  /*< private >*/
  PmfElement *src_vid_src; /* the current video source (a reference), or NULL */
};

struct _PmfCameraBinClass {
  PmfPipelineClass parent_class;
};

GType pmf_camerabin_get_type(void);

/* The current video source (transfer full), or NULL. */
PmfElement *pmf_camerabin_get_video_source(PmfCameraBin *camera);

PMF_DEBUG_CATEGORY_EXTERN(pmf_camerabin_debug);

G_END_DECLS
