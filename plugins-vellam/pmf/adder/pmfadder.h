/* PmfAdder: mixes the raw audio of its request pads "sink%d" into "src": signed integers of
 * 8, 16 or 32 bits or floats of 32 or 64 bits, one format for every pad; integer sums
 * saturate; a pad that has ended counts as silence, and the stream ends when every pad has
 * ended. Pads may be requested and released while playing. A seek on "src" goes to every
 * sink pad, with one flush downstream; the segment that follows keeps the seek's rate.
 * Factory name "adder". */
#pragma once

#include <pmf/base/pmfcollectpads.h>

G_BEGIN_DECLS

typedef struct _PmfAdder PmfAdder;
typedef struct _PmfAdderClass PmfAdderClass;
typedef struct _PmfAdderPrivate PmfAdderPrivate;

#define PMF_TYPE_ADDER (pmf_adder_get_type())
#define PMF_ADDER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_ADDER, PmfAdder))
#define PMF_IS_ADDER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_ADDER))

struct _PmfAdder {
  PmfElement element;

  /*< private >*/
  PmfPad *srcpad;
  PmfCollectPads *collect;
  PmfAdderPrivate *priv;
};

struct _PmfAdderClass {
  PmfElementClass parent_class;
};

GType pmf_adder_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_adder_debug);

G_END_DECLS
