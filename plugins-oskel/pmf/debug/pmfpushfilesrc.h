/* PmfPushFileSrc ("pushfilesrc"): a file source that only pushes. It is a bin around a
 * "filesrc" whose source pad it shows as its own "src" pad, telling downstream that it cannot
 * be pulled from, so that elements after it are driven in push mode as with a network
 * source. "location" is the file's; the element handles "pushfile://" URIs, which name the
 * file as the "file://" URI after "push" would. Properties and URIs in any thread; the
 * child does the locking. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_PUSH_FILE_SRC (pmf_push_file_src_get_type())
#define PMF_PUSH_FILE_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PUSH_FILE_SRC, PmfPushFileSrc))
#define PMF_IS_PUSH_FILE_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PUSH_FILE_SRC))

typedef struct _PmfPushFileSrc PmfPushFileSrc;
typedef struct _PmfPushFileSrcClass PmfPushFileSrcClass;

struct _PmfPushFileSrc {
  PmfBin parent;

  /*< private >*/
  PmfElement *filesrc; /* the child (owned by the bin), or NULL without "filesrc"; constant */
  PmfPad *srcpad;      /* the ghost pad; set at instance set-up, constant after */
};

struct _PmfPushFileSrcClass {
  PmfBinClass parent_class;
};

GType pmf_push_file_src_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_push_file_src_debug);

G_END_DECLS
