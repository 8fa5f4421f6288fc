/* The time text of cairotimeoverlay: a buffer time in nanoseconds as "HH:MM:SS.mmm", rounded
 * to the millisecond. */
#pragma once

#include <glib.h>

#include <string>

namespace pmf::cairo {

std::string time_text(guint64 timestamp);

}  // namespace pmf::cairo
