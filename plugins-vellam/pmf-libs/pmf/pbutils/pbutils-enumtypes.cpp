// The library's enumeration types; each value's description is its constant's name.

#include <pmf/pbutils/pbutils-enumtypes.h>

#include <pmf/cxx/enumtype.h>

// Builds the GObject types for two result enumerations. Each getter hands a static table and its
// own static slot to the shared registration helper, and returns the type that comes back. The
// macro turns the constant's identifier into its name, so the two cannot drift apart.
#define PMF_ENUM_VALUE(constant, nick) \
  { constant, #constant, nick }

GType pmf_discoverer_result_get_type(void) {
  static const GEnumValue values[] = {
      PMF_ENUM_VALUE(PMF_DISCOVERER_OK, "ok"),
      PMF_ENUM_VALUE(PMF_DISCOVERER_URI_INVALID, "uri-invalid"),
      PMF_ENUM_VALUE(PMF_DISCOVERER_ERROR, "error"),
      PMF_ENUM_VALUE(PMF_DISCOVERER_TIMEOUT, "timeout"),
      PMF_ENUM_VALUE(PMF_DISCOVERER_BUSY, "busy"),
      PMF_ENUM_VALUE(PMF_DISCOVERER_MISSING_PLUGINS, "missing-plugins"),
      {0, nullptr, nullptr}};
  // Starts at zero and outlives the call, so later calls hand the helper the same slot.
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfDiscovererResult", values);
}

GType pmf_install_plugins_return_get_type(void) {
  // The values have gaps (0 to 4, 100, 101, 200 to 203), so a value is not an index into this
  // table. The closing row is known by its null name, as its 0 equals SUCCESS.
  static const GEnumValue values[] = {
      PMF_ENUM_VALUE(PMF_INSTALL_PLUGINS_SUCCESS, "success"),
      PMF_ENUM_VALUE(PMF_INSTALL_PLUGINS_NOT_FOUND, "not-found"),
      PMF_ENUM_VALUE(PMF_INSTALL_PLUGINS_ERROR, "error"),
      PMF_ENUM_VALUE(PMF_INSTALL_PLUGINS_PARTIAL_SUCCESS, "partial-success"),
      PMF_ENUM_VALUE(PMF_INSTALL_PLUGINS_USER_ABORT, "user-abort"),
      PMF_ENUM_VALUE(PMF_INSTALL_PLUGINS_CRASHED, "crashed"),
      PMF_ENUM_VALUE(PMF_INSTALL_PLUGINS_INVALID, "invalid"),
      PMF_ENUM_VALUE(PMF_INSTALL_PLUGINS_STARTED_OK, "started-ok"),
      PMF_ENUM_VALUE(PMF_INSTALL_PLUGINS_INTERNAL_FAILURE, "internal-failure"),
      PMF_ENUM_VALUE(PMF_INSTALL_PLUGINS_HELPER_MISSING, "helper-missing"),
      PMF_ENUM_VALUE(PMF_INSTALL_PLUGINS_INSTALL_IN_PROGRESS, "install-in-progress"),
      {0, nullptr, nullptr}};
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfInstallPluginsReturn", values);
}
