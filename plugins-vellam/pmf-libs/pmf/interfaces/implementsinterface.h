/* PmfImplementsInterface: lets an element say which of the interfaces it implements are
 * usable now.
 *
 * An element type implements an interface such as PmfMixer or PmfTuner for all its instances,
 * but an instance may be able to serve it only in some states (a device element once its
 * device is open, a bin once it has a child that offers it). Such an element implements
 * PmfImplementsInterface too and answers the supported slot; callers ask through
 * pmf_implements_interface_check before using the interface.
 *
 * Threads: the check may be called from any thread; implementations guard what they read. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfImplementsInterface PmfImplementsInterface;
typedef struct _PmfImplementsInterfaceClass PmfImplementsInterfaceClass;

#define PMF_TYPE_IMPLEMENTS_INTERFACE (pmf_implements_interface_get_type())
#define PMF_IMPLEMENTS_INTERFACE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_IMPLEMENTS_INTERFACE, PmfImplementsInterface))
#define PMF_IS_IMPLEMENTS_INTERFACE(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_IMPLEMENTS_INTERFACE))
#define PMF_IMPLEMENTS_INTERFACE_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_INTERFACE((obj), PMF_TYPE_IMPLEMENTS_INTERFACE, PmfImplementsInterfaceClass))

/* For the IS and cast macros of the interfaces whose use depends on the instance. */
#define PMF_IMPLEMENTS_INTERFACE_CHECK_INSTANCE_TYPE(obj, type) \
  (pmf_implements_interface_check((obj), (type)))
#define PMF_IMPLEMENTS_INTERFACE_CHECK_INSTANCE_CAST(obj, type, cast_t) \
  ((cast_t *)pmf_implements_interface_cast((obj), (type)))

struct _PmfImplementsInterfaceClass {
  GTypeInterface parent;

  /* TRUE when the instance can serve |iface_type| now. Unset, every interface the type
   * implements is usable. */
  gboolean (*supported)(PmfImplementsInterface *iface, GType iface_type);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

/* The interface; its prerequisite is PmfElement. */
GType pmf_implements_interface_get_type(void);

/* TRUE when |from| implements the interface |type| and, if it implements
 * PmfImplementsInterface, its supported slot says that the interface is usable now. FALSE
 * for NULL. */
gboolean pmf_implements_interface_check(gpointer from, GType type);

/* |from| (transfer none) when pmf_implements_interface_check holds; otherwise NULL with a
 * critical. */
gpointer pmf_implements_interface_cast(gpointer from, GType type);

G_END_DECLS
