// The registry's side of out-of-process scanning: a running pmf-plugin-scanner that loads
// modules on the registry's behalf and reports what they register.
#pragma once

#include <pmf/pmfpluginrecord_private.h>

#include <glib.h>

#include <memory>
#include <optional>

namespace pmf::detail {

class PluginLoader {
 public:
  // Starts the scanner program: PMF_PLUGIN_SCANNER, else the build tree's, else the installed
  // one. Nothing when none can be started or it does not greet as expected.
  static std::unique_ptr<PluginLoader> start();

  PluginLoader(const PluginLoader &) = delete;
  PluginLoader &operator=(const PluginLoader &) = delete;
  // Asks the scanner to exit and waits for it, killing it when it does not go.
  ~PluginLoader();

  enum class Outcome {
    kLoaded,  // |record| holds the plug-in
    kFailed,  // the scanner could not load the module
    kBroken,  // the scanner died, hung or answered nonsense: the loader is unusable now
  };
  // Asks the scanner to load the module at |filename|.
  Outcome load(const gchar *filename, std::optional<PluginRecord> &record);

 private:
  PluginLoader(GPid pid, int fd) : pid_(pid), fd_(fd) {}
  // Ends the scanner at once.
  void kill_child();

  GPid pid_;
  int fd_;
  guint32 next_tag_ = 1;
  bool broken_ = false;
};

}  // namespace pmf::detail
