// "measurecollector": records measured events by frame number and reports them at end of
// stream.

#include "plugins-teskor/pmf/videomeasure/pmfmeasurecollector.h"

#include <pmf/cxx/ref.h>

#include <libintl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_measure_collector_debug);
#define PMF_CAT_DEFAULT pmf_measure_collector_debug

namespace {

constexpr const char *kTextDomain = "pmf-plugins-teskor-0.10";

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// PROP_0 takes up the id 0, which GObject does not accept for a property.
enum { PROP_0, PROP_FLAGS, PROP_FILENAME };

constexpr guint64 kDefaultFlags = PMF_MEASURE_COLLECTOR_0;

// Frame numbers index a table of at most 2^32 entries; a number beyond it counts as missing.
constexpr guint64 kTableLimit = G_GUINT64_CONSTANT(1) << 32;
// Missing frames logged one by one at most; a longer run is logged as one range.
constexpr guint64 kMissingFramesLogged = 64;

}  // namespace

// The recorded measurements: entry i is the structure of the event recorded for frame i. The
// table is sparse, so that a huge frame number costs one entry, not the frames before it;
// |length| is the length of the table as the CSV writes it (highest number + 1).
struct _PmfMeasureCollectorPrivate {
  // Ordered by frame number: compute_result() finds the gaps, and write_csv() keeps step with its
  // line counter, by walking the entries in ascending order.
  std::map<guint64, pmf::StructurePtr> measurements;
  guint64 length = 0;
};

// The macro declares the class and instance init functions as static functions at file scope, so
// both are defined outside the unnamed namespaces. It also provides
// pmf_measure_collector_parent_class, through which event() and finalize() chain up.
G_DEFINE_TYPE(PmfMeasureCollector, pmf_measure_collector, PMF_TYPE_BASE_TRANSFORM)

