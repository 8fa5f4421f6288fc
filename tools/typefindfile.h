// pmf-typefind: the type of one file, found by a pipeline that reads it into the type finder.
#pragma once

#include <glib.h>

namespace pmf::tools {

// Prints "FILE - CAPS" (or "No type found") on standard output, or "FILE - FAILED: REASON"
// on standard error.
void typefind_file(const gchar *filename);

}  // namespace pmf::tools
