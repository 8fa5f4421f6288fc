/* "aiffmux": AIFF over libavformat (libpmfavmux): one always pad "sink" of big-endian signed
 * integer samples, "audio/x-aiff" out; the sizes in the header are written at the end when
 * downstream seeks. */
#pragma once

#include <pmf/avmux/pmfavmux.h>

G_BEGIN_DECLS

#define PMF_TYPE_AIFF_MUX (pmf_aiff_mux_get_type())
#define PMF_AIFF_MUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AIFF_MUX, PmfAiffMux))

typedef struct _PmfAiffMux PmfAiffMux;
typedef struct _PmfAiffMuxClass PmfAiffMuxClass;

struct _PmfAiffMux {
  PmfAVMux parent;
};

struct _PmfAiffMuxClass {
  PmfAVMuxClass parent_class;
};

GType pmf_aiff_mux_get_type(void);

G_END_DECLS
