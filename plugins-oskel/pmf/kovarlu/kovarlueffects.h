/* The effects of the kovarlu module, whose processing is not built yet: "edgetv", "agingtv",
 * "dicetv", "warptv", "shagadelictv", "vertigotv", "revtv", "quarktv", "optv", "radioactv",
 * "streaktv" and "rippletv". Each has its element details and pads; its first state change
 * fails with an error naming it. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

GType pmf_edgetv_get_type(void);       /* "edgetv" */
GType pmf_agingtv_get_type(void);      /* "agingtv" */
GType pmf_dicetv_get_type(void);       /* "dicetv" */
GType pmf_warptv_get_type(void);       /* "warptv" */
GType pmf_shagadelictv_get_type(void); /* "shagadelictv" */
GType pmf_vertigotv_get_type(void);    /* "vertigotv" */
GType pmf_revtv_get_type(void);        /* "revtv" */
GType pmf_quarktv_get_type(void);      /* "quarktv" */
GType pmf_optv_get_type(void);         /* "optv" */
GType pmf_radioactv_get_type(void);    /* "radioactv" */
GType pmf_streaktv_get_type(void);     /* "streaktv" */
GType pmf_rippletv_get_type(void);     /* "rippletv" */

G_END_DECLS
