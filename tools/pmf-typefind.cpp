// pmf-typefind-0.10: the type of each file, as the framework's type finders tell it. A
// directory stands for every file below it.
//
//   pmf-typefind-0.10 FILES
//
// Exit status: 0, whatever the files are; 1 without a file or for a bad option.

#include "tools/toolstart.h"
#include "tools/typefindfile.h"

#include <pmf/pmfconfig.h>

#include <pmf/cxx/ref.h>

#include <glib/gstdio.h>
#include <libintl.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// The directories being walked, by device and inode, so that a link back to one of them is
// not walked again and again.
using Ancestors = std::vector<std::pair<dev_t, ino_t>>;

void examine(const std::string &name, Ancestors &ancestors) {
  GDir *dir = g_dir_open(name.c_str(), 0, nullptr);
  if (!dir) {
    pmf::tools::typefind_file(name.c_str());
    return;
  }
  GStatBuf info;
  if (g_stat(name.c_str(), &info) != 0) {
    g_dir_close(dir);
    pmf::tools::typefind_file(name.c_str());
    return;
  }
  const std::pair<dev_t, ino_t> id{info.st_dev, info.st_ino};
  if (std::find(ancestors.begin(), ancestors.end(), id) == ancestors.end()) {
    ancestors.push_back(id);
    while (const gchar *entry = g_dir_read_name(dir))
      examine(name + "/" + entry, ancestors);
    ancestors.pop_back();
  }
  g_dir_close(dir);
}

}  // namespace

int main(int argc, char *argv[]) {
  bindtextdomain(GETTEXT_PACKAGE, PMF_LOCALE_DIR);
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  textdomain(GETTEXT_PACKAGE);

  gboolean version = FALSE;
  gchar **filenames = nullptr;
  const GOptionEntry entries[] = {
      pmf::tools::version_option(&version),
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &filenames, nullptr, nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  if (!pmf::tools::start_tool("pmf-typefind", "FILES", entries, &argc, &argv))
    return 1;
  pmf::StrvPtr owned_filenames(filenames);
  if (version) {
    pmf::tools::print_version();
    return 0;
  }
  if (!filenames || !*filenames) {
    g_print("Please give a filename to typefind\n\n");
    return 1;
  }
  Ancestors ancestors;
  for (gchar **name = filenames; *name; ++name)
    examine(*name, ancestors);
  return 0;
}
