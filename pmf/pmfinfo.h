/* The debug log: named categories with thresholds, levels, log calls and the functions that
 * receive them, and the names of registered function pointers.
 *
 * A log call names its category, level, source position and the object it concerns; it costs
 * one inline comparison when the category's threshold does not reach its level, and its
 * arguments are not evaluated then. Formats are printf formats with two additions:
 * "%" PMF_PTR_FORMAT ("%P") prints an object, caps, structure, event, message, query or buffer,
 * and "%" PMF_SEGMENT_FORMAT ("%Q") a segment:
 *
 *   PMF_DEBUG_CATEGORY_STATIC (foo_debug);
 *   #define PMF_CAT_DEFAULT foo_debug
 *   ...
 *   PMF_DEBUG_CATEGORY_INIT (foo_debug, "foo", 0, "foo element");
 *   PMF_DEBUG_OBJECT (self, "setcaps called with %P", caps);
 */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

/* How important a log line is; a category logs the levels up to its threshold. */
typedef enum {
  PMF_LEVEL_NONE = 0,
  PMF_LEVEL_ERROR = 1,
  PMF_LEVEL_WARNING = 2,
  PMF_LEVEL_INFO = 3,
  PMF_LEVEL_DEBUG = 4,
  PMF_LEVEL_LOG = 5,
  PMF_LEVEL_FIXME = 6,
  PMF_LEVEL_TRACE = 7,
  /* 8 is not used */
  PMF_LEVEL_MEMDUMP = 9,
  PMF_LEVEL_COUNT
} PmfDebugLevel;

/* The colour of a category's name in coloured output: one foreground colour, one background
 * colour and any of the format flags, or'ed. Black foreground and background stand for the
 * terminal's defaults. */
typedef enum {
  PMF_DEBUG_FG_BLACK = 0x0000,
  PMF_DEBUG_FG_RED = 0x0001,
  PMF_DEBUG_FG_GREEN = 0x0002,
  PMF_DEBUG_FG_YELLOW = 0x0003,
  PMF_DEBUG_FG_BLUE = 0x0004,
  PMF_DEBUG_FG_MAGENTA = 0x0005,
  PMF_DEBUG_FG_CYAN = 0x0006,
  PMF_DEBUG_FG_WHITE = 0x0007,
  PMF_DEBUG_BG_BLACK = 0x0000,
  PMF_DEBUG_BG_RED = 0x0010,
  PMF_DEBUG_BG_GREEN = 0x0020,
  PMF_DEBUG_BG_YELLOW = 0x0030,
  PMF_DEBUG_BG_BLUE = 0x0040,
  PMF_DEBUG_BG_MAGENTA = 0x0050,
  PMF_DEBUG_BG_CYAN = 0x0060,
  PMF_DEBUG_BG_WHITE = 0x0070,
  PMF_DEBUG_BOLD = 0x0100,
  PMF_DEBUG_UNDERLINE = 0x0200
} PmfDebugColorFlags;

#define PMF_DEBUG_FG_MASK (0x000F)
#define PMF_DEBUG_BG_MASK (0x00F0)
#define PMF_DEBUG_FORMAT_MASK (0xFF00)

/* A named log category. Categories live as long as the process. Read the fields through the
 * functions below; |threshold| is read atomically by the log macros. */
typedef struct _PmfDebugCategory {
  gint threshold; /* a PmfDebugLevel */
  guint color;    /* PmfDebugColorFlags */
  const gchar *name;
  const gchar *description;
} PmfDebugCategory;

/* The message of one log call, formatted when a log function first asks for it. */
typedef struct _PmfDebugMessage PmfDebugMessage;

/* Receives every log call that passes its category's threshold, in the thread of the call.
 * |object| may be NULL; |message| is valid for the call only. */
typedef void (*PmfLogFunction)(PmfDebugCategory *category, PmfDebugLevel level, const gchar *file,
                               const gchar *function, gint line, GObject *object,
                               PmfDebugMessage *message, gpointer data);

/* Any function pointer, for naming functions in the log. */
typedef void (*PmfDebugFuncPtr)(void);

/* Format additions: an object, caps, structure, event, message, query or buffer; a segment. */
#define PMF_PTR_FORMAT "P"
#define PMF_SEGMENT_FORMAT "Q"

