/* "jp2kdec": decodes JPEG 2000 images (a raw code stream "image/x-jpc", a code stream behind
 * an 8-byte box header "image/x-j2c", or a JP2 file "image/jp2"), one whole image per input
 * buffer, into raw RGB or YUV frames with OpenJPEG. With a framerate in the input caps it
 * works on a stream of images; it drops frames that arrive too late for downstream.
 *
 * The chain and sink events run in the upstream streaming thread; quality-of-service events
 * arrive from downstream threads and are kept under the object lock. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

#define PMF_TYPE_JASPER_DEC (pmf_jasper_dec_get_type())
#define PMF_JASPER_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_JASPER_DEC, PmfJasperDec))
#define PMF_IS_JASPER_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_JASPER_DEC))

typedef struct _PmfJasperDec PmfJasperDec;
typedef struct _PmfJasperDecClass PmfJasperDecClass;

struct _PmfJasperDec {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;

  /* Streaming-thread state (and state changes while no data flows). */
  PmfBuffer *codec_data; /* the input caps' "codec_data", put before every buffer */
  gint fmt;              /* OpenJPEG's codec format, -1 while no caps were accepted */
  gint clrspc;           /* the container's colour space, 0x4000 when it gave none */
  gint strip;            /* bytes skipped at the start of each buffer */
  PmfVideoFormat format; /* negotiated output format, 0 when none */
  gint width, height, channels;
  guint image_size;                  /* output frame size in bytes */
  gint stride[4], offset[4], inc[4]; /* per output component, in the output frame */
  gboolean alpha;                    /* the output format has alpha */
  gint cwidth[4], cheight[4];        /* per image component */
  gint cmpt[4];                      /* per output component: the image component */
  gint framerate_numerator, framerate_denominator;
  PmfSegment segment; /* time format */
  gboolean discont;   /* mark the next output discontinuous */

  /* Quality of service. */
  gdouble proportion PMF_GUARDED_BY(pmf::object_lock(this));
  PmfClockTime earliest_time PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfJasperDecClass {
  PmfElementClass parent_class;
};

GType pmf_jasper_dec_get_type(void);

/* The element's debug category, created at class set-up. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_jasper_dec_debug);

G_END_DECLS
