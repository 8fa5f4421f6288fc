/* Enumeration types of the playback-utilities library: the results of discovering a media
 * file and of asking the system to install missing plug-ins. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef enum {
  PMF_DISCOVERER_OK = 0,
  PMF_DISCOVERER_URI_INVALID = 1,
  PMF_DISCOVERER_ERROR = 2,
  PMF_DISCOVERER_TIMEOUT = 3,
  PMF_DISCOVERER_BUSY = 4,
  PMF_DISCOVERER_MISSING_PLUGINS = 5
} PmfDiscovererResult;

typedef enum {
  PMF_INSTALL_PLUGINS_SUCCESS = 0,
  PMF_INSTALL_PLUGINS_NOT_FOUND = 1,
  PMF_INSTALL_PLUGINS_ERROR = 2,
  PMF_INSTALL_PLUGINS_PARTIAL_SUCCESS = 3,
  PMF_INSTALL_PLUGINS_USER_ABORT = 4,
  PMF_INSTALL_PLUGINS_CRASHED = 100,
  PMF_INSTALL_PLUGINS_INVALID = 101,
  PMF_INSTALL_PLUGINS_STARTED_OK = 200,
  PMF_INSTALL_PLUGINS_INTERNAL_FAILURE = 201,
  PMF_INSTALL_PLUGINS_HELPER_MISSING = 202,
  PMF_INSTALL_PLUGINS_INSTALL_IN_PROGRESS = 203
} PmfInstallPluginsReturn;

/* "PmfDiscovererResult" and "PmfInstallPluginsReturn", each registered once. */
#define PMF_TYPE_DISCOVERER_RESULT (pmf_discoverer_result_get_type())
GType pmf_discoverer_result_get_type(void);
#define PMF_TYPE_INSTALL_PLUGINS_RETURN (pmf_install_plugins_return_get_type())
GType pmf_install_plugins_return_get_type(void);

G_END_DECLS
