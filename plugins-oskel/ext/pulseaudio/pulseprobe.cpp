// The device probe of the PulseAudio elements.
#include "plugins-oskel/ext/pulseaudio/pulseprobe.h"

#include <pmf/interfaces/propertyprobe.h>

#include "plugins-oskel/ext/pulseaudio/pulseconnection.h"
#include "plugins-oskel/ext/pulseaudio/pulseutil.h"

// Lists the sink and source names of a PulseAudio server as the possible values of an element's
// "device" property. Each probe connects, sends one listing request per enabled kind and
// disconnects, so only the names and their valid flag remain for later reads. The list callbacks
// fill the record on the main loop's thread while the calling thread waits. Reading the values
// never connects: it answers from the last completed listing. The record hangs on its owner as
// qdata, through which the interface functions, given only the element, find it.
#define PMF_CAT_DEFAULT pmf_pulse_debug

namespace {

using pmf::pulseaudio::MainLoopLock;

GQuark probe_quark() {
  static const GQuark quark = g_quark_from_static_string("pmf-pulse-probe");
  return quark;
}

// The flag falls together with the list, so that an empty list marked valid can only mean that the
// server had no devices.
void clear_devices(PmfPulseProbe *c) {
  g_list_free_full(c->devices, g_free);
  c->devices = nullptr;
  c->devices_valid = FALSE;
}

// libpulse calls this once per device with eol 0, then once more with eol positive at the end of
// the list or negative on an error. Two sinks give eol 0, 0, 1: two names, then success. Both
// kinds of ending signal the main loop, because the waiting thread must wake after a failure too.
template <typename Info>
void device_listed(PmfPulseProbe *c, const Info *info, int eol) {
  if (eol != 0 || !info) {
    if (eol > 0)
      c->operation_success = TRUE;
    pa_threaded_mainloop_signal(c->mainloop, 0);
    return;
  }
  // The name is copied because libpulse's info record is valid only during the callback.
  c->devices = g_list_append(c->devices, g_strdup(info->name));
}

void sink_listed(pa_context *, const pa_sink_info *info, int eol, void *userdata) noexcept {
  device_listed(static_cast<PmfPulseProbe *>(userdata), info, eol);
}

void source_listed(pa_context *, const pa_source_info *info, int eol, void *userdata) noexcept {
  device_listed(static_cast<PmfPulseProbe *>(userdata), info, eol);
}

// A false return can leave the main loop, and perhaps a context, in the record. The caller must
// therefore run close_connection after a failure as well.
bool open_connection(PmfPulseProbe *c) {
  PMF_DEBUG_OBJECT(c->object, "probe open");
  c->mainloop = pmf::pulseaudio::start_mainloop();
  if (!c->mainloop) {
    PMF_WARNING_OBJECT(c->object, "Failed to create main loop");
    return false;
  }
  gchar *client = pmf_pulse_client_name();
  MainLoopLock lock(c->mainloop);
  pmf::pulseaudio::Connection connection =
      pmf::pulseaudio::connect_context(c->mainloop, client, c->server);
  g_free(client);
  c->context = connection.context;
  if (connection.failure == pmf::pulseaudio::ConnectFailure::kCreate) {
    PMF_WARNING_OBJECT(c->object, "Failed to create context");
    return false;
  }
  if (!c->context) {
    PMF_WARNING_OBJECT(c->object, "Failed to connect context: %s", connection.error.c_str());
    return false;
  }
  return true;
}

// Call this without the main loop's lock, since stopping a threaded main loop joins its thread. It
// also runs from pmf_pulseprobe_free, where both fields are normally NULL already.
void close_connection(PmfPulseProbe *c) {
  PMF_DEBUG_OBJECT(c->object, "probe close");
  pmf::pulseaudio::close_connection(&c->mainloop, &c->context);
}

// Lists one kind of device; FALSE when the listing failed. Lock held.
template <typename Callback>
bool list_devices(PmfPulseProbe *c, pa_operation *(*request)(pa_context *, Callback, void *),
                  Callback callback, const char *failure)
    PMF_REQUIRES(pmf::pulseaudio::MainLoopMutex::of(c->mainloop)) {
  pa_operation *o = request(c->context, callback, c);
  if (!o) {
    PMF_WARNING_OBJECT(c->object, failure, pmf::pulseaudio::context_error(c->context));
    return false;
  }
  // Clearing the flag after sending the request is not too late: the lock is held, so the callback
  // cannot run before the wait releases it.
  c->operation_success = FALSE;
  const bool alive = pmf::pulseaudio::wait_operation(c->mainloop, o, [c] {
    return !pmf::pulseaudio::connection_dead(PMF_ELEMENT(c->object), c->context, nullptr, false);
  });
  if (!alive)
    return false;
  // The wait ended normally, but the closing call with a positive eol never set the flag, so the
  // server refused or broke off the listing.
  if (!c->operation_success) {
    PMF_WARNING_OBJECT(c->object, failure, pmf::pulseaudio::context_error(c->context));
    return false;
  }
  return true;
}

// The valid flag is set last, after every enabled listing has succeeded. If the sinks are listed
// and the sources then fail, the sink names stay in the list but are not handed out, and the next
// enumeration clears them.
void enumerate(PmfPulseProbe *c) {
  clear_devices(c);
  PMF_DEBUG_OBJECT(c->object, "probe enumerate");
  MainLoopLock lock(c->mainloop);
  if (c->enumerate_sinks &&
      !list_devices(c, pa_context_get_sink_info_list, pa_sink_info_cb_t(sink_listed),
                    "Failed to get sink info: %s"))
    return;
  if (c->enumerate_sources &&
      !list_devices(c, pa_context_get_source_info_list, pa_source_info_cb_t(source_listed),
                    "Failed to get source info: %s"))
    return;
  c->devices_valid = TRUE;
}

bool accepts(PmfPulseProbe *c, guint prop_id, const GParamSpec *pspec) {
  if (prop_id == c->prop_id)
    return true;
  G_OBJECT_WARN_INVALID_PROPERTY_ID(c->object, prop_id, const_cast<GParamSpec *>(pspec));
  return false;
}

// The interface's forwarders.

PmfPulseProbe *probe_of(PmfPropertyProbe *iface) {
  // The check is logged by hand instead of with g_return_val_if_fail, so that the message carries
  // the text "this->probe != NULL". The forwarders then return their own neutral value.
  PmfPulseProbe *probe = pmf_pulseprobe_of(iface);
  if (!probe)
    g_return_if_fail_warning(G_LOG_DOMAIN, G_STRFUNC, "this->probe != NULL");
  return probe;
}

const GList *iface_get_properties(PmfPropertyProbe *iface) noexcept {
  PmfPulseProbe *probe = probe_of(iface);
  return probe ? pmf_pulseprobe_get_properties(probe) : nullptr;
}

gboolean iface_needs_probe(PmfPropertyProbe *iface, guint prop_id,
                           const GParamSpec *pspec) noexcept {
  PmfPulseProbe *probe = probe_of(iface);
  return probe ? pmf_pulseprobe_needs_probe(probe, prop_id, pspec) : FALSE;
}

void iface_probe_property(PmfPropertyProbe *iface, guint prop_id,
                          const GParamSpec *pspec) noexcept {
  if (PmfPulseProbe *probe = probe_of(iface))
    pmf_pulseprobe_probe_property(probe, prop_id, pspec);
}

GValueArray *iface_get_values(PmfPropertyProbe *iface, guint prop_id,
                              const GParamSpec *pspec) noexcept {
  PmfPulseProbe *probe = probe_of(iface);
  return probe ? pmf_pulseprobe_get_values(probe, prop_id, pspec) : nullptr;
}

}  // namespace

