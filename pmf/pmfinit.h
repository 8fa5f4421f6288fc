/* Start-up of the framework: pmf_init and its option group. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* Initialises the framework, taking its own options out of the argument vector (both may be
 * NULL). On failure it prints the reason and exits the program; pmf_init_check reports it
 * instead. Calling either again after success does nothing. */
void pmf_init(int *argc, char **argv[]);
gboolean pmf_init_check(int *argc, char **argv[], GError **error);

/* The framework's command-line options ("--pmf-debug-level", "--pmf-debug",
 * "--pmf-debug-no-color", "--pmf-plugin-path", "--pmf-disable-registry-update",
 * "--pmf-version"), for a program's own option context. Parsing the context initialises the
 * framework. Returns a new group owned by the caller (the context takes it over). */
GOptionGroup *pmf_init_get_option_group(void);

gboolean pmf_is_initialized(void);

G_END_DECLS
