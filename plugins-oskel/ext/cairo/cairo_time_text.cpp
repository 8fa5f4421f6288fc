// The time text of cairotimeoverlay.

#include "plugins-oskel/ext/cairo/cairo_time_text.h"

#include <cmath>

namespace pmf::cairo {

// Splits a count of milliseconds by taking out the largest unit first: 3661002 leaves 61002 after
// one hour and 1002 after one minute, giving "01:01:01.002". Hours do not wrap at 24 and grow past
// two digits from 100 on.
std::string time_text(guint64 timestamp) {
  double t = std::rint((static_cast<double>(timestamp) + 500000) * 1e-6);
  const double hours = std::floor(t / 3600000);
  t -= hours * 3600000;
  const double minutes = std::floor(t / 60000);
  t -= minutes * 60000;
  const double seconds = std::floor(t / 1000);
  const double millis = std::rint(t - seconds * 1000);
  char text[64];
  g_snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(hours),
             static_cast<int>(minutes), static_cast<int>(seconds), static_cast<int>(millis));
  return text;
}

}  // namespace pmf::cairo
