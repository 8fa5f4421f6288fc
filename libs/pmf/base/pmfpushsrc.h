/* PmfPushSrc: a source that only pushes. Its subclasses make buffers with create, without an
 * offset or a size to honour; the source never works in pull mode. Everything else is the
 * base source's. */
#pragma once

#include <pmf/base/pmfbasesrc.h>

G_BEGIN_DECLS

#define PMF_TYPE_PUSH_SRC (pmf_push_src_get_type())
#define PMF_PUSH_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PUSH_SRC, PmfPushSrc))
#define PMF_PUSH_SRC_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_PUSH_SRC, PmfPushSrcClass))
#define PMF_PUSH_SRC_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_PUSH_SRC, PmfPushSrcClass))
#define PMF_IS_PUSH_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PUSH_SRC))
#define PMF_IS_PUSH_SRC_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_PUSH_SRC))

typedef struct _PmfPushSrc PmfPushSrc;
typedef struct _PmfPushSrcClass PmfPushSrcClass;

struct _PmfPushSrc {
  PmfBaseSrc parent;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

struct _PmfPushSrcClass {
  PmfBaseSrcClass parent_class;

  /* Makes the next buffer into |*buf| (transfer full). Streaming thread. */
  PmfFlowReturn (*create)(PmfPushSrc *src, PmfBuffer **buf);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_push_src_get_type(void);

G_END_DECLS
