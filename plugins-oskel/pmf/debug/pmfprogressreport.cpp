// "progressreport": reports the progress of the stream now and then.

#include "plugins-oskel/pmf/debug/pmfprogressreport.h"

#include <pmf/cxx/ref.h>

#include <optional>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_progress_report_debug);
#define PMF_CAT_DEFAULT pmf_progress_report_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_UPDATE_FREQ, PROP_SILENT };

constexpr gint kDefaultUpdateFreq = 5;
constexpr gboolean kDefaultSilent = FALSE;

// The formats asked for, in order of preference, with the unit reported for each.
struct Unit {
  PmfFormat format;
  const char *name;
};
// The order decides: the first entry with both a usable position and a usable duration wins, and
// later ones are not asked. The time entry is named "seconds" because query_progress converts its
// values before returning them.
constexpr Unit kUnits[] = {
    {PMF_FORMAT_TIME, "seconds"},    {PMF_FORMAT_BYTES, "bytes"},   {PMF_FORMAT_PERCENT, "percent"},
    {PMF_FORMAT_BUFFERS, "buffers"}, {PMF_FORMAT_DEFAULT, "units"},
};

// Both numbers are in the unit named. |unit| points to a literal in kUnits, so it needs no copy
// and no release.
struct Progress {
  gint64 current;
  gint64 total;
  const char *unit;
};

}  // namespace

G_DEFINE_TYPE(PmfProgressReport, pmf_progress_report, PMF_TYPE_BASE_TRANSFORM)

