// "compare": compares two streams buffer by buffer.

#include "plugins-teskor/pmf/debugutilsteskor/pmfcompare.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/ref.h>

#include <algorithm>
#include <cstdlib>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_compare_debug);
#define PMF_CAT_DEFAULT pmf_compare_debug

namespace {

// All three templates accept ANY caps, so the element itself puts no limit on the format.
// class_init registers them and init builds one pad from each.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate check_template =
    PMF_STATIC_PAD_TEMPLATE("check", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// GObject reserves property id 0, so PROP_0 only holds that place and the real ids start at 1.
enum { PROP_0, PROP_META, PROP_METHOD, PROP_THRESHOLD };

// The defaults are used twice, in the param specs of class_init and in init. GObject does not
// apply a plain spec default to the instance, so both places have to keep using these constants.
constexpr guint kDefaultMeta =
    PMF_BUFFER_COPY_FLAGS | PMF_BUFFER_COPY_TIMESTAMPS | PMF_BUFFER_COPY_CAPS;
constexpr PmfCompareMethod kDefaultMethod = PMF_COMPARE_METHOD_MEMCMP;
constexpr gdouble kDefaultThreshold = 1.0;

// The third string of an entry is the nick by which the value can be given as text. The entry of
// zeros ends the table and has to stay last.
constexpr GFlagsValue kMetaValues[] = {
    {PMF_BUFFER_COPY_FLAGS, "PMF_BUFFER_COPY_FLAGS", "flags"},
    {PMF_BUFFER_COPY_TIMESTAMPS, "PMF_BUFFER_COPY_TIMESTAMPS", "timestamps"},
    {PMF_BUFFER_COPY_CAPS, "PMF_BUFFER_COPY_CAPS", "caps"},
    {0, nullptr, nullptr},
};

GType meta_get_type() {
  static gsize type = 0;
  return pmf::register_flags_once(&type, "PmfCompareMeta", kMetaValues);
}

constexpr GEnumValue kMethodValues[] = {
    {PMF_COMPARE_METHOD_MEMCMP, "Memory", "memcmp"},
    {PMF_COMPARE_METHOD_MAX, "Maximum metric", "max"},
    {0, nullptr, nullptr},
};

GType method_get_type() {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfCompareMethod", kMethodValues);
}

// The buffer flags that say something about the data (not the read-only mark).
constexpr guint kComparedFlags = PMF_BUFFER_FLAG_PREROLL | PMF_BUFFER_FLAG_DISCONT |
                                 PMF_BUFFER_FLAG_IN_CAPS | PMF_BUFFER_FLAG_GAP |
                                 PMF_BUFFER_FLAG_DELTA_UNIT | PMF_BUFFER_FLAG_MEDIA1 |
                                 PMF_BUFFER_FLAG_MEDIA2 | PMF_BUFFER_FLAG_MEDIA3;

}  // namespace

// Stands outside the unnamed namespaces because it defines pmf_compare_get_type(), which the
// header declares for other files. It also declares the static class_init and init functions and
// pmf_compare_parent_class, through which change_state and finalize chain up.
G_DEFINE_TYPE(PmfCompare, pmf_compare, PMF_TYPE_ELEMENT)

namespace {

// Which of the |wanted| aspects of |a| and |b| differ.
guint differing_meta(PmfBuffer *a, PmfBuffer *b, guint wanted) {
  guint differ = 0;
  if ((wanted & PMF_BUFFER_COPY_FLAGS) &&
      (PMF_BUFFER_FLAGS(a) & kComparedFlags) != (PMF_BUFFER_FLAGS(b) & kComparedFlags))
    differ |= PMF_BUFFER_COPY_FLAGS;
  // The four values are compared as plain integers without tolerance, and one mismatch is enough.
  // The result is a single bit, so the message does not tell which of the four differed.
  if ((wanted & PMF_BUFFER_COPY_TIMESTAMPS) &&
      (PMF_BUFFER_TIMESTAMP(a) != PMF_BUFFER_TIMESTAMP(b) ||
       PMF_BUFFER_DURATION(a) != PMF_BUFFER_DURATION(b) ||
       PMF_BUFFER_OFFSET(a) != PMF_BUFFER_OFFSET(b) ||
       PMF_BUFFER_OFFSET_END(a) != PMF_BUFFER_OFFSET_END(b)))
    differ |= PMF_BUFFER_COPY_TIMESTAMPS;
  if (wanted & PMF_BUFFER_COPY_CAPS) {
    PmfCaps *ca = PMF_BUFFER_CAPS(a);
    PmfCaps *cb = PMF_BUFFER_CAPS(b);
    // The same pointer, or null on both sides, counts as equal. Null on one side only counts as a
    // difference, and that test comes first so that pmf_caps_is_equal() never gets a null.
    if (ca != cb && (ca == nullptr || cb == nullptr || !pmf_caps_is_equal(ca, cb)))
      differ |= PMF_BUFFER_COPY_CAPS;
  }
  return differ;
}

// The verdict is kept apart from the measure because neither follows from the other under "max": a
// delta of 1 at threshold 1.0 is no difference, while buffers of unequal size differ even with a
// delta of 0.
struct ContentDelta {
  gdouble delta;
  bool differs;
};

// Example: {1,2,3,4} against {1,9,3} has 3 bytes in common. "memcmp" gives 1 missing byte plus 1
// unequal byte, so 2. "max" gives |2-9| = 7 and differs in any case, because the sizes do.
ContentDelta compare_content(PmfBuffer *a, PmfBuffer *b, PmfCompareMethod method,
                             gdouble threshold) {
  const guint size_a = PMF_BUFFER_SIZE(a);
  const guint size_b = PMF_BUFFER_SIZE(b);
  // Both loops stop at the shorter size, so neither buffer is read past its end. With an empty
  // buffer they do not run at all.
  const guint common = std::min(size_a, size_b);
  const guint8 *da = PMF_BUFFER_DATA(a);
  const guint8 *db = PMF_BUFFER_DATA(b);
  if (method == PMF_COMPARE_METHOD_MAX) {
    int largest = 0;
    for (guint i = 0; i < common; i++)
      largest = std::max(largest, std::abs(int(da[i]) - int(db[i])));
    // The comparison is strict: a largest difference of 5 passes at threshold 5 and differs at
    // 4.9. Bytes beyond the common part do not enter the delta, they only set the verdict through
    // the sizes.
    return {static_cast<gdouble>(largest), size_a != size_b || largest > threshold};
  }
  // Starts from the bytes that just one buffer has; the loop then adds 1 for each unequal pair in
  // the common part. "threshold" plays no part in this method.
  guint64 differing = std::max(size_a, size_b) - common;
  for (guint i = 0; i < common; i++)
    differing += da[i] != db[i];
  return {static_cast<gdouble>(differing), differing > 0};
}

// Posts "delta" when |buffer| and |check| differ. Collected function.
void compare_buffers(PmfCompare *comp, PmfBuffer *buffer, PmfBuffer *check) {
  // The three settings are copied in one go, so a pair is judged by one consistent set. The lock
  // is released before the byte loops and the posting, so neither holds up a thread that sets a
  // property.
  pmf::object_lock(comp)->lock();
  const guint wanted = comp->meta;
  const PmfCompareMethod method = comp->method;
  const gdouble threshold = comp->threshold;
  pmf::object_lock(comp)->unlock();
  const guint meta = differing_meta(buffer, check, wanted);
  const ContentDelta content = compare_content(buffer, check, method, threshold);
  // Either kind of difference is enough for a message. When only the metadata differs, "content"
  // still carries the measured delta, which under "max" can be above 0 yet within the threshold.
  if (meta == 0 && !content.differs)
    return;
  PMF_DEBUG_OBJECT(comp, "buffer at %" PMF_TIME_FORMAT " differs: content %g, meta 0x%x",
                   PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(buffer)), content.delta, meta);
  // "meta" is stored with the registered flags type, the same one the property uses, so a receiver
  // can read the bits by name.
  PmfStructure *structure = pmf_structure_new("delta", "content", G_TYPE_DOUBLE, content.delta,
                                              "meta", meta_get_type(), meta, nullptr);
  pmf_element_post_message(PMF_ELEMENT(comp), pmf_message_new_element(PMF_OBJECT(comp), structure));
}

// Sends the segment of "sink" when it is due. Collected function.
void send_segment(PmfCompare *comp) {
  if (!comp->need_segment)
    return;
  // Cleared before the push, so one new segment on "sink" leads to one segment event on "src",
  // however many buffers follow.
  comp->need_segment = FALSE;
  // The values come from the collect pads' record at the time of output, not from the event that
  // sink_event saw. Several segments arriving before the next output are therefore sent as one,
  // with the latest values.
  const PmfSegment &s = comp->sink_data->segment;
  pmf_pad_push_event(
      comp->srcpad, pmf_event_new_new_segment_full(FALSE, s.rate, s.applied_rate, s.format, s.start,
                                                   s.stop, s.time));
}

// Called with a buffer on every pad not at its end. Streaming thread, stream lock held.
PmfFlowReturn collected(PmfCollectPads *pads, gpointer data) noexcept {
  PmfCompare *comp = PMF_COMPARE(data);
  // Both pads are popped before anything is decided, and the references taken over here are
  // released on every return path. A "check" buffer left over when "sink" has ended is dropped
  // that way.
  pmf::MiniObjectRef<PmfBuffer> buffer(pmf::kAdopt, pmf_collect_pads_pop(pads, comp->sink_data));
  pmf::MiniObjectRef<PmfBuffer> check(pmf::kAdopt, pmf_collect_pads_pop(pads, comp->check_data));
  // A missing "sink" buffer means that pad is at its end, since this function runs with a buffer
  // on the others. The end of stream is sent from here, and the return value tells the collect
  // pads that no more data is wanted.
  if (!buffer) {
    PMF_DEBUG_OBJECT(comp, "sink ended: end of stream");
    pmf_pad_push_event(comp->srcpad, pmf_event_new_eos());
    return PMF_FLOW_UNEXPECTED;
  }
  if (check)
    compare_buffers(comp, buffer.get(), check.get());
  // Has to stay ahead of the push: downstream needs the segment to interpret the timestamps of the
  // buffer that follows.
  send_segment(comp);
  // release() hands the reference over to the push, so the smart pointer does not drop it a second
  // time.
  return pmf_pad_push(comp->srcpad, buffer.release());
}

// A new segment on "sink" goes out ahead of the next output. Streaming thread.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfCompare *comp = PMF_COMPARE(PMF_PAD_PARENT(pad));
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
    // collected() reads and clears the flag under this lock, possibly on the streaming thread of
    // "check", so it is set under the same lock.
    PMF_COLLECT_PADS_STREAM_LOCK(comp->collect);
    comp->need_segment = TRUE;
    PMF_COLLECT_PADS_STREAM_UNLOCK(comp->collect);
  }
  // The event still has to reach the collect pads' own function, which sink_event replaced on the
  // pad. Without this call they would miss the segments, flushes and end of stream of "sink".
  return comp->collect_event(pad, event);
}

