/* "xviddec": decodes MPEG-4 Part 2 video with the Xvid library, in low-delay mode, into raw
 * video in the colourspace downstream prefers first. The frame size comes from the caps and
 * is replaced by the size each VOL header reports (the source caps and the output buffers
 * follow it); caps without a size wait for the first VOL header. Pictures are dropped until
 * the first key frame after start and after each new segment; when the library holds a
 * picture back, timestamps shift by one input.
 *
 * Caps, chain and events run in the upstream streaming thread. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_XVID_DEC (pmf_xviddec_get_type())
#define PMF_XVID_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_XVID_DEC, PmfXvidDec))
#define PMF_IS_XVID_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_XVID_DEC))

typedef struct _PmfXvidDec PmfXvidDec;
typedef struct _PmfXvidDecClass PmfXvidDecClass;

struct _PmfXvidDec {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad, *srcpad;
  void *handle; /* the decoder instance, NULL when none */
  gint csp, width, height;
  gint fps_n, fps_d, par_n, par_d;
  gint outbuf_size; /* bytes of one output frame, 0 while the size is unknown */
  gboolean waiting_for_key;
  gboolean have_ts;
  PmfClockTime next_ts, next_dur;
};

struct _PmfXvidDecClass {
  PmfElementClass parent_class;
};

GType pmf_xviddec_get_type(void);

G_END_DECLS
