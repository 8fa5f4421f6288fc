/* The properties pulsesrc and pulsesink share, with the same identifiers: "server" (1),
 * "device" (2), "device-name" (3, read-only, answered by the element), "client" (4) and
 * "stream-properties" (5). The element keeps the settings; these functions read and write them
 * under its object lock. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>
#include <pulse/pulseaudio.h>

#include "plugins-oskel/ext/pulseaudio/pulseprobe.h"

namespace pmf::pulseaudio {

enum SharedProperty : guint {
  kPropServer = 1,
  kPropDevice,
  kPropDeviceName,
  kPropClient,
  kPropStreamProperties,
  kPropLast = kPropStreamProperties,
};

// The values behind the shared properties, which the element's object lock guards.
struct SharedSettings {
  gchar *server;             // NULL for libpulse's default
  gchar *device;             // NULL for the server's default sink or source
  gchar *client_name;        // the client name at instance set-up
  PmfStructure *properties;  // "stream-properties"
  pa_proplist *proplist;     // `properties` as a property list
};
using LockedSettings = pmf::ObjectLocked<SharedSettings>;

// The element's fields behind the shared properties.
struct PropertyFields {
  LockedSettings *settings;
  PmfPulseProbe *probe;
};

// For instance init: the client name.
void init_shared_settings(LockedSettings *settings);

// Installs the five properties; |device_blurb| describes "device".
void install_shared_properties(GObjectClass *klass, const char *device_blurb);
// Sets or reads one of them (not "device-name" for reading); FALSE for any other id.
bool set_shared_property(GObject *element, const PropertyFields &fields, guint prop_id,
                         const GValue *value);
bool get_shared_property(GObject *element, const PropertyFields &fields, guint prop_id,
                         GValue *value);

// Frees what the fields hold (the probe too) and clears them.
void free_shared_properties(const PropertyFields &fields);

// The device's open: connects |*context| to the element's server under its client name (as
// open_element_context does, posting its errors). Takes the main loop's lock.
bool open_device(PmfElement *element, pa_threaded_mainloop *mainloop, const PropertyFields &fields,
                 pa_context **context);

// "device-name": the description of the element's sink (|sink|) or source, asked of the server
// (transfer full), also kept in |*stored|; NULL without a main loop (|*mainloop|) or a
// connection. Takes the element's state lock, then the main loop's.
gchar *device_description(PmfElement *element, pa_threaded_mainloop *const *mainloop,
                          pa_context *const *context, const PropertyFields &fields, bool sink,
                          gchar **stored);

// Copies of the strings and property list a connection needs, taken under the object lock.
struct ConnectionSettings {
  ConnectionSettings(GObject *element, const PropertyFields &fields);
  ~ConnectionSettings();
  ConnectionSettings(const ConnectionSettings &) = delete;
  ConnectionSettings &operator=(const ConnectionSettings &) = delete;

  gchar *server;
  gchar *device;
  gchar *client_name;
  pa_proplist *proplist;  // NULL without stream properties
};

}  // namespace pmf::pulseaudio
