/* "jp2kenc": encodes raw RGB or YUV frames into JPEG 2000 images with OpenJPEG, one image per
 * frame, losslessly and with SOP markers, as a raw code stream ("image/x-jpc"), a code stream
 * behind an 8-byte jp2c box header ("image/x-j2c") or a JP2 file ("image/jp2"), whichever
 * downstream lists first.
 *
 * Caps and frames arrive in the upstream streaming thread; there is no other shared state. */
#pragma once

#include <pmf/pmf.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

#define PMF_TYPE_JASPER_ENC (pmf_jasper_enc_get_type())
#define PMF_JASPER_ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_JASPER_ENC, PmfJasperEnc))
#define PMF_IS_JASPER_ENC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_JASPER_ENC))

typedef struct _PmfJasperEnc PmfJasperEnc;
typedef struct _PmfJasperEncClass PmfJasperEncClass;

typedef enum {
  PMF_JP2ENC_MODE_J2C = 0,
  PMF_JP2ENC_MODE_JPC = 1,
  PMF_JP2ENC_MODE_JP2 = 2
} PmfJasperEncMode;

struct _PmfJasperEnc {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;

  /* Streaming-thread state (and state changes while no data flows). */
  gpointer image; /* the OpenJPEG image frames are written into, made at caps time */
  gint fmt;       /* OpenJPEG's codec format, -1 while no caps were accepted */
  PmfJasperEncMode mode;
  gint clrspc; /* 0x401 sRGB, 0x501 YCbCr, 0x4000 undefined */
  PmfVideoFormat format;
  gint width, height, channels;
  gint fps_num, fps_den, par_num, par_den; /* -1 when the caps have none */
  gint stride[4], offset[4], inc[4];       /* per input component, in the input frame */
  gint cwidth[4], cheight[4];
};

struct _PmfJasperEncClass {
  PmfElementClass parent_class;
};

GType pmf_jasper_enc_get_type(void);

/* The element's debug category, created at class set-up. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_jasper_enc_debug);

G_END_DECLS
