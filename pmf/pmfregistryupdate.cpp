// Bringing the registry up to date with the modules on the plug-in path: at start-up, and for
// pmf_registry_scan_path.

#include <pmf/pmfconfig.h>
#include <pmf/pmfinfo.h>
#include <pmf/pmfpluginloader_private.h>
#include <pmf/pmfpluginrecord_private.h>
#include <pmf/pmfregistry_private.h>

#include <algorithm>
#include <memory>
#include <set>

#define PMF_CAT_DEFAULT pmf::detail::registry_debug

namespace pmf::detail {

namespace {

bool is_module_file(const gchar *name) {
  return g_str_has_suffix(name, "." G_MODULE_SUFFIX) && g_utf8_validate(name, -1, nullptr);
}

void append_dirs(std::vector<std::string> &dirs, const gchar *list) {
  StrvPtr parts(g_strsplit(list, G_SEARCHPATH_SEPARATOR_S, -1));
  for (gchar **part = parts.get(); *part; ++part) {
    if (**part && std::find(dirs.begin(), dirs.end(), *part) == dirs.end())
      dirs.emplace_back(*part);
  }
}

// One pass over some directories of modules. A module is scanned when neither the registry nor
// a record set aside knows its file, or the file or what it depends on changed since.
//
// A plug-in name belongs to the first module of the path that registers it. At start-up the
// directories are passed in path order, so a plug-in that the cache knows from a file this pass
// has not come to yet gives way to a module of the same name found now (the cache found it in
// another directory or a later one), and its record is set aside. Later passes over one more
// directory leave the plug-ins known already as they are.
class RegistryUpdate {
 public:
  enum class Pass { kStartUp, kMoreModules };

  RegistryUpdate(PmfRegistry *registry, Pass pass, SetAsideRecords set_aside = {})
      : registry_(registry), pass_(pass), set_aside_(std::move(set_aside)) {}

  void scan_directory(const std::string &dir);
  // Removes the plug-ins known from the cache whose file the pass did not find again, and the
  // records set aside whose module is gone from a directory of the pass.
  void remove_unseen();
  // Whether the cache file no longer holds what the registry and the records set aside hold.
  bool changed() const { return changed_; }
  const SetAsideRecords &set_aside() const { return set_aside_; }

 private:
  void scan_file(const std::string &filename);
  bool is_up_to_date(PmfPlugin *plugin, FileStamp stamp);
  void scan_out_of_process(const std::string &filename, FileStamp stamp);
  void scan_in_process(const std::string &filename, FileStamp stamp);
  // Takes the record set aside for the module at |filename| when it is up to date: into the
  // registry, or left aside when a module met earlier has the name. False when there is none.
  bool take_set_aside(const std::string &filename, FileStamp stamp);
  // Adds |record| to the registry; false when a module met earlier has the name.
  bool add_record(PluginRecord record);
  // Whether |known|, of the same name as a module found in this pass, leaves the registry to
  // it. When it does, its record is set aside.
  bool gives_way(PmfPlugin *known);