/* The highest threshold of all categories (PMF_LEVEL_NONE while the log is inactive). Read
 * atomically; the library keeps it. */
extern gint _pmf_debug_min;

/* The framework's default category, "default". A file that has its own category defines
 * PMF_CAT_DEFAULT to it after including this header. */
extern PmfDebugCategory *PMF_CAT_DEFAULT;

/* --- categories ----------------------------------------------------------------------------- */

/* The category named |name|, created with |color| and |description| (may be NULL) when no
 * category has that name yet; an existing one is returned unchanged. A new category takes
 * its threshold from the name patterns set so far, or the default threshold. Any thread. */
PmfDebugCategory *_pmf_debug_category_new(const gchar *name, guint color, const gchar *description);

/* The category named |name|, or NULL when none exists. Any thread. */
PmfDebugCategory *_pmf_debug_get_category(const gchar *name);

/* Every category (transfer container: free the list with g_slist_free). Any thread. */
GSList *pmf_debug_get_all_categories(void);

const gchar *pmf_debug_category_get_name(PmfDebugCategory *category);
guint pmf_debug_category_get_color(PmfDebugCategory *category);
const gchar *pmf_debug_category_get_description(PmfDebugCategory *category);
PmfDebugLevel pmf_debug_category_get_threshold(PmfDebugCategory *category);

/* Sets the threshold of one category, until the next change of the default threshold or of
 * the name patterns that reaches it. */
void pmf_debug_category_set_threshold(PmfDebugCategory *category, PmfDebugLevel level);
/* Gives the category the threshold of the newest name pattern that matches it, or the
 * default threshold. */
void pmf_debug_category_reset_threshold(PmfDebugCategory *category);

/* Declares, defines (static or not) and creates a category variable. INIT creates the
 * category only while the variable is still NULL; GET looks up an existing category by name
 * and leaves the variable NULL (logging nothing) when there is none. */
#define PMF_DEBUG_CATEGORY(cat) PmfDebugCategory *cat = NULL
#define PMF_DEBUG_CATEGORY_EXTERN(cat) extern PmfDebugCategory *cat
#define PMF_DEBUG_CATEGORY_STATIC(cat) static PmfDebugCategory *cat = NULL
#define PMF_DEBUG_CATEGORY_INIT(cat, name, color, description)         \
  G_STMT_START {                                                       \
    if ((cat) == NULL)                                                 \
      (cat) = _pmf_debug_category_new((name), (color), (description)); \
  }                                                                    \
  G_STMT_END
#define PMF_DEBUG_CATEGORY_GET(cat, name)  \
  G_STMT_START {                           \
    (cat) = _pmf_debug_get_category(name); \
  }                                        \
  G_STMT_END

/* --- thresholds ----------------------------------------------------------------------------- */

/* The name of |level| as log lines show it ("ERROR", "WARNING", ...; "" for 8 and values out
 * of range). */
const gchar *pmf_debug_level_get_name(PmfDebugLevel level);

/* Switches the whole log on or off; it starts on. */
void pmf_debug_set_active(gboolean active);
gboolean pmf_debug_is_active(void);

/* Colour escapes in the default output (only ever on a terminal). */
void pmf_debug_set_colored(gboolean colored);
gboolean pmf_debug_is_colored(void);

/* The threshold of every category that no name pattern matches; it starts at
 * PMF_LEVEL_NONE. Setting it resets every category's threshold. */
void pmf_debug_set_default_threshold(PmfDebugLevel level);
PmfDebugLevel pmf_debug_get_default_threshold(void);

/* Gives every category whose name matches the glob |name| ("*" and "?") the threshold
 * |level|, now and when created later. The newest matching pattern wins. */
void pmf_debug_set_threshold_for_name(const gchar *name, PmfDebugLevel level);
/* Forgets the pattern |name| (as it was given) and resets the categories' thresholds. */
void pmf_debug_unset_threshold_for_name(const gchar *name);

/* --- logging -------------------------------------------------------------------------------- */

/* Hands a log call to every log function when |level| passes the category's threshold.
 * |object| may be NULL. */
void pmf_debug_log(PmfDebugCategory *category, PmfDebugLevel level, const gchar *file,
                   const gchar *function, gint line, GObject *object, const gchar *format, ...);
