/* The version of the Vellam plug-in set that this library belongs to. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

#define PMF_PLUGINS_VELLAM_VERSION_MAJOR (0)
#define PMF_PLUGINS_VELLAM_VERSION_MINOR (10)
#define PMF_PLUGINS_VELLAM_VERSION_MICRO (35)
#define PMF_PLUGINS_VELLAM_VERSION_NANO (1)

/* Stores the four parts of the version into the pointers that are not NULL. */
void pmf_plugins_vellam_version(guint *major, guint *minor, guint *micro, guint *nano);
/* "Plumora Vellam Plugins 0.10.35 (GIT)" (transfer full: g_free it). */
gchar *pmf_plugins_vellam_version_string(void);

G_END_DECLS
