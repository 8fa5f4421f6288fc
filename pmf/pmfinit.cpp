// Framework start-up: option parsing and one-time initialisation.

#include <pmf/pmfinit.h>

#include <pmf/cxx/lock.h>
#include <pmf/pmfbin_private.h>
#include <pmf/pmfbuffer_private.h>
#include <pmf/pmfbus_private.h>
#include <pmf/pmfcaps_private.h>
#include <pmf/pmfclock_private.h>
#include <pmf/pmfconfig.h>
#include <pmf/pmfelement_private.h>
#include <pmf/pmfelementfactory_private.h>
#include <pmf/pmfevent_private.h>
#include <pmf/pmfindex_private.h>
#include <pmf/pmfinfo_private.h>
#include <pmf/pmfinit_private.h>
#include <pmf/pmfmessage_private.h>
#include <pmf/pmfminiobject_private.h>
#include <pmf/pmfobject_private.h>
#include <pmf/pmfpad_private.h>
#include <pmf/pmfparsebuild_private.h>
#include <pmf/pmfquery_private.h>
#include <pmf/pmfregistry_private.h>
#include <pmf/pmftag_private.h>
#include <pmf/pmftask_private.h>
#include <pmf/pmftypefind_private.h>
#include <pmf/pmfvalue_private.h>

#include <glib/gi18n-lib.h>

#include <cstdio>
#include <cstdlib>

namespace pmf::detail {

// The settings live in a function-local static, built on the first call, so they exist whenever an
// option callback first needs them. No lock is taken here.
InitSettings &init_settings() {
  static InitSettings settings;
  return settings;
}

}  // namespace pmf::detail

namespace {

using pmf::detail::init_settings;

// Guards initialized; held across the whole of initialisation so that concurrent callers wait
// for the first one to finish.
pmf::StaticMutex init_lock;
// Becomes TRUE only after init_core succeeds, so a failed attempt would leave it FALSE and the
// next caller would try again.
gboolean initialized PMF_GUARDED_BY(init_lock) = FALSE;
// Read without the lock by pmf_is_initialized.
gint initialized_flag = 0;

// Appends to |out| without clearing it, so an option given twice adds to its earlier entries.
// Blank pieces are dropped: "a:5, ,b:3" split at "," adds "a:5" and "b:3".
void split_into(std::vector<std::string> &out, const gchar *list, const gchar *separators) {
  gchar **parts = g_strsplit_set(list, separators, -1);
  for (gchar **part = parts; *part; ++part) {
    // Strips in place and keeps the string's start address, so g_strfreev can still free it.
    g_strstrip(*part);
    if (**part)
      out.emplace_back(*part);
  }
  g_strfreev(parts);
}

gboolean parse_debug_level(const gchar *, const gchar *value, gpointer, GError **error) noexcept {
  gchar *end = nullptr;
  gint64 level = g_ascii_strtoll(value, &end, 10);
  // The whole string must be a number: "" stops at its start and "5x" leaves "x" behind. A value
  // too large for 64 bits is clamped by the conversion and fails the upper bound. Refusing
  // negatives keeps -1 free to mean "not given".
  if (end == value || *end != '\0' || level < 0 || level > 9) {
    g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                "Invalid debug level \"%s\": give a number from 0 to 9", value);
    return FALSE;
  }
  init_settings().debug_level = static_cast<int>(level);
  return TRUE;
}

// Entries are stored as text without checking their form, because the categories they name are
// created only later, by init_debug.
gboolean parse_debug_list(const gchar *, const gchar *value, gpointer, GError **) noexcept {
  split_into(init_settings().debug_specs, value, ",");
  return TRUE;
}

// The separator is GLib's search-path one for the platform: ":" on Unix, ";" on Windows, where a
// colon can follow a drive letter.
gboolean parse_plugin_path(const gchar *, const gchar *value, gpointer, GError **) noexcept {
  split_into(init_settings().plugin_paths, value, G_SEARCHPATH_SEPARATOR_S);
  return TRUE;
}

// Exits in the middle of option parsing, so post_parse is not reached and nothing gets
// initialised.
gboolean print_version(const gchar *, const gchar *, gpointer, GError **) noexcept {
  std::printf("Plumora Core Library version %s\n", PMF_PACKAGE_VERSION);
  std::exit(0);
}

// Everything that must be ready before the framework is used. Runs once, under init_lock.
gboolean init_core(GError **) {
  bindtextdomain(GETTEXT_PACKAGE, PMF_LOCALE_DIR);
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  // The debug log comes first, so that its categories and thresholds are in place while the other
  // parts start.
  pmf::detail::init_debug(init_settings());
  pmf::detail::init_values();
  pmf::detail::init_object();
  pmf::detail::init_mini_object();
  pmf::detail::init_buffer();
  pmf::detail::init_buffer_list();
  pmf::detail::init_events();
  pmf::detail::init_queries();
  pmf::detail::init_tags();
  pmf::detail::init_task();
  pmf::detail::init_caps();
  pmf::detail::init_message();
  pmf::detail::init_pads();
  pmf::detail::init_bus();
  pmf::detail::init_clock();
  pmf::detail::init_index();
  pmf::detail::init_type_find();
  pmf::detail::init_element();
  pmf::detail::init_element_factory();
  // Feature kinds register above this line: the registry reads their features from its cache.
  pmf::detail::init_registry(init_settings());
  pmf::detail::init_bin();
  pmf::detail::init_parse();
  return TRUE;
}

