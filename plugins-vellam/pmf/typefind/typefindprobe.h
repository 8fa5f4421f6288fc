// The bridge between the framework's type finding and the module's finders.
#pragma once

#include <pmf/pmftypefind.h>

namespace pmf::typefind {

// The type-find function registered for every finder of the table: runs the finder whose
// FinderInfo is |user_data| over |find|.
void run_finder(PmfTypeFind *find, gpointer user_data) noexcept;

}  // namespace pmf::typefind
