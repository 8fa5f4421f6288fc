/* PmfSplitFileSrc: reads a file cut into parts as one stream of bytes. Factory name
 * "splitfilesrc".
 *
 * "location" is a wildcard pattern ('*' and '?') of the parts' file names; only its last path
 * component is matched, in the directory the rest names (the current one when none). The
 * matching files, sorted by name, make one stream whose size is the sum of theirs; the source
 * serves any byte range of it, in push and pull mode, so that demuxers can seek.
 *
 * Errors: no location or no file matching it (RESOURCE not-found), a part that cannot be
 * opened (RESOURCE open-read) or read (RESOURCE read). */
#pragma once

#include <pmf/base/pmfbasesrc.h>

G_BEGIN_DECLS

typedef struct _PmfSplitFileSrc PmfSplitFileSrc;
typedef struct _PmfSplitFileSrcClass PmfSplitFileSrcClass;
typedef struct _PmfSplitFileSrcPrivate PmfSplitFileSrcPrivate;

#define PMF_TYPE_SPLIT_FILE_SRC (pmf_split_file_src_get_type())
#define PMF_SPLIT_FILE_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SPLIT_FILE_SRC, PmfSplitFileSrc))
#define PMF_IS_SPLIT_FILE_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SPLIT_FILE_SRC))

struct _PmfSplitFileSrc {
  PmfBaseSrc parent;
  /*< private >*/
};

struct _PmfSplitFileSrcClass {
  PmfBaseSrcClass parent_class;
};

GType pmf_split_file_src_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_split_file_src_debug);

G_END_DECLS
