// The inter module: "interaudiosrc", "interaudiosink", "intervideosrc", "intervideosink", and
// the surface through which they meet.
#include <pmf/pmfplugin.h>

#include "plugins-teskor/pmf/inter/pmfinteraudiosink.h"
#include "plugins-teskor/pmf/inter/pmfinteraudiosrc.h"
#include "plugins-teskor/pmf/inter/pmfintersurface.h"
#include "plugins-teskor/pmf/inter/pmfintervideosink.h"
#include "plugins-teskor/pmf/inter/pmfintervideosrc.h"

namespace {

// Holds the type function rather than the type itself, because a GType is only known once
// registered at run time and the table is a compile-time constant.
struct Feature {
  const char *name;
  GType (*get_type)();
};

constexpr Feature kFeatures[] = {
    {"interaudiosrc", pmf_inter_audio_src_get_type},
    {"interaudiosink", pmf_inter_audio_sink_get_type},
    {"intervideosrc", pmf_inter_video_src_get_type},
    {"intervideosink", pmf_inter_video_sink_get_type},
};

// Creates the debug categories before registering the elements, because the element files define
// them but leave their creation to this function. A new element needs a category here as well as a
// row in the table.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_inter_audio_src_debug, "interaudiosrc", 0,
                          "debug category for interaudiosrc element");
  PMF_DEBUG_CATEGORY_INIT(pmf_inter_audio_sink_debug, "interaudiosink", 0,
                          "debug category for interaudiosink element");
  PMF_DEBUG_CATEGORY_INIT(pmf_inter_video_src_debug, "intervideosrc", 0,
                          "debug category for intervideosrc element");
  PMF_DEBUG_CATEGORY_INIT(pmf_inter_video_sink_debug, "intervideosink", 0,
                          "debug category for intervideosink element");
  // Every element is registered even when one fails, but the module then reports failure.
  gboolean ok = TRUE;
  // The registration stands left of the && so that it runs even when ok is already FALSE; with the
  // operands swapped, one failure would skip the rest.
  for (const Feature &feature : kFeatures)
    ok = pmf_element_register(plugin, feature.name, PMF_RANK_NONE, feature.get_type()) && ok;
  // Reached after a failed registration too, since the elements that did register still meet
  // through the surface.
  pmf_inter_surface_init();
  return ok;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "inter", "plugin for inter-pipeline communication", plugin_init,
                  "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor Plug-ins", "",
                  "2012-01-14T20:54Z");
