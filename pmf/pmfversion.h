/* Version of the framework core. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

#define PMF_VERSION_MAJOR (0)
#define PMF_VERSION_MINOR (10)
#define PMF_VERSION_MICRO (35)
#define PMF_VERSION_NANO (0)

void pmf_version(guint *major, guint *minor, guint *micro, guint *nano);
/* Returns a newly allocated "Plumora 0.10.35"; free it with g_free. */
gchar *pmf_version_string(void);

G_END_DECLS
