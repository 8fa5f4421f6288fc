// The debug log's start-up and the pieces of it that the core and its tests reach directly.
#pragma once

#include <pmf/pmfinfo.h>
#include <pmf/pmfinit_private.h>

#include <string>
#include <string_view>

namespace pmf::detail {

// Creates the core's categories and applies the settings gathered at start-up: the colour
// switch, the default threshold, then the "PMF_DEBUG" environment variable and the
// "--pmf-debug" list, so that the command line wins. Called once by the framework's start-up.
void init_debug(const InitSettings &settings);

// Applies one threshold setting: "pattern:level" for the categories whose names match the
// glob, or a bare "level" for the default threshold (levels 0 to 9). Returns false, changing
// nothing, when |setting| does not have that form.
bool apply_threshold_setting(std::string_view setting);

// Applies a comma-separated list of threshold settings; each one that does not parse is
// reported with a warning and skipped.
void apply_threshold_settings(const gchar *list);

// What the default log function prints for one log call, newline included. |elapsed| is the
// time since start-up in nanoseconds; |colored| adds the terminal colour escapes.
std::string format_log_line(PmfDebugCategory *category, PmfDebugLevel level, const gchar *file,
                            const gchar *function, gint line, GObject *object, const gchar *message,
                            guint64 elapsed, bool colored);

// Restarts the clock whose reading starts every default log line.
void restart_debug_clock();

// Nanoseconds on that clock: the time since start-up that log lines show.
guint64 debug_clock_elapsed();

}  // namespace pmf::detail
