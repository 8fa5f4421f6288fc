/* The element of the videoparsersteskor module whose processing is not built yet: "h264parse".
 * It has its element details and pads; its first state change fails with an error naming it,
 * so that pipelines and auto-pluggers move on to other elements. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

GType pmf_h263_parse_get_type(void);  /* "h263parse" */
GType pmf_h264_parser_get_type(void); /* "h264parse" */
GType pmf_dirac_parse_get_type(void); /* "diracparse" */

G_END_DECLS
