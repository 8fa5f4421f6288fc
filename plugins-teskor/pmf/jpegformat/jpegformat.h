/* The element of the jpegformat module whose processing is not built yet: "jifmux". It has its
 * element details and pads; its first state change fails with an error naming it, so that
 * pipelines and auto-pluggers move on to other elements. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

GType pmf_jif_mux_get_type(void); /* "jifmux" */

G_END_DECLS