// Both cases act before the parent's change_state. Going up, the collect pads are started before
// data can arrive; going down, they are stopped first, so that a streaming thread waiting for the
// other pad is let go before the pads are shut down.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfCompare *comp = PMF_COMPARE(element);
  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      // A flag left over from an earlier run would otherwise send a segment that this run has not
      // received.
      comp->need_segment = FALSE;
      pmf_collect_pads_start(comp->collect);
      break;
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      pmf_collect_pads_stop(comp->collect);
      break;
    default:
      break;
  }
  return PMF_ELEMENT_CLASS(pmf_compare_parent_class)->change_state(element, transition);
}

// A new value counts from the next pair on, because compare_buffers copies the settings at its
// start.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfCompare *comp = PMF_COMPARE(object);
  pmf::object_lock(comp)->lock();
  switch (prop_id) {
    case PROP_META:
      comp->meta = g_value_get_flags(value);
      break;
    case PROP_METHOD:
      comp->method = static_cast<PmfCompareMethod>(g_value_get_enum(value));
      break;
    case PROP_THRESHOLD:
      comp->threshold = g_value_get_double(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(comp)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfCompare *comp = PMF_COMPARE(object);
  pmf::object_lock(comp)->lock();
  switch (prop_id) {
    case PROP_META:
      g_value_set_flags(value, comp->meta);
      break;
    case PROP_METHOD:
      g_value_set_enum(value, comp->method);
      break;
    case PROP_THRESHOLD:
      g_value_set_double(value, comp->threshold);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(comp)->unlock();
}

// The collect pads object is the one reference released here. The parent's finalize comes last
// because it frees the instance itself.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf_object_unref(PMF_COMPARE(object)->collect);
  G_OBJECT_CLASS(pmf_compare_parent_class)->finalize(object);
}

}  // namespace

