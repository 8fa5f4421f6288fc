/* PmfSwitchSink: a bin holding one replaceable sink element behind its ghost pad "sink"; a
 * "fakesink" stands in while no child is set. A child is exchanged only while the bin is NULL
 * or READY; a request made while it runs is kept and not applied. The base of the configured
 * sinks. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfSwitchSink PmfSwitchSink;
typedef struct _PmfSwitchSinkClass PmfSwitchSinkClass;

#define PMF_TYPE_SWITCH_SINK (pmf_switch_sink_get_type())
#define PMF_SWITCH_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SWITCH_SINK, PmfSwitchSink))
#define PMF_IS_SWITCH_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SWITCH_SINK))

struct _PmfSwitchSink {
  PmfBin parent;

  /*< private >*/
  PmfElement *kid;     /* the installed child or the placeholder; object lock */
  PmfElement *new_kid; /* the pending child, or NULL; object lock */
  PmfPad *pad;         /* the ghost pad "sink" */
  gboolean have_kid;   /* kid is a child given by the subclass; object lock */
};

struct _PmfSwitchSinkClass {
  PmfBinClass parent_class;
};

GType pmf_switch_sink_get_type(void);

/* Installs |new_kid| (transfer full; NULL: the placeholder), or keeps it pending while the
 * bin runs. FALSE when the child does not reach the bin's state (the bin posts why), has no
 * "sink" pad, or the placeholder cannot be made; the old child then stays. Any thread; calls
 * on one bin must not overlap. */
gboolean pmf_switch_sink_set_child(PmfSwitchSink *sink, PmfElement *new_kid);
/* Installs the pending child, or the placeholder when none is pending. */
gboolean pmf_switch_sink_commit_new_kid(PmfSwitchSink *sink);

G_END_DECLS
