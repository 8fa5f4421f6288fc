// The playback module: the subtitle overlay, with the text domain of the set bound first.

#include <pmf/pbutils/pbutils.h>
#include <pmf/pmf.h>

#include <libintl.h>

#include "plugins-vellam/pmf/playback/pmfsubtitleoverlay.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  pmf_pb_utils_init();
  PMF_DEBUG("binding text domain %s to locale dir %s", "pmf-plugins-vellam-0.10",
            "/usr/share/locale");
  bindtextdomain("pmf-plugins-vellam-0.10", "/usr/share/locale");
  bind_textdomain_codeset("pmf-plugins-vellam-0.10", "UTF-8");
  // Every registration runs, in this order; the module fails when any of them does.
  gboolean ok = TRUE;
  ok = pmf_subtitle_overlay_plugin_init(plugin) && ok;
  return ok;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "playback", "various playback elements", plugin_init, "0.10.35.1", "LGPL",
                  "pmf-plugins-vellam", "Plumora Vellam", "http://example.org/",
                  "2012-01-13T19:02Z");
