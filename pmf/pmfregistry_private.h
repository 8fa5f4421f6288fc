// The registry's start-up, its cache file and the plug-in path. Internal to the core.
#pragma once

#include <pmf/pmfinfo.h>
#include <pmf/pmfinit_private.h>
#include <pmf/pmfregistry.h>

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

// Reads the cache at |path| into |registry|, keeping only plug-ins whose module lies in one of
// |dirs|. A missing, truncated or corrupt file adds nothing. True when the file was read.
bool read_registry_cache(PmfRegistry *registry, const std::string &path,
                         const std::vector<std::string> &dirs);
// Writes what |registry| holds to |path| (replaced in one step). True on success.
bool write_registry_cache(PmfRegistry *registry, const std::string &path);

}  // namespace pmf::detail
