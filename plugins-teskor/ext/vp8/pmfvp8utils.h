/* Texts of libvpx's status codes, for the debug texts of the VP8 elements.
 *
 * Threads: any. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* The constant name of the libvpx status |status| (a vpx_codec_err_t): "OK", "error",
 * "mem error", ..., "unknown" for a code libvpx does not define. */
const gchar *pmf_vpx_error_name(gint status);

G_END_DECLS
