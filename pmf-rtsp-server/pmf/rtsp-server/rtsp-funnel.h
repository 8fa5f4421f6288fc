/* RTSPFunnel: merges any number of input streams, on request pads "sink%d", into one output.
 * Each input keeps its own segment; buffers go out stamped with their running time in it,
 * after one time segment from 0 that the funnel sends itself (the inputs' segments stay
 * behind). Upstream events from the output reach every input. Made by type, not by factory. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define RTSP_TYPE_FUNNEL (rtsp_funnel_get_type())
#define RTSP_FUNNEL(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), RTSP_TYPE_FUNNEL, RTSPFunnel))
#define RTSP_IS_FUNNEL(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), RTSP_TYPE_FUNNEL))

typedef struct _RTSPFunnel RTSPFunnel;
typedef struct _RTSPFunnelClass RTSPFunnelClass;

struct _RTSPFunnel {
  PmfElement element;

  /*< private >*/
  PmfPad *srcpad;
  gboolean has_segment; /* the output segment went out; object lock */
};

struct _RTSPFunnelClass {
  PmfElementClass parent_class;
};

GType rtsp_funnel_get_type(void);

G_END_DECLS
