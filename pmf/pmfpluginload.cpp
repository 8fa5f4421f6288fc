// Loading plug-in modules into the process: opening the module, checking its descriptor and
// running its init function.

#include <pmf/cxx/lock.h>
#include <pmf/pmfinfo.h>
#include <pmf/pmfplugin.h>
#include <pmf/pmfplugin_private.h>
#include <pmf/pmfregistry.h>
#include <pmf/pmfregistry_private.h>
#include <pmf/pmfversion.h>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <vector>

// Turns a module file into a plug-in whose features are registered. The public functions narrow a
// name or a plug-in down to a file name and meet in load_plugin_file, which takes the loading lock
// and hands over to load_file_locked. That function asks the registry first, then stamps, opens
// and checks the file, settles name clashes, enters the plug-in in the registry and runs its init
// function. The module is recorded on the plug-in last, as the sign that loading succeeded.
#define PMF_CAT_DEFAULT pmf::detail::plugin_loading_debug

namespace {

// Serialises loading. Recursive: an init function may load another module.
GRecMutex loading_lock;
// The plug-ins whose init function runs now (guarded by loading_lock). An init function that
// makes one of its own elements finds its plug-in here: it is loading, not to be loaded again.
std::vector<PmfPlugin *> initialising;

// The test is ASCII only and ignores the locale; an empty name is refused.
bool is_valid_plugin_name(const gchar *name) {
  if (!*name)
    return false;
  for (const gchar *c = name; *c; ++c) {
    if (!g_ascii_isalnum(*c) && *c != '-' && *c != '_')
      return false;
  }
  return true;
}

// Needs a descriptor that passed validate_plugin_desc: the strings are built straight from its
// pointers, and a NULL among them would be undefined behaviour. Only the release date may be NULL.
pmf::detail::PluginDetails details_of(const PmfPluginDesc *desc) {
  pmf::detail::PluginDetails details{desc->name,   desc->description, desc->version, desc->license,
                                     desc->source, desc->package,     desc->origin,  std::nullopt};
  if (desc->release_datetime)
    details.release_datetime = desc->release_datetime;
  return details;
}

// Returns a module whose descriptor is present and valid, or NULL with the error set and the
// module closed again.
GModule *open_module(const gchar *filename, GError **error) {
  GModule *module = g_module_open(filename, G_MODULE_BIND_LOCAL);
  if (!module) {
    g_set_error(error, PMF_PLUGIN_ERROR, PMF_PLUGIN_ERROR_MODULE, "Opening module failed: %s",
                g_module_error());
    return nullptr;
  }
  gpointer symbol = nullptr;
  if (!g_module_symbol(module, "pmf_plugin_desc", &symbol) || !symbol) {
    g_set_error(error, PMF_PLUGIN_ERROR, PMF_PLUGIN_ERROR_MODULE,
                "File \"%s\" is not a Plumora plug-in", filename);
    g_module_close(module);
    return nullptr;
  }
  if (!pmf::detail::validate_plugin_desc(static_cast<const PmfPluginDesc *>(symbol), filename,
                                         error)) {
    g_module_close(module);
    return nullptr;
  }
  return module;
}

// Runs with loading_lock held, which also guards the initialising list. Each NULL return sets the
// error; pmf_plugin_load relies on that when it prints the message.
PmfPlugin *load_file_locked(const gchar *filename,
                            const std::function<bool(PmfPlugin *)> &gives_way, GError **error) {
  PmfRegistry *registry = pmf_registry_get_default();
  pmf::ObjectRef<PmfPlugin> known(pmf::kAdopt, pmf_registry_lookup(registry, filename));
  // A plug-in still running its init function counts as found. Without the second test, an init
  // function that asks for its own file would be run again from inside itself.
  if (known && (pmf_plugin_is_loaded(known.get()) ||
                std::ranges::find(initialising, known.get()) != initialising.end()))
    return known.release();
  if (known && pmf::detail::plugin_has_flag(known.get(), PMF_PLUGIN_FLAG_BLACKLISTED)) {
    g_set_error(error, PMF_PLUGIN_ERROR, PMF_PLUGIN_ERROR_MODULE,
                "Plug-in file \"%s\" failed to load before and is not used", filename);
    return nullptr;
  }
  // The stamp is taken before the module is opened, so if the file is replaced in between, the
  // recorded stamp is the older one and no longer matches the file.
  auto stamp = pmf::detail::stamp_file(filename);
  if (!stamp) {
    g_set_error(error, PMF_PLUGIN_ERROR, PMF_PLUGIN_ERROR_MODULE, "Problem accessing file %s: %s",
                filename, g_strerror(errno));
    return nullptr;
  }

  GModule *module = open_module(filename, error);
  if (!module)
    return nullptr;
  // open_module has already found and checked this symbol, so the lookup is not tested again.
  gpointer symbol = nullptr;
  g_module_symbol(module, "pmf_plugin_desc", &symbol);
  auto *desc = static_cast<const PmfPluginDesc *>(symbol);

  pmf::ObjectRef<PmfPlugin> same_name(pmf::kAdopt, pmf_registry_find_plugin(registry, desc->name));
  // A plug-in known from the cache finds itself by name here, which is no clash. Another plug-in
  // holding the name stops the load unless gives_way agrees; pmf_plugin_load_file passes an empty
  // function, so there a clash is always refused.
  if (same_name && same_name.get() != known.get()) {
    if (!gives_way || !gives_way(same_name.get())) {
      // The message reads the name from the module's own memory, so it has to be made before the
      // module is closed.
      g_set_error(error, PMF_PLUGIN_ERROR, PMF_PLUGIN_ERROR_NAME_MISMATCH,
                  "Plug-in \"%s\" of file %s is already known from file %s", desc->name, filename,
                  pmf_plugin_get_filename(same_name.get()));
      g_module_close(module);
      return nullptr;
    }
    PMF_INFO("plug-in %s comes from %s now, no longer from %s", desc->name, filename,
             pmf_plugin_get_filename(same_name.get()));
    pmf_registry_remove_plugin(registry, same_name.get());
  }

  // A plug-in known from the cache keeps its object, so pointers to it stay good; only an unknown
  // file gets a new one. It enters the registry before its init function runs, so that lookups
  // made from there can find it.
  pmf::ObjectRef<PmfPlugin> plugin = std::move(known);
  if (!plugin) {
    plugin = pmf::detail::new_plugin(details_of(desc), filename, *stamp);
    pmf_registry_add_plugin(registry, plugin.get());
  }
  // The types the module registers cannot be unregistered: the module stays.
  g_module_make_resident(module);

  PMF_DEBUG("running the init function of plug-in %s from %s", desc->name, filename);
  // Nested loads push and pop in strict order on the thread that holds the lock, so the last entry
  // is this plug-in again when its init function returns.
  initialising.push_back(plugin.get());
  const gboolean initialised = desc->plugin_init(plugin.get());
  initialising.pop_back();
  if (!initialised) {
    // The plug-in stays in the registry with this flag, and the next attempt to load the file is
    // refused near the top of this function.
    pmf::detail::plugin_set_flag(plugin.get(), PMF_PLUGIN_FLAG_BLACKLISTED);
    g_set_error(error, PMF_PLUGIN_ERROR, PMF_PLUGIN_ERROR_MODULE, "Initialising plug-in %s failed",
                desc->name);
    return nullptr;
  }
  // Loaded only now: a thread that finds the plug-in loaded without the loading lock finds
  // every feature the init function registered.
  pmf::detail::plugin_set_module(plugin.get(), module);
  PMF_INFO("loaded plug-in %s from %s", desc->name, filename);
  return plugin.release();
}

}  // namespace

