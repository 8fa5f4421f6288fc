/* "webmmux": the Matroska muxer with the "webm" document type and WebM's pads (VP8 video,
 * Vorbis audio, "video/webm" out). */
#pragma once

#include "plugins-oskel/pmf/matroska/pmfmatroskamux.h"

G_BEGIN_DECLS

#define PMF_TYPE_WEBM_MUX (pmf_webm_mux_get_type())
#define PMF_WEBM_MUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_WEBM_MUX, PmfWebMMux))
#define PMF_IS_WEBM_MUX(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_WEBM_MUX))

typedef struct _PmfWebMMux PmfWebMMux;
typedef struct _PmfWebMMuxClass PmfWebMMuxClass;

struct _PmfWebMMux {
  PmfMatroskaMux matroskamux;
};

struct _PmfWebMMuxClass {
  PmfMatroskaMuxClass matroskamuxclass;
};

GType pmf_webm_mux_get_type(void);

G_END_DECLS
