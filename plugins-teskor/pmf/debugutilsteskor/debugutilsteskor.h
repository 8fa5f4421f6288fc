/* The elements of the debugutilsteskor module, whose processing is not built yet:
 * "checksumsink", "fpsdisplaysink", "chopmydata", "compare" and "debugspy". Each has its
 * element details and pads; its first state change fails with an error naming it. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

GType pmf_checksum_sink_get_type(void); /* "checksumsink" */
GType fps_display_sink_get_type(void);  /* "fpsdisplaysink" */
GType pmf_chop_my_data_get_type(void);  /* "chopmydata" */
GType pmf_compare_get_type(void);       /* "compare" */
GType pmf_debug_spy_get_type(void);     /* "debugspy" */

G_END_DECLS
