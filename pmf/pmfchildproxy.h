/* PmfChildProxy: an interface for objects that hold child objects of their own (the bands of
 * an equaliser), reached by index or by name. A property of a child is named by a path,
 * "child::property" (children may nest: "a::b::property"), here and in pipeline descriptions.
 *
 * Threads: the functions may be called from any thread; what they see of the children is what
 * the implementation's two functions report at that moment. */
#pragma once

#include <pmf/pmfobject.h>

G_BEGIN_DECLS

typedef struct _PmfChildProxy PmfChildProxy; /* any object implementing the interface */
typedef struct _PmfChildProxyInterface PmfChildProxyInterface;

#define PMF_TYPE_CHILD_PROXY (pmf_child_proxy_get_type())
#define PMF_CHILD_PROXY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CHILD_PROXY, PmfChildProxy))
#define PMF_IS_CHILD_PROXY(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CHILD_PROXY))
#define PMF_CHILD_PROXY_GET_INTERFACE(obj) \
  (G_TYPE_INSTANCE_GET_INTERFACE((obj), PMF_TYPE_CHILD_PROXY, PmfChildProxyInterface))

struct _PmfChildProxyInterface {
  GTypeInterface parent;

  /* The child at |index| (a new reference), or NULL past the last. */
  PmfObject *(*get_child_by_index)(PmfChildProxy *parent, guint index);
  /* The number of children. */
  guint (*get_children_count)(PmfChildProxy *parent);
};

GType pmf_child_proxy_get_type(void);

/* The child at |index| (a new reference), or NULL. */
PmfObject *pmf_child_proxy_get_child_by_index(PmfChildProxy *parent, guint index);
/* The number of children. */
guint pmf_child_proxy_get_children_count(PmfChildProxy *parent);
/* The first child named |name| (a new reference), or NULL. */
PmfObject *pmf_child_proxy_get_child_by_name(PmfChildProxy *parent, const gchar *name);

/* Resolves the property path |name| from |object|: TRUE with the object holding the property
 * (a new reference in |*target|) and its specification (in |*pspec|), FALSE when a step of
 * the path names no child or the last names no property. */
gboolean pmf_child_proxy_lookup(PmfObject *object, const gchar *name, PmfObject **target,
                                GParamSpec **pspec);
/* Reads or writes the property at the path |name| from |object| (g_object_get_property and
 * g_object_set_property on the child); a path that does not resolve gives a warning. */
void pmf_child_proxy_get_property(PmfObject *object, const gchar *name, GValue *value);
void pmf_child_proxy_set_property(PmfObject *object, const gchar *name, const GValue *value);

G_END_DECLS
