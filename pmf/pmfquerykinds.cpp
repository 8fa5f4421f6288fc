// The framework's own kinds of query: how each is built, answered and read back.

#include <pmf/pmfquery.h>

#include <pmf/pmfquery_private.h>
#include <pmf/pmfstructurefield_private.h>

#include <pmf/cxx/ref.h>
#include <pmf/pmfvalue.h>

#include <cstdarg>
#include <vector>

namespace {

using pmf::detail::get_enum;
using pmf::detail::is_query_of;
using pmf::detail::is_writable_query_of;
using pmf::detail::new_query;
using pmf::detail::read_field;

// Structure and field names of the standard queries.
struct QueryQuarks {
  // Structure names, one per kind of query. g_quark_from_static_string keeps the pointer instead
  // of copying the text, so these must stay string literals or other storage that is never freed.
  GQuark position_query = g_quark_from_static_string("PmfQueryPosition");
  GQuark duration_query = g_quark_from_static_string("PmfQueryDuration");
  GQuark latency_query = g_quark_from_static_string("PmfQueryLatency");
  GQuark seeking_query = g_quark_from_static_string("PmfQuerySeeking");
  GQuark segment_query = g_quark_from_static_string("PmfQuerySegment");
  GQuark convert_query = g_quark_from_static_string("PmfQueryConvert");
  GQuark formats_query = g_quark_from_static_string("PmfQueryFormats");
  GQuark buffering_query = g_quark_from_static_string("PmfQueryBuffering");
  GQuark uri_query = g_quark_from_static_string("PmfQueryURI");

  // Field names. Some are shared between kinds: "format" serves most of them, and "start-value"
  // and "stop-value" serve both segment and buffering queries. They don't clash, because each
  // query has a structure of its own.
  GQuark format = g_quark_from_static_string("format");
  GQuark current = g_quark_from_static_string("current");
  GQuark duration = g_quark_from_static_string("duration");
  GQuark live = g_quark_from_static_string("live");
  GQuark min_latency = g_quark_from_static_string("min-latency");
  GQuark max_latency = g_quark_from_static_string("max-latency");
  GQuark seekable = g_quark_from_static_string("seekable");
  GQuark segment_start = g_quark_from_static_string("segment-start");
  GQuark segment_end = g_quark_from_static_string("segment-end");
  GQuark rate = g_quark_from_static_string("rate");
  GQuark start_value = g_quark_from_static_string("start-value");
  GQuark stop_value = g_quark_from_static_string("stop-value");
  GQuark src_format = g_quark_from_static_string("src-format");
  GQuark src_value = g_quark_from_static_string("src-value");
  GQuark dest_format = g_quark_from_static_string("dest-format");
  GQuark dest_value = g_quark_from_static_string("dest-value");
  GQuark formats = g_quark_from_static_string("formats");
  GQuark busy = g_quark_from_static_string("busy");
  GQuark buffer_percent = g_quark_from_static_string("buffer-percent");
  GQuark buffering_mode = g_quark_from_static_string("buffering-mode");
  GQuark avg_in_rate = g_quark_from_static_string("avg-in-rate");
  GQuark avg_out_rate = g_quark_from_static_string("avg-out-rate");
  GQuark buffering_left = g_quark_from_static_string("buffering-left");
  GQuark estimated_total = g_quark_from_static_string("estimated-total");
  GQuark buffering_ranges = g_quark_from_static_string("buffering-ranges");
  GQuark uri = g_quark_from_static_string("uri");
};

const QueryQuarks &quarks() {
  // Built on the first call, and C++ guarantees that only one thread does it. Later calls only
  // hand out the reference.
  static const QueryQuarks quarks;
  return quarks;
}

// Position and duration queries ask for one amount in a format, held in the field |amount|.
PmfQuery *new_amount_query(PmfQueryType type, GQuark name, GQuark amount, PmfFormat format) {
  // The arguments after the name are triples of field, type and value, ended by the 0. The value
  // must have exactly the width its type announces: a plain -1 would pass an int where 64 bits are
  // read, hence G_GINT64_CONSTANT.
  return new_query(type, pmf_structure_id_new(name, quarks().format, PMF_TYPE_FORMAT, format,
                                              amount, G_TYPE_INT64, G_GINT64_CONSTANT(-1), 0));
}

void set_amount(PmfQuery *query, GQuark amount, PmfFormat format, gint64 value) {
  // Writes the format along with the amount, so an answer given in another format than the one
  // asked for also replaces the format in the question.
  pmf_structure_id_set(query->structure, quarks().format, PMF_TYPE_FORMAT, format, amount,
                       G_TYPE_INT64, value, 0);
}

void parse_amount(PmfQuery *query, GQuark amount, PmfFormat *format, gint64 *value) {
  // Format and amount are read independently, so a caller who wants just one of them passes NULL
  // for the other.
  read_field(query->structure, quarks().format, format, get_enum<PmfFormat>);
  read_field(query->structure, amount, value, g_value_get_int64);
}

}  // namespace

