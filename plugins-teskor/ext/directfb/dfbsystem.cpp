// Whether DirectFB has a system to start on.
#include "plugins-teskor/ext/directfb/dfbsystem.h"

#include <glib.h>

#include <cstring>

namespace pmf::directfb {

namespace {

// Whether a run-time configuration chooses the system: the options of DFBARGS or a
// configuration file DirectFB reads.
bool system_configured() {
  const gchar *args = g_getenv("DFBARGS");
  if (args && strstr(args, "system="))
    return true;
  gchar *home_rc = g_build_filename(g_get_home_dir(), ".directfbrc", nullptr);
  const bool configured = g_file_test("/etc/directfbrc", G_FILE_TEST_EXISTS) ||
                          g_file_test(home_rc, G_FILE_TEST_EXISTS);
  g_free(home_rc);
  return configured;
}

}  // namespace

bool system_available(std::string *missing) {
  if (system_configured())
    return true;
  const gchar *device = g_getenv("FRAMEBUFFER");
  if (!device || !*device)
    device = "/dev/fb0";
  if (g_file_test(device, G_FILE_TEST_EXISTS))
    return true;
  *missing = device;
  return false;
}

}  // namespace pmf::directfb
