/* "xvidenc": encodes raw video into MPEG-4 Part 2 with the Xvid library. Its 41 properties
 * are table-driven: each parameter specification carries the offset of the field it sets.
 * The encoder instance is made when caps are set. The library codes an unpacked stream, in
 * decode order: a reference picture before the B-pictures shown ahead of it. Every input waits
 * in |delay| until a picture is shown in its place; coded pictures wait in |held| until their
 * place in presentation order is known, and each goes out with the time of its input.
 *
 * Caps, chain and events run in the upstream streaming thread; properties come from the
 * application thread and take effect at the next caps (or, for the per-frame record, at the
 * first frame after them). */
#pragma once

#include <pmf/pmf.h>
#include <xvid.h>

G_BEGIN_DECLS

#define PMF_TYPE_XVID_ENC (pmf_xvidenc_get_type())
#define PMF_XVID_ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_XVID_ENC, PmfXvidEnc))
#define PMF_IS_XVID_ENC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_XVID_ENC))

typedef struct _PmfXvidEnc PmfXvidEnc;
typedef struct _PmfXvidEncClass PmfXvidEncClass;

struct _PmfXvidEnc {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad, *srcpad;
  void *handle;                   /* the encoder instance, NULL when none */
  xvid_enc_frame_t *xframe_cache; /* the per-frame record, built at the first frame */
  gint csp, width, height, fbase, fincr, par_width, par_height;
  GQueue *delay; /* input buffers not yet given to a coded picture, oldest first */
  GQueue *held;  /* coded pictures not pushed yet, in decode order: a reference picture
                    waiting for its time, then the B-pictures coded after it */

  gint profile, quant_type, pass, bitrate, quant, max_key_interval;
  gboolean closed_gop;
  gint motion;
  gboolean me_chroma;
  gint me_vhq;
  gboolean me_quarterpel, lumimasking;
  gint max_bframes, bquant_ratio, bquant_offset, bframe_threshold;
  gboolean gmc, trellis, interlaced, cartoon, greyscale, hqacpred;
  gint max_iquant, min_iquant, max_pquant, min_pquant, max_bquant, min_bquant;
  gint reaction_delay_factor, averaging_period, buffer;
  gchar *filename;
  gint keyframe_boost, curve_compression_high, curve_compression_low;
  gint overflow_control_strength, max_overflow_improvement, max_overflow_degradation;
  gint kfreduction, kfthreshold, container_frame_overhead;
};

struct _PmfXvidEncClass {
  PmfElementClass parent_class;
};

GType pmf_xvidenc_get_type(void);

G_END_DECLS
