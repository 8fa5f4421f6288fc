/* PmfFdSrc ("fdsrc"): reads from a file descriptor that the application opened.
 *
 * "fd" (standard input by default) is read when it has data, "blocksize" bytes at most at a
 * time, until the end of its data; a flush or a state change ends a wait for data at once.
 * A descriptor of a regular file is seekable in bytes and has a size. The descriptor is
 * taken when the source starts and stays the application's: the source never closes it. */
#pragma once

#include <pmf/base/pmfpushsrc.h>

G_BEGIN_DECLS

#define PMF_TYPE_FD_SRC (pmf_fd_src_get_type())
#define PMF_FD_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FD_SRC, PmfFdSrc))
#define PMF_IS_FD_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FD_SRC))

typedef struct _PmfFdSrc PmfFdSrc;
typedef struct _PmfFdSrcClass PmfFdSrcClass;
typedef struct _PmfFdSrcPrivate PmfFdSrcPrivate;

struct _PmfFdSrc {
  PmfPushSrc element;

  /*< private >*/
  PmfFdSrcPrivate *priv;
};

struct _PmfFdSrcClass {
  PmfPushSrcClass parent_class;
};

GType pmf_fd_src_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_fd_src_debug);

G_END_DECLS
