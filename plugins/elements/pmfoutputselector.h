/* PmfOutputSelector: sends the buffers of its sink pad out of one of its request source pads
 * "src%d", the one of "active-pad" (at first the first pad requested). Downstream events go
 * out of every source pad so that each branch stays configured and ends with the stream.
 * Factory name "output-selector".
 *
 * A new "active-pad" takes over at the next buffer: the pad first gets an update of the
 * segment from the position it resumes at and, with "resend-latest", the buffer that went out
 * last on the former pad. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfOutputSelector PmfOutputSelector;
typedef struct _PmfOutputSelectorClass PmfOutputSelectorClass;
typedef struct _PmfOutputSelectorPrivate PmfOutputSelectorPrivate;

#define PMF_TYPE_OUTPUT_SELECTOR (pmf_output_selector_get_type())
#define PMF_OUTPUT_SELECTOR(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OUTPUT_SELECTOR, PmfOutputSelector))
#define PMF_IS_OUTPUT_SELECTOR(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_OUTPUT_SELECTOR))

struct _PmfOutputSelector {
  PmfElement element;

  /*< private >*/
  PmfOutputSelectorPrivate *priv;
};

struct _PmfOutputSelectorClass {
  PmfElementClass parent_class;
};

GType pmf_output_selector_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_output_selector_debug);

G_END_DECLS
