/* PmfBz2dec: decompresses bzip2 streams ("application/x-bzip") into buffers of "buffer-size"
 * bytes numbered by their byte offset in the decompressed data; the first buffer, of
 * "first-buffer-size" bytes, is type-found and its caps are kept on the source pad. Streams
 * that follow one another (as the bzip2 tool writes them when files are joined) decode as one.
 * Factory name "bz2dec". */
#pragma once

#include <bzlib.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_BZ2DEC (pmf_bz2dec_get_type())
#define PMF_BZ2DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BZ2DEC, PmfBz2dec))
#define PMF_IS_BZ2DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BZ2DEC))

typedef struct _PmfBz2dec PmfBz2dec;
typedef struct _PmfBz2decClass PmfBz2decClass;

/* The streaming thread owns the decompressor; the state change restarts it while no data
 * flows. The sizes are read by the streaming thread and set by the application. */
struct _PmfBz2dec {
  PmfElement element;

  /*< private >*/
  PmfPad *sink;
  PmfPad *src;
  guint first_buffer_size; /* size of the first, type-found output buffer */
  guint buffer_size;       /* size of the later output buffers */
  gboolean ready;          /* the decompressor is started */
  bz_stream stream;
  guint64 offset;    /* bytes pushed since the decompressor was started */
  gboolean finished; /* the running decompressor reached the end of its stream */
};

struct _PmfBz2decClass {
  PmfElementClass parent_class;
};

GType pmf_bz2dec_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_bz2dec_debug);

G_END_DECLS