void pmf_debug_log_valist(PmfDebugCategory *category, PmfDebugLevel level, const gchar *file,
                          const gchar *function, gint line, GObject *object, const gchar *format,
                          va_list args);

/* Logs |message| followed by a hex dump of |length| bytes at |data| at the memdump level. */
void _pmf_debug_dump_mem(PmfDebugCategory *category, const gchar *file, const gchar *function,
                         gint line, GObject *object, const gchar *message, const guint8 *data,
                         guint length);

/* The formatted text of a log call (transfer none: valid during the log function's call). */
const gchar *pmf_debug_message_get(PmfDebugMessage *message);

/* Adds a log function; log calls reach every function added, in the order of adding. The
 * default function, which writes to standard error, is there from the start. */
void pmf_debug_add_log_function(PmfLogFunction func, gpointer data);
/* Remove every entry with that function / that data; return how many were removed. */
guint pmf_debug_remove_log_function(PmfLogFunction func);
guint pmf_debug_remove_log_function_by_data(gpointer data);

/* The default log function: one line on standard error with the time since start-up, the
 * process id and thread, level, category, file:line:function:<object> and the message. */
void pmf_debug_log_default(PmfDebugCategory *category, PmfDebugLevel level, const gchar *file,
                           const gchar *function, gint line, GObject *object,
                           PmfDebugMessage *message, gpointer data);

/* Whether a log call in |category| at |level| goes anywhere; cheap and inline. */
static inline gboolean _pmf_debug_enabled(PmfDebugCategory *category, gint level) {
  return level <= g_atomic_int_get(&_pmf_debug_min) && category != NULL &&
         level <= g_atomic_int_get(&category->threshold);
}

#define PMF_FUNCTION ((const char *)(__func__))

#define PMF_CAT_LEVEL_LOG(cat, level, object, ...)                                         \
  G_STMT_START {                                                                           \
    if (G_UNLIKELY(_pmf_debug_enabled((cat), (level))))                                    \
      pmf_debug_log((cat), (level), __FILE__, PMF_FUNCTION, __LINE__, (GObject *)(object), \
                    __VA_ARGS__);                                                          \
  }                                                                                        \
  G_STMT_END

#define PMF_CAT_ERROR_OBJECT(cat, obj, ...) \
  PMF_CAT_LEVEL_LOG(cat, PMF_LEVEL_ERROR, obj, __VA_ARGS__)
#define PMF_CAT_WARNING_OBJECT(cat, obj, ...) \
  PMF_CAT_LEVEL_LOG(cat, PMF_LEVEL_WARNING, obj, __VA_ARGS__)
#define PMF_CAT_INFO_OBJECT(cat, obj, ...) PMF_CAT_LEVEL_LOG(cat, PMF_LEVEL_INFO, obj, __VA_ARGS__)
#define PMF_CAT_DEBUG_OBJECT(cat, obj, ...) \
  PMF_CAT_LEVEL_LOG(cat, PMF_LEVEL_DEBUG, obj, __VA_ARGS__)
#define PMF_CAT_LOG_OBJECT(cat, obj, ...) PMF_CAT_LEVEL_LOG(cat, PMF_LEVEL_LOG, obj, __VA_ARGS__)
#define PMF_CAT_FIXME_OBJECT(cat, obj, ...) \
  PMF_CAT_LEVEL_LOG(cat, PMF_LEVEL_FIXME, obj, __VA_ARGS__)
#define PMF_CAT_TRACE_OBJECT(cat, obj, ...) \
  PMF_CAT_LEVEL_LOG(cat, PMF_LEVEL_TRACE, obj, __VA_ARGS__)

#define PMF_CAT_ERROR(cat, ...) PMF_CAT_LEVEL_LOG(cat, PMF_LEVEL_ERROR, NULL, __VA_ARGS__)
#define PMF_CAT_WARNING(cat, ...) PMF_CAT_LEVEL_LOG(cat, PMF_LEVEL_WARNING, NULL, __VA_ARGS__)
#define PMF_CAT_INFO(cat, ...) PMF_CAT_LEVEL_LOG(cat, PMF_LEVEL_INFO, NULL, __VA_ARGS__)
#define PMF_CAT_DEBUG(cat, ...) PMF_CAT_LEVEL_LOG(cat, PMF_LEVEL_DEBUG, NULL, __VA_ARGS__)
#define PMF_CAT_LOG(cat, ...) PMF_CAT_LEVEL_LOG(cat, PMF_LEVEL_LOG, NULL, __VA_ARGS__)
#define PMF_CAT_FIXME(cat, ...) PMF_CAT_LEVEL_LOG(cat, PMF_LEVEL_FIXME, NULL, __VA_ARGS__)
#define PMF_CAT_TRACE(cat, ...) PMF_CAT_LEVEL_LOG(cat, PMF_LEVEL_TRACE, NULL, __VA_ARGS__)

