// PmfPlugin: the plug-in object, its details and its dependencies.

#include <pmf/pmfplugin.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/pmfplugin_private.h>

#include <utility>

namespace {

// Holds what is known about one plug-in: its texts, its file, its loaded module and the outside
// things it depends on. new_plugin() fills the details, file name and stamp before it hands the
// object out, and the functions here only read them afterwards, so they need no lock. Dependencies
// and their stamp can change later and are reached under the object lock, while the module pointer
// is published atomically. The C functions return pointers into this state, which stay valid no
// longer than the plug-in itself.
struct PluginState {
  pmf::detail::PluginDetails details;
  std::optional<std::string> filename;
  pmf::detail::FileStamp stamp;

  // Under the object lock: the module's init adds dependencies while the registry may read
  // them.
  struct Locked {
    std::vector<pmf::detail::PluginDependency> dependencies;
    guint64 dependency_stamp = 0;
  };
  pmf::ObjectLocked<Locked> locked;

  // Set once, atomically, when the module is loaded into this process.
  GModule *module = nullptr;
};

// Works once pmf_plugin_init() has set |priv| and until finalize deletes it.
PluginState &state_of(PmfPlugin *plugin) {
  return *static_cast<PluginState *>(plugin->priv);
}

// Copies the strings of a null-terminated array, so the caller may free its own. A null array
// counts as empty.
std::vector<std::string> to_strings(const gchar **strv) {
  std::vector<std::string> out;
  for (; strv && *strv; ++strv)
    out.emplace_back(*strv);
  return out;
}

}  // namespace

// G_DEFINE_TYPE_WITH_PRIVATE names the private structure PmfPluginPrivate.
using PmfPluginPrivate = PluginState;

G_DEFINE_TYPE_WITH_PRIVATE(PmfPlugin, pmf_plugin, PMF_TYPE_OBJECT)
PMF_DEFINE_CXX_PRIVATE(PmfPlugin, pmf_plugin, PmfPluginPrivate)

static void pmf_plugin_finalize(GObject *object) {
  PmfPlugin *plugin = PMF_PLUGIN_CAST(object);
  // The state has C++ members whose destructors must run, and GObject would only release the raw
  // memory. It goes before the parent's finalize, while the instance still exists.
  pmf_plugin_private_delete(plugin);
  G_OBJECT_CLASS(pmf_plugin_parent_class)->finalize(object);
}

static void pmf_plugin_class_init(PmfPluginClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = pmf_plugin_finalize;
}

static void pmf_plugin_init(PmfPlugin *plugin) {
  plugin->priv = pmf_plugin_private_new(plugin);
}

// clang-format off
G_DEFINE_QUARK(pmf-plugin-error-quark, pmf_plugin_error)
// clang-format on

#define PMF_PLUGIN_TEXT_GETTER(field)                      \
  const gchar *pmf_plugin_get_##field(PmfPlugin *plugin) { \
    g_return_val_if_fail(PMF_IS_PLUGIN(plugin), nullptr);  \
    return state_of(plugin).details.field.c_str();         \
  }
PMF_PLUGIN_TEXT_GETTER(name)
PMF_PLUGIN_TEXT_GETTER(description)
PMF_PLUGIN_TEXT_GETTER(version)
PMF_PLUGIN_TEXT_GETTER(license)
PMF_PLUGIN_TEXT_GETTER(source)
PMF_PLUGIN_TEXT_GETTER(package)
PMF_PLUGIN_TEXT_GETTER(origin)
#undef PMF_PLUGIN_TEXT_GETTER

const gchar *pmf_plugin_get_release_date_string(PmfPlugin *plugin) {
  // Unlike the text getters above, which give an empty string for an empty field, this returns
  // NULL when no date is known.
  g_return_val_if_fail(PMF_IS_PLUGIN(plugin), nullptr);
  const auto &release = state_of(plugin).details.release_datetime;
  return release ? release->c_str() : nullptr;
}

// Returns NULL for a plug-in that was created without a file name.
const gchar *pmf_plugin_get_filename(PmfPlugin *plugin) {
  g_return_val_if_fail(PMF_IS_PLUGIN(plugin), nullptr);
  const auto &filename = state_of(plugin).filename;
  return filename ? filename->c_str() : nullptr;
}

GModule *pmf_plugin_get_module(PmfPlugin *plugin) {
  g_return_val_if_fail(PMF_IS_PLUGIN(plugin), nullptr);
  // Pairs with the atomic store in plugin_set_module(), so a thread that sees the module needs no
  // lock.
  return static_cast<GModule *>(g_atomic_pointer_get(&state_of(plugin).module));
}

gboolean pmf_plugin_is_loaded(PmfPlugin *plugin) {
  g_return_val_if_fail(PMF_IS_PLUGIN(plugin), FALSE);
  return pmf_plugin_get_module(plugin) != nullptr;
}