PmfQuery *pmf_query_new_position(PmfFormat format) {
  // The position is kept in the field "current". Setter and parser must name the same field, since
  // the shared helpers learn it only from this argument.
  return new_amount_query(PMF_QUERY_POSITION, quarks().position_query, quarks().current, format);
}

void pmf_query_set_position(PmfQuery *query, PmfFormat format, gint64 cur) {
  g_return_if_fail(is_writable_query_of(query, PMF_QUERY_POSITION));
  set_amount(query, quarks().current, format, cur);
}

void pmf_query_parse_position(PmfQuery *query, PmfFormat *format, gint64 *cur) {
  g_return_if_fail(is_query_of(query, PMF_QUERY_POSITION));
  parse_amount(query, quarks().current, format, cur);
}

PmfQuery *pmf_query_new_duration(PmfFormat format) {
  // Same layout as a position query, except that the amount is kept in the field "duration".
  return new_amount_query(PMF_QUERY_DURATION, quarks().duration_query, quarks().duration, format);
}

void pmf_query_set_duration(PmfQuery *query, PmfFormat format, gint64 duration) {
  g_return_if_fail(is_writable_query_of(query, PMF_QUERY_DURATION));
  set_amount(query, quarks().duration, format, duration);
}

void pmf_query_parse_duration(PmfQuery *query, PmfFormat *format, gint64 *duration) {
  g_return_if_fail(is_query_of(query, PMF_QUERY_DURATION));
  parse_amount(query, quarks().duration, format, duration);
}

PmfQuery *pmf_query_new_latency(void) {
  const QueryQuarks &q = quarks();
  // Until someone answers, the query reads as not live, with no minimum delay and an unbounded
  // maximum. PmfClockTime{0} makes the zero as wide as the G_TYPE_UINT64 field expects, where a
  // bare 0 would pass as an int.
  return new_query(PMF_QUERY_LATENCY,
                   pmf_structure_id_new(q.latency_query, q.live, G_TYPE_BOOLEAN, FALSE,
                                        q.min_latency, G_TYPE_UINT64, PmfClockTime{0},
                                        q.max_latency, G_TYPE_UINT64, PMF_CLOCK_TIME_NONE, 0));
}

void pmf_query_set_latency(PmfQuery *query, gboolean live, PmfClockTime min_latency,
                           PmfClockTime max_latency) {
  g_return_if_fail(is_writable_query_of(query, PMF_QUERY_LATENCY));
  const QueryQuarks &q = quarks();
  pmf_structure_id_set(query->structure, q.live, G_TYPE_BOOLEAN, live, q.min_latency, G_TYPE_UINT64,
                       min_latency, q.max_latency, G_TYPE_UINT64, max_latency, 0);
}

