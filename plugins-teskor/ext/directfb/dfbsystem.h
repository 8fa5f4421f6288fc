// Whether DirectFB has a system to start on. A DirectFB core that fails to start is left half
// made and crashes the process from its dispatch thread, so the sink asks before starting it.
#pragma once

#include <string>

namespace pmf::directfb {

// True when the configuration names a system (DFBARGS or a directfbrc file), which DirectFB
// is then left to start, or when the framebuffer device it would start on by default exists
// (FRAMEBUFFER, else /dev/fb0); false with |*missing| naming that device otherwise.
bool system_available(std::string *missing);

}  // namespace pmf::directfb
