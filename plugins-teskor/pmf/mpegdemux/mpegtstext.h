/* DVB service-information text: byte strings whose first bytes may choose a character table,
 * turned into UTF-8. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* A newly allocated UTF-8 string; when the text cannot be converted, its bytes as they are. */
gchar *get_encoding_and_convert(const gchar *text, guint length);

/* Converts |length| bytes (-1: up to a zero byte, or a zero 16-bit unit when |is_multibyte|)
 * from |text| + |start| out of |encoding| after dropping the DVB emphasis codes and turning
 * the DVB line break into a line feed. NULL with |error| set on failure. */
gchar *convert_to_utf8(const gchar *text, gint length, guint start, const gchar *encoding,
                       gboolean is_multibyte, GError **error);

G_END_DECLS