namespace {

// Streaming thread.
void record_measurement(PmfMeasureCollector *mc, const PmfStructure *event_structure) {
  // The table owns a copy, since the event itself travels on downstream afterwards. The offset and
  // metric read below point into this copy, so they are used before it moves into the table.
  pmf::StructurePtr copy(pmf_structure_copy(event_structure));
  PmfMeasureCollectorPrivate *priv = mc->priv;

  // An event without a usable "offset" gets the number after the one recorded last. With
  // nextoffset 5 it becomes frame 5; if the next event carries offset 10 it becomes frame 10, and
  // nextoffset is then 11.
  guint64 number = mc->nextoffset;
  const GValue *offset = pmf_structure_get_value(copy.get(), "offset");
  if (offset && G_VALUE_HOLDS_UINT64(offset)) {
    number = g_value_get_uint64(offset);
  } else if (offset && G_VALUE_HOLDS_INT64(offset) && g_value_get_int64(offset) != -1) {
    // An offset of -1 means that there is none. Another negative value turns into a huge number
    // here, -2 into 2^64 - 2, and is caught by the range check below.
    number = static_cast<guint64>(g_value_get_int64(offset));
  }
  // A number of 2^32 or more is replaced by the running count. The count itself is out of range
  // only when the last recorded frame was 2^32 - 1, and then there is no number left to use.
  if (number >= kTableLimit) {
    number = mc->nextoffset;
    if (number >= kTableLimit) {
      PMF_WARNING_OBJECT(mc, "frame number out of range, measurement dropped");
      return;
    }
  }

  // Only the first metric is kept. If the field is not a string, g_strdup() passes the NULL
  // through and a later event can still set the metric.
  if (!mc->metric) {
    const gchar *metric = pmf_structure_get_string(copy.get(), "metric");
    mc->metric = g_strdup(metric);
  }
  // A second measurement for the same frame replaces the first.
  priv->measurements[number] = std::move(copy);
  // The length never shrinks, while nextoffset follows the latest event: after frame 5 and then
  // frame 2, the length is 6 and nextoffset is 3.
  priv->length = std::max(priv->length, number + 1);
  mc->nextoffset = number + 1;
}

// The mean of the "mean" fields of the recorded entries, for the metric "SSIM".
void compute_result(PmfMeasureCollector *mc) {
  // For another metric the result stays unset, and post_result() then sends an empty value.
  if (g_strcmp0(mc->metric, "SSIM") != 0)
    return;
  PmfMeasureCollectorPrivate *priv = mc->priv;
  float sum = 0;
  guint64 present = 0;
  guint64 expected = 0;
  // |expected| is the number after the previous entry. As the keys ascend, it never exceeds
  // |number| and the subtraction below cannot wrap. Entries 0 and 3 log frames 1 and 2 singly;
  // entries 0 and 100 leave 99 missing, more than 64, and log "1 to 99" once.
  for (const auto &[number, structure] : priv->measurements) {
    // A long run of missing frames (one huge frame number) logs one line, not one per frame.
    if (number - expected > kMissingFramesLogged) {
      PMF_WARNING_OBJECT(
          mc, "No measurement info for frames %" G_GUINT64_FORMAT " to %" G_GUINT64_FORMAT,
          expected, number - 1);
      expected = number;
    }
    for (; expected < number; expected++)
      PMF_WARNING_OBJECT(mc, "No measurement info for frame %" G_GUINT64_FORMAT, expected);
    expected = number + 1;
    const GValue *mean = pmf_structure_get_value(structure.get(), "mean");
    if (mean && G_VALUE_HOLDS_FLOAT(mean))
      sum += g_value_get_float(mean);
    else if (mean && G_VALUE_HOLDS_DOUBLE(mean))
      sum += static_cast<float>(g_value_get_double(mean));
    present++;
  }
  // Allocated at the first end of stream and reused by later ones; finalize() frees it.
  if (!mc->result) {
    mc->result = g_new0(GValue, 1);
    g_value_init(mc->result, G_TYPE_FLOAT);
  }
  // Missing frames do not enter the divisor: means of 0.9 at frame 0 and 0.7 at frame 5 give 1.6 /
  // 2 = 0.8.
  g_value_set_float(mc->result, present ? sum / static_cast<float>(present) : 0.0f);
}

void post_result(PmfMeasureCollector *mc) {
  // The metric is still NULL when no event was recorded, and then no message is posted at all.
  if (!mc->metric) {
    g_critical("measurecollector: no measured event was recorded, so there is no metric");
    return;
  }
  compute_result(mc);
  PmfStructure *structure = pmf_structure_new_empty("PmfMeasureCollector");
  GValue holder = G_VALUE_INIT;
  // The message field is a GValue that itself contains a GValue, so a receiver has to unwrap
  // "measure-result" twice to get at the float. For a metric other than "SSIM" the outer value
  // holds NULL.
  g_value_init(&holder, G_TYPE_VALUE);
  if (g_strcmp0(mc->metric, "SSIM") == 0 && mc->result)
    g_value_set_boxed(&holder, mc->result);
  pmf_structure_take_value(structure, "measure-result", &holder);
  pmf_element_post_message(PMF_ELEMENT(mc), pmf_message_new_element(PMF_OBJECT(mc), structure));
}

std::string value_text(const GValue *value) {
  GValue text = G_VALUE_INIT;
  g_value_init(&text, G_TYPE_STRING);
  // Stays in place when GLib has no transformation from the value's type to a string, so that the
  // column is still filled and those after it keep their position.
  std::string result = "<untranslatable>";
  if (g_value_type_transformable(G_VALUE_TYPE(value), G_TYPE_STRING) &&
      g_value_transform(value, &text)) {
    const gchar *s = g_value_get_string(&text);
    // A NULL string becomes an empty cell, as std::string cannot be built from a null pointer.
    result = s ? s : "";
  }
  g_value_unset(&text);
  return result;
}

// Writes the table as CSV: the field names of the first recorded entry, then one line per
// frame number (empty for a missing frame), without a final newline.
void write_csv(PmfMeasureCollector *mc, const std::string &filename) {
  if (filename.empty()) {
    PMF_ELEMENT_ERROR(mc, RESOURCE, NOT_FOUND,
                      (dgettext(kTextDomain, "No file name specified for writing.")), (nullptr));
    return;
  }
  pmf::GCharPtr local(g_filename_from_utf8(filename.c_str(), -1, nullptr, nullptr, nullptr));
  // The conversion gives NULL for a name that is not valid UTF-8 or that the local encoding cannot
  // express.
  if (!local || !*local) {
    PMF_ELEMENT_ERROR(mc, RESOURCE, NOT_FOUND,
                      (dgettext(kTextDomain,
                                "Given file name \"%s\" can't be converted to "
                                "local file name encoding."),
                       filename.c_str()),
                      (nullptr));
    return;
  }
  FILE *file = std::fopen(local.get(), "wb");
  if (!file) {
    // Saved at once, because the calls made while reporting the error may change errno.
    const int err = errno;
    PMF_ELEMENT_ERROR(
        mc, RESOURCE, OPEN_WRITE,
        (dgettext(kTextDomain, "Could not open file \"%s\" for writing."), filename.c_str()),
        ("system error: %s", g_strerror(err)));
    return;
  }
  PmfMeasureCollectorPrivate *priv = mc->priv;
  // Needs a table with at least one entry; handle_eos() does not call this function for an empty
  // one.
  const PmfStructure *first = priv->measurements.begin()->second.get();
  const gint n_header = pmf_structure_n_fields(first);
  for (gint k = 0; k < n_header; k++) {
    if (k > 0)
      std::fputc(';', file);
    std::fputs(pmf_structure_nth_field_name(first, static_cast<guint>(k)), file);
  }
  auto it = priv->measurements.begin();
  // The line break comes before each line, which is why none ends the file. With frames 0 and 2
  // recorded the length is 3, and the file holds the header, the line of frame 0, an empty line
  // and the line of frame 2.
  for (guint64 i = 0; i < priv->length; i++) {
    std::fputc('\n', file);
    // |it| stays on the next recorded entry until the counter reaches its number.
    if (it == priv->measurements.end() || it->first != i)
      continue;
    const PmfStructure *entry = it->second.get();
    const gint n = pmf_structure_n_fields(entry);
    // An entry's columns follow its own field order, not that of the header, so they line up only
    // if the entries share the fields and order of the first one.
    for (gint k = 0; k < n; k++) {
      if (k > 0)
        std::fputc(';', file);
      const GValue *value = pmf_structure_get_value(
          entry, pmf_structure_nth_field_name(entry, static_cast<guint>(k)));
      std::fputs(value_text(value).c_str(), file);
    }
    ++it;
  }
  std::fclose(file);
}

// Streaming thread.
void handle_eos(PmfMeasureCollector *mc) {
  post_result(mc);
  // The settings are copied under the lock, so that the file is written without it and a property
  // change never waits for the disk.
  PMF_OBJECT_LOCK(mc);
  const guint64 flags = mc->flags;
  std::string filename = mc->filename ? mc->filename : "";
  PMF_OBJECT_UNLOCK(mc);
  if ((flags & PMF_MEASURE_COLLECTOR_WRITE_CSV) && !mc->priv->measurements.empty())
    write_csv(mc, filename);
}

// Streaming thread: sees every event arriving downstream.
gboolean event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  PmfMeasureCollector *mc = PMF_MEASURE_COLLECTOR(trans);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_CUSTOM_DOWNSTREAM: {
      const PmfStructure *s = pmf_event_get_structure(event);
      // A "metric" field of whatever type is enough for the event to be recorded; its text is
      // looked at only in record_measurement().
      if (s && pmf_structure_has_name(s, "application/x-videomeasure") &&
          g_strcmp0(pmf_structure_get_string(s, "event"), "frame-measured") == 0 &&
          pmf_structure_get_value(s, "metric"))
        record_measurement(mc, s);
      break;
    }
    case PMF_EVENT_EOS:
      handle_eos(mc);
      break;
    default:
      break;
  }
  // The parent's handler comes last since it is given the event, whose structure is read above. At
  // end of stream this also means that the result is posted, and the CSV written, before the event
  // is passed on.
  return PMF_BASE_TRANSFORM_CLASS(pmf_measure_collector_parent_class)->event(trans, event);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfMeasureCollector *mc = PMF_MEASURE_COLLECTOR(object);
  switch (prop_id) {
    case PROP_FLAGS:
      PMF_OBJECT_LOCK(mc);
      mc->flags = g_value_get_uint64(value);
      PMF_OBJECT_UNLOCK(mc);
      break;
    case PROP_FILENAME:
      PMF_OBJECT_LOCK(mc);
      // The old string can be freed here because handle_eos() and get_property() read the name
      // only under this lock.
      g_free(mc->filename);
      mc->filename = g_value_dup_string(value);
      PMF_OBJECT_UNLOCK(mc);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfMeasureCollector *mc = PMF_MEASURE_COLLECTOR(object);
  switch (prop_id) {
    case PROP_FLAGS:
      PMF_OBJECT_LOCK(mc);
      g_value_set_uint64(value, mc->flags);
      PMF_OBJECT_UNLOCK(mc);
      break;
    case PROP_FILENAME:
      PMF_OBJECT_LOCK(mc);
      g_value_set_string(value, mc->filename);
      PMF_OBJECT_UNLOCK(mc);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfMeasureCollector *mc = PMF_MEASURE_COLLECTOR(object);
  // Deleting the private part also frees the recorded structures, which the table owns.
  delete mc->priv;
  mc->priv = nullptr;
  if (mc->result) {
    g_value_unset(mc->result);
    g_free(mc->result);
  }
  g_free(mc->metric);
  g_free(mc->filename);
  G_OBJECT_CLASS(pmf_measure_collector_parent_class)->finalize(object);
}

}  // namespace

