/* PmfIdentity ("identity"): passes data unchanged, and can look at it on the way.
 *
 * Every buffer may be reported ("last-message", announced by notify, unless "silent"; the
 * "handoff" signal with "signal-handoffs"; a hex dump on standard output with "dump"),
 * checked ("check-perfect": a gap or overlap in timestamps or offsets is logged as a
 * warning), held back ("sync": until the clock reaches its running time; "sleep-time":
 * microseconds after each buffer), dropped at random ("drop-probability"), or restamped
 * ("datarate": timestamps and durations from the byte count at that many bytes per second;
 * "single-segment": one time segment from 0 goes downstream and every buffer carries its
 * running time). "error-after" fails the stream with an error at that buffer. */
#pragma once

#include <pmf/base/pmfbasetransform.h>

G_BEGIN_DECLS

#define PMF_TYPE_IDENTITY (pmf_identity_get_type())
#define PMF_IDENTITY(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_IDENTITY, PmfIdentity))
#define PMF_IS_IDENTITY(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_IDENTITY))

typedef struct _PmfIdentity PmfIdentity;
typedef struct _PmfIdentityClass PmfIdentityClass;
typedef struct _PmfIdentityPrivate PmfIdentityPrivate;

struct _PmfIdentity {
  PmfBaseTransform trans;

  /*< private >*/
  PmfIdentityPrivate *priv;
};

struct _PmfIdentityClass {
  PmfBaseTransformClass trans_class;

  /* signal "handoff": a buffer is about to leave (transfer none) */
  void (*handoff)(PmfElement *element, PmfBuffer *buffer);
};

GType pmf_identity_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_identity_debug);

G_END_DECLS
