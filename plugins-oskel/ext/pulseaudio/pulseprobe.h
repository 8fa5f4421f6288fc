/* The device probe of the PulseAudio elements: lists, on request, the names of a server's
 * sinks and/or sources as the possible values of the owner's "device" property. A probe
 * connects with a main loop and a context of its own that last only as long as the probe.
 *
 * Threads: everything runs in the calling (application) thread, which waits on the probe's own
 * main loop; nothing of a probe outlives the call. The record is used by one thread at a time
 * (its owner's application thread). */
#pragma once

#include <pmf/pmf.h>
#include <pulse/pulseaudio.h>

G_BEGIN_DECLS

typedef struct _PmfPulseProbe {
  GObject *object;         /* the owning element (not a reference); it finds its probe again */
  gchar *server;           /* NULL for the default */
  GList *devices;          /* owned device names found by the last probe */
  guint devices_valid : 1; /* `devices` holds a completed probe */
  guint operation_success : 1;
  guint enumerate_sinks : 1;
  guint enumerate_sources : 1;
  pa_threaded_mainloop *mainloop; /* only during a probe */
  pa_context *context;            /* only during a probe */
  GList *properties;              /* the one entry: the owner's "device" property */
  guint32 prop_id;                /* the owner's identifier of that property */
} PmfPulseProbe;

PmfPulseProbe *pmf_pulseprobe_new(GObject *object, GObjectClass *klass, guint prop_id,
                                  const gchar *server, gboolean sinks, gboolean sources);
void pmf_pulseprobe_free(PmfPulseProbe *probe);

const GList *pmf_pulseprobe_get_properties(PmfPulseProbe *probe);
gboolean pmf_pulseprobe_needs_probe(PmfPulseProbe *probe, guint prop_id, const GParamSpec *pspec);
void pmf_pulseprobe_probe_property(PmfPulseProbe *probe, guint prop_id, const GParamSpec *pspec);
/* The device names found (transfer full), or NULL without a completed probe. */
GValueArray *pmf_pulseprobe_get_values(PmfPulseProbe *probe, guint prop_id,
                                       const GParamSpec *pspec);
/* Forgets the devices found and takes |server| for the next probe. */
void pmf_pulseprobe_set_server(PmfPulseProbe *probe, const gchar *server);

/* The probe made for |object| by pmf_pulseprobe_new and not freed yet, or NULL. */
PmfPulseProbe *pmf_pulseprobe_of(gpointer object);

/* The property-probe interface of an element that owns a probe: every function forwards to the
 * probe made for the element by pmf_pulseprobe_new (a failed check "this->probe != NULL" when
 * there is none). For G_IMPLEMENT_INTERFACE (PMF_TYPE_PROPERTY_PROBE, ...). */
void pmf_pulseprobe_interface_init(gpointer g_iface, gpointer iface_data);

G_END_DECLS
