// Start-up shared by the framework's command-line tools.

#include "tools/toolstart.h"

#include <pmf/pmfconfig.h>

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <clocale>

namespace pmf::tools {

bool start_tool(const gchar *tool, const gchar *parameter_text, const GOptionEntry *entries,
                int *argc, char ***argv) {
  // Has to precede the parsing: GLib takes the arguments to be in the locale's character encoding.
  std::setlocale(LC_ALL, "");
  GCharPtr program(g_strdup_printf("%s-%u.%u", tool, PMF_VERSION_MAJOR, PMF_VERSION_MINOR));
  // Set ahead of the parsing, which would otherwise take the name from argv[0]; print_version()
  // reads it back.
  g_set_prgname(program.get());

  GOptionContext *context = g_option_context_new(parameter_text);
  g_option_context_add_main_entries(context, entries, GETTEXT_PACKAGE);
  // The context takes over the group, so freeing the context below frees the group too.
  g_option_context_add_group(context, pmf_init_get_option_group());
  GError *error = nullptr;
  const bool parsed = g_option_context_parse(context, argc, argv, &error);
  g_option_context_free(context);
  if (!parsed) {
    g_print("Error initializing: %s\n", error ? error->message : "(NULL)");
    g_clear_error(&error);
  }
  return parsed;
}

// The variable must outlive the parsing and start out FALSE, as it is written only when the option
// is given.
GOptionEntry version_option(gboolean *version) {
  return {"version", 0, 0, G_OPTION_ARG_NONE, version, "Print version information and exit",
          nullptr};
}

void print_version() {
  g_print("%s version %u.%u.%u\n", g_get_prgname(), PMF_VERSION_MAJOR, PMF_VERSION_MINOR,
          PMF_VERSION_MICRO);
  GCharPtr framework(pmf_version_string());
  g_print("%s\n", framework.get());
  g_print("%s\n", PMF_PACKAGE_ORIGIN);
}

}  // namespace pmf::tools