  PmfRegistry *registry_;
  Pass pass_;
  SetAsideRecords set_aside_;
  std::set<std::string> basenames_;
  // The modules the pass found first on the path.
  std::set<std::string> filenames_;
  // The directories of the pass and every module in them.
  std::set<std::string> dirs_;
  std::set<std::string> listed_;
  std::unique_ptr<PluginLoader> loader_;
  bool scanner_missing_ = false;
  bool changed_ = false;
};

void RegistryUpdate::scan_directory(const std::string &dir) {
  GDir *handle = g_dir_open(dir.c_str(), 0, nullptr);
  if (!handle)
    return;
  std::vector<std::string> names;
  while (const gchar *name = g_dir_read_name(handle)) {
    if (is_module_file(name))
      names.emplace_back(name);
  }
  g_dir_close(handle);
  std::sort(names.begin(), names.end());
  dirs_.insert(dir);
  for (const std::string &name : names) {
    GCharPtr filename(g_build_filename(dir.c_str(), name.c_str(), nullptr));
    listed_.insert(filename.get());
    // The first directory of the path that holds a module wins.
    if (basenames_.insert(name).second)
      scan_file(filename.get());
  }
}

bool RegistryUpdate::is_up_to_date(PmfPlugin *plugin, FileStamp stamp) {
  return plugin_file_stamp(plugin) == stamp &&
         dependency_stamp(plugin_dependencies(plugin)) == plugin_dependency_stamp(plugin);
}

void RegistryUpdate::scan_file(const std::string &filename) {
  auto stamp = stamp_file(filename.c_str());
  if (!stamp)
    return;
  filenames_.insert(filename);
  ObjectRef<PmfPlugin> known(kAdopt, pmf_registry_lookup(registry_, filename.c_str()));
  if (known) {
    // A module loaded in this process stays as it is until the process ends.
    if (pmf_plugin_is_loaded(known.get()) || is_up_to_date(known.get(), *stamp))
      return;
    PMF_INFO("module %s changed: scanning it again", filename.c_str());
    pmf_registry_remove_plugin(registry_, known.get());
  } else if (take_set_aside(filename, *stamp)) {
    return;
  }
  changed_ = true;
  if (!scanner_missing_)
    scan_out_of_process(filename, *stamp);
  else
    scan_in_process(filename, *stamp);
}

void RegistryUpdate::scan_out_of_process(const std::string &filename, FileStamp stamp) {
  if (!loader_) {
    loader_ = PluginLoader::start();
    if (!loader_) {
      scanner_missing_ = true;
      scan_in_process(filename, stamp);
      return;
    }
  }
  std::optional<PluginRecord> record;
  switch (loader_->load(filename.c_str(), record)) {
    case PluginLoader::Outcome::kLoaded:
      // What identifies the file is the registry's own finding, not the scanner's word.
      record->filename = filename;
      record->stamp = stamp;
      record->blacklisted = false;
      record->dependency_stamp = dependency_stamp(record->dependencies);
      add_record(std::move(*record));
      return;
    case PluginLoader::Outcome::kBroken:
      // The next module gets a new scanner.
      loader_.reset();
      break;
    case PluginLoader::Outcome::kFailed:
      break;
  }
  PMF_WARNING("module %s failed to load: it is not used until it changes", filename.c_str());
  add_record(failed_plugin_record(filename.c_str(), stamp));
}

void RegistryUpdate::scan_in_process(const std::string &filename, FileStamp stamp) {
  GError *error = nullptr;
  ObjectRef<PmfPlugin> loaded(
      kAdopt, load_plugin_file(
                  filename.c_str(), [this](PmfPlugin *known) { return gives_way(known); }, &error));
  if (!loaded) {
    PMF_WARNING("module %s failed to load: %s", filename.c_str(), error->message);
    g_error_free(error);
  }
  // A module whose init failed is in the registry as well, marked as failed.
  ObjectRef<PmfPlugin> known(kAdopt, pmf_registry_lookup(registry_, filename.c_str()));
  if (known)
    plugin_set_dependency_stamp(known.get(), dependency_stamp(plugin_dependencies(known.get())));
  else
    add_record(failed_plugin_record(filename.c_str(), stamp));
}

bool RegistryUpdate::take_set_aside(const std::string &filename, FileStamp stamp) {
  auto found = set_aside_.find(filename);
  if (found == set_aside_.end() || found->second.stamp != stamp)
    return false;
  RecordReader in(found->second.bytes.data(), found->second.bytes.size());
  std::optional<PluginRecord> record = read_plugin_record(in);
  if (!record || record->filename != filename ||
      dependency_stamp(record->dependencies) != record->dependency_stamp)
    return false;
  PMF_DEBUG("module %s is known from the cache as set aside", filename.c_str());
  if (add_record(std::move(*record)))
    set_aside_.erase(found);
  return true;
}

bool RegistryUpdate::gives_way(PmfPlugin *known) {
  const gchar *filename = pmf_plugin_get_filename(known);
  if (pass_ != Pass::kStartUp || !filename || pmf_plugin_is_loaded(known) ||
      filenames_.count(filename))
    return false;
  // A record whose module is gone or changed would never be taken again: the cache loses it.
  if (stamp_file(filename) != plugin_file_stamp(known)) {
    changed_ = true;
    return true;
  }
  RecordWriter record;
  write_plugin_record(record, registry_, known);
  set_aside_.insert_or_assign(filename, SetAsideRecord{plugin_file_stamp(known), record.bytes()});
  return true;
}

bool RegistryUpdate::add_record(PluginRecord record) {
  std::string name = record.details.name;
  std::string filename = record.filename.value_or("");
  ObjectRef<PmfPlugin> same_name(kAdopt, pmf_registry_find_plugin(registry_, name.c_str()));
  if (same_name && gives_way(same_name.get())) {
    PMF_INFO("plug-in %s comes from %s now, no longer from %s", name.c_str(), filename.c_str(),
             pmf_plugin_get_filename(same_name.get()));
    pmf_registry_remove_plugin(registry_, same_name.get());
  }
  if (add_plugin_record(registry_, std::move(record)))
    return true;
  PMF_WARNING("a plug-in named %s is known already: %s is skipped", name.c_str(), filename.c_str());
  return false;
}

void RegistryUpdate::remove_unseen() {
  GList *plugins = pmf_registry_get_plugin_list(registry_);
  for (GList *item = plugins; item; item = item->next) {
    auto *plugin = PMF_PLUGIN(item->data);
    const gchar *filename = pmf_plugin_get_filename(plugin);
    if (!filename || pmf_plugin_is_loaded(plugin) || filenames_.count(filename))
      continue;
    PMF_INFO("module %s is gone", filename);
    pmf_registry_remove_plugin(registry_, plugin);
    changed_ = true;
  }
  pmf_plugin_list_free(plugins);
  std::erase_if(set_aside_, [this](const auto &entry) {
    GCharPtr dir(g_path_get_dirname(entry.first.c_str()));
    bool gone = dirs_.count(dir.get()) && !listed_.count(entry.first);
    changed_ = changed_ || gone;
    return gone;
  });
}

}  // namespace

std::vector<std::string> plugin_path(const InitSettings &settings) {
  std::vector<std::string> dirs;
  if (const gchar *env = g_getenv("PMF_PLUGIN_PATH"))
    append_dirs(dirs, env);
  for (const std::string &dir : settings.plugin_paths)
    append_dirs(dirs, dir.c_str());
  append_dirs(dirs, PMF_BUILD_PLUGIN_DIR);
  append_dirs(dirs, PMF_INSTALL_PLUGIN_DIR);
  return dirs;
}

void init_registry(const InitSettings &settings) {
  PMF_DEBUG_CATEGORY_INIT(plugin_loading_debug, "PMF_PLUGIN_LOADING",
                          PMF_DEBUG_BOLD | PMF_DEBUG_FG_BLACK | PMF_DEBUG_BG_CYAN,
                          "plug-in loading");
  PMF_DEBUG_CATEGORY_INIT(registry_debug, "PMF_REGISTRY", 0, "registry");

  PmfRegistry *registry = pmf_registry_get_default();
  std::vector<std::string> dirs = plugin_path(settings);
  std::string cache = registry_cache_path();
  SetAsideRecords set_aside;
  if (!_pmf_disable_registry_cache)
    read_registry_cache(registry, cache, dirs, set_aside);
  if (settings.disable_registry_update)
    return;
  RegistryUpdate update(registry, RegistryUpdate::Pass::kStartUp, std::move(set_aside));
  for (const std::string &dir : dirs)
    update.scan_directory(dir);
  update.remove_unseen();
  if (update.changed() && !_pmf_disable_registry_cache)
    write_registry_cache(registry, cache, update.set_aside());
}

}  // namespace pmf::detail

gboolean pmf_registry_scan_path(PmfRegistry *registry, const gchar *path) {
  g_return_val_if_fail(PMF_IS_REGISTRY(registry), FALSE);
  g_return_val_if_fail(path != nullptr, FALSE);
  pmf::detail::RegistryUpdate update(registry, pmf::detail::RegistryUpdate::Pass::kMoreModules);
  update.scan_directory(path);
  return update.changed();
}
