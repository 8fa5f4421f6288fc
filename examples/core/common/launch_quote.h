// Putting outside text, such as a file name, into a pipeline description.
#pragma once

#include <glib.h>

namespace examples {

// The description syntax's quoted form of |text| without its surrounding quotes: quotes and
// backslashes escaped, so that any file name stays one value inside "...". Free with g_free.
gchar *quoted_for_launch(const gchar *text);

}  // namespace examples
