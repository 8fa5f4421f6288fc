/* PmfPropertyProbe: lets an object list the values a property may take (the devices that
 * a "device" property can name, for instance), found by probing the system.
 *
 * The object names the properties it can probe; for each it says whether a probe is needed
 * (the values are not known yet or may have changed), probes on request, and hands out the
 * values found. The value arrays are new for each call; the caller frees them with
 * g_value_array_free.
 *
 * Threads: probing may block for as long as the system takes to answer; call it from the
 * application's thread. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef struct _PmfPropertyProbe PmfPropertyProbe;
typedef struct _PmfPropertyProbeInterface PmfPropertyProbeInterface;

#define PMF_TYPE_PROPERTY_PROBE (pmf_property_probe_get_type())
#define PMF_PROPERTY_PROBE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PROPERTY_PROBE, PmfPropertyProbe))
#define PMF_IS_PROPERTY_PROBE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PROPERTY_PROBE))
#define PMF_PROPERTY_PROBE_GET_IFACE(obj) \
  (G_TYPE_INSTANCE_GET_INTERFACE((obj), PMF_TYPE_PROPERTY_PROBE, PmfPropertyProbeInterface))

struct _PmfPropertyProbeInterface {
  GTypeInterface klass;

  /* the GParamSpecs of the properties that can be probed (the object keeps the list) */
  const GList *(*get_properties)(PmfPropertyProbe *probe);
  gboolean (*needs_probe)(PmfPropertyProbe *probe, guint prop_id, const GParamSpec *pspec);
  void (*probe_property)(PmfPropertyProbe *probe, guint prop_id, const GParamSpec *pspec);
  /* the values found (transfer full), or NULL */
  GValueArray *(*get_values)(PmfPropertyProbe *probe, guint prop_id, const GParamSpec *pspec);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_property_probe_get_type(void);

/* The properties that can be probed (transfer none), or NULL. */
const GList *pmf_property_probe_get_properties(PmfPropertyProbe *probe);
/* The probable property named |name| (transfer none), or NULL. */
const GParamSpec *pmf_property_probe_get_property(PmfPropertyProbe *probe, const gchar *name);

void pmf_property_probe_probe_property(PmfPropertyProbe *probe, const GParamSpec *pspec);
void pmf_property_probe_probe_property_name(PmfPropertyProbe *probe, const gchar *name);

gboolean pmf_property_probe_needs_probe(PmfPropertyProbe *probe, const GParamSpec *pspec);
gboolean pmf_property_probe_needs_probe_name(PmfPropertyProbe *probe, const gchar *name);

/* The values found by the last probe (transfer full), or NULL. */
GValueArray *pmf_property_probe_get_values(PmfPropertyProbe *probe, const GParamSpec *pspec);
GValueArray *pmf_property_probe_get_values_name(PmfPropertyProbe *probe, const gchar *name);

/* Probes first when a probe is needed, then returns the values (transfer full), or NULL. */
GValueArray *pmf_property_probe_probe_and_get_values(PmfPropertyProbe *probe,
                                                     const GParamSpec *pspec);
GValueArray *pmf_property_probe_probe_and_get_values_name(PmfPropertyProbe *probe,
                                                          const gchar *name);

G_END_DECLS