void pmf_plugin_add_dependency(PmfPlugin *plugin, const gchar **env_vars, const gchar **paths,
                               const gchar **names, PmfPluginDependencyFlags flags) {
  g_return_if_fail(PMF_IS_PLUGIN(plugin));
  g_return_if_fail(flags == PMF_PLUGIN_DEPENDENCY_FLAG_NONE);
  // The copies are made before the lock is taken, which keeps the locked part down to one append.
  pmf::detail::PluginDependency dependency{to_strings(env_vars), to_strings(paths),
                                           to_strings(names), static_cast<guint>(flags)};
  // Names alone say nowhere to look, so such a dependency is dropped silently. Either a variable
  // or a path is enough to keep it.
  if (dependency.env_vars.empty() && dependency.paths.empty())
    return;
  pmf::MutexGuard guard(pmf::object_lock(plugin));
  // Each call appends an entry, even one equal to an earlier one.
  state_of(plugin).locked.get(plugin).dependencies.push_back(std::move(dependency));
}

void pmf_plugin_add_dependency_simple(PmfPlugin *plugin, const gchar *env_vars, const gchar *paths,
                                      const gchar *names, PmfPluginDependencyFlags flags) {
  g_return_if_fail(PMF_IS_PLUGIN(plugin));
  auto split = [](const gchar *list) {
    // "A:B" becomes A and B, and "A::B" keeps an empty string in the middle. Both null and an
    // empty text end up as an empty list, so either can stand for an argument that is not used.
    return pmf::StrvPtr(list ? g_strsplit(list, ":", -1) : nullptr);
  };
  // These lists are freed on return, which works because pmf_plugin_add_dependency() copies the
  // strings.
  pmf::StrvPtr env_list = split(env_vars), path_list = split(paths), name_list = split(names);
  pmf_plugin_add_dependency(plugin, const_cast<const gchar **>(env_list.get()),
                            const_cast<const gchar **>(path_list.get()),
                            const_cast<const gchar **>(name_list.get()), flags);
}

// Releases one reference for each entry as well as the list itself. NULL is the empty list.
void pmf_plugin_list_free(GList *list) {
  g_list_free_full(list, pmf_object_unref);
}

namespace pmf::detail {

ObjectRef<PmfPlugin> new_plugin(PluginDetails details, const gchar *filename, FileStamp stamp) {
  // Reads the name for the object before |details| is moved from below; the other order would name
  // it after an emptied string.
  auto *plugin = PMF_PLUGIN(g_object_new(PMF_TYPE_PLUGIN, "name", details.name.c_str(), nullptr));
  // The new object's floating reference is turned into an owned one, and kAdopt takes that over
  // without adding another.
  ObjectRef<PmfPlugin> held(kAdopt, PMF_PLUGIN(pmf_object_ref_sink(plugin)));
  PluginState &state = state_of(plugin);
  state.details = std::move(details);
  if (filename)
    state.filename = filename;
  state.stamp = stamp;
  return held;
}

// Gives a reference into the plug-in and not a copy, so the caller must keep the plug-in alive
// while using it.
const PluginDetails &plugin_details(PmfPlugin *plugin) {
  return state_of(plugin).details;
}

void plugin_set_module(PmfPlugin *plugin, GModule *module) {
  g_atomic_pointer_set(&state_of(plugin).module, module);
}

FileStamp plugin_file_stamp(PmfPlugin *plugin) {
  return state_of(plugin).stamp;
}

// Returns a copy, since a reference would be read after the lock is released, while another thread
// may be appending.
std::vector<PluginDependency> plugin_dependencies(PmfPlugin *plugin) {
  MutexGuard guard(pmf::object_lock(plugin));
  return state_of(plugin).locked.get(plugin).dependencies;
}

// Replaces the whole list, including entries added with pmf_plugin_add_dependency().
void plugin_set_dependencies(PmfPlugin *plugin, std::vector<PluginDependency> dependencies) {
  MutexGuard guard(pmf::object_lock(plugin));
  state_of(plugin).locked.get(plugin).dependencies = std::move(dependencies);
}

guint64 plugin_dependency_stamp(PmfPlugin *plugin) {
  MutexGuard guard(pmf::object_lock(plugin));
  return state_of(plugin).locked.get(plugin).dependency_stamp;
}

void plugin_set_dependency_stamp(PmfPlugin *plugin, guint64 stamp) {
  MutexGuard guard(pmf::object_lock(plugin));
  state_of(plugin).locked.get(plugin).dependency_stamp = stamp;
}

// Flags share one field, so setting one is a read and a write. The lock keeps two threads from
// losing each other's change.
void plugin_set_flag(PmfPlugin *plugin, guint flag) {
  MutexGuard guard(pmf::object_lock(plugin));
  PMF_OBJECT_FLAG_SET(plugin, flag);
}

bool plugin_has_flag(PmfPlugin *plugin, guint flag) {
  MutexGuard guard(pmf::object_lock(plugin));
  return PMF_OBJECT_FLAG_IS_SET(plugin, flag);
}

}  // namespace pmf::detail
