/* PmfQuery: a question asked of an element or pad (position, duration, latency, seeking
 * ranges, conversions, buffering state, URI) and the answer it gets back, both held in the
 * query's structure. Queries are mini-objects: the asker owns the query and hands it to the
 * element borrowed; the element writes its answer with the set functions.
 *
 * Query types: the standard ones below and types registered at run time by nick. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfclocktime.h>
#include <pmf/pmfformat.h>
#include <pmf/pmfiterator.h>
#include <pmf/pmfmessage.h>
#include <pmf/pmfminiobject.h>
#include <pmf/pmfstructure.h>

G_BEGIN_DECLS

typedef enum {
  PMF_QUERY_NONE = 0,
  PMF_QUERY_POSITION = 1,
  PMF_QUERY_DURATION = 2,
  PMF_QUERY_LATENCY = 3,
  PMF_QUERY_JITTER = 4,
  PMF_QUERY_RATE = 5,
  PMF_QUERY_SEEKING = 6,
  PMF_QUERY_SEGMENT = 7,
  PMF_QUERY_CONVERT = 8,
  PMF_QUERY_FORMATS = 9,
  PMF_QUERY_BUFFERING = 10,
  PMF_QUERY_CUSTOM = 11,
  PMF_QUERY_URI = 12,
  /* Not a query type: makes every registered type a valid value of the type in C++. */
  _PMF_QUERY_TYPE_RANGE_END = G_MAXINT
} PmfQueryType;

#define PMF_TYPE_QUERY_TYPE (pmf_query_type_get_type())
GType pmf_query_type_get_type(void);

/* A known query type. Definitions live as long as the process; the strings are interned. */
typedef struct {
  PmfQueryType value;
  const gchar *nick;
  const gchar *description;
  GQuark quark; /* quark of the nick */
} PmfQueryTypeDefinition;

/* Registers a query type under |nick| and returns it; a nick that is already known returns
 * the existing type unchanged. Any thread. */
PmfQueryType pmf_query_type_register(const gchar *nick, const gchar *description);
/* The query type of |nick|, or PMF_QUERY_NONE when none has that nick. Any thread. */
PmfQueryType pmf_query_type_get_by_nick(const gchar *nick);
/* The nick of |type| ("position", ...), or NULL for an unknown type (transfer none). */
const gchar *pmf_query_type_get_name(PmfQueryType type);
/* The quark of the nick of |type|, or 0 for an unknown type. */
GQuark pmf_query_type_to_quark(PmfQueryType type);
/* The definition of |type|, or NULL for an unknown type (transfer none: valid for the life
 * of the process). */
const PmfQueryTypeDefinition *pmf_query_type_get_details(PmfQueryType type);
/* A walk over every known type's definition in the order of the numbers (items are borrowed
 * const PmfQueryTypeDefinition pointers). It never needs a resync; types registered during
 * the walk come at its end. Free it with pmf_iterator_free. */
PmfIterator *pmf_query_type_iterate_definitions(void);
/* Whether the zero-terminated array |types| holds |type|. */
gboolean pmf_query_types_contains(const PmfQueryType *types, PmfQueryType type);

typedef struct _PmfQuery PmfQuery;
typedef struct _PmfQueryClass PmfQueryClass;

struct _PmfQuery {
  PmfMiniObject mini_object;

  PmfQueryType type;
  PmfStructure *structure; /* the question and the answer; belongs to the query */

  /*< private >*/
  gpointer _pmf_reserved;
};

struct _PmfQueryClass {
  PmfMiniObjectClass mini_object_class;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

#define PMF_TYPE_QUERY (pmf_query_get_type())
#define PMF_IS_QUERY(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_QUERY))
#define PMF_QUERY(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_QUERY, PmfQuery))
#define PMF_QUERY_CAST(obj) ((PmfQuery *)(obj))
#define PMF_IS_QUERY_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_QUERY))
#define PMF_QUERY_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_QUERY, PmfQueryClass))
#define PMF_QUERY_GET_CLASS(obj) (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_QUERY, PmfQueryClass))
GType pmf_query_get_type(void);

#define PMF_QUERY_TYPE(query) (PMF_QUERY_CAST(query)->type)
#define PMF_QUERY_TYPE_NAME(query) (pmf_query_type_get_name(PMF_QUERY_TYPE(query)))

static inline PmfQuery *pmf_query_ref(PmfQuery *query) {
  return (PmfQuery *)pmf_mini_object_ref(PMF_MINI_OBJECT_CAST(query));
}
static inline void pmf_query_unref(PmfQuery *query) {
  pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(query));
}
/* A copy with a copy of the structure. */
static inline PmfQuery *pmf_query_copy(const PmfQuery *query) {
  return (PmfQuery *)pmf_mini_object_copy((const PmfMiniObject *)(query));
}
/* Takes over |query| and returns it, or a copy when it is shared (transfer full). */
#define pmf_query_make_writable(query) \
  ((PmfQuery *)pmf_mini_object_make_writable(PMF_MINI_OBJECT_CAST(query)))
/* Makes |*old_query| hold a new reference to |new_query| (may be NULL), releasing the old. */
#define pmf_query_replace(old_query, new_query) \
  pmf_mini_object_replace((PmfMiniObject **)(old_query), PMF_MINI_OBJECT_CAST(new_query))

/* The query's structure (transfer none). It may be changed only while the query is
 * writable. */
PmfStructure *pmf_query_get_structure(PmfQuery *query);

