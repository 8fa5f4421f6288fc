/* "matroskamux": the Matroska muxer over libavformat, with its document type ("matroska")
 * that subclasses such as the WebM muxer change; the document type names libavformat's
 * muxer. A downstream that does not seek (or "streamable") gets a file without cues. */
#pragma once

#include <pmf/avmux/pmfavmux.h>

G_BEGIN_DECLS

#define PMF_TYPE_MATROSKA_MUX (pmf_matroska_mux_get_type())
#define PMF_MATROSKA_MUX(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MATROSKA_MUX, PmfMatroskaMux))
#define PMF_IS_MATROSKA_MUX(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MATROSKA_MUX))

typedef struct _PmfMatroskaMux PmfMatroskaMux;
typedef struct _PmfMatroskaMuxClass PmfMatroskaMuxClass;

struct _PmfMatroskaMux {
  PmfAVMux parent;

  /*< private >*/
  const gchar *doctype; /* "matroska" or a subclass's; set at instance set-up, then read only */
};

struct _PmfMatroskaMuxClass {
  PmfAVMuxClass parent_class;
};

GType pmf_matroska_mux_get_type(void);

G_END_DECLS
