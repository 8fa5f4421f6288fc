// Start-up shared by the framework's command-line tools.
#pragma once

#include <glib.h>

namespace pmf::tools {

// Sets the locale from the environment and the program name from |tool| and the framework's
// version ("pmf-launch" gives "pmf-launch-0.10"), then parses the command line with |entries|
// and the framework's option group, which starts the framework. Options are removed from
// |argv|. On an option error prints "Error initializing: <reason>" and returns false.
bool start_tool(const gchar *tool, const gchar *parameter_text, const GOptionEntry *entries,
                int *argc, char ***argv);

// The "version" option of the tools: "Print version information and exit", setting |*version|.
GOptionEntry version_option(gboolean *version);

// Prints the version lines: "<program> version 0.10.35", the framework's version string and
// the packager's web address.
void print_version();

}  // namespace pmf::tools
