// The video4linux2 module: video capture and radio tuning through Video4Linux2 devices.
#include <glib/gi18n-lib.h>
#include <pmf/controller/pmfcontroller.h>
#include <pmf/pmf.h>

#include <clocale>

#include "plugins-oskel/sys/v4l2/pmfv4l2object.h"
#include "plugins-oskel/sys/v4l2/pmfv4l2radio.h"
#include "plugins-oskel/sys/v4l2/pmfv4l2src.h"

PMF_DEBUG_CATEGORY(PMF_CAT_PERFORMANCE);

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  pmf_v4l2_debug_init();
  PMF_DEBUG_CATEGORY_GET(PMF_CAT_PERFORMANCE, "PMF_PERFORMANCE");
  // The controllable properties of the device record can be driven over time.
  pmf_controller_init(NULL, NULL);
  if (!pmf_element_register(plugin, "v4l2src", PMF_RANK_PRIMARY, PMF_TYPE_V4L2SRC) ||
      !pmf_element_register(plugin, "v4l2radio", PMF_RANK_NONE, PMF_TYPE_V4L2RADIO))
    return FALSE;
  setlocale(LC_ALL, "");
  bindtextdomain(GETTEXT_PACKAGE, "/usr/share/locale");
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "video4linux2", "elements for Video 4 Linux", plugin_init, "0.10.30.1",
                  "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "http://example.org/",
                  "2012-01-13T19:16Z");
