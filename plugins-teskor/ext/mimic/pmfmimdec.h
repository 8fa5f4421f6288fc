/* "mimdec": splits a byte stream of Mimic frames, each behind its 24-byte header, skips pause
 * frames, starts the decoder on the first key frame and pushes 24-bit RGB frames (320x240 or
 * 160x120) timed by the input buffer or, without one, by the header's milliseconds. Frames may
 * arrive split over or packed into buffers in any way.
 *
 * Everything runs in the upstream streaming thread, apart from the state changes in the
 * application thread while no data flows. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_MIM_DEC (pmf_mim_dec_get_type())
#define PMF_MIM_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MIM_DEC, PmfMimDec))
#define PMF_IS_MIM_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MIM_DEC))

typedef struct _PmfMimDec PmfMimDec;
typedef struct _PmfMimDecClass PmfMimDecClass;

struct _PmfMimDec {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  /* The fields below belong to the streaming thread (and to state changes while no data
   * flows). */
  PmfAdapter *adapter; /* queued input */
  gpointer dec;        /* the decoder context, from READY on */
  gint buffer_size;    /* bytes of a decoded frame; -1 while the decoder is not initialised */
  gboolean need_newsegment;
};

struct _PmfMimDecClass {
  PmfElementClass parent_class;
};

GType pmf_mim_dec_get_type(void);

/* The element's debug category, created at class set-up. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_mimdec_debug);

G_END_DECLS
