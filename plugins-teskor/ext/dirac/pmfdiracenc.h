/* "diracenc": raw YUV video into a Dirac stream, on the base video encoder. Each frame is
 * loaded into the encoder as packed planes; every coded picture the encoder has ready goes to
 * the oldest frame in flight, the first one also makes the stream header of the source caps,
 * and every output buffer carries an Ogg-style Dirac granule position as its end offset.
 *
 * Format, frames and the drain run in the upstream streaming thread (the base class holds the
 * sink pad's stream lock); properties come from the application thread and take effect at the
 * next format. */
#pragma once

#include <pmf/basevideo/pmfbasevideoencoder.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/dirac/dirac_encoder.h"

G_BEGIN_DECLS

#define PMF_TYPE_DIRAC_ENC (pmf_dirac_enc_get_type())
#define PMF_DIRAC_ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DIRAC_ENC, PmfDiracEnc))
#define PMF_IS_DIRAC_ENC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_DIRAC_ENC))

typedef struct _PmfDiracEnc PmfDiracEnc;
typedef struct _PmfDiracEncClass PmfDiracEncClass;

struct _PmfDiracEnc {
  PmfBaseVideoEncoder base_encoder;

  /*< private >*/
  PmfPad *sinkpad, *srcpad; /* the base class's pads */
  dirac_encoder_context_t enc_ctx;
  dirac_encoder_t *encoder; /* made at each format, owned */
  gpointer src_params, seq_header_buffer, buffer, srccaps;
  guint64 last_granulepos;
  guint64 granule_offset; /* G_MAXUINT64 until the first frame */
  PmfBuffer *codec_data;  /* the stream header, owned */
  gint pull_frame_num, frame_index;
  gboolean trate_set; /* "targetrate" was set by the application */
};

struct _PmfDiracEncClass {
  PmfBaseVideoEncoderClass parent_class;
};

GType pmf_dirac_enc_get_type(void);
/* Creates the module's debug category unless it exists. */
void pmf_dirac_debug_init(void);

G_END_DECLS