void pmf_query_parse_latency(PmfQuery *query, gboolean *live, PmfClockTime *min_latency,
                             PmfClockTime *max_latency) {
  g_return_if_fail(is_query_of(query, PMF_QUERY_LATENCY));
  const QueryQuarks &q = quarks();
  // The getters must match the types given in pmf_query_new_latency: a boolean and two unsigned
  // 64-bit times. Changing a field's type means changing constructor, setter and parser together.
  read_field(query->structure, q.live, live, g_value_get_boolean);
  read_field(query->structure, q.min_latency, min_latency, g_value_get_uint64);
  read_field(query->structure, q.max_latency, max_latency, g_value_get_uint64);
}

PmfQuery *pmf_query_new_seeking(PmfFormat format) {
  const QueryQuarks &q = quarks();
  // An unanswered query reads as not seekable, with both ends of the range at -1, so an asker
  // whose query nobody filled in doesn't take seeking for granted.
  return new_query(PMF_QUERY_SEEKING,
                   pmf_structure_id_new(q.seeking_query, q.format, PMF_TYPE_FORMAT, format,
                                        q.seekable, G_TYPE_BOOLEAN, FALSE, q.segment_start,
                                        G_TYPE_INT64, G_GINT64_CONSTANT(-1), q.segment_end,
                                        G_TYPE_INT64, G_GINT64_CONSTANT(-1), 0));
}

void pmf_query_set_seeking(PmfQuery *query, PmfFormat format, gboolean seekable,
                           gint64 segment_start, gint64 segment_end) {
  g_return_if_fail(is_writable_query_of(query, PMF_QUERY_SEEKING));
  const QueryQuarks &q = quarks();
  // Replaces all four fields, the format included, so the answerer has to pass the format its
  // range is expressed in.
  pmf_structure_id_set(query->structure, q.format, PMF_TYPE_FORMAT, format, q.seekable,
                       G_TYPE_BOOLEAN, seekable, q.segment_start, G_TYPE_INT64, segment_start,
                       q.segment_end, G_TYPE_INT64, segment_end, 0);
}

void pmf_query_parse_seeking(PmfQuery *query, PmfFormat *format, gboolean *seekable,
                             gint64 *segment_start, gint64 *segment_end) {
  g_return_if_fail(is_query_of(query, PMF_QUERY_SEEKING));
  const QueryQuarks &q = quarks();
  read_field(query->structure, q.format, format, get_enum<PmfFormat>);
  read_field(query->structure, q.seekable, seekable, g_value_get_boolean);
  read_field(query->structure, q.segment_start, segment_start, g_value_get_int64);
  read_field(query->structure, q.segment_end, segment_end, g_value_get_int64);
}

PmfQuery *pmf_query_new_segment(PmfFormat format) {
  const QueryQuarks &q = quarks();
  // The rate starts at 0.0 and the bounds at -1 until the query is answered. The rate has to be
  // written as a double, since an integer 0 would be passed differently from what G_TYPE_DOUBLE
  // reads.
  return new_query(
      PMF_QUERY_SEGMENT,
      pmf_structure_id_new(q.segment_query, q.rate, G_TYPE_DOUBLE, 0.0, q.format, PMF_TYPE_FORMAT,
                           format, q.start_value, G_TYPE_INT64, G_GINT64_CONSTANT(-1), q.stop_value,
                           G_TYPE_INT64, G_GINT64_CONSTANT(-1), 0));
}

void pmf_query_set_segment(PmfQuery *query, gdouble rate, PmfFormat format, gint64 start_value,
                           gint64 stop_value) {
  g_return_if_fail(is_writable_query_of(query, PMF_QUERY_SEGMENT));
  const QueryQuarks &q = quarks();
  // The bounds are in |format|, which is overwritten in the same call, so the three always change
  // together.
  pmf_structure_id_set(query->structure, q.rate, G_TYPE_DOUBLE, rate, q.format, PMF_TYPE_FORMAT,
                       format, q.start_value, G_TYPE_INT64, start_value, q.stop_value, G_TYPE_INT64,
                       stop_value, 0);
}

