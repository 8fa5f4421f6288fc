/* PmfInputSelector: lets the stream of one of its request sink pads "sink%d" through to its
 * source pad, the pad of "active-pad", and drops the others ("select-all" lets them all
 * through). Factory name "input-selector".
 *
 * Sink pads are named in the order they are requested ("sink0", "sink1", ...). Until one is
 * chosen, the first pad that receives data becomes the active one. A pad that is not active
 * answers OK to what it drops, so that its upstream keeps going; the first buffer it lets
 * through after it becomes active again is marked discontinuous.
 *
 * Switching keeps the running time downstream continuous: the stream of the former pad is
 * closed at its current running time by an update of its segment, and the segment of the new
 * pad is moved to start at that running time before its next buffer. With "sync-streams", the
 * streaming threads of the inactive pads wait until the active stream has reached the
 * running time of their buffers before dropping them, so that every input stays level with
 * the active one and a switch resumes where the active stream is. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfInputSelector PmfInputSelector;
typedef struct _PmfInputSelectorClass PmfInputSelectorClass;
typedef struct _PmfInputSelectorPrivate PmfInputSelectorPrivate;

#define PMF_TYPE_INPUT_SELECTOR (pmf_input_selector_get_type())
#define PMF_INPUT_SELECTOR(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_INPUT_SELECTOR, PmfInputSelector))
#define PMF_IS_INPUT_SELECTOR(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_INPUT_SELECTOR))

struct _PmfInputSelector {
  PmfElement element;

  /*< private >*/
  PmfInputSelectorPrivate *priv;
};

struct _PmfInputSelectorClass {
  PmfElementClass parent_class;
};

GType pmf_input_selector_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_input_selector_debug);

G_END_DECLS
