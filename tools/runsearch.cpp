// pmf-run: finding the versioned executables of a tool beside the wrapper and along PATH.

#include "tools/runsearch.h"

#include <pmf/cxx/ref.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>

namespace pmf::tools {

namespace {

std::vector<std::string> split_path_list(const std::string &list) {
  std::vector<std::string> dirs;
  StrvPtr parts(g_strsplit(list.c_str(), G_SEARCHPATH_SEPARATOR_S, -1));
  for (gchar **part = parts.get(); *part; ++part)
    dirs.emplace_back(*part);
  return dirs;
}

// The version in the name of an executable of the tool, as long as it is digits and dots
// (an ending ".exe" aside): "0.10" from "0.10" and "0.10.exe" from "0.10.exe", but nothing
// from "0.10-old".
std::optional<std::string> version_of(const std::string &text) {
  std::string bare = text;
  if (size_t exe = bare.rfind(".exe"); exe != std::string::npos)
    bare.erase(exe);
  if (bare.find_first_not_of("0123456789.") != std::string::npos)
    return std::nullopt;
  return text;
}

bool is_executable_file(const std::string &path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) &&
         g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE);
}

struct PatternDeleter {
  void operator()(GPatternSpec *pattern) const noexcept { g_pattern_spec_free(pattern); }
};
using PatternPtr = std::unique_ptr<GPatternSpec, PatternDeleter>;

struct DirDeleter {
  void operator()(DIR *dir) const noexcept { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirDeleter>;

}  // namespace

std::optional<std::string> wrapper_directory(const gchar *argv0) {
  GCharPtr dir(g_path_get_dirname(argv0));
  GCharPtr base(g_path_get_basename(argv0));
  GCharPtr joined(g_build_filename(dir.get(), base.get(), nullptr));
  if (std::strcmp(joined.get(), argv0) == 0)
    return dir.get();
  if (std::strcmp(dir.get(), ".") != 0) {
    g_warning("This should not happen, g_path_get_dirname () has changed.");
    return std::nullopt;
  }
  // A bare name: the shell found the wrapper along the search path.
  if (GCharPtr found(g_find_program_in_path(base.get())); found) {
    GCharPtr found_dir(g_path_get_dirname(found.get()));
    return found_dir.get();
  }
  g_warning("This should not happen, %s not in standard path.", base.get());
  return std::nullopt;
}

std::vector<std::string> search_directories(const std::optional<std::string> &wrapper_dir,
                                            std::string *tool) {
  const gchar *env_path = g_getenv("PATH");
  const std::string path = env_path ? env_path : "";
  if (!wrapper_dir)
    return split_path_list(path);
  std::string first = *wrapper_dir;
  // A program not installed yet, run from its build directory by libtool's wrapper.
  if (tool->rfind("lt-", 0) == 0 && g_str_has_suffix(first.c_str(), ".libs")) {
    tool->erase(0, 3);
    GCharPtr parent(g_path_get_dirname(first.c_str()));
    first = parent.get();
  }
  return split_path_list(first + G_SEARCHPATH_SEPARATOR_S + path);
}

std::map<std::string, std::string> find_versions(const std::vector<std::string> &dirs,
                                                 const std::string &tool) {
  const PatternPtr patterns[] = {PatternPtr(g_pattern_spec_new((tool + "-*.*").c_str())),
                                 PatternPtr(g_pattern_spec_new((tool + "-*.*.exe").c_str()))};
  std::map<std::string, std::string> versions;
  // From the last directory to the first, so that the first to have a version wins.
  for (auto dir = dirs.rbegin(); dir != dirs.rend(); ++dir) {
    if (!g_file_test(dir->c_str(), G_FILE_TEST_IS_DIR))
      continue;
    DirPtr entries(opendir(dir->c_str()));
    if (!entries) {
      // Like a shell, go on with the other directories.
      g_warning("Could not open dir %s: %s", dir->c_str(), g_strerror(errno));
      continue;
    }
    while (const dirent *entry = readdir(entries.get())) {
      const gchar *name = entry->d_name;
      if (!g_pattern_spec_match_string(patterns[0].get(), name) &&
          !g_pattern_spec_match_string(patterns[1].get(), name))
        continue;
      GCharPtr file(g_build_filename(dir->c_str(), name, nullptr));
      if (!is_executable_file(file.get()))
        continue;
      if (std::optional<std::string> version = version_of(name + tool.size() + 1))
        versions[*version] = *dir;
    }
  }
  return versions;
}

}  // namespace pmf::tools
