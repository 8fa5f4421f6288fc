// The property probe interface: probable properties, probing and the values found.

#include <pmf/interfaces/propertyprobe.h>

#include <pmf/interfaces/interfaces_private.h>

#include <cstring>

namespace {

// The probable property |name| of |probe|, or NULL with a warning.
const GParamSpec *find_property(PmfPropertyProbe *probe, const gchar *name) {
  const GParamSpec *pspec = pmf_property_probe_get_property(probe, name);
  // Callers have already checked the probe, which matters because the warning reads its type name.
  if (!pspec)
    g_warning("%s has no probable property \"%s\"", G_OBJECT_TYPE_NAME(probe), name);
  return pspec;
}

}  // namespace

GType pmf_property_probe_get_type(void) {
  static gsize type = 0;
  return pmf::interfaces::register_interface_once(
      &type,
      {"PmfPropertyProbe", sizeof(PmfPropertyProbeInterface), nullptr, nullptr, G_TYPE_OBJECT});
}

const GList *pmf_property_probe_get_properties(PmfPropertyProbe *probe) {
  g_return_val_if_fail(PMF_IS_PROPERTY_PROBE(probe), nullptr);
  PmfPropertyProbeInterface *iface = PMF_PROPERTY_PROBE_GET_IFACE(probe);
  // NULL can mean an empty list or an element without the slot; callers cannot tell them apart.
  return iface->get_properties ? iface->get_properties(probe) : nullptr;
}

// Walks the list in order and returns NULL silently when nothing matches, so it can be used to
// test whether a property is probable. The find_property helper adds the warning.
const GParamSpec *pmf_property_probe_get_property(PmfPropertyProbe *probe, const gchar *name) {
  g_return_val_if_fail(PMF_IS_PROPERTY_PROBE(probe), nullptr);
  g_return_val_if_fail(name != nullptr, nullptr);
  for (const GList *l = pmf_property_probe_get_properties(probe); l; l = l->next) {
    auto *pspec = static_cast<const GParamSpec *>(l->data);
    // The match is exact. GObject stores names with dashes, so "device_name" does not find
    // "device-name".
    if (std::strcmp(pspec->name, name) == 0)
      return pspec;
  }
  return nullptr;
}

// The slot receives the property id as well as the spec, so an implementation can switch on it as
// in set_property. The id is assigned when a class installs the property, so pass a spec taken
// from the probe's list. Without a slot the call does nothing.
void pmf_property_probe_probe_property(PmfPropertyProbe *probe, const GParamSpec *pspec) {
  g_return_if_fail(PMF_IS_PROPERTY_PROBE(probe));
  g_return_if_fail(pspec != nullptr);
  PmfPropertyProbeInterface *iface = PMF_PROPERTY_PROBE_GET_IFACE(probe);
  if (iface->probe_property)
    iface->probe_property(probe, pspec->param_id, pspec);
}

void pmf_property_probe_probe_property_name(PmfPropertyProbe *probe, const gchar *name) {
  g_return_if_fail(PMF_IS_PROPERTY_PROBE(probe));
  g_return_if_fail(name != nullptr);
  if (const GParamSpec *pspec = find_property(probe, name))
    pmf_property_probe_probe_property(probe, pspec);
}

// FALSE also covers an element without the slot and a failed argument check, so it does not prove
// that values have been probed.
gboolean pmf_property_probe_needs_probe(PmfPropertyProbe *probe, const GParamSpec *pspec) {
  g_return_val_if_fail(PMF_IS_PROPERTY_PROBE(probe), FALSE);
  g_return_val_if_fail(pspec != nullptr, FALSE);
  PmfPropertyProbeInterface *iface = PMF_PROPERTY_PROBE_GET_IFACE(probe);
  return iface->needs_probe ? iface->needs_probe(probe, pspec->param_id, pspec) : FALSE;
}

gboolean pmf_property_probe_needs_probe_name(PmfPropertyProbe *probe, const gchar *name) {
  g_return_val_if_fail(PMF_IS_PROPERTY_PROBE(probe), FALSE);
  g_return_val_if_fail(name != nullptr, FALSE);
  const GParamSpec *pspec = find_property(probe, name);
  return pspec ? pmf_property_probe_needs_probe(probe, pspec) : FALSE;
}

// Returns what the slot gives without probing first; NULL also stands for a missing slot.
GValueArray *pmf_property_probe_get_values(PmfPropertyProbe *probe, const GParamSpec *pspec) {
  g_return_val_if_fail(PMF_IS_PROPERTY_PROBE(probe), nullptr);
  g_return_val_if_fail(pspec != nullptr, nullptr);
  PmfPropertyProbeInterface *iface = PMF_PROPERTY_PROBE_GET_IFACE(probe);
  return iface->get_values ? iface->get_values(probe, pspec->param_id, pspec) : nullptr;
}

GValueArray *pmf_property_probe_get_values_name(PmfPropertyProbe *probe, const gchar *name) {
  g_return_val_if_fail(PMF_IS_PROPERTY_PROBE(probe), nullptr);
  g_return_val_if_fail(name != nullptr, nullptr);
  const GParamSpec *pspec = find_property(probe, name);
  return pspec ? pmf_property_probe_get_values(probe, pspec) : nullptr;
}

// Probes only if the element asks for it, then reads the values. An element without needs_probe is
// therefore never probed from here, even if it has probe_property. Probing returns no status, so a
// failure can show only in the values. No lock is held across the three steps.
GValueArray *pmf_property_probe_probe_and_get_values(PmfPropertyProbe *probe,
                                                     const GParamSpec *pspec) {
  g_return_val_if_fail(PMF_IS_PROPERTY_PROBE(probe), nullptr);
  g_return_val_if_fail(pspec != nullptr, nullptr);
  if (pmf_property_probe_needs_probe(probe, pspec))
    pmf_property_probe_probe_property(probe, pspec);
  return pmf_property_probe_get_values(probe, pspec);
}

// Looks the name up once and reuses the spec for all steps, so an unknown name gives one warning
// and NULL.
GValueArray *pmf_property_probe_probe_and_get_values_name(PmfPropertyProbe *probe,
                                                          const gchar *name) {
  g_return_val_if_fail(PMF_IS_PROPERTY_PROBE(probe), nullptr);
  g_return_val_if_fail(name != nullptr, nullptr);
  const GParamSpec *pspec = find_property(probe, name);
  return pspec ? pmf_property_probe_probe_and_get_values(probe, pspec) : nullptr;
}
