/* PmfCamerabinInputSelector: the camera bin's N-to-1 selector. Any number of request sink
 * pads "sink%d" (of type PmfCamerabinSelectorPad) and one source pad "src"; the data and
 * events of the active sink pad pass, the others are dropped ("select-all" lets all pass).
 * To switch without a gap, the application emits "block" (which holds the streaming threads
 * and answers the active input's running time), then "switch" with the new pad, the running
 * time at which the old input's segment closes and the one at which the new input's segment
 * starts.
 *
 * Made by type; it has no element factory.
 *
 * Threads: the application thread calls "block", "switch" and the properties; one streaming
 * thread per sink pad runs its chain, event and allocation functions; the source pad's
 * functions run in the downstream threads. The selector's `lock` guards its fields and each
 * pad's object lock the pad's segment, tags and always_ok; when both are taken, the
 * selector's lock comes first. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfCamerabinInputSelector PmfCamerabinInputSelector;
typedef struct _PmfCamerabinInputSelectorClass PmfCamerabinInputSelectorClass;
typedef struct _PmfCamerabinSelectorPad PmfCamerabinSelectorPad;
typedef struct _PmfCamerabinSelectorPadClass PmfCamerabinSelectorPadClass;

#define PMF_TYPE_CAMERABIN_INPUT_SELECTOR (pmf_camerabin_input_selector_get_type())
#define PMF_CAMERABIN_INPUT_SELECTOR(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CAMERABIN_INPUT_SELECTOR, PmfCamerabinInputSelector))
#define PMF_IS_CAMERABIN_INPUT_SELECTOR(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CAMERABIN_INPUT_SELECTOR))

#define PMF_TYPE_CAMERABIN_SELECTOR_PAD (pmf_camerabin_selector_pad_get_type())
#define PMF_CAMERABIN_SELECTOR_PAD(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CAMERABIN_SELECTOR_PAD, PmfCamerabinSelectorPad))
#define PMF_IS_CAMERABIN_SELECTOR_PAD(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CAMERABIN_SELECTOR_PAD))

struct _PmfCamerabinInputSelector {
  PmfElement element;

  PmfPad *srcpad;
  pmf::Mutex lock;                             /* guards the fields below */
  PmfPad *active_sinkpad PMF_GUARDED_BY(lock); /* a reference, or NULL */
  guint32 n_pads PMF_GUARDED_BY(lock);
  guint32 padcount PMF_GUARDED_BY(lock);
  PmfSegment segment PMF_GUARDED_BY(lock); /* closes the previous input */
  /* a closing segment goes out before the next buffer */
  gboolean pending_close PMF_GUARDED_BY(lock);
  GCond cond; /* signalled when blocking ends or flushing starts */
  gboolean blocked PMF_GUARDED_BY(lock);
  gboolean flushing PMF_GUARDED_BY(lock);
  gboolean select_all PMF_GUARDED_BY(lock);
};

struct _PmfCamerabinInputSelectorClass {
  PmfElementClass parent_class;

  gint64 (*block)(PmfCamerabinInputSelector *self);
  void (*switch_)(PmfCamerabinInputSelector *self, PmfPad *pad, gint64 stop_time,
                  gint64 start_time);
};

struct _PmfCamerabinSelectorPad {
  PmfPad parent;

  gboolean active; /* data or an event came since the last reset */
  gboolean eos;
  gboolean discont;         /* a buffer was dropped: mark the next forwarded one */
  gboolean always_ok;       /* object lock */
  PmfSegment segment;       /* object lock */
  PmfTagList *tags;         /* object lock */
  gboolean segment_pending; /* its segment goes out before its next forwarded buffer */
};

struct _PmfCamerabinSelectorPadClass {
  PmfPadClass parent_class;
};

GType pmf_camerabin_input_selector_get_type(void);
GType pmf_camerabin_selector_pad_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_camerabin_input_selector_debug);

G_END_DECLS
