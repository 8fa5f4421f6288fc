// The properties pulsesrc and pulsesink share.
#include "plugins-oskel/ext/pulseaudio/pulseproperties.h"

#include <pmf/cxx/lock.h>

#include <mutex>

#include "plugins-oskel/ext/pulseaudio/pulseconnection.h"
#include "plugins-oskel/ext/pulseaudio/pulseutil.h"

// Keeps the settings behind the properties that both elements offer and hands them to the code
// that connects. Values are read and replaced under the element's object lock, while connecting
// code works on a ConnectionSettings copy, so that lock is not held during a server call. The
// server name is stored twice, in the settings and in the probe, which connects on its own. Where
// locks nest, the order is state lock, main loop lock, object lock. Set-up and teardown use the
// settings without the object lock.
#define PMF_CAT_DEFAULT pmf_pulse_debug

namespace pmf::pulseaudio {

namespace {

// Frees the stream properties |settings| holds and takes over |properties| and |proplist|.
void replace_stream_properties(SharedSettings *settings, PmfStructure *properties,
                               pa_proplist *proplist) {
  // Both fields are replaced under one hold of the caller's lock, so a reader never meets a
  // property list built from a different structure. Passing NULL twice just clears them.
  if (settings->properties)
    pmf_structure_free(settings->properties);
  settings->properties = properties;
  if (settings->proplist)
    pa_proplist_free(settings->proplist);
  settings->proplist = proplist;
}

}  // namespace

void install_shared_properties(GObjectClass *klass, const char *device_blurb) {
  // With static strings GLib keeps the pointers it is given, so the device blurb must stay valid
  // as long as the class does.
  constexpr auto kReadWrite = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      klass, kPropServer,
      g_param_spec_string("server", "Server", "The PulseAudio server to connect to", nullptr,
                          kReadWrite));
  g_object_class_install_property(
      klass, kPropDevice,
      g_param_spec_string("device", "Device", device_blurb, nullptr, kReadWrite));
  g_object_class_install_property(
      klass, kPropDeviceName,
      g_param_spec_string("device-name", "Device name", "Human-readable name of the sound device",
                          nullptr, GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  gchar *client = pmf_pulse_client_name();
  // The default is the client name at class set-up.
  g_object_class_install_property(
      klass, kPropClient,
      g_param_spec_string("client", "Client", "The PulseAudio client_name_to_use", client,
                          GParamFlags(kReadWrite | PMF_PARAM_MUTABLE_READY)));
  // The specification holds its own copy of the default value; the static-strings flag covers only
  // name, nick and blurb.
  g_free(client);
  g_object_class_install_property(
      klass, kPropStreamProperties,
      g_param_spec_boxed("stream-properties", "stream properties",
                         "list of pulseaudio stream properties", PMF_TYPE_STRUCTURE, kReadWrite));
}

// False tells the element that the identifier is not handled here. That includes "device-name",
// which is read-only.
bool set_shared_property(GObject *element, const PropertyFields &fields, guint prop_id,
                         const GValue *value) {
  switch (prop_id) {
    case kPropServer: {
      {
        pmf::MutexGuard guard(pmf::object_lock(element));
        SharedSettings &settings = fields.settings->get(element);
        g_free(settings.server);
        settings.server = g_value_dup_string(value);
      }
      // This runs after the inner block has released the object lock, which does not guard the
      // probe. Its device names are dropped too, as they came from the former server.
      pmf_pulseprobe_set_server(fields.probe, g_value_get_string(value));
      return true;
    }
    case kPropDevice: {
      pmf::MutexGuard guard(pmf::object_lock(element));
      SharedSettings &settings = fields.settings->get(element);
      g_free(settings.device);
      settings.device = g_value_dup_string(value);
      return true;
    }
    case kPropClient: {
      gchar *client = g_value_dup_string(value);
      // Only NULL leads to the reset. The name is worked out afresh, so it can differ from the
      // default recorded at class set-up if the application name has been set since.
      if (!client) {
        PMF_WARNING_OBJECT(element,
                           "Empty PulseAudio client name not allowed. Resetting to default value");
        client = pmf_pulse_client_name();
      }
      pmf::MutexGuard guard(pmf::object_lock(element));
      SharedSettings &settings = fields.settings->get(element);
      g_free(settings.client_name);
      settings.client_name = client;
      return true;
    }
    case kPropStreamProperties: {
      // The structure is borrowed from the value, hence the copy. Copying and converting come
      // before the lock to keep the locked part short, and a NULL structure clears both fields.
      auto *structure = static_cast<const PmfStructure *>(g_value_get_boxed(value));
      PmfStructure *copy = structure ? pmf_structure_copy(structure) : nullptr;
      pa_proplist *proplist = copy ? pmf_pulse_make_proplist(copy) : nullptr;
      pmf::MutexGuard guard(pmf::object_lock(element));
      replace_stream_properties(&fields.settings->get(element), copy, proplist);
      return true;
    }
    default:
      return false;
  }
}

bool get_shared_property(GObject *element, const PropertyFields &fields, guint prop_id,
                         GValue *value) {
  // The lock is held until the value has its own copy of the string or structure, since a setter
  // in another thread could otherwise free it during the read.
  pmf::MutexGuard guard(pmf::object_lock(element));
  const SharedSettings &settings = fields.settings->get(element);
  switch (prop_id) {
    case kPropServer:
      g_value_set_string(value, settings.server);
      return true;
    case kPropDevice:
      g_value_set_string(value, settings.device);
      return true;
    case kPropClient:
      g_value_set_string(value, settings.client_name);
      return true;
    case kPropStreamProperties:
      g_value_set_boxed(value, settings.properties);
      return true;
    default:
      return false;
  }
}

void init_shared_settings(LockedSettings *settings) {
  settings->unshared().client_name = pmf_pulse_client_name();
}

// Call this once, at the end of the element's life but while the object is still valid, because
// freeing the probe touches the object's qdata. The element's probe pointer must not be used
// afterwards.
void free_shared_properties(const PropertyFields &fields) {
  SharedSettings &settings = fields.settings->unshared();
  g_clear_pointer(&settings.server, g_free);
  g_clear_pointer(&settings.device, g_free);
  g_clear_pointer(&settings.client_name, g_free);
  replace_stream_properties(&settings, nullptr, nullptr);
  pmf_pulseprobe_free(fields.probe);
}

bool open_device(PmfElement *element, pa_threaded_mainloop *mainloop, const PropertyFields &fields,
                 pa_context **context) {
  if (!mainloop)
    return false;
  // The copies are made before the main loop's lock is taken, and they outlive it because
  // destruction runs in reverse order.
  ConnectionSettings settings(G_OBJECT(element), fields);
  MainLoopLock lock(mainloop);
  // An earlier context has to be closed and its field cleared before opening again.
  g_assert(!*context);
  return open_element_context(element, mainloop, settings.client_name, settings.server, context);
}

gchar *device_description(PmfElement *element, pa_threaded_mainloop *const *mainloop_field,
                          pa_context *const *context, const PropertyFields &fields, bool sink,
                          gchar **stored) {
  // The main loop is made and freed by state changes, under the state lock.
  pmf::RecMutexLockable state_lock(PMF_STATE_GET_LOCK(element));
  std::scoped_lock state_guard(state_lock);
  // The field is passed by address so that it can be read here, under the state lock; a value read
  // by the caller might already be freed.
  pa_threaded_mainloop *mainloop = *mainloop_field;
  if (!mainloop) {
    PMF_DEBUG_OBJECT(element, "have no mainloop");
    return nullptr;
  }
  MainLoopLock lock(mainloop);
  // The context is checked only under the main loop's lock.
  if (!*context)
    return nullptr;
  ConnectionSettings settings(G_OBJECT(element), fields);
  gchar *description = query_description(element, mainloop, *context, settings.device, sink);
  // The stored string is replaced under the main loop's lock and the caller gets a separate copy.
  // A failed query that yields NULL also clears the stored one, and g_strdup passes NULL through.
  g_free(*stored);
  *stored = description;
  return g_strdup(description);
}

ConnectionSettings::ConnectionSettings(GObject *element, const PropertyFields &fields) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  const SharedSettings &settings = fields.settings->get(element);
  server = g_strdup(settings.server);
  device = g_strdup(settings.device);
  client_name = g_strdup(settings.client_name);
  // The list is copied in depth, so a later change of "stream-properties" does not affect a
  // connection being made.
  proplist = settings.proplist ? pa_proplist_copy(settings.proplist) : nullptr;
}

ConnectionSettings::~ConnectionSettings() {
  g_free(server);
  g_free(device);
  g_free(client_name);
  // Unlike g_free, pa_proplist_free does not accept NULL.
  if (proplist)
    pa_proplist_free(proplist);
}

}  // namespace pmf::pulseaudio
