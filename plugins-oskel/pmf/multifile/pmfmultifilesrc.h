/* PmfMultiFileSrc: reads each file of a numbered series as one buffer. Factory name
 * "multifilesrc".
 *
 * "location" is a file-name pattern with one integer conversion (the default "%05d"), filled
 * with "index" (0 by default), which counts up by one per file read. The first missing file
 * after at least one was read ends the stream, or with "loop" starts the series again at 0.
 * Buffers carry "caps" (ANY when unset) and their byte offsets in the series.
 *
 * Errors: a location that is not such a pattern (RESOURCE settings), a first file that
 * cannot be read (RESOURCE read). */
#pragma once

#include <pmf/base/pmfpushsrc.h>
#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

typedef struct _PmfMultiFileSrc PmfMultiFileSrc;
typedef struct _PmfMultiFileSrcClass PmfMultiFileSrcClass;

#define PMF_TYPE_MULTI_FILE_SRC (pmf_multi_file_src_get_type())
#define PMF_MULTI_FILE_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MULTI_FILE_SRC, PmfMultiFileSrc))
#define PMF_IS_MULTI_FILE_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MULTI_FILE_SRC))

struct _PmfMultiFileSrc {
  PmfPushSrc parent;

  /*< private >*/
  gchar *filename PMF_GUARDED_BY(pmf::object_lock(this)); /* the pattern */
  gint index PMF_GUARDED_BY(pmf::object_lock(this));      /* the next file's number */
  PmfCaps *caps PMF_GUARDED_BY(pmf::object_lock(this));   /* of the buffers, or NULL */
  gboolean loop PMF_GUARDED_BY(pmf::object_lock(this));
  /* Streaming thread: */
  gboolean successful_read; /* a file was read since the source started */
  guint64 offset;           /* bytes read so far */
};

struct _PmfMultiFileSrcClass {
  PmfPushSrcClass parent_class;
};

GType pmf_multi_file_src_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_multi_file_src_debug);

G_END_DECLS
