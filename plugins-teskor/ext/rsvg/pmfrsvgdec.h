/* PmfRsvgDec ("rsvgdec"): decodes SVG documents into video frames. The input is a byte stream
 * of one or more SVG documents; each complete document becomes one BGRA frame of the
 * document's own size in pixels, with straight alpha and a frame rate of 0/1, carrying the
 * timestamp of the input buffer in which the document began. A document that does not load,
 * that has no size, whose frame would exceed 32767 pixels a side or 256 MiB, or that cannot be
 * rendered stops the stream with an error, as does a document longer than 32 MiB.
 *
 * Threads: everything runs in the upstream streaming thread, apart from the state changes in
 * the application thread while no data flows. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfRsvgDec PmfRsvgDec;
typedef struct _PmfRsvgDecClass PmfRsvgDecClass;
typedef struct _PmfRsvgDecPrivate PmfRsvgDecPrivate;

#define PMF_TYPE_RSVG_DEC (pmf_rsvg_dec_get_type())
#define PMF_RSVG_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RSVG_DEC, PmfRsvgDec))
#define PMF_IS_RSVG_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_RSVG_DEC))

struct _PmfRsvgDec {
  PmfElement element;

  /*< private >*/
  PmfRsvgDecPrivate *priv;
};

struct _PmfRsvgDecClass {
  PmfElementClass parent_class;
};

GType pmf_rsvg_dec_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_rsvgdec_debug);

G_END_DECLS
