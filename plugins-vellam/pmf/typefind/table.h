// The module's type finders as the registry learns them: name, rank, function, the file
// extensions of the format and the caps the finder may suggest.
#pragma once

#include <span>

#include "plugins-vellam/pmf/typefind/probe.h"

namespace pmf::typefind {

struct FinderInfo {
  const gchar *name;
  guint rank;
  void (*find)(Probe &probe);
  const gchar *extensions;  // comma-separated, nullptr when the format has none
  const gchar *caps;        // every caps the finder may suggest
};

// Every finder of the module, in registration order.
std::span<const FinderInfo> finders();

}  // namespace pmf::typefind