PmfPlugin *pmf_plugin_load_file(const gchar *filename, GError **error) {
  g_return_val_if_fail(filename != nullptr, nullptr);
  g_return_val_if_fail(error == nullptr || *error == nullptr, nullptr);
  return pmf::detail::load_plugin_file(filename, {}, error);
}

// The first test needs no loading lock. If another thread finishes loading in between, the check
// under the lock finds the plug-in loaded and returns it without a second init.
PmfPlugin *pmf_plugin_load(PmfPlugin *plugin) {
  g_return_val_if_fail(PMF_IS_PLUGIN(plugin), nullptr);
  if (pmf_plugin_is_loaded(plugin))
    return PMF_PLUGIN(pmf_object_ref(plugin));
  const gchar *filename = pmf_plugin_get_filename(plugin);
  if (!filename)
    return nullptr;
  GError *error = nullptr;
  PmfPlugin *loaded = pmf_plugin_load_file(filename, &error);
  if (!loaded) {
    PMF_WARNING("could not load plug-in %s: %s", pmf_plugin_get_name(plugin), error->message);
    g_error_free(error);
  }
  return loaded;
}

// An unknown name gives NULL without a warning. The reference from the lookup is dropped on
// return; the caller gets the one pmf_plugin_load made.
PmfPlugin *pmf_plugin_load_by_name(const gchar *name) {
  g_return_val_if_fail(name != nullptr, nullptr);
  pmf::ObjectRef<PmfPlugin> plugin(pmf::kAdopt,
                                   pmf_registry_find_plugin(pmf_registry_get_default(), name));
  if (!plugin)
    return nullptr;
  return pmf_plugin_load(plugin.get());
}

