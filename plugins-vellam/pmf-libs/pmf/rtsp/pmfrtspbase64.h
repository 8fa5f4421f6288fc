/* Base64 for RTSP (authorization headers, parameter sets in SDP): the standard alphabet with
 * "=" padding and no line breaks. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* |len| bytes of |data| as Base64 text (transfer full: g_free it). */
gchar *pmf_rtsp_base64_encode(const gchar *data, gsize len);

/* Decodes the NUL-terminated Base64 text |data| in place: the decoded bytes start at its
 * first byte, characters outside the alphabet are skipped, and the bytes behind the decoded
 * ones keep what the text had there (no terminator is written). Stores the number of
 * decoded bytes into |len| when it is not NULL. A text shorter than two characters is
 * refused with a critical. */
void pmf_rtsp_base64_decode_ip(gchar *data, gsize *len);

G_END_DECLS