// Nothing connects here, and the zeroed record starts without valid devices, so the first
// needs-probe query says yes. The class must already have its "device" property installed, or the
// list would hold a NULL entry.
PmfPulseProbe *pmf_pulseprobe_new(GObject *object, GObjectClass *klass, guint prop_id,
                                  const gchar *server, gboolean sinks, gboolean sources) {
  g_return_val_if_fail(G_IS_OBJECT(object), NULL);
  g_return_val_if_fail(klass != NULL, NULL);
  auto *c = g_new0(PmfPulseProbe, 1);
  c->object = object;
  c->server = g_strdup(server);
  // The field is one bit wide: a gboolean of 2 stored directly would become 0, so the value is
  // reduced to TRUE or FALSE first.
  c->enumerate_sinks = sinks ? TRUE : FALSE;
  c->enumerate_sources = sources ? TRUE : FALSE;
  c->prop_id = prop_id;
  c->properties = g_list_append(nullptr, g_object_class_find_property(klass, "device"));
  // No destroy function is attached, so the owner has to call pmf_pulseprobe_free itself while the
  // object still exists.
  g_object_set_qdata(object, probe_quark(), c);
  return c;
}

void pmf_pulseprobe_free(PmfPulseProbe *c) {
  g_return_if_fail(c != NULL);
  close_connection(c);
  // The link is removed only if it still points to this record; a probe made later for the same
  // object keeps its own.
  if (g_object_get_qdata(c->object, probe_quark()) == c)
    g_object_set_qdata(c->object, probe_quark(), nullptr);
  // Only the list cells are freed, as the property specification belongs to the class.
  g_list_free(c->properties);
  g_free(c->server);
  clear_devices(c);
  g_free(c);
}