namespace pmf::detail {

// On failure errno tells the caller why; a path that is no regular file, such as a directory, sets
// it to EINVAL by hand because stat succeeded.
std::optional<FileStamp> stamp_file(const gchar *filename) {
  struct stat info;
  if (stat(filename, &info) != 0)
    return std::nullopt;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  // The seconds are widened before the multiplication, so it is done in 64 bits: 2 s and 5 ns
  // become 2000000005.
  return FileStamp{static_cast<gint64>(info.st_mtim.tv_sec) * G_GINT64_CONSTANT(1000000000) +
                       info.st_mtim.tv_nsec,
                   static_cast<guint64>(info.st_size)};
}

PmfPlugin *load_plugin_file(const gchar *filename,
                            const std::function<bool(PmfPlugin *)> &gives_way, GError **error) {
  // The adapter lets the standard guard release the lock on each way out.
  RecMutexLockable lockable(&loading_lock);
  std::lock_guard guard(lockable);
  return load_file_locked(filename, gives_way, error);
}

// The version is compared before any other field is read, and both numbers must match exactly: a
// newer minor version is refused like an older one.
bool validate_plugin_desc(const PmfPluginDesc *desc, const gchar *filename, GError **error) {
  auto refuse = [&](const gchar *why) {
    g_set_error(error, PMF_PLUGIN_ERROR, PMF_PLUGIN_ERROR_MODULE,
                "Plug-in file \"%s\" has an unusable descriptor: %s", filename, why);
    return false;
  };
  if (desc->major_version != PMF_VERSION_MAJOR || desc->minor_version != PMF_VERSION_MINOR)
    return refuse("it was built for another version of the framework");
  if (!desc->name || !is_valid_plugin_name(desc->name))
    return refuse(
        "the name is missing or holds other characters than letters, digits, '-' "
        "and '_'");
  if (!desc->plugin_init)
    return refuse("it has no init function");
  // These texts must be present because details_of copies them without a test of its own.
  const gchar *texts[] = {desc->description, desc->version, desc->license,
                          desc->source,      desc->package, desc->origin};
  for (const gchar *text : texts) {
    if (!text || !g_utf8_validate(text, -1, nullptr))
      return refuse("a text is missing or not valid UTF-8");
  }
  if (desc->release_datetime && !g_utf8_validate(desc->release_datetime, -1, nullptr))
    return refuse("the release date is not valid UTF-8");
  return true;
}

}  // namespace pmf::detail
