// The playback module: the player bins, the play sink and the subtitle overlay.

#include <libintl.h>
#include <pmf/cxx/registration.h>
#include <pmf/pbutils/pbutils.h>
#include <pmf/pmf.h>
#include <pmf/pmfconfig.h>

#include "plugins-vellam/pmf/playback/pmfplaybin.h"
#include "plugins-vellam/pmf/playback/pmfplaybin2.h"
#include "plugins-vellam/pmf/playback/pmfplaysink.h"
#include "plugins-vellam/pmf/playback/pmfstreaminfo.h"
#include "plugins-vellam/pmf/playback/pmfstreamselector.h"
#include "plugins-vellam/pmf/playback/pmfsubtitleoverlay.h"

#define PMF_CAT_DEFAULT pmf_play_bin2_debug

namespace {

// Every part registers, whatever the others did; the module needs all of them.
constexpr PmfPluginInitFunc kParts[] = {
    pmf_play_bin_plugin_init,
    pmf_play_bin2_plugin_init,
    pmf_play_sink_plugin_init,
    pmf_subtitle_overlay_plugin_init,
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  pmf_pb_utils_init();
  PMF_DEBUG_CATEGORY_INIT(pmf_play_bin2_debug, "playbin2", 0, "play bin");
  PMF_DEBUG("binding text domain %s to locale dir %s", "pmf-plugins-vellam-0.10",
            "/usr/share/locale");
  bindtextdomain("pmf-plugins-vellam-0.10", "/usr/share/locale");
  bind_textdomain_codeset("pmf-plugins-vellam-0.10", "UTF-8");
  // Kept for the module's life.
  g_type_class_ref(pmf_stream_info_get_type());
  g_type_class_ref(pmf_stream_selector_get_type());
  return pmf::register_table(plugin, kParts, pmf::Combine::kAll);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "playback", "various playback elements", plugin_init, "0.10.35.1", "LGPL",
                  "pmf-plugins-vellam", "Plumora Vellam", PMF_PACKAGE_ORIGIN, "2012-01-13T19:02Z");
