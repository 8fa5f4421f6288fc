// pmf-run: where the versioned executables of a tool are, and which versions there are.
#pragma once

#include <glib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pmf::tools {

// The directory the wrapper was started from, told by |argv0|: its directory part, or for a
// bare name the directory where the search path has it. None, after a warning, when neither
// tells.
std::optional<std::string> wrapper_directory(const gchar *argv0);

// The directories to search for the executables of |*tool|, in order: the wrapper's directory
// (for a libtool wrapper "lt-NAME" run from a ".libs" directory, its parent, and the tool is
// NAME), then those of PATH.
std::vector<std::string> search_directories(const std::optional<std::string> &wrapper_dir,
                                            std::string *tool);

// Each version of |tool| found in |dirs| ("0.10" for an executable "TOOL-0.10", "0.10.exe"
// for "TOOL-0.10.exe"), with the first directory that has it. A directory that cannot be read
// is reported and passed over.
std::map<std::string, std::string> find_versions(const std::vector<std::string> &dirs,
                                                 const std::string &tool);

}  // namespace pmf::tools
