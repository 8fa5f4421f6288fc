/* "jpegenc": encodes raw pictures (I420, YUY2 or packed RGB in the video library's layout) into
 * JPEG images with libjpeg, one image a buffer with the picture's timestamps. I420 keeps its
 * 4:2:0 chroma, YUY2 its 4:2:2, RGB is sampled 4:2:0.
 *
 * Properties "quality" (0 to 100, default 85) and "idct-method" (PmfIDCTMethod, default
 * "islow": libjpeg's forward DCT), read for each picture.
 *
 * Everything runs in the upstream streaming thread, apart from the state changes and the
 * properties in the application thread. */
#pragma once

#include <pmf/base/pmfencoder.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_JPEG_ENC (pmf_jpeg_enc_get_type())
#define PMF_JPEG_ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_JPEG_ENC, PmfJpegEnc))
#define PMF_IS_JPEG_ENC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_JPEG_ENC))

typedef struct _PmfJpegEnc PmfJpegEnc;
typedef struct _PmfJpegEncClass PmfJpegEncClass;

struct _PmfJpegEnc {
  PmfEncoder parent;

  /*< private >*/
  gint quality PMF_GUARDED_BY(pmf::object_lock(this));
  gint idct_method PMF_GUARDED_BY(pmf::object_lock(this));
  /* The fields below belong to the streaming thread (and to state changes while no data
   * flows). */
  gpointer codec;             /* PmfJpegCodec, from READY on */
  gint format, width, height; /* of the sink caps; 0 before */
};

struct _PmfJpegEncClass {
  PmfEncoderClass parent_class;
};

GType pmf_jpeg_enc_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_jpegenc_debug);

G_END_DECLS