// GLib calls this once the arguments are parsed, when the callbacks have filled init_settings;
// pmf_init_check calls it directly when there are no arguments. A caller that finds the work done
// returns TRUE without repeating it.
gboolean post_parse(GOptionContext *, GOptionGroup *, gpointer, GError **error) noexcept {
  init_lock.lock();
  gboolean ok = TRUE;
  if (!initialized) {
    ok = init_core(error);
    if (ok) {
      initialized = TRUE;
      // Stored last, so a thread that reads 1 without the lock also sees the finished
      // initialisation. While init_core runs, pmf_is_initialized still returns FALSE.
      g_atomic_int_set(&initialized_flag, 1);
    }
  }
  init_lock.unlock();
  return ok;
}

gboolean set_flag(bool &flag) {
  flag = true;
  return TRUE;
}

gboolean set_debug_no_color(const gchar *, const gchar *, gpointer, GError **) noexcept {
  return set_flag(init_settings().debug_no_color);
}

gboolean set_disable_registry_update(const gchar *, const gchar *, gpointer, GError **) noexcept {
  return set_flag(init_settings().disable_registry_update);
}

// The callbacks are stored as untyped pointers, so the compiler cannot check them: each must keep
// the GOptionArgFunc signature. G_OPTION_FLAG_NO_ARG stops GLib from taking the next word as a
// value, and the entry with a null name ends the table.
const GOptionEntry kOptionEntries[] = {
    {"pmf-version", 0, G_OPTION_FLAG_NO_ARG, G_OPTION_ARG_CALLBACK,
     reinterpret_cast<gpointer>(print_version), "Print the Plumora version", nullptr},
    {"pmf-debug-level", 0, 0, G_OPTION_ARG_CALLBACK, reinterpret_cast<gpointer>(parse_debug_level),
     "Default debug level from 1 (only error) to 9 (anything) or 0 for no output", "LEVEL"},
    {"pmf-debug", 0, 0, G_OPTION_ARG_CALLBACK, reinterpret_cast<gpointer>(parse_debug_list),
     "Comma-separated list of category_name:level pairs to set specific levels for the "
     "individual categories. Example: PMF_AUTOPLUG:5,PMF_ELEMENT_*:3",
     "LIST"},
    {"pmf-debug-no-color", 0, G_OPTION_FLAG_NO_ARG, G_OPTION_ARG_CALLBACK,
     reinterpret_cast<gpointer>(set_debug_no_color), "Disable colored debugging output", nullptr},
    {"pmf-plugin-path", 0, 0, G_OPTION_ARG_CALLBACK, reinterpret_cast<gpointer>(parse_plugin_path),
     "Colon-separated paths containing plugins", "PATHS"},
    {"pmf-disable-registry-update", 0, G_OPTION_FLAG_NO_ARG, G_OPTION_ARG_CALLBACK,
     reinterpret_cast<gpointer>(set_disable_registry_update), "Disable updating the registry",
     nullptr},
    {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
};

}  // namespace

GOptionGroup *pmf_init_get_option_group(void) {
  GOptionGroup *group =
      g_option_group_new("pmf", "Plumora Options", "Show Plumora Options", nullptr, nullptr);
  // The first hook, which would run before parsing, is not needed. The second one makes parsing
  // any context that holds this group start the framework.
  g_option_group_set_parse_hooks(group, nullptr, post_parse);
  g_option_group_add_entries(group, kOptionEntries);
  return group;
}

gboolean pmf_init_check(int *argc, char **argv[], GError **error) {
  // Returns before looking at the arguments, so after a successful start the framework's options
  // are left in the vector.
  if (pmf_is_initialized())
    return TRUE;
  if (!argc || !argv)
    return post_parse(nullptr, nullptr, nullptr, error);

  GOptionContext *context = g_option_context_new("- Plumora initialization");
  // Options that belong to the program stay in the vector instead of failing the parse.
  g_option_context_set_ignore_unknown_options(context, TRUE);
  // With GLib's own help off, "--help" counts as unknown too and is left for the program.
  g_option_context_set_help_enabled(context, FALSE);
  // The context takes over the group, so freeing the context releases both.
  g_option_context_set_main_group(context, pmf_init_get_option_group());
  gboolean ok = g_option_context_parse(context, argc, argv, error);
  g_option_context_free(context);
  return ok;
}

void pmf_init(int *argc, char **argv[]) {
  GError *error = nullptr;
  if (!pmf_init_check(argc, argv, &error)) {
    // A failure may come without an error set, hence the fallback text.
    g_printerr("Could not initialize Plumora: %s\n", error ? error->message : "unknown error");
    if (error)
      g_error_free(error);
    std::exit(1);
  }
}

gboolean pmf_is_initialized(void) {
  return g_atomic_int_get(&initialized_flag) != 0;
}
