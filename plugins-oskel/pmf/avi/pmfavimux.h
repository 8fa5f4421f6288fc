/* "avimux": AVI over libavformat (libpmfavmux): request pads "video_%d" and "audio_%d",
 * "video/x-msvideo" out; the index is written at the end when downstream seeks, and left
 * out (the file plays through) when it does not. */
#pragma once

#include <pmf/avmux/pmfavmux.h>

G_BEGIN_DECLS

#define PMF_TYPE_AVI_MUX (pmf_avi_mux_get_type())
#define PMF_AVI_MUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AVI_MUX, PmfAviMux))

typedef struct _PmfAviMux PmfAviMux;
typedef struct _PmfAviMuxClass PmfAviMuxClass;

struct _PmfAviMux {
  PmfAVMux parent;
};

struct _PmfAviMuxClass {
  PmfAVMuxClass parent_class;
};

GType pmf_avi_mux_get_type(void);

G_END_DECLS
