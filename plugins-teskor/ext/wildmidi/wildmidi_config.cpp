// The wildmidi module's configuration search.
#include "plugins-teskor/ext/wildmidi/wildmidi_config.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <vector>

namespace pmf::wildmidi {

// Builds a fixed list of candidate paths and returns the first one the process may read, so the
// order of the pushes is the order of preference. An unset |env| still takes slot 0, which the
// loop recognises by its index and logs but does not test. Nothing is opened or parsed here.
std::string find_config(const char *env, const char *home, const char *etc,
                        PmfDebugCategory *category) {
  auto joined = [](std::initializer_list<const char *> parts) {
    std::vector<const gchar *> v(parts);
    // g_build_filenamev takes no count and stops at this NULL.
    v.push_back(nullptr);
    gchar *path = g_build_filenamev(const_cast<gchar **>(v.data()));
    std::string out = path;
    g_free(path);
    return out;
  };
  std::vector<std::string> candidates;
  candidates.push_back(env ? env : "");
  candidates.push_back(joined({home ? home : "", ".wildmidirc"}));
  candidates.push_back(joined({etc, "wildmidi.cfg"}));
  candidates.push_back(joined({etc, "wildmidi", "wildmidi.cfg"}));
  candidates.push_back(joined({etc, "timidity.cfg"}));
  candidates.push_back(joined({etc, "timidity", "timidity.cfg"}));
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const bool missing = i == 0 && !env;
    PMF_CAT_DEBUG(category, "trying %s", missing ? "(NULL)" : candidates[i].c_str());
    if (!missing && g_access(candidates[i].c_str(), R_OK) == 0)
      return candidates[i];
  }
  return "";
}

}  // namespace pmf::wildmidi
