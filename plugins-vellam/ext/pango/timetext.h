// A stream time as the time overlay writes it.
#pragma once

#include <pmf/pmf.h>

#include <string>

namespace pmf::pango {

// |time| as "H:MM:SS.mmm", the milliseconds rounded down.
std::string time_text(PmfClockTime time);

}  // namespace pmf::pango