namespace {

// State change (application thread).
gboolean start(PmfBaseTransform *trans) noexcept {
  PmfProgressReport *report = PMF_PROGRESS_REPORT(trans);
  // The monotonic clock keeps the intervals right when the system time is changed.
  report->start_time = g_get_monotonic_time();
  // Counting from the start means the first report comes one full interval later, not with the
  // first buffer.
  report->last_report = report->start_time;
  return TRUE;
}

// Upstream's position and duration in the first unit it knows both in. Streaming thread.
std::optional<Progress> query_progress(PmfProgressReport *report) {
  PmfPad *sinkpad = PMF_BASE_TRANSFORM(report)->sinkpad;
  for (const Unit &unit : kUnits) {
    // A local copy, because the queries take the format by address and may change it. An answer in
    // another format is skipped rather than reported under the wrong unit.
    PmfFormat format = unit.format;
    gint64 current = -1;
    gint64 total = -1;
    if (!pmf_pad_query_peer_position(sinkpad, &format, &current) || format != unit.format ||
        current < 0)
      continue;
    format = unit.format;
    // A position alone is not enough: if the duration is unknown or not positive, the next unit is
    // tried for both values, so the two never come from different units.
    if (!pmf_pad_query_peer_duration(sinkpad, &format, &total) || format != unit.format ||
        total <= 0)
      continue;
    if (unit.format == PMF_FORMAT_TIME) {
      // Whole seconds, rounded down: 12.7 of 60.9 seconds becomes 12 of 60.
      current /= PMF_SECOND;
      total /= PMF_SECOND;
    }
    return Progress{current, total, unit.name};
  }
  return std::nullopt;
}

// Posts (and prints unless silent) the progress; at the end of the stream the position is the
// duration. Streaming thread.
void report_progress(PmfProgressReport *report, bool at_end) {
  std::optional<Progress> progress = query_progress(report);
  if (!progress) {
    PMF_DEBUG_OBJECT(report, "upstream knows neither position nor duration");
    return;
  }
  // The query is still needed at the end of the stream, as it supplies the total and the unit.
  // With a total of 60 the last report reads 60 of 60.
  if (at_end)
    progress->current = progress->total;
  // Converted to floating point before dividing, since integer division would give 0 until the
  // very end. 12 of 60 gives 0.2; a position beyond the duration, such as 65 of 60, is held at
  // 1.0.
  const gdouble fraction = CLAMP(
      static_cast<gdouble>(progress->current) / static_cast<gdouble>(progress->total), 0.0, 1.0);
  // Cut off, not rounded: 2 of 3 gives 66 here, while the printed line shows 66.7.
  const gint percent = static_cast<gint>(fraction * 100.0);

  // The flag is copied so that the lock is not held during printing and posting.
  PMF_OBJECT_LOCK(report);
  const bool silent = report->silent != FALSE;
  PMF_OBJECT_UNLOCK(report);
  if (!silent) {
    // Time since start, not stream position. 3725 seconds print as 01:02:05: 3725 / 3600 = 1, 3725
    // / 60 % 60 = 2 and 3725 % 60 = 5.
    const gint64 elapsed = (g_get_monotonic_time() - report->start_time) / G_USEC_PER_SEC;
    pmf::GCharPtr name(pmf_object_get_name(PMF_OBJECT(report)));
    g_print("%s (%02d:%02d:%02d): %" G_GINT64_FORMAT " / %" G_GINT64_FORMAT " %s (%4.1f %%)\n",
            name.get(), static_cast<int>(elapsed / 3600), static_cast<int>(elapsed / 60 % 60),
            static_cast<int>(elapsed % 60), progress->current, progress->total, progress->unit,
            fraction * 100.0);
  }
  // Posted whether or not "silent" is set, since that flag governs only the printed line. "format"
  // carries the unit's name, such as "seconds".
  PmfStructure *structure =
      pmf_structure_new("progress", "total", G_TYPE_INT64, progress->total, "current", G_TYPE_INT64,
                        progress->current, "percent", G_TYPE_INT, percent, "format", G_TYPE_STRING,
                        progress->unit, nullptr);
  pmf_element_post_message(PMF_ELEMENT(report),
                           pmf_message_new_element(PMF_OBJECT(report), structure));
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *) noexcept {
  PmfProgressReport *report = PMF_PROGRESS_REPORT(trans);
  PMF_OBJECT_LOCK(report);
  // Widened before multiplying: in 32 bits, an "update-freq" above 2147 seconds would overflow
  // when turned into microseconds.
  const gint64 interval = static_cast<gint64>(report->update_freq) * G_USEC_PER_SEC;
  PMF_OBJECT_UNLOCK(report);
  const gint64 now = g_get_monotonic_time();
  // There is no timer; the time is checked only when a buffer arrives, so a stalled stream reports
  // nothing. After a gap of 12 seconds with an interval of 5 there is one report, not two, and the
  // next is due 5 seconds after it.
  if (now - report->last_report >= interval) {
    // Set before reporting and regardless of the outcome, so if upstream cannot answer, the next
    // try waits a full interval instead of querying on each buffer.
    report->last_report = now;
    report_progress(report, false);
  }
  return PMF_FLOW_OK;
}

// Streaming thread (serialized events).
gboolean event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  // The final report ignores the interval, and is made before the event goes on, so it is posted
  // before downstream learns of the end.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS)
    report_progress(PMF_PROGRESS_REPORT(trans), true);
  return PMF_BASE_TRANSFORM_CLASS(pmf_progress_report_parent_class)->event(trans, event);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfProgressReport *report = PMF_PROGRESS_REPORT(object);
  // Covers the whole switch, pairing with the short locked reads in transform_ip and
  // report_progress. A new value applies from the next buffer or report.
  PMF_OBJECT_LOCK(report);
  switch (prop_id) {
    case PROP_UPDATE_FREQ:
      report->update_freq = g_value_get_int(value);
      break;
    case PROP_SILENT:
      report->silent = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(report);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfProgressReport *report = PMF_PROGRESS_REPORT(object);
  PMF_OBJECT_LOCK(report);
  switch (prop_id) {
    case PROP_UPDATE_FREQ:
      g_value_set_int(value, report->update_freq);
      break;
    case PROP_SILENT:
      g_value_set_boolean(value, report->silent);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(report);
}

}  // namespace

static void pmf_progress_report_class_init(PmfProgressReportClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;

  constexpr auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // The minimum of 1 second keeps the interval above zero, which would mean a report for each
  // buffer.
  g_object_class_install_property(
      object_class, PROP_UPDATE_FREQ,
      g_param_spec_int("update-freq", "Update Frequency",
                       "Number of seconds between reports when data is flowing", 1, G_MAXINT,
                       kDefaultUpdateFreq, flags));
  g_object_class_install_property(
      object_class, PROP_SILENT,
      g_param_spec_boolean("silent", "Do not print output to stdout",
                           "Do not print output to stdout", kDefaultSilent, flags));

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->start = start;
  trans_class->event = event;
  trans_class->transform_ip = transform_ip;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Progress report", "Testing",
                                       "Periodically query and report on processing progress",
                                       "Plumora developers");
}

static void pmf_progress_report_init(PmfProgressReport *report) {
  // Placeholders only: start sets both times when the element is started.
  report->start_time = 0;
  report->last_report = 0;
  report->update_freq = kDefaultUpdateFreq;
  report->silent = kDefaultSilent;
  // Fits transform_ip, which ignores the buffer and uses its arrival only as a moment to check the
  // clock.
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(report), TRUE);
}