#define PMF_ERROR_OBJECT(obj, ...) PMF_CAT_ERROR_OBJECT(PMF_CAT_DEFAULT, obj, __VA_ARGS__)
#define PMF_WARNING_OBJECT(obj, ...) PMF_CAT_WARNING_OBJECT(PMF_CAT_DEFAULT, obj, __VA_ARGS__)
#define PMF_INFO_OBJECT(obj, ...) PMF_CAT_INFO_OBJECT(PMF_CAT_DEFAULT, obj, __VA_ARGS__)
#define PMF_DEBUG_OBJECT(obj, ...) PMF_CAT_DEBUG_OBJECT(PMF_CAT_DEFAULT, obj, __VA_ARGS__)
#define PMF_LOG_OBJECT(obj, ...) PMF_CAT_LOG_OBJECT(PMF_CAT_DEFAULT, obj, __VA_ARGS__)
#define PMF_FIXME_OBJECT(obj, ...) PMF_CAT_FIXME_OBJECT(PMF_CAT_DEFAULT, obj, __VA_ARGS__)
#define PMF_TRACE_OBJECT(obj, ...) PMF_CAT_TRACE_OBJECT(PMF_CAT_DEFAULT, obj, __VA_ARGS__)

#define PMF_ERROR(...) PMF_CAT_ERROR(PMF_CAT_DEFAULT, __VA_ARGS__)
#define PMF_WARNING(...) PMF_CAT_WARNING(PMF_CAT_DEFAULT, __VA_ARGS__)
#define PMF_INFO(...) PMF_CAT_INFO(PMF_CAT_DEFAULT, __VA_ARGS__)
#define PMF_DEBUG(...) PMF_CAT_DEBUG(PMF_CAT_DEFAULT, __VA_ARGS__)
#define PMF_LOG(...) PMF_CAT_LOG(PMF_CAT_DEFAULT, __VA_ARGS__)
#define PMF_FIXME(...) PMF_CAT_FIXME(PMF_CAT_DEFAULT, __VA_ARGS__)
#define PMF_TRACE(...) PMF_CAT_TRACE(PMF_CAT_DEFAULT, __VA_ARGS__)

/* Rate-limited logging, for messages a streaming thread may repeat for every byte or packet
 * of bad input: each call site logs the first PMF_DEBUG_RATELIMIT_BURST messages of an
 * interval of PMF_DEBUG_RATELIMIT_INTERVAL microseconds and drops the rest; the first message
 * that passes after dropped ones is preceded by a line that counts them. Nothing is counted
 * while the category's threshold hides the level.
 *   PMF_WARNING_OBJECT_RATELIMITED (parse, "bad crc in psi pid 0x%x", pid); */
#define PMF_DEBUG_RATELIMIT_INTERVAL (5 * G_USEC_PER_SEC)
#define PMF_DEBUG_RATELIMIT_BURST 10

/* The state of one call site; zero-initialised (static storage) it is ready. */
typedef struct {
  GMutex lock;
  gint64 interval_start; /* monotonic time of the interval's first message, in microseconds */
  guint logged;          /* messages logged in the interval */
  guint suppressed;      /* messages dropped since the last one logged */
} PmfDebugRateLimit;

/* Whether a message of |limit|'s call site at monotonic time |now| may be logged. When it may
 * and earlier ones were dropped, |*suppressed| gets their number (else 0). Any thread. */
gboolean _pmf_debug_ratelimit_pass(PmfDebugRateLimit *limit, gint64 now, guint *suppressed);