const GList *pmf_pulseprobe_get_properties(PmfPulseProbe *c) {
  g_return_val_if_fail(c != NULL, NULL);
  return c->properties;
}

gboolean pmf_pulseprobe_needs_probe(PmfPulseProbe *c, guint prop_id, const GParamSpec *pspec) {
  g_return_val_if_fail(c != NULL, FALSE);
  if (!accepts(c, prop_id, pspec))
    return FALSE;
  return !c->devices_valid;
}

void pmf_pulseprobe_probe_property(PmfPulseProbe *c, guint prop_id, const GParamSpec *pspec) {
  g_return_if_fail(c != NULL);
  if (!accepts(c, prop_id, pspec))
    return;
  if (open_connection(c))
    enumerate(c);
  // Closing is unconditional, which also cleans up after an open that stopped half way.
  close_connection(c);
}

GValueArray *pmf_pulseprobe_get_values(PmfPulseProbe *c, guint prop_id, const GParamSpec *pspec) {
  g_return_val_if_fail(c != NULL, NULL);
  // NULL means that no probe has completed. A completed probe that found nothing yields an empty
  // array instead.
  if (!accepts(c, prop_id, pspec) || !c->devices_valid)
    return nullptr;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GValueArray *array = g_value_array_new(g_list_length(c->devices));
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  for (GList *l = c->devices; l; l = l->next) {
    PMF_WARNING_OBJECT(c->object, "device found: %s", static_cast<const gchar *>(l->data));
    // One GValue serves all rounds: setting it frees the previous string, and appending stores a
    // copy in the array.
    g_value_set_string(&value, static_cast<const gchar *>(l->data));
    g_value_array_append(array, &value);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_value_unset(&value);
  return array;
}

void pmf_pulseprobe_set_server(PmfPulseProbe *c, const gchar *server) {
  g_return_if_fail(c != NULL);
  clear_devices(c);
  g_free(c->server);
  c->server = g_strdup(server);
}

PmfPulseProbe *pmf_pulseprobe_of(gpointer object) {
  return static_cast<PmfPulseProbe *>(g_object_get_qdata(G_OBJECT(object), probe_quark()));
}

void pmf_pulseprobe_interface_init(gpointer g_iface, gpointer) {
  auto *iface = static_cast<PmfPropertyProbeInterface *>(g_iface);
  iface->get_properties = iface_get_properties;
  iface->needs_probe = iface_needs_probe;
  iface->probe_property = iface_probe_property;
  iface->get_values = iface_get_values;
}
