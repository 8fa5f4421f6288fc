/* PmfFileSrc ("filesrc"): reads a file.
 *
 * "location" names the file (or a "file" URI through the URI handler); it can change only
 * while no file is open. A regular file (or a block device) is random access: the source
 * works in push mode and in pull mode, seeks in bytes and knows its size. Other files (a
 * pipe, a character device) are read from start to end in push mode.
 *
 * Errors, posted when the source starts: no location, or a file that does not exist
 * (RESOURCE not-found), a file that cannot be opened or is a directory (RESOURCE
 * open-read); later a failing read (RESOURCE read). Each names the file. */
#pragma once

#include <pmf/base/pmfbasesrc.h>

G_BEGIN_DECLS

#define PMF_TYPE_FILE_SRC (pmf_file_src_get_type())
#define PMF_FILE_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FILE_SRC, PmfFileSrc))
#define PMF_IS_FILE_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FILE_SRC))

typedef struct _PmfFileSrc PmfFileSrc;
typedef struct _PmfFileSrcClass PmfFileSrcClass;
typedef struct _PmfFileSrcPrivate PmfFileSrcPrivate;

struct _PmfFileSrc {
  PmfBaseSrc element;

  /*< private >*/
  PmfFileSrcPrivate *priv;
};

struct _PmfFileSrcClass {
  PmfBaseSrcClass parent_class;
};

GType pmf_file_src_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_file_src_debug);

G_END_DECLS
