/* PmfSdiMux: the reverse direction of sdidemux, raw video into SDI, which produces nothing:
 * every buffer is taken and dropped with success, no pad is given on request, there are no
 * query types and every query fails, a state change succeeds at once. Events pass through
 * both ways. Factory name "sdimux". */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfSdiMux PmfSdiMux;
typedef struct _PmfSdiMuxClass PmfSdiMuxClass;

#define PMF_TYPE_SDI_MUX (pmf_sdi_mux_get_type())
#define PMF_SDI_MUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SDI_MUX, PmfSdiMux))
#define PMF_IS_SDI_MUX(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SDI_MUX))

struct _PmfSdiMux {
  PmfElement element;
  PmfPad *sinkpad;
  PmfPad *srcpad;
};

struct _PmfSdiMuxClass {
  PmfElementClass parent_class;
};

GType pmf_sdi_mux_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_sdi_mux_debug);

G_END_DECLS
