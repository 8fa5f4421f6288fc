// The registry's start-up, its cache file and the plug-in path. Internal to the core.
#pragma once

#include <pmf/pmfinfo.h>
#include <pmf/pmfinit_private.h>
#include <pmf/pmfplugin_private.h>
#include <pmf/pmfregistry.h>

#include <map>
#include <string>
#include <vector>

namespace pmf::detail {

// Log categories of module loading and of the registry.
extern PmfDebugCategory *plugin_loading_debug;
extern PmfDebugCategory *registry_debug;

// Builds the default registry: reads its cache, then, unless updates are disabled, scans the
// plug-in path and writes the cache again when something changed. Called once by the
// framework's start-up, after the feature kinds registered.
void init_registry(const InitSettings &settings);

// The directories searched for modules, in order: PMF_PLUGIN_PATH, the "--pmf-plugin-path"
// option, the build tree's plug-in directory and the installed one.
std::vector<std::string> plugin_path(const InitSettings &settings);

// The cache file: PMF_REGISTRY, or a file in the user's cache directory.
std::string registry_cache_path();

// A plug-in record of the cache that is not in the registry: its module lies outside today's
// plug-in path, or a module met earlier on the path took its name. Programs of other paths
// share the cache, and a module whose record is set aside takes it back without a scan.
struct SetAsideRecord {
  FileStamp stamp;
  std::string bytes;  // as write_plugin_record wrote them
};
// By module file.
using SetAsideRecords = std::map<std::string, SetAsideRecord>;

// Reads the cache at |path| into |registry|, taking the plug-ins whose module lies in one of
// |dirs| and whose name is free; the other records go to |set_aside|. A missing, truncated or
// corrupt file adds nothing. True when the file was read.
bool read_registry_cache(PmfRegistry *registry, const std::string &path,
                         const std::vector<std::string> &dirs, SetAsideRecords &set_aside);
// Writes what |registry| holds to |path| (replaced in one step), then the records of
// |set_aside| whose module is still as they found it and not in the registry. True on success.
bool write_registry_cache(PmfRegistry *registry, const std::string &path,
                          const SetAsideRecords &set_aside);

}  // namespace pmf::detail