/* A query of a registered (or the custom) type carrying |structure| (transfer full). */
PmfQuery *pmf_query_new_application(PmfQueryType type, PmfStructure *structure);

/* The set functions below need a writable query of their own type, the parse functions a
 * query of their own type; otherwise they do nothing but log a critical. Every output of a
 * parse function may be NULL. Positions and durations of -1 mean "unknown". */

/* Current position, in |format|. */
PmfQuery *pmf_query_new_position(PmfFormat format);
void pmf_query_set_position(PmfQuery *query, PmfFormat format, gint64 cur);
void pmf_query_parse_position(PmfQuery *query, PmfFormat *format, gint64 *cur);

/* Total duration, in |format|. */
PmfQuery *pmf_query_new_duration(PmfFormat format);
void pmf_query_set_duration(PmfQuery *query, PmfFormat format, gint64 duration);
void pmf_query_parse_duration(PmfQuery *query, PmfFormat *format, gint64 *duration);

/* Latency of the pipeline up to the asker: whether it is live, and the least and most time
 * (max PMF_CLOCK_TIME_NONE: unbounded) the data is delayed. */
PmfQuery *pmf_query_new_latency(void);
void pmf_query_set_latency(PmfQuery *query, gboolean live, PmfClockTime min_latency,
                           PmfClockTime max_latency);
void pmf_query_parse_latency(PmfQuery *query, gboolean *live, PmfClockTime *min_latency,
                             PmfClockTime *max_latency);

/* Whether seeking in |format| works, and in which range. */
PmfQuery *pmf_query_new_seeking(PmfFormat format);
void pmf_query_set_seeking(PmfQuery *query, PmfFormat format, gboolean seekable,
                           gint64 segment_start, gint64 segment_end);
void pmf_query_parse_seeking(PmfQuery *query, PmfFormat *format, gboolean *seekable,
                             gint64 *segment_start, gint64 *segment_end);

/* The configured segment: rate and bounds in |format|. */
PmfQuery *pmf_query_new_segment(PmfFormat format);
void pmf_query_set_segment(PmfQuery *query, gdouble rate, PmfFormat format, gint64 start_value,
                           gint64 stop_value);
void pmf_query_parse_segment(PmfQuery *query, gdouble *rate, PmfFormat *format, gint64 *start_value,
                             gint64 *stop_value);

/* Conversion of |value| in |src_format| into |dest_format|. */
PmfQuery *pmf_query_new_convert(PmfFormat src_format, gint64 value, PmfFormat dest_format);
void pmf_query_set_convert(PmfQuery *query, PmfFormat src_format, gint64 src_value,
                           PmfFormat dest_format, gint64 dest_value);
void pmf_query_parse_convert(PmfQuery *query, PmfFormat *src_format, gint64 *src_value,
                             PmfFormat *dest_format, gint64 *dest_value);

/* The formats an element can convert between. set_formats takes |n_formats| PmfFormat
 * arguments; both setters replace the list. parse_nth_format leaves |*format| at
 * PMF_FORMAT_UNDEFINED when |nth| is past the end. */
PmfQuery *pmf_query_new_formats(void);
void pmf_query_set_formats(PmfQuery *query, gint n_formats, ...);
void pmf_query_set_formatsv(PmfQuery *query, gint n_formats, const PmfFormat *formats);
void pmf_query_parse_formats_length(PmfQuery *query, guint *n_formats);
void pmf_query_parse_nth_format(PmfQuery *query, guint nth, PmfFormat *format);

/* Buffering state: whether buffering is in progress and how full the buffer is (0 to 100),
 * the mode and rates in bytes per second (-1: unknown) with the time left (ms), and which
 * parts of the stream, in |format|, are already buffered: the whole range with an estimate
 * of the total, and the list of buffered ranges (percent or bytes), each non-empty, added in
 * order and without overlap (add_buffering_range refuses others with FALSE). */
PmfQuery *pmf_query_new_buffering(PmfFormat format);
void pmf_query_set_buffering_percent(PmfQuery *query, gboolean busy, gint percent);
void pmf_query_parse_buffering_percent(PmfQuery *query, gboolean *busy, gint *percent);
void pmf_query_set_buffering_stats(PmfQuery *query, PmfBufferingMode mode, gint avg_in,
                                   gint avg_out, gint64 buffering_left);
void pmf_query_parse_buffering_stats(PmfQuery *query, PmfBufferingMode *mode, gint *avg_in,
                                     gint *avg_out, gint64 *buffering_left);
void pmf_query_set_buffering_range(PmfQuery *query, PmfFormat format, gint64 start, gint64 stop,
                                   gint64 estimated_total);
void pmf_query_parse_buffering_range(PmfQuery *query, PmfFormat *format, gint64 *start,
                                     gint64 *stop, gint64 *estimated_total);
gboolean pmf_query_add_buffering_range(PmfQuery *query, gint64 start, gint64 stop);
guint pmf_query_get_n_buffering_ranges(PmfQuery *query);
/* FALSE, outputs untouched, when |index| is past the end. */
gboolean pmf_query_parse_nth_buffering_range(PmfQuery *query, guint index, gint64 *start,
                                             gint64 *stop);

/* The URI of a source or sink. The parser hands out a copy (free with g_free), NULL when
 * none was set. */
PmfQuery *pmf_query_new_uri(void);
void pmf_query_set_uri(PmfQuery *query, const gchar *uri);
void pmf_query_parse_uri(PmfQuery *query, gchar **uri);

G_END_DECLS