#define PMF_CAT_LEVEL_LOG_RATELIMITED(cat, level, object, ...)                                    \
  G_STMT_START {                                                                                  \
    if (G_UNLIKELY(_pmf_debug_enabled((cat), (level)))) {                                         \
      static PmfDebugRateLimit _pmf_ratelimit;                                                    \
      guint _pmf_suppressed = 0;                                                                  \
      if (_pmf_debug_ratelimit_pass(&_pmf_ratelimit, g_get_monotonic_time(), &_pmf_suppressed)) { \
        if (_pmf_suppressed > 0)                                                                  \
          pmf_debug_log((cat), (level), __FILE__, PMF_FUNCTION, __LINE__, (GObject *)(object),    \
                        "%u messages like the next one were suppressed", _pmf_suppressed);        \
        pmf_debug_log((cat), (level), __FILE__, PMF_FUNCTION, __LINE__, (GObject *)(object),      \
                      __VA_ARGS__);                                                               \
      }                                                                                           \
    }                                                                                             \
  }                                                                                               \
  G_STMT_END

#define PMF_CAT_WARNING_OBJECT_RATELIMITED(cat, obj, ...) \
  PMF_CAT_LEVEL_LOG_RATELIMITED(cat, PMF_LEVEL_WARNING, obj, __VA_ARGS__)
#define PMF_CAT_DEBUG_OBJECT_RATELIMITED(cat, obj, ...) \
  PMF_CAT_LEVEL_LOG_RATELIMITED(cat, PMF_LEVEL_DEBUG, obj, __VA_ARGS__)
#define PMF_WARNING_OBJECT_RATELIMITED(obj, ...) \
  PMF_CAT_WARNING_OBJECT_RATELIMITED(PMF_CAT_DEFAULT, obj, __VA_ARGS__)
#define PMF_WARNING_RATELIMITED(...) \
  PMF_CAT_WARNING_OBJECT_RATELIMITED(PMF_CAT_DEFAULT, NULL, __VA_ARGS__)
#define PMF_DEBUG_OBJECT_RATELIMITED(obj, ...) \
  PMF_CAT_DEBUG_OBJECT_RATELIMITED(PMF_CAT_DEFAULT, obj, __VA_ARGS__)
#define PMF_DEBUG_RATELIMITED(...) \
  PMF_CAT_DEBUG_OBJECT_RATELIMITED(PMF_CAT_DEFAULT, NULL, __VA_ARGS__)

/* Memory dumps: |msg| (plain text), then |length| bytes at |data| in hex and as text. */
#define PMF_CAT_MEMDUMP_OBJECT(cat, obj, msg, data, length)                                 \
  G_STMT_START {                                                                            \
    if (G_UNLIKELY(_pmf_debug_enabled((cat), PMF_LEVEL_MEMDUMP)))                           \
      _pmf_debug_dump_mem((cat), __FILE__, PMF_FUNCTION, __LINE__, (GObject *)(obj), (msg), \
                          (const guint8 *)(data), (length));                                \
  }                                                                                         \
  G_STMT_END
#define PMF_CAT_MEMDUMP(cat, msg, data, length) PMF_CAT_MEMDUMP_OBJECT(cat, NULL, msg, data, length)
#define PMF_MEMDUMP_OBJECT(obj, msg, data, length) \
  PMF_CAT_MEMDUMP_OBJECT(PMF_CAT_DEFAULT, obj, msg, data, length)
#define PMF_MEMDUMP(msg, data, length) \
  PMF_CAT_MEMDUMP_OBJECT(PMF_CAT_DEFAULT, NULL, msg, data, length)

/* --- function names ------------------------------------------------------------------------- */

/* Remembers |name| for the function |func|. Any thread. */
void _pmf_debug_register_funcptr(PmfDebugFuncPtr func, const gchar *name);
/* The name registered for |func|; otherwise the symbol name the dynamic linker knows, or the
 * address in hex. The string lives as long as the process. Any thread. */
const gchar *_pmf_debug_nameof_funcptr(PmfDebugFuncPtr func);

/* Registers |ptr| under its own spelling and evaluates to |ptr|, as set-up code installs it:
 *   pad->chainfunc = PMF_DEBUG_FUNCPTR (pmf_foo_chain); */
#define PMF_DEBUG_FUNCPTR(ptr) (_pmf_debug_register_funcptr((PmfDebugFuncPtr)(ptr), #ptr), (ptr))
#define PMF_DEBUG_FUNCPTR_NAME(ptr) _pmf_debug_nameof_funcptr((PmfDebugFuncPtr)(ptr))

G_END_DECLS
