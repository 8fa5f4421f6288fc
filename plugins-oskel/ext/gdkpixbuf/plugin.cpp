// The gdkpixbuf module: the image decoder, the pixbuf sink and the GdkPixbuf scaler.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-oskel/ext/gdkpixbuf/pmfgdkpixbufdec.h"
#include "plugins-oskel/ext/gdkpixbuf/pmfgdkpixbufscale.h"
#include "plugins-oskel/ext/gdkpixbuf/pmfgdkpixbufsink.h"

namespace {

// Registers the decoder and the sink from one table, then lets the scaler register itself; the
// module loads only if both steps succeed.
constexpr pmf::ElementRegistration kElements[] = {
    {"gdkpixbufdec", PMF_RANK_SECONDARY, pmf_gdk_pixbuf_get_type},
    {"gdkpixbufsink", PMF_RANK_NONE, pmf_gdk_pixbuf_sink_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The category is made before the elements are registered, so their code can log from the start.
  if (!gdkpixbuf_debug)
    PMF_DEBUG_CATEGORY_INIT(gdkpixbuf_debug, "gdkpixbuf", 0, "gdk pixbuf loader");
  // The scaler's init is skipped when the table fails.
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure) &&
         pixbufscale_init(plugin);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "gdkpixbuf", "GdkPixbuf-based image decoder, scaler and sink", plugin_init,
                  "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "",
                  "2012-01-13T19:16Z");
