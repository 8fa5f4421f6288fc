// Structure helpers shared inside the core.
#pragma once

#include <glib.h>

namespace pmf::detail {

// A structure name starts with a letter and continues with letters, digits and "/-_.:+".
bool is_valid_structure_name(const gchar *name);

}  // namespace pmf::detail
