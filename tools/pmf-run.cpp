// pmf-run: a wrapper installed under a tool's plain name ("pmf-launch"). It finds the
// versioned executables of the tool ("pmf-launch-0.10") beside itself and along PATH and
// becomes the one of the version asked for, with the rest of its command line.
//
//   pmf-launch [--pmf-mm=VERSION] [--pmf-list-mm] [-p] [TOOL OPTIONS AND ARGUMENTS...]
//
// Exit status: that of the tool; 1 when the version is not found, an option is wrong or the
// tool cannot be started; 0 after listing the versions.

#include "tools/runsearch.h"

#include <pmf/cxx/ref.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The version started unless another is asked for: the framework's own.
constexpr char kDefaultVersion[] = "0.10";

// Becomes the program |path| with the arguments |args| (the first replaced by |path|), after
// printing them when |print| is set. Returns only when that fails, with the exit status.
int start_tool(const std::string &path, std::vector<gchar *> args, bool print) {
  args[0] = const_cast<gchar *>(path.c_str());
  args.push_back(nullptr);
  if (print) {
    pmf::GCharPtr line(g_strjoinv(" ", args.data()));
    g_print("%s\n", line.get());
  }
  // What was printed goes out before the process image does.
  fflush(stdout);
  execv(path.c_str(), args.data());
  const int error = errno;
  g_warning("Error executing %s: %s (%d)", path.c_str(), g_strerror(error), error);
  return 1;
}

}  // namespace

int main(int argc, char *argv[]) {
  const std::optional<std::string> wrapper_dir = pmf::tools::wrapper_directory(argv[0]);
  pmf::GCharPtr base(g_path_get_basename(argv[0]));
  std::string tool = base.get();

  gboolean print = FALSE, list = FALSE;
  gchar *asked_version = nullptr;
  const GOptionEntry entries[] = {
      {"print", 'p', 0, G_OPTION_ARG_NONE, &print, "print wrapped command line options", nullptr},
      {"pmf-mm", 0, 0, G_OPTION_ARG_STRING, &asked_version, "Force major/minor version", "VERSION"},
      {"pmf-list-mm", 0, 0, G_OPTION_ARG_NONE, &list, "List found major/minor versions", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  pmf::GCharPtr parameter_text(g_strdup_printf("wrapper to call versioned %s", tool.c_str()));
  GOptionContext *context = g_option_context_new(parameter_text.get());
  // The tool's own options stay in the argument vector.
  g_option_context_set_ignore_unknown_options(context, TRUE);
  g_option_context_add_main_entries(context, entries, GETTEXT_PACKAGE);
  GError *error = nullptr;
  const bool parsed = g_option_context_parse(context, &argc, &argv, &error);
  g_option_context_free(context);
  if (!parsed) {
    g_print("Error initializing: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  pmf::GCharPtr version_owner(asked_version);
  const std::string version = asked_version ? asked_version : kDefaultVersion;

  const std::vector<std::string> dirs = pmf::tools::search_directories(wrapper_dir, &tool);
  const std::map<std::string, std::string> versions = pmf::tools::find_versions(dirs, tool);
  const auto found = versions.find(version);
  if (found == versions.end()) {
    g_print("ERROR: Major/minor %s of tool %s not found.\n", version.c_str(), tool.c_str());
    return 1;
  }
  if (list) {
    for (const auto &[known, dir] : versions)
      g_print("%s\n", known.c_str());
    return 0;
  }
  const std::string name = tool + "-" + version;
  pmf::GCharPtr path(g_build_filename(found->second.c_str(), name.c_str(), nullptr));
  return start_tool(path.get(), std::vector<gchar *>(argv, argv + argc), print);
}
