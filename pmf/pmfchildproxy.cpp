// PmfChildProxy: children by index and by name, and property paths through them.
#include <pmf/pmfchildproxy.h>

#include <cstring>

// Resolves child and property lookups on top of the two interface functions, the child count and
// the child at an index. A path is walked from the starting object one child per step, and its
// last step is looked up as a property of the object reached. The property getter and setter both
// resolve the path first, then act on the target and drop the reference the lookup gave them.
// Nothing is locked or remembered between calls.
G_DEFINE_INTERFACE(PmfChildProxy, pmf_child_proxy, G_TYPE_OBJECT)

static void pmf_child_proxy_default_init(PmfChildProxyInterface *) {}

PmfObject *pmf_child_proxy_get_child_by_index(PmfChildProxy *parent, guint index) {
  g_return_val_if_fail(PMF_IS_CHILD_PROXY(parent), nullptr);
  PmfChildProxyInterface *iface = PMF_CHILD_PROXY_GET_INTERFACE(parent);
  // An implementation may leave a slot NULL: here that reads as no child, and in the count as 0
  // children.
  return iface->get_child_by_index ? iface->get_child_by_index(parent, index) : nullptr;
}

guint pmf_child_proxy_get_children_count(PmfChildProxy *parent) {
  g_return_val_if_fail(PMF_IS_CHILD_PROXY(parent), 0);
  PmfChildProxyInterface *iface = PMF_CHILD_PROXY_GET_INTERFACE(parent);
  return iface->get_children_count ? iface->get_children_count(parent) : 0;
}

PmfObject *pmf_child_proxy_get_child_by_name(PmfChildProxy *parent, const gchar *name) {
  g_return_val_if_fail(PMF_IS_CHILD_PROXY(parent), nullptr);
  g_return_val_if_fail(name != nullptr, nullptr);
  // The count is read once, so children may come or go during the scan; an index that no longer
  // has a child gives NULL and is skipped.
  const guint count = pmf_child_proxy_get_children_count(parent);
  for (guint i = 0; i < count; ++i) {
    PmfObject *child = pmf_child_proxy_get_child_by_index(parent, i);
    if (!child)
      continue;
    gchar *child_name = pmf_object_get_name(child);
    const bool found = child_name && std::strcmp(child_name, name) == 0;
    g_free(child_name);
    // The reference from the index lookup passes to the caller on a match; for the other children
    // it is dropped below.
    if (found)
      return child;
    pmf_object_unref(child);
  }
  return nullptr;
}

gboolean pmf_child_proxy_lookup(PmfObject *object, const gchar *name, PmfObject **target,
                                GParamSpec **pspec) {
  g_return_val_if_fail(PMF_IS_OBJECT(object), FALSE);
  g_return_val_if_fail(name != nullptr, FALSE);
  // "a::b::volume" splits into a, b and volume: two child steps and one property. An empty path
  // splits into no steps, so the loop does not run and the result is FALSE.
  gchar **steps = g_strsplit(name, "::", -1);
  // The walk holds its own reference on the object it stands at, so each step can release it
  // alike, the caller's object included.
  PmfObject *at = PMF_OBJECT(pmf_object_ref(object));
  gboolean found = FALSE;
  for (gchar **step = steps; *step && at; ++step) {
    if (step[1] == nullptr) {
      GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(at), *step);
      if (spec) {
        found = TRUE;
        if (pspec)
          *pspec = spec;
        // The out pointers are written only on success, and either may be NULL. The specification
        // comes without a reference of its own.
        if (target)
          *target = PMF_OBJECT(pmf_object_ref(at));
      }
      break;
    }
    PmfObject *child = PMF_IS_CHILD_PROXY(at)
                           ? pmf_child_proxy_get_child_by_name(PMF_CHILD_PROXY(at), *step)
                           : nullptr;
    // The parent is released only after its child has been referenced. A NULL child ends the loop
    // with nothing left to release.
    pmf_object_unref(at);
    at = child;
  }
  if (at)
    pmf_object_unref(at);
  g_strfreev(steps);
  return found;
}

void pmf_child_proxy_get_property(PmfObject *object, const gchar *name, GValue *value) {
  PmfObject *target = nullptr;
  GParamSpec *pspec = nullptr;
  if (!pmf_child_proxy_lookup(object, name, &target, &pspec)) {
    g_warning("no property %s in object %s", name, PMF_OBJECT_NAME(object));
    return;
  }
  // A zero-filled value takes the property's own type; one already initialised keeps its type, and
  // GObject converts to it where it can.
  if (!G_IS_VALUE(value))
    g_value_init(value, G_PARAM_SPEC_VALUE_TYPE(pspec));
  g_object_get_property(G_OBJECT(target), pspec->name, value);
  pmf_object_unref(target);
}

void pmf_child_proxy_set_property(PmfObject *object, const gchar *name, const GValue *value) {
  PmfObject *target = nullptr;
  GParamSpec *pspec = nullptr;
  if (!pmf_child_proxy_lookup(object, name, &target, &pspec)) {
    g_warning("no property %s in object %s", name, PMF_OBJECT_NAME(object));
    return;
  }
  g_object_set_property(G_OBJECT(target), pspec->name, value);
  pmf_object_unref(target);
}
