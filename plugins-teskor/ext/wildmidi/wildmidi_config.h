/* Where the wildmidi module finds the WildMIDI or TiMidity configuration: the first readable
 * file of the value of "WILDMIDI_CFG", ".wildmidirc" in the home directory, then wildmidi.cfg
 * and timidity.cfg in the configuration directory and in their own directories below it. */
#pragma once

#include <pmf/pmf.h>

#include <string>

namespace pmf::wildmidi {

// The first readable configuration, or "" for none. |env| is the variable's value (may be
// NULL), |home| the home directory, |etc| the configuration directory ("/etc"). Logs
// "trying %s" for each candidate in |category|.
std::string find_config(const char *env, const char *home, const char *etc,
                        PmfDebugCategory *category);

}  // namespace pmf::wildmidi
