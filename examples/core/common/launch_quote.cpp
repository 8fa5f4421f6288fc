// Quoting outside text for pipeline descriptions.

#include "launch_quote.h"

namespace examples {

gchar *quoted_for_launch(const gchar *text) {
  GString *quoted = g_string_new(nullptr);
  for (const gchar *p = text; *p; ++p) {
    if (*p == '"' || *p == '\\')
      g_string_append_c(quoted, '\\');
    g_string_append_c(quoted, *p);
  }
  return g_string_free(quoted, FALSE);
}

}  // namespace examples
