// The inside of a plug-in: its descriptor texts, its module file, what it depends on, and
// the steps of loading it.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmfplugin.h>
#include <pmf/pmfrecord_private.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pmf::detail {

// Files and environment variables a plug-in's features depend on.
struct PluginDependency {
  std::vector<std::string> env_vars;
  std::vector<std::string> paths;
  std::vector<std::string> names;
  guint flags = 0;
};

// The descriptor's texts, copied so that they outlive a module that is not loaded.
struct PluginDetails {
  std::string name;
  std::string description;
  std::string version;
  std::string license;
  std::string source;
  std::string package;
  std::string origin;
  std::optional<std::string> release_datetime;
};

// What identifies one version of a module file.
struct FileStamp {
  gint64 mtime = 0;  // nanoseconds
  guint64 size = 0;

  bool operator==(const FileStamp &) const = default;
};

// The stamp of the file at |filename|, or nothing when it cannot be read.
std::optional<FileStamp> stamp_file(const gchar *filename);

// A digest of the current state of |dependencies| (directory contents, variable values).
guint64 dependency_stamp(const std::vector<PluginDependency> &dependencies);

// A plug-in that is in no registry yet (transfer full). |filename| may be NULL.
ObjectRef<PmfPlugin> new_plugin(PluginDetails details, const gchar *filename, FileStamp stamp);

// Accessors of the state the registry keeps about a plug-in. Details, file name and stamp are
// set before the plug-in enters a registry and read-only afterwards.
const PluginDetails &plugin_details(PmfPlugin *plugin);
// Records that the plug-in's module is loaded (set once).
void plugin_set_module(PmfPlugin *plugin, GModule *module);
FileStamp plugin_file_stamp(PmfPlugin *plugin);
std::vector<PluginDependency> plugin_dependencies(PmfPlugin *plugin);
void plugin_set_dependencies(PmfPlugin *plugin, std::vector<PluginDependency> dependencies);
// The dependency stamp recorded when the plug-in was scanned.
guint64 plugin_dependency_stamp(PmfPlugin *plugin);
void plugin_set_dependency_stamp(PmfPlugin *plugin, guint64 stamp);
void plugin_set_flag(PmfPlugin *plugin, guint flag);
bool plugin_has_flag(PmfPlugin *plugin, guint flag);

// Loads the module at |filename| as pmf_plugin_load_file does, except that a plug-in of the same
// name that the default registry knows from another file is taken out of the registry first
// when |gives_way| says so, rather than refusing the module.
PmfPlugin *load_plugin_file(const gchar *filename,
                            const std::function<bool(PmfPlugin *)> &gives_way, GError **error);

// Checks a module's descriptor; on failure says why in |error| (PMF_PLUGIN_ERROR_MODULE).
bool validate_plugin_desc(const PmfPluginDesc *desc, const gchar *filename, GError **error);

}  // namespace pmf::detail
