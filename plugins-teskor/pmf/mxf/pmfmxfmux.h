/* "mxfmux": MXF (OP1a) over libavformat (libpmfavmux): request pads "video_%d" and
 * "audio_%d", "application/mxf" out. MXF writes its index and closes its header partition at
 * the end, so it needs a downstream that seeks; one that does not gets an error. */
#pragma once

#include <pmf/avmux/pmfavmux.h>

G_BEGIN_DECLS

#define PMF_TYPE_MXF_MUX (pmf_mxf_mux_get_type())

typedef struct _PmfMXFMux PmfMXFMux;
typedef struct _PmfMXFMuxClass PmfMXFMuxClass;

struct _PmfMXFMux {
  PmfAVMux parent;
};

struct _PmfMXFMuxClass {
  PmfAVMuxClass parent_class;
};

GType pmf_mxf_mux_get_type(void);
/* Registers the muxer's essence writers, whose templates are its sink-pad templates: once, from
 * the module's initialisation, before the type is first used. */
void pmf_mxf_mux_register_writers(void);

G_END_DECLS
