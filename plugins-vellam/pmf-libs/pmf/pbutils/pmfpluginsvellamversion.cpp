// The version of the Vellam plug-in set.

#include <pmf/pbutils/pmfpluginsvellamversion.h>

void pmf_plugins_vellam_version(guint *major, guint *minor, guint *micro, guint *nano) {
  if (major)
    *major = PMF_PLUGINS_VELLAM_VERSION_MAJOR;
  if (minor)
    *minor = PMF_PLUGINS_VELLAM_VERSION_MINOR;
  if (micro)
    *micro = PMF_PLUGINS_VELLAM_VERSION_MICRO;
  if (nano)
    *nano = PMF_PLUGINS_VELLAM_VERSION_NANO;
}

gchar *pmf_plugins_vellam_version_string(void) {
  // A nano version of 1 marks a build from the source repository.
  return g_strdup_printf("Plumora Vellam Plugins %d.%d.%d%s", PMF_PLUGINS_VELLAM_VERSION_MAJOR,
                         PMF_PLUGINS_VELLAM_VERSION_MINOR, PMF_PLUGINS_VELLAM_VERSION_MICRO,
                         " (GIT)");
}