static void pmf_measure_collector_class_init(PmfMeasureCollectorClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  // As construct properties, both get their defaults from GObject while the object is being
  // created. That is why the instance init leaves |flags| and |filename| alone.
  const auto flags =
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_FLAGS,
      g_param_spec_uint64("flags", "Flags", "Flags that control the operation of the element", 0,
                          G_MAXUINT64, kDefaultFlags, flags));
  g_object_class_install_property(
      object_class, PROP_FILENAME,
      g_param_spec_string("filename", "Output file name",
                          "A name of a file into which element will write the measurement "
                          "information",
                          "", flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "Video measure collector", "Filter/Effect/Video",
      "Collect measurements from a measuring element", "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  // With equal caps on both sides the base class passes the buffers through, so no transform
  // function is set; the element acts on events only.
  trans_class->passthrough_on_same_caps = TRUE;
  trans_class->event = event;
}

static void pmf_measure_collector_init(PmfMeasureCollector *mc) {
  // QoS is off, so that the base class does not discard late buffers in an element that should
  // only watch the stream.
  pmf_base_transform_set_qos_enabled(PMF_BASE_TRANSFORM(mc), FALSE);
  mc->priv = new PmfMeasureCollectorPrivate();
  mc->result = nullptr;
  mc->metric = nullptr;
  // Numbering starts at 0 and is not reset at end of stream, so events without an offset that come
  // later go on from there.
  mc->nextoffset = 0;
  mc->inited = TRUE;
}