void pmf_query_parse_segment(PmfQuery *query, gdouble *rate, PmfFormat *format, gint64 *start_value,
                             gint64 *stop_value) {
  g_return_if_fail(is_query_of(query, PMF_QUERY_SEGMENT));
  const QueryQuarks &q = quarks();
  read_field(query->structure, q.rate, rate, g_value_get_double);
  read_field(query->structure, q.format, format, get_enum<PmfFormat>);
  read_field(query->structure, q.start_value, start_value, g_value_get_int64);
  read_field(query->structure, q.stop_value, stop_value, g_value_get_int64);
}

PmfQuery *pmf_query_new_convert(PmfFormat src_format, gint64 value, PmfFormat dest_format) {
  const QueryQuarks &q = quarks();
  // The source side is complete from the start and only the result is open. Asking to convert 1000
  // stores src-value 1000 and dest-value -1, and the -1 stays until pmf_query_set_convert replaces
  // it.
  return new_query(
      PMF_QUERY_CONVERT,
      pmf_structure_id_new(q.convert_query, q.src_format, PMF_TYPE_FORMAT, src_format, q.src_value,
                           G_TYPE_INT64, value, q.dest_format, PMF_TYPE_FORMAT, dest_format,
                           q.dest_value, G_TYPE_INT64, G_GINT64_CONSTANT(-1), 0));
}

void pmf_query_set_convert(PmfQuery *query, PmfFormat src_format, gint64 src_value,
                           PmfFormat dest_format, gint64 dest_value) {
  g_return_if_fail(is_writable_query_of(query, PMF_QUERY_CONVERT));
  const QueryQuarks &q = quarks();
  // The source format and value are written again too. An answerer that wants to keep the question
  // as it was asked must pass back the values it parsed.
  pmf_structure_id_set(query->structure, q.src_format, PMF_TYPE_FORMAT, src_format, q.src_value,
                       G_TYPE_INT64, src_value, q.dest_format, PMF_TYPE_FORMAT, dest_format,
                       q.dest_value, G_TYPE_INT64, dest_value, 0);
}

void pmf_query_parse_convert(PmfQuery *query, PmfFormat *src_format, gint64 *src_value,
                             PmfFormat *dest_format, gint64 *dest_value) {
  g_return_if_fail(is_query_of(query, PMF_QUERY_CONVERT));
  const QueryQuarks &q = quarks();
  read_field(query->structure, q.src_format, src_format, get_enum<PmfFormat>);
  read_field(query->structure, q.src_value, src_value, g_value_get_int64);
  read_field(query->structure, q.dest_format, dest_format, get_enum<PmfFormat>);
  read_field(query->structure, q.dest_value, dest_value, g_value_get_int64);
}

PmfQuery *pmf_query_new_uri(void) {
  const QueryQuarks &q = quarks();
  // The field exists from the start but holds a NULL string, which is what the parser hands out
  // while no URI has been set.
  return new_query(PMF_QUERY_URI,
                   pmf_structure_id_new(q.uri_query, q.uri, G_TYPE_STRING, nullptr, 0));
}

void pmf_query_set_uri(PmfQuery *query, const gchar *uri) {
  g_return_if_fail(is_writable_query_of(query, PMF_QUERY_URI));
  pmf_structure_id_set(query->structure, quarks().uri, G_TYPE_STRING, uri, 0);
}

void pmf_query_parse_uri(PmfQuery *query, gchar **uri) {
  g_return_if_fail(is_query_of(query, PMF_QUERY_URI));
  // g_value_dup_string makes the copy that the caller frees, so the result stays valid after the
  // query changes or goes away.
  read_field(query->structure, quarks().uri, uri, g_value_dup_string);
}

PmfQuery *pmf_query_new_formats(void) {
  // The structure starts without a "formats" field. Both parsers therefore have to cope with a
  // missing list as well as an empty one.
  return new_query(PMF_QUERY_FORMATS, pmf_structure_id_new_empty(quarks().formats_query));
}

