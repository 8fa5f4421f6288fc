/* xingmux: the muxer that would write a Xing header into an MPEG audio stream. It passes the
 * frames through unchanged. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_XING_MUX (pmf_xing_mux_get_type())
GType pmf_xing_mux_get_type(void);

G_END_DECLS