static void pmf_compare_class_init(PmfCompareClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  // G_PARAM_STATIC_STRINGS makes GObject keep the pointers instead of copying, which is allowed
  // because the names and descriptions are literals.
  constexpr auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_META,
      g_param_spec_flags("meta", "Compare Meta", "Indicates which metadata should be compared",
                         meta_get_type(), kDefaultMeta, flags));
  g_object_class_install_property(
      object_class, PROP_METHOD,
      g_param_spec_enum("method", "Content Compare Method", "Method to compare buffer content",
                        method_get_type(), kDefaultMethod, flags));
  // Two bytes differ by at most 255, so under "max" a threshold of 255 or more leaves only unequal
  // sizes to be reported.
  g_object_class_install_property(
      object_class, PROP_THRESHOLD,
      g_param_spec_double("threshold", "Content Threshold",
                          "Threshold beyond which to consider content different as determined "
                          "by content-method",
                          0, G_MAXDOUBLE, kDefaultThreshold, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &check_template);
  pmf_element_class_set_details_simple(element_class, "Compare buffers", "Filter/Debug",
                                       "Compares incoming buffers", "Plumora developers");
}

// No lock is taken because no other thread can know the instance yet; the analysis is switched off
// for that reason.
static void pmf_compare_init(PmfCompare *comp) PMF_NO_THREAD_SAFETY_ANALYSIS {
  comp->meta = kDefaultMeta;
  comp->method = kDefaultMethod;
  comp->threshold = kDefaultThreshold;
  comp->need_segment = FALSE;

  // Created ahead of the pads, since each of the two input pads is added to it below.
  comp->collect = pmf_collect_pads_new();
  pmf_collect_pads_set_function(comp->collect, collected, comp);

  comp->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_getcaps_function(comp->sinkpad, pmf_pad_proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(comp), comp->sinkpad);
  comp->sink_data = pmf_collect_pads_add_pad(comp->collect, comp->sinkpad, sizeof(PmfCollectData));
  // The order of these steps matters. Adding the pad to the collect pads gives it their event
  // function, which is saved here, and only then does sink_event take its place. Saved earlier,
  // collect_event would not be the function that sink_event has to forward to.
  comp->collect_event = PMF_PAD_EVENTFUNC(comp->sinkpad);
  pmf_pad_set_event_function(comp->sinkpad, sink_event);

  // This pad keeps the event function of the collect pads, so a segment on "check" never sets
  // need_segment. It also gets no proxy getcaps function, unlike "sink" and "src".
  comp->checkpad = pmf_pad_new_from_static_template(&check_template, "check");
  pmf_element_add_pad(PMF_ELEMENT(comp), comp->checkpad);
  comp->check_data =
      pmf_collect_pads_add_pad(comp->collect, comp->checkpad, sizeof(PmfCollectData));

  comp->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(comp->srcpad, pmf_pad_proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(comp), comp->srcpad);
}
