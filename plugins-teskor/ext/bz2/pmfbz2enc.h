/* PmfBz2enc: compresses whatever reaches its sink pad into one bzip2 stream
 * ("application/x-bzip"), finished at end of stream, in output buffers of "buffer-size" bytes
 * numbered by their byte offset in the compressed stream. Factory name "bz2enc". */
#pragma once

#include <bzlib.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_BZ2ENC (pmf_bz2enc_get_type())
#define PMF_BZ2ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BZ2ENC, PmfBz2enc))
#define PMF_IS_BZ2ENC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BZ2ENC))

typedef struct _PmfBz2enc PmfBz2enc;
typedef struct _PmfBz2encClass PmfBz2encClass;

/* Everything below belongs to the streaming thread, except that setting "block-size" restarts
 * the compressor from the application thread: it is meant to be set while no data flows. */
struct _PmfBz2enc {
  PmfElement element;

  /*< private >*/
  PmfPad *sink;
  PmfPad *src;
  guint block_size;  /* bzip2 block size, 1-9 (units of 100 000 bytes) */
  guint buffer_size; /* size of each output buffer requested */
  gboolean ready;    /* the compressor is started */
  bz_stream stream;
  guint64 offset; /* bytes pushed since the compressor was started */
};

struct _PmfBz2encClass {
  PmfElementClass parent_class;
};

GType pmf_bz2enc_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_bz2enc_debug);

G_END_DECLS