void pmf_query_set_formats(PmfQuery *query, gint n_formats, ...) {
  // Both checks come before va_start, so returning early leaves no argument list open.
  g_return_if_fail(is_writable_query_of(query, PMF_QUERY_FORMATS));
  g_return_if_fail(n_formats >= 0);
  std::vector<PmfFormat> formats;
  va_list args;
  va_start(args, n_formats);
  // The formats are read as int, the type in which these enum values travel through variable
  // arguments. Nothing here can tell how many were really passed: a count larger than the number
  // of arguments is undefined behaviour.
  for (gint i = 0; i < n_formats; i++)
    formats.push_back(static_cast<PmfFormat>(va_arg(args, int)));
  va_end(args);
  // With a count of 0 the vector is empty and data() may be NULL, which pmf_query_set_formatsv
  // accepts for that count.
  pmf_query_set_formatsv(query, n_formats, formats.data());
}

void pmf_query_set_formatsv(PmfQuery *query, gint n_formats, const PmfFormat *formats) {
  g_return_if_fail(is_writable_query_of(query, PMF_QUERY_FORMATS));
  // NULL is accepted only together with a count of 0, and a negative count is refused. A refused
  // call leaves the earlier list in place.
  g_return_if_fail(n_formats == 0 || (n_formats > 0 && formats != nullptr));
  pmf::ScopedValue list(PMF_TYPE_LIST);
  pmf::ScopedValue item(PMF_TYPE_FORMAT);
  for (gint i = 0; i < n_formats; i++) {
    // One item value is refilled for each entry. The array's order becomes the list's order, which
    // is what the index in pmf_query_parse_nth_format refers to.
    g_value_set_enum(item.get(), formats[i]);
    pmf_value_list_append_value(list.get(), item.get());
  }
  // Stores the finished list in a single step, replacing an earlier one instead of adding to it. A
  // count of 0 stores an empty list, which reads back as length 0, just like a query that was
  // never answered.
  pmf_structure_id_set_value(query->structure, quarks().formats, list.get());
}

void pmf_query_parse_formats_length(PmfQuery *query, guint *n_formats) {
  g_return_if_fail(is_query_of(query, PMF_QUERY_FORMATS));
  if (!n_formats)
    return;
  // The lookup gives NULL while no setter has stored a list, and that counts as no formats.
  const GValue *list = pmf_structure_id_get_value(query->structure, quarks().formats);
  *n_formats = list ? pmf_value_list_get_size(list) : 0;
}

void pmf_query_parse_nth_format(PmfQuery *query, guint nth, PmfFormat *format) {
  g_return_if_fail(is_query_of(query, PMF_QUERY_FORMATS));
  if (!format)
    return;
  const GValue *list = pmf_structure_id_get_value(query->structure, quarks().formats);
  // Indices start at 0: with two formats, 0 and 1 give entries, while 2 gives
  // PMF_FORMAT_UNDEFINED. A missing list ends in the same branch, so |*format| is written in every
  // case.
  if (list && nth < pmf_value_list_get_size(list))
    *format = get_enum<PmfFormat>(pmf_value_list_get_value(list, nth));
  else
    *format = PMF_FORMAT_UNDEFINED;
}

