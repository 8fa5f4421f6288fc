// The default log function: one line per log call on standard error.

#include <pmf/pmfinfo.h>

#include <pmf/pmfclocktime.h>
#include <pmf/pmfdebugprint_private.h>
#include <pmf/pmfinfo_private.h>

#include <pmf/cxx/ref.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Written by the framework's start-up, read by every log line.
std::atomic<Clock::rep> start_ticks{Clock::now().time_since_epoch().count()};

constexpr const gchar *kReset = "\033[00m";

// Escapes for the level names, by level.
constexpr const gchar *kLevelColors[PMF_LEVEL_COUNT] = {
    "\033[37m",     // none
    "\033[01;31m",  // error: bold red
    "\033[01;33m",  // warning: bold yellow
    "\033[01;32m",  // info: bold green
    "\033[01;36m",  // debug: bold cyan
    "\033[01;37m",  // log: bold white
    "\033[33m",     // fixme: yellow
    "\033[01;34m",  // trace: bold blue
    "\033[37m",     // 8
    "\033[01;35m",  // memdump: bold magenta
};

// The escape that shows a category's colour flags.
std::string category_color(guint color) {
  std::string escape = "\033[00";
  if (color & PMF_DEBUG_BOLD)
    escape += ";01";
  if (color & PMF_DEBUG_UNDERLINE)
    escape += ";04";
  if (const guint fg = color & PMF_DEBUG_FG_MASK)
    escape += ";3" + std::to_string(fg);
  if (const guint bg = (color & PMF_DEBUG_BG_MASK) >> 4)
    escape += ";4" + std::to_string(bg);
  return escape + "m";
}

// The last component of a source path.
const gchar *base_name(const gchar *file) {
  if (!file)
    return "";
  const gchar *slash = std::strrchr(file, G_DIR_SEPARATOR);
  return slash ? slash + 1 : file;
}

}  // namespace

namespace pmf::detail {

void restart_debug_clock() {
  start_ticks.store(Clock::now().time_since_epoch().count());
}

guint64 debug_clock_elapsed() {
  const auto elapsed = Clock::now() - Clock::time_point(Clock::duration(start_ticks.load()));
  return static_cast<guint64>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

std::string format_log_line(PmfDebugCategory *category, PmfDebugLevel level, const gchar *file,
                            const gchar *function, gint line, GObject *object, const gchar *message,
                            guint64 elapsed, bool colored) {
  const gint level_index = (level >= 0 && level < PMF_LEVEL_COUNT) ? level : PMF_LEVEL_NONE;
  std::string object_text;
  if (object) {
    GCharPtr text(print_pointer(object));
    object_text = std::string("<") + text.get() + ">";
  }
  const std::string level_color = colored ? kLevelColors[level_index] : "";
  const std::string name_color = colored ? category_color(category->color) : "";
  const gchar *reset = colored ? kReset : "";
  GCharPtr text(g_strdup_printf(
      "%" PMF_TIME_FORMAT " %5d %14p %s%-7s%s %s%20s%s %s:%d:%s:%s %s\n", PMF_TIME_ARGS(elapsed),
      static_cast<int>(getpid()), static_cast<void *>(g_thread_self()), level_color.c_str(),
      pmf_debug_level_get_name(level), reset, name_color.c_str(), category->name, reset,
      base_name(file), line, function ? function : "", object_text.c_str(), message));
  return text.get();
}

}  // namespace pmf::detail

void pmf_debug_log_default(PmfDebugCategory *category, PmfDebugLevel level, const gchar *file,
                           const gchar *function, gint line, GObject *object,
                           PmfDebugMessage *message, gpointer) {
  const bool colored = pmf_debug_is_colored() && isatty(STDERR_FILENO);
  const std::string text = pmf::detail::format_log_line(
      category, level, file, function, line, object, pmf_debug_message_get(message),
      pmf::detail::debug_clock_elapsed(), colored);
  // One write per line keeps lines of different threads apart.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}
