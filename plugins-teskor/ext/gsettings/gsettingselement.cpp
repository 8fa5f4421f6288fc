// The GSettings elements' shared logic.
#include "plugins-teskor/ext/gsettings/gsettingselement.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <new>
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

// Tells the thread that started the settings thread that its loop runs.
struct Started {
  pmf::Mutex lock;
  GCond cond;
  bool running PMF_GUARDED_BY(lock) = false;
};

gboolean tell_started(gpointer data) noexcept {
  auto *started = static_cast<Started *>(data);
  pmf::MutexGuard guard(&started->lock);
  started->running = true;
  g_cond_signal(&started->cond);
  return G_SOURCE_REMOVE;
}

// Waits until the loop of |context| runs in the settings thread. The caller may hold
// |change_lock|: the source goes before any notification waiting in the context (which would
// wait for that lock).
void wait_until_running(GMainContext *context) {
  Started started;
  g_cond_init(&started.cond);
  GSource *source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_HIGH);
  g_source_set_callback(source, tell_started, &started, nullptr);
  g_source_attach(source, context);
  g_source_unref(source);
  {
    pmf::MutexGuard guard(&started.lock);
    while (!started.running)
      g_cond_wait(&started.cond, started.lock.native());
  }
  g_cond_clear(&started.cond);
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

gboolean quit_loop(gpointer data) noexcept {
  g_main_loop_quit(static_cast<GMainLoop *>(data));
  return G_SOURCE_REMOVE;
}

// Stops the settings thread, if one runs, and drops the loop. The quit is a source of the loop's
// own context, so that it is not lost when the thread has not begun to run the loop yet.
// Called without |change_lock|: the thread may be waiting for it in a notification.
void stop_settings_thread(const Fields &fields) {
  if (GThread *thread = std::exchange(*fields.thread, nullptr)) {
    GSource *source = g_idle_source_new();
    g_source_set_callback(source, quit_loop, g_main_loop_ref(*fields.loop),
                          reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
    g_source_attach(source, *fields.context);
    g_source_unref(source);
    g_thread_join(thread);
  }
  if (GMainLoop *loop = std::exchange(*fields.loop, nullptr))
    g_main_loop_unref(loop);
}

// With the settings thread stopped.
gboolean reset(PmfElement *self, const Role &role) {
  const Fields fields = role.fields(self);
  role.set_child(self, nullptr);
  if (*fields.changed_id) {
    g_signal_handler_disconnect(*fields.settings, *fields.changed_id);
    *fields.changed_id = 0;
  }
  stop_settings_thread(fields);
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

// The directory beside the module where a build tree keeps the compiled schema; NULL until
// the module is loaded. Written once by the module's init, before any element exists.
gchar *module_schema_dir = nullptr;

// The schema from the installed ones (or GSETTINGS_SCHEMA_DIR's), else from the module's
// directory; NULL when neither has it. Looked up once.
GSettingsSchema *find_schema() {
  GSettingsSchemaSource *installed = g_settings_schema_source_get_default();
  if (installed) {
    if (GSettingsSchema *schema =
            g_settings_schema_source_lookup(installed, PMF_GSETTINGS_SCHEMA, TRUE))
      return schema;
  }
  if (!module_schema_dir || !g_file_test(module_schema_dir, G_FILE_TEST_IS_DIR))
    return nullptr;
  GError *error = nullptr;
  GSettingsSchemaSource *source =
      g_settings_schema_source_new_from_directory(module_schema_dir, installed, FALSE, &error);
  if (!source) {
    PMF_WARNING("could not read the schemas of %s: %s", module_schema_dir, error->message);
    g_error_free(error);
    return nullptr;
  }
  GSettingsSchema *schema = g_settings_schema_source_lookup(source, PMF_GSETTINGS_SCHEMA, FALSE);
  g_settings_schema_source_unref(source);
  return schema;
}

GSettingsSchema *schema() {
  static GSettingsSchema *const found = find_schema();
  return found;
}

gboolean start(PmfElement *self, const Role &role) {
  const Fields fields = role.fields(self);
  // Without the schema GSettings would abort the program: an error of the element instead.
  if (!schema()) {
    PMF_ELEMENT_ERROR(self, LIBRARY, SETTINGS, (nullptr),
                      ("GSettings schema %s is not installed", PMF_GSETTINGS_SCHEMA));
    return FALSE;
  }

  // Made with the private context as the thread's default, before the settings thread runs it
  // (a context another thread owns cannot be pushed): the settings object delivers its
  // notifications there, in the settings thread.
  g_main_context_push_thread_default(*fields.context);
  GSettings *settings = g_settings_new_full(schema(), nullptr, nullptr);
  *fields.changed_id = g_signal_connect_data(settings, "changed", G_CALLBACK(on_changed),
                                             new Handler{PMF_ELEMENT(g_object_ref(self)), &role},
                                             free_handler, GConnectFlags(0));
  g_main_context_pop_thread_default(*fields.context);
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    *fields.settings = settings;
  }

  // The first child before the settings thread runs: notifications wait in the context until
  // then, and a failure has no thread to stop.
  if (!change_child(self, role)) {
    reset(self, role);
    return FALSE;
  }

  *fields.loop = g_main_loop_new(*fields.context, FALSE);
  GError *error = nullptr;
  *fields.thread =
      g_thread_try_new("pmfgsettings", run_loop, g_main_loop_ref(*fields.loop), &error);
  if (!*fields.thread) {
    PMF_ELEMENT_ERROR(self, CORE, STATE_CHANGE, (nullptr),
                      ("Failed to create new thread: %s", error->message));
    g_error_free(error);
    g_main_loop_unref(*fields.loop);  // the thread's reference
    reset(self, role);
    return FALSE;
  }
  // READY has the settings thread running.
  wait_until_running(*fields.context);
  return TRUE;
}

}  // namespace

void set_module_file(const gchar *filename) noexcept {
  if (!filename || module_schema_dir)
    return;
  gchar *dir = g_path_get_dirname(filename);
  module_schema_dir = g_build_filename(dir, PMF_GSETTINGS_MODULE_SCHEMA_DIR, nullptr);
  g_free(dir);
}

void init(PmfElement *element, const Role &role) noexcept {
  const Fields fields = role.fields(element);
  *fields.context = g_main_context_new();
  new (fields.change_lock) pmf::Mutex();
  reset(element, role);
}

void finalize(PmfElement *element, const Role &role) noexcept {
  const Fields fields = role.fields(element);
  g_free(std::exchange(*fields.gsettings_str, nullptr));
  g_main_context_unref(std::exchange(*fields.context, nullptr));
  fields.change_lock->~Mutex();
}

PmfStateChangeReturn change_state(PmfElement *element, const Role &role, PmfElementClass *parent,
                                  PmfStateChange transition) noexcept {
  const Fields fields = role.fields(element);
  // Only the state-change thread starts and stops the settings thread.
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL)
    stop_settings_thread(fields);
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
