// The GSettings elements' shared logic.
#include "plugins-teskor/ext/gsettings/gsettingselement.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <utility>

PmfDebugCategory *pmf_gsettings_debug = nullptr;
#define PMF_CAT_DEFAULT pmf_gsettings_debug

namespace pmf::gsettings {

namespace {

// The handler's data: the element (one reference, dropped when the handler is disconnected)
// and its role.
struct Handler {
  PmfElement *element;
  const Role *role;
};

void free_handler(gpointer data, GClosure *) noexcept {
  auto *handler = static_cast<Handler *>(data);
  g_object_unref(handler->element);
  delete handler;
}

// The settings thread: runs the loop it is given (one reference) until it is quit.
gpointer run_loop(gpointer data) noexcept {
  auto *loop = static_cast<GMainLoop *>(data);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return nullptr;
}

const gchar *or_null(const gchar *text) {
  return text ? text : "(NULL)";
}

const gchar *current_key(const Role &role, const Fields &fields) {
  return role.key ? role.key : role.profile_keys[*fields.profile];
}

// Builds the child from the key and hands it to the switch bin. Called with |change_lock|
// held, from the settings thread or the application's.
gboolean change_child(PmfElement *self, const Role &role) {
  const Fields fields = role.fields(self);
  pmf::GCharPtr value;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    // Reset already dropped the settings object: a late notification has nothing to read.
    if (!*fields.settings)
      return FALSE;
    value.reset(g_settings_get_string(*fields.settings, current_key(role, fields)));
    if (*fields.gsettings_str && (!*value || g_strcmp0(value.get(), *fields.gsettings_str) == 0)) {
      PMF_DEBUG_OBJECT(self, "GSettings key was updated, but it didn't change. Ignoring");
      return TRUE;
    }
    PMF_DEBUG_OBJECT(self, "GSettings key changed from '%s' to '%s'",
                     or_null(*fields.gsettings_str), value.get());
  }
  PmfElement *bin = nullptr;
  // An empty description chooses nothing, as an unset key.
  if (*value) {
    GError *error = nullptr;
    bin = pmf_parse_bin_from_description(value.get(), TRUE, &error);
    // A bin that came with an error is only part of what the description asks for.
    if (error) {
      PMF_ERROR_OBJECT(self, "error creating bin '%s': %s", value.get(), error->message);
      g_error_free(error);
      if (bin)
        g_object_unref(g_object_ref_sink(bin));
      bin = nullptr;
    }
  }
  if (!bin) {
    PMF_ELEMENT_ERROR(self, LIBRARY, SETTINGS, (nullptr), ("%s", role.render_error));
    return FALSE;
  }
  if (!role.set_child(self, bin)) {
    PMF_WARNING_OBJECT(self, "Failed to update child element");
    return FALSE;
  }
  pmf::MutexGuard guard(pmf::object_lock(self));
  g_free(std::exchange(*fields.gsettings_str, value.release()));
  return TRUE;
}

void on_changed(GSettings *, const gchar *key, gpointer data) noexcept {
  auto *handler = static_cast<Handler *>(data);
  if (!handler->role->concerns(key))
    return;
  const Fields fields = handler->role->fields(handler->element);
  pmf::MutexGuard guard(fields.change_lock);
  change_child(handler->element, *handler->role);
}

gboolean reset(PmfElement *self, const Role &role) {
  const Fields fields = role.fields(self);
  role.set_child(self, nullptr);
  if (*fields.changed_id) {
    g_signal_handler_disconnect(*fields.settings, *fields.changed_id);
    *fields.changed_id = 0;
  }
  if (GMainLoop *loop = std::exchange(*fields.loop, nullptr)) {
    g_main_loop_quit(loop);
    g_main_loop_unref(loop);
  }
  GSettings *settings;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    settings = std::exchange(*fields.settings, nullptr);
    g_free(std::exchange(*fields.gsettings_str, nullptr));
  }
  if (settings)
    g_object_unref(settings);
  return TRUE;
}

gboolean start(PmfElement *self, const Role &role) {
  const Fields fields = role.fields(self);
  *fields.loop = g_main_loop_new(*fields.context, FALSE);
  GError *error = nullptr;
  GThread *thread =
      g_thread_try_new("pmfgsettings", run_loop, g_main_loop_ref(*fields.loop), &error);
  if (!thread) {
    PMF_ELEMENT_ERROR(self, CORE, STATE_CHANGE, (nullptr),
                      ("Failed to create new thread: %s", error->message));
    g_error_free(error);
    g_main_loop_unref(*fields.loop);  // the thread's reference
    g_main_loop_unref(std::exchange(*fields.loop, nullptr));
    return FALSE;
  }
  g_thread_unref(thread);

  // Without the schema GSettings would abort the program: an error of the element instead.
  GSettingsSchemaSource *source = g_settings_schema_source_get_default();
  GSettingsSchema *schema =
      source ? g_settings_schema_source_lookup(source, PMF_GSETTINGS_SCHEMA, TRUE) : nullptr;
  if (!schema) {
    PMF_ELEMENT_ERROR(self, LIBRARY, SETTINGS, (nullptr),
                      ("GSettings schema %s is not installed", PMF_GSETTINGS_SCHEMA));
    reset(self, role);
    return FALSE;
  }
  g_settings_schema_unref(schema);

  // Made with the private context as the thread's default: the settings object delivers its
  // notifications there, in the settings thread.
  g_main_context_push_thread_default(*fields.context);
  GSettings *settings = g_settings_new(PMF_GSETTINGS_SCHEMA);
  *fields.changed_id = g_signal_connect_data(settings, "changed", G_CALLBACK(on_changed),
                                             new Handler{PMF_ELEMENT(g_object_ref(self)), &role},
                                             free_handler, GConnectFlags(0));
  g_main_context_pop_thread_default(*fields.context);
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    *fields.settings = settings;
  }
  if (!change_child(self, role)) {
    reset(self, role);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void init(PmfElement *element, const Role &role) noexcept {
  const Fields fields = role.fields(element);
  *fields.context = g_main_context_new();
  g_mutex_init(fields.change_lock);
  reset(element, role);
}

void finalize(PmfElement *element, const Role &role) noexcept {
  const Fields fields = role.fields(element);
  g_free(std::exchange(*fields.gsettings_str, nullptr));
  g_main_context_unref(std::exchange(*fields.context, nullptr));
  g_mutex_clear(fields.change_lock);
}

PmfStateChangeReturn change_state(PmfElement *element, const Role &role, PmfElementClass *parent,
                                  PmfStateChange transition) noexcept {
  const Fields fields = role.fields(element);
  pmf::MutexGuard guard(fields.change_lock);
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !start(element, role))
    return PMF_STATE_CHANGE_FAILURE;
  const PmfStateChangeReturn ret = parent->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL)
    reset(element, role);
  return ret;
}

void set_profile(PmfElement *element, const Role &role, gint profile) noexcept {
  const Fields fields = role.fields(element);
  pmf::MutexGuard guard(fields.change_lock);
  {
    pmf::MutexGuard object(pmf::object_lock(element));
    if (!*fields.settings)
      return;
    *fields.profile = profile;
  }
  change_child(element, role);
}

}  // namespace pmf::gsettings
