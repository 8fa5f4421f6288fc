// A stream time as the time overlay writes it.
#include "plugins-vellam/ext/pango/timetext.h"

#include <cstdio>

namespace pmf::pango {

std::string time_text(PmfClockTime time) {
  const guint64 ms = time / PMF_MSECOND;
  char text[48];
  std::snprintf(text, sizeof text, "%u:%02u:%02u.%03u", guint(ms / 3600000), guint(ms / 60000 % 60),
                guint(ms / 1000 % 60), guint(ms % 1000));
  return text;
}

}  // namespace pmf::pango
