// Log calls and the log functions that receive them.

#include <pmf/pmfinfo.h>

#include <pmf/pmfdebugprint_private.h>
#include <pmf/pmfutils_private.h>

#include <pmf/cxx/lock.h>

#include <cstdarg>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Hands each log call to the registered log functions. pmf_debug_log_valist drops disabled
// messages, takes the current function list and calls its entries in order with one message object
// on its stack. The text is formatted only when a log function asks for it through
// pmf_debug_message_get, and later requests share the result. Memory dumps take the same path, one
// log call per line, while the rate limiter only tells its caller whether to log.
struct _PmfDebugMessage {
  const gchar *format;
  va_list args;
  gchar *text;  // formatted on the first request
};

namespace {

struct LogFunctionEntry {
  PmfLogFunction func;
  gpointer data;
};
using LogFunctionList = std::vector<LogFunctionEntry>;

struct LogFunctions {
  // Guards list. A log call takes a reference to the current list and calls the functions
  // without the lock, so a log function may log, add or remove log functions; changes make a
  // new list.
  pmf::Mutex lock;
  // The default log function starts out registered with null data, so removing by null data
  // removes it too.
  std::shared_ptr<const LogFunctionList> list PMF_GUARDED_BY(lock) =
      std::make_shared<const LogFunctionList>(LogFunctionList{{pmf_debug_log_default, nullptr}});
};

// Lives as long as the process, so that logging from exit handlers finds it intact.
LogFunctions &log_functions() {
  static LogFunctions *instance = new LogFunctions();
  return *instance;
}

// The lock covers only the copy of the pointer. A call still using an old list keeps it alive, so
// a function just removed may yet be called, and its data must remain usable until then.
std::shared_ptr<const LogFunctionList> current_log_functions() {
  LogFunctions &functions = log_functions();
  pmf::MutexGuard guard(&functions.lock);
  return functions.list;
}

// Replaces the list by a copy without the entries |drop| selects; returns how many it dropped.
template <typename Predicate>
guint remove_log_functions(Predicate drop) {
  LogFunctions &functions = log_functions();
  pmf::MutexGuard guard(&functions.lock);
  // Copying and replacing happen under one lock, so two simultaneous changes cannot lose each
  // other's work.
  auto kept = std::make_shared<LogFunctionList>(*functions.list);
  const auto removed = std::erase_if(*kept, drop);
  functions.list = std::move(kept);
  return static_cast<guint>(removed);
}

}  // namespace

void pmf_debug_add_log_function(PmfLogFunction func, gpointer data) {
  g_return_if_fail(func != nullptr);
  LogFunctions &functions = log_functions();
  pmf::MutexGuard guard(&functions.lock);
  auto extended = std::make_shared<LogFunctionList>(*functions.list);
  // New entries are called last. Duplicates are not checked: a function added twice is called
  // twice, and removal drops both.
  extended->push_back({func, data});
  functions.list = std::move(extended);
}

guint pmf_debug_remove_log_function(PmfLogFunction func) {
  g_return_val_if_fail(func != nullptr, 0);
  return remove_log_functions([func](const LogFunctionEntry &e) { return e.func == func; });
}

guint pmf_debug_remove_log_function_by_data(gpointer data) {
  return remove_log_functions([data](const LogFunctionEntry &e) { return e.data == data; });
}

void pmf_debug_log(PmfDebugCategory *category, PmfDebugLevel level, const gchar *file,
                   const gchar *function, gint line, GObject *object, const gchar *format, ...) {
  va_list args;
  va_start(args, format);
  pmf_debug_log_valist(category, level, file, function, line, object, format, args);
  va_end(args);
}

void pmf_debug_log_valist(PmfDebugCategory *category, PmfDebugLevel level, const gchar *file,
                          const gchar *function, gint line, GObject *object, const gchar *format,
                          va_list args) {
  g_return_if_fail(category != nullptr);
  g_return_if_fail(format != nullptr);
  // Checked before the list is fetched, so a disabled message costs neither the lock nor any
  // formatting.
  if (!_pmf_debug_enabled(category, level))
    return;
  const std::shared_ptr<const LogFunctionList> functions = current_log_functions();
  _PmfDebugMessage message;
  message.format = format;
  // The message needs its own copy, because a log function may ask for the text at any point
  // during the loop.
  va_copy(message.args, args);
  message.text = nullptr;
  for (const LogFunctionEntry &entry : *functions)
    entry.func(category, level, file, function, line, object, &message, entry.data);
  va_end(message.args);
  // The text dies with the message, so a log function that wants to keep it must copy it.
  g_free(message.text);
}

// With a burst of 5, calls 1 to 5 of an interval pass and calls 6 to 9 return FALSE; the first
// call of the next interval passes and reports 4 suppressed.
gboolean _pmf_debug_ratelimit_pass(PmfDebugRateLimit *limit, gint64 now, guint *suppressed) {
  g_return_val_if_fail(limit != nullptr && suppressed != nullptr, FALSE);
  pmf::MutexGuard guard(&limit->lock);
  *suppressed = 0;
  // A new interval also starts when nothing was logged yet, or when |now| lies before the start,
  // which would otherwise hold messages back until the clock caught up.
  if (limit->logged == 0 || now - limit->interval_start >= PMF_DEBUG_RATELIMIT_INTERVAL ||
      now < limit->interval_start) {
    limit->interval_start = now;
    limit->logged = 0;
  }
  if (limit->logged >= PMF_DEBUG_RATELIMIT_BURST) {
    limit->suppressed++;
    return FALSE;
  }
  limit->logged++;
  *suppressed = std::exchange(limit->suppressed, 0u);
  return TRUE;
}

const gchar *pmf_debug_message_get(PmfDebugMessage *message) {
  g_return_val_if_fail(message != nullptr, nullptr);
  // The result belongs to the message; callers must not free it.
  if (!message->text)
    message->text = pmf::detail::format_debug_message(message->format, message->args);
  return message->text;
}

void _pmf_debug_dump_mem(PmfDebugCategory *category, const gchar *file, const gchar *function,
                         gint line, GObject *object, const gchar *message, const guint8 *data,
                         guint length) {
  // Null data is accepted with length 0, which logs just the heading line.
  g_return_if_fail(data != nullptr || length == 0);
  pmf_debug_log(category, PMF_LEVEL_MEMDUMP, file, function, line, object, "%s (%u bytes)",
                message ? message : "", length);
  for (guint offset = 0; offset < length; offset += pmf::detail::kDumpBytesPerLine) {
    // The temporary string lasts until pmf_debug_log returns, by which time all log functions have
    // run.
    pmf_debug_log(category, PMF_LEVEL_MEMDUMP, file, function, line, object, "%s",
                  pmf::detail::format_dump_line(data, offset, length).c_str());
  }
}
