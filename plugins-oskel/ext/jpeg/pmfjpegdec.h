/* "jpegdec": decodes JPEG images with libjpeg into I420, Y42B or Y444 (as the image's chroma is
 * sampled), grey or packed RGB (any other image, or when downstream takes no YUV), in the video
 * library's layout. Input may be one image a buffer (JPEG files, motion JPEG from a demuxer) or
 * images cut anywhere across buffers: the element finds each image's SOI and EOI markers itself.
 * Pictures take the timestamp of the buffer their image begins, else follow the previous one by
 * a frame of the caps' rate. A damaged image is a decode warning, an error after a run of them.
 * The source pad converts between time, bytes and pictures in queries, and reports upstream's
 * latency as its own (it holds nothing back).
 *
 * Property "idct-method" (PmfIDCTMethod, default "islow"): libjpeg's inverse DCT.
 *
 * Everything runs in the upstream streaming thread, apart from the state changes and the
 * property in the application thread. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/base/pmfdecoder.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_JPEG_DEC (pmf_jpeg_dec_get_type())
#define PMF_JPEG_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_JPEG_DEC, PmfJpegDec))
#define PMF_IS_JPEG_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_JPEG_DEC))

typedef struct _PmfJpegDec PmfJpegDec;
typedef struct _PmfJpegDecClass PmfJpegDecClass;

struct _PmfJpegDec {
  PmfDecoder parent;

  /*< private >*/
  gint idct_method PMF_GUARDED_BY(pmf::object_lock(this));
  /* The fields below belong to the streaming thread (and to state changes while no data
   * flows). */
  gpointer codec;             /* PmfJpegCodec */
  PmfAdapter *adapter;        /* input not yet cut into images */
  gint format, width, height; /* of the caps set on the source pad; 0 before */
  gint fps_n, fps_d;          /* from the sink caps; 0/1 when they have none */
  PmfClockTime next_ts;       /* of a picture whose image came without a timestamp */
  gboolean discont;
  guint64 decoded; /* pictures pushed since READY */
};

struct _PmfJpegDecClass {
  PmfDecoderClass parent_class;
};

GType pmf_jpeg_dec_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_jpegdec_debug);

G_END_DECLS
