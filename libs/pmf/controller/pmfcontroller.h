/* The controller library: properties flagged PMF_PARAM_CONTROLLABLE can be driven over time.
 * Modules with such properties initialise the library when they load.
 *
 * Threads: pmf_controller_init may be called from any thread, any number of times. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* Initialises the library (once; later calls do nothing) and returns TRUE. |argc| and |argv|
 * may be NULL; they are not looked at. */
gboolean pmf_controller_init(int *argc, char ***argv);

G_END_DECLS
