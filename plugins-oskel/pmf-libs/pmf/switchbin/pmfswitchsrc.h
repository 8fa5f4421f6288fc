/* PmfSwitchSrc: a bin holding one replaceable src element behind its ghost pad "src"; a
 * "fakesrc" stands in while no child is set. A child is exchanged only while the bin is NULL
 * or READY; a request made while it runs is kept and not applied. The base of the configured
 * srcs. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfSwitchSrc PmfSwitchSrc;
typedef struct _PmfSwitchSrcClass PmfSwitchSrcClass;

#define PMF_TYPE_SWITCH_SRC (pmf_switch_src_get_type())
#define PMF_SWITCH_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SWITCH_SRC, PmfSwitchSrc))
#define PMF_IS_SWITCH_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SWITCH_SRC))

struct _PmfSwitchSrc {
  PmfBin parent;

  /*< private >*/
  PmfElement *kid;     /* the installed child or the placeholder; object lock */
  PmfElement *new_kid; /* the pending child, or NULL; object lock */
  PmfPad *pad;         /* the ghost pad "src" */
  gboolean have_kid;   /* kid is a child given by the subclass; object lock */
};

struct _PmfSwitchSrcClass {
  PmfBinClass parent_class;
};

GType pmf_switch_src_get_type(void);

/* Installs |new_kid| (transfer full; NULL: the placeholder), or keeps it pending while the
 * bin runs. FALSE when the child does not reach the bin's state (the bin posts why), has no
 * "src" pad, or the placeholder cannot be made; the old child then stays. Any thread; calls
 * on one bin must not overlap. */
gboolean pmf_switch_src_set_child(PmfSwitchSrc *src, PmfElement *new_kid);
/* Installs the pending child, or the placeholder when none is pending. */
gboolean pmf_switch_src_commit_new_kid(PmfSwitchSrc *src);

G_END_DECLS
