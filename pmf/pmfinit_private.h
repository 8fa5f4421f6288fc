// Settings gathered at start-up from the framework's options, read by the debug log and the
// registry when they start. Internal to the core.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

namespace pmf::detail {

struct InitSettings {
  // "--pmf-debug-level": the default threshold, -1 when not given.
  int debug_level = -1;
  // "--pmf-debug": "category:level" pairs, comma separated, in the order given.
  std::vector<std::string> debug_specs;
  // "--pmf-debug-no-color".
  bool debug_no_color = false;
  // "--pmf-plugin-path": extra plug-in directories, searched before the build and install trees.
  std::vector<std::string> plugin_paths;
  // "--pmf-disable-registry-update".
  bool disable_registry_update = false;
};

// The settings of this process. Written only before initialisation completes; read-only after.
InitSettings &init_settings();

}  // namespace pmf::detail