PmfQuery *pmf_query_new_buffering(PmfFormat format) {
  const QueryQuarks &q = quarks();
  // Typed as gint64 so that it passes through the variable arguments at the width the G_TYPE_INT64
  // fields read.
  const gint64 unknown = -1;
  // An unanswered query reads as not buffering and 100 percent full, in stream mode, with unknown
  // rates, no time left and an unknown range. The list of buffered ranges isn't created here: the
  // field first appears when pmf_query_add_buffering_range accepts a range.
  return new_query(
      PMF_QUERY_BUFFERING,
      pmf_structure_id_new(
          q.buffering_query, q.busy, G_TYPE_BOOLEAN, FALSE, q.buffer_percent, G_TYPE_INT, 100,
          q.buffering_mode, PMF_TYPE_BUFFERING_MODE, PMF_BUFFERING_STREAM, q.avg_in_rate,
          G_TYPE_INT, -1, q.avg_out_rate, G_TYPE_INT, -1, q.buffering_left, G_TYPE_INT64, gint64{0},
          q.format, PMF_TYPE_FORMAT, format, q.start_value, G_TYPE_INT64, unknown, q.stop_value,
          G_TYPE_INT64, unknown, q.estimated_total, G_TYPE_INT64, unknown, 0));
}

void pmf_query_set_buffering_percent(PmfQuery *query, gboolean busy, gint percent) {
  g_return_if_fail(is_writable_query_of(query, PMF_QUERY_BUFFERING));
  // Both ends count as valid. A percentage outside 0 to 100 is refused before anything is written,
  // so the old busy flag stays as well.
  g_return_if_fail(percent >= 0 && percent <= 100);
  const QueryQuarks &q = quarks();
  // Touches only these two fields. The percentage, the statistics and the range live in separate
  // fields of one structure, so their setters can be called in any order, and skipping one leaves
  // its defaults.
  pmf_structure_id_set(query->structure, q.busy, G_TYPE_BOOLEAN, busy, q.buffer_percent, G_TYPE_INT,
                       percent, 0);
}

void pmf_query_parse_buffering_percent(PmfQuery *query, gboolean *busy, gint *percent) {
  g_return_if_fail(is_query_of(query, PMF_QUERY_BUFFERING));
  const QueryQuarks &q = quarks();
  read_field(query->structure, q.busy, busy, g_value_get_boolean);
  read_field(query->structure, q.buffer_percent, percent, g_value_get_int);
}

void pmf_query_set_buffering_stats(PmfQuery *query, PmfBufferingMode mode, gint avg_in,
                                   gint avg_out, gint64 buffering_left) {
  g_return_if_fail(is_writable_query_of(query, PMF_QUERY_BUFFERING));
  const QueryQuarks &q = quarks();
  // A rate of -1 means unknown and is stored like any other value, so readers have to test for it
  // before calculating with the rates.
  pmf_structure_id_set(query->structure, q.buffering_mode, PMF_TYPE_BUFFERING_MODE, mode,
                       q.avg_in_rate, G_TYPE_INT, avg_in, q.avg_out_rate, G_TYPE_INT, avg_out,
                       q.buffering_left, G_TYPE_INT64, buffering_left, 0);
}

void pmf_query_parse_buffering_stats(PmfQuery *query, PmfBufferingMode *mode, gint *avg_in,
                                     gint *avg_out, gint64 *buffering_left) {
  g_return_if_fail(is_query_of(query, PMF_QUERY_BUFFERING));
  const QueryQuarks &q = quarks();
  read_field(query->structure, q.buffering_mode, mode, get_enum<PmfBufferingMode>);
  read_field(query->structure, q.avg_in_rate, avg_in, g_value_get_int);
  read_field(query->structure, q.avg_out_rate, avg_out, g_value_get_int);
  read_field(query->structure, q.buffering_left, buffering_left, g_value_get_int64);
}

void pmf_query_set_buffering_range(PmfQuery *query, PmfFormat format, gint64 start, gint64 stop,
                                   gint64 estimated_total) {
  g_return_if_fail(is_writable_query_of(query, PMF_QUERY_BUFFERING));
  const QueryQuarks &q = quarks();
  // Replaces the format given to pmf_query_new_buffering, but leaves the list of ranges added so
  // far as it is.
  pmf_structure_id_set(query->structure, q.format, PMF_TYPE_FORMAT, format, q.start_value,
                       G_TYPE_INT64, start, q.stop_value, G_TYPE_INT64, stop, q.estimated_total,
                       G_TYPE_INT64, estimated_total, 0);
}

