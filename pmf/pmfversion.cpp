// Version of the framework core.

#include <pmf/pmfversion.h>

void pmf_version(guint *major, guint *minor, guint *micro, guint *nano) {
  // All four locations are required: with a null among them GLib logs a critical message and
  // nothing is written.
  g_return_if_fail(major && minor && micro && nano);
  *major = PMF_VERSION_MAJOR;
  *minor = PMF_VERSION_MINOR;
  *micro = PMF_VERSION_MICRO;
  *nano = PMF_VERSION_NANO;
}

gchar *pmf_version_string(void) {
  return g_strdup_printf("Plumora %d.%d.%d", PMF_VERSION_MAJOR, PMF_VERSION_MINOR,
                         PMF_VERSION_MICRO);
}
