/* PmfTee: sends every buffer and downstream event it receives on its sink pad out of each of
 * its request source pads "src%d". Factory name "tee".
 *
 * A branch that is not linked does not stop the others: the result of a push is NOT_LINKED
 * only when no source pad is linked; any other failure of a branch is returned upstream at
 * once. Buffer allocation asks the pad of "alloc-pad" (the first source pad requested,
 * unless set otherwise), then the other source pads until one is linked. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfTee PmfTee;
typedef struct _PmfTeeClass PmfTeeClass;
typedef struct _PmfTeePrivate PmfTeePrivate;

#define PMF_TYPE_TEE (pmf_tee_get_type())
#define PMF_TEE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TEE, PmfTee))
#define PMF_IS_TEE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_TEE))

struct _PmfTee {
  PmfElement element;

  /*< private >*/
  PmfTeePrivate *priv;
};

struct _PmfTeeClass {
  PmfElementClass parent_class;
};

GType pmf_tee_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_tee_debug);

G_END_DECLS