void pmf_query_parse_buffering_range(PmfQuery *query, PmfFormat *format, gint64 *start,
                                     gint64 *stop, gint64 *estimated_total) {
  g_return_if_fail(is_query_of(query, PMF_QUERY_BUFFERING));
  const QueryQuarks &q = quarks();
  read_field(query->structure, q.format, format, get_enum<PmfFormat>);
  read_field(query->structure, q.start_value, start, g_value_get_int64);
  read_field(query->structure, q.stop_value, stop, g_value_get_int64);
  read_field(query->structure, q.estimated_total, estimated_total, g_value_get_int64);
}

gboolean pmf_query_add_buffering_range(PmfQuery *query, gint64 start, gint64 stop) {
  g_return_val_if_fail(is_writable_query_of(query, PMF_QUERY_BUFFERING), FALSE);
  // An empty or reversed range, such as 50 to 50 or 60 to 40, is turned down with a plain FALSE.
  // Unlike a query of the wrong type, it logs no critical.
  if (start >= stop)
    return FALSE;
  const GQuark field = quarks().buffering_ranges;
  // The new list is put together here and stored only at the end, so a refused range leaves the
  // query unchanged.
  pmf::ScopedValue ranges(PMF_TYPE_ARRAY);
  if (const GValue *known = pmf_structure_id_get_value(query->structure, field)) {
    const guint n = pmf_value_array_get_size(known);
    // Comparing with the last range is enough: each one was accepted only if it began at or after
    // the end of the one before, so the last end is the highest. After 0 to 20 and 40 to 60, a
    // start of 50 is refused and a start of 60 accepted. 25 to 35 is refused too, although it fits
    // the gap, because ranges must come in order.
    if (n > 0 && start < pmf_value_get_int64_range_max(pmf_value_array_get_value(known, n - 1)))
      return FALSE;
    // The stored array is only available as const, so the known ranges are copied and the new one
    // is appended to the copy. Each call thus copies the whole list.
    g_value_copy(known, ranges.get());
  }
  pmf::ScopedValue range(PMF_TYPE_INT64_RANGE);
  pmf_value_set_int64_range(range.get(), start, stop);
  pmf_value_array_append_value(ranges.get(), range.get());
  // Puts the extended list in place of the old one, or creates the field for the first range.
  // Ranges that touch, like 40 to 60 and 60 to 80, stay separate entries.
  pmf_structure_id_set_value(query->structure, field, ranges.get());
  return TRUE;
}

guint pmf_query_get_n_buffering_ranges(PmfQuery *query) {
  g_return_val_if_fail(is_query_of(query, PMF_QUERY_BUFFERING), 0);
  const GValue *ranges = pmf_structure_id_get_value(query->structure, quarks().buffering_ranges);
  // No field means that no range was ever added, which counts as 0. A query of the wrong type also
  // gives 0, but logs a critical.
  return ranges ? pmf_value_array_get_size(ranges) : 0;
}

gboolean pmf_query_parse_nth_buffering_range(PmfQuery *query, guint index, gint64 *start,
                                             gint64 *stop) {
  g_return_val_if_fail(is_query_of(query, PMF_QUERY_BUFFERING), FALSE);
  const GValue *ranges = pmf_structure_id_get_value(query->structure, quarks().buffering_ranges);
  // Both cases are settled before any output is written, which is how the outputs stay untouched
  // on FALSE. A caller can count up from 0 until it gets FALSE, without asking for the number of
  // ranges first.
  if (!ranges || index >= pmf_value_array_get_size(ranges))
    return FALSE;
  const GValue *range = pmf_value_array_get_value(ranges, index);
  // Minimum and maximum are the |start| and |stop| given to pmf_query_add_buffering_range, and
  // either output may be NULL.
  if (start)
    *start = pmf_value_get_int64_range_min(range);
  if (stop)
    *stop = pmf_value_get_int64_range_max(range);
  return TRUE;
}
