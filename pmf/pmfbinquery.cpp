// Queries and events sent to a bin, and the latency of a bin: queries go to the sinks (the
// answer combines theirs), upstream events to every sink, downstream events to every source.

#include <pmf/pmfbin_private.h>

// Asks or informs the sinks or sources of a bin, working on referenced snapshots so that the bin's
// lock is not held during the calls. bin_query chooses by query type how the sinks' answers are
// combined, and turns to the parent class when no sink answers. bin_do_latency queries the bin as
// a whole and sends the minimum latency it gets back to the bin as an event.
#define PMF_CAT_DEFAULT pmf::detail::bin_debug

namespace {

using pmf::ObjectRef;

// |keep| runs after the bin's lock is released, because is_sink and is_source each take the
// child's own lock.
std::vector<ObjectRef<PmfElement>> children_where(PmfBin *bin, bool (*keep)(PmfElement *)) {
  std::vector<ObjectRef<PmfElement>> children = pmf::detail::bin_children(bin, nullptr);
  std::erase_if(children,
                [keep](const ObjectRef<PmfElement> &child) { return !keep(child.get()); });
  return children;
}

// Live sinks render in step with the largest minimum latency among them, which must not
// exceed what any of them can buffer (the smallest maximum).
bool query_latency(PmfBin *bin, PmfQuery *query) {
  bool answered = false;
  gboolean live = FALSE;
  // PMF_CLOCK_TIME_NONE as the maximum means no limit, so it is kept out of the MIN below and
  // replaced by the first real limit.
  PmfClockTime min_latency = 0, max_latency = PMF_CLOCK_TIME_NONE;
  for (ObjectRef<PmfElement> &sink : children_where(bin, pmf::detail::is_sink)) {
    if (!pmf_element_query(sink.get(), query))
      continue;
    answered = true;
    gboolean sink_live;
    PmfClockTime sink_min, sink_max;
    // All sinks share one query object, so each answer is read out before the next sink overwrites
    // it.
    pmf_query_parse_latency(query, &sink_live, &sink_min, &sink_max);
    // A sink that is not live counts as having answered but does not affect the figures.
    if (!sink_live)
      continue;
    live = TRUE;
    // Live sinks with (min 20, no max) and (min 30, max 100) give min 30, max 100. Another with
    // (min 10, max 25) lowers the maximum to 25, below the minimum, which bin_do_latency reports.
    min_latency = MAX(min_latency, sink_min);
    if (sink_max != PMF_CLOCK_TIME_NONE)
      max_latency = max_latency == PMF_CLOCK_TIME_NONE ? sink_max : MIN(max_latency, sink_max);
  }
  if (answered)
    pmf_query_set_latency(query, live, min_latency, max_latency);
  return answered;
}

// Position and duration: the largest of the sinks' answers.
bool query_largest(PmfBin *bin, PmfQuery *query) {
  const bool position = PMF_QUERY_TYPE(query) == PMF_QUERY_POSITION;
  auto parse = position ? pmf_query_parse_position : pmf_query_parse_duration;
  auto set = position ? pmf_query_set_position : pmf_query_set_duration;
  PmfFormat format;
  parse(query, &format, nullptr);
  bool answered = false;
  // The query is also reset to -1 before each sink, so an earlier answer cannot pass for the next
  // one. Answers of 5 and 9 give 9; without answers the query goes back with -1 and its format
  // intact.
  gint64 largest = -1;
  for (ObjectRef<PmfElement> &sink : children_where(bin, pmf::detail::is_sink)) {
    set(query, format, -1);
    if (!pmf_element_query(sink.get(), query))
      continue;
    gint64 value;
    parse(query, nullptr, &value);
    answered = true;
    largest = MAX(largest, value);
  }
  set(query, format, largest);
  return answered;
}

// Sinks are tried in the order of the child list, and those after the first that answers are not
// asked.
bool query_first_sink(PmfBin *bin, PmfQuery *query) {
  for (ObjectRef<PmfElement> &sink : children_where(bin, pmf::detail::is_sink)) {
    if (pmf_element_query(sink.get(), query))
      return true;
  }
  return false;
}

}  // namespace

namespace pmf::detail {

gboolean bin_query(PmfElement *element, PmfQuery *query) noexcept {
  PmfBin *bin = PMF_BIN_CAST(element);
  bool answered;
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_LATENCY:
      answered = query_latency(bin, query);
      break;
    case PMF_QUERY_POSITION:
    case PMF_QUERY_DURATION:
      answered = query_largest(bin, query);
      break;
    default:
      answered = query_first_sink(bin, query);
      break;
  }
  if (answered)
    return TRUE;
  // A bin without sinks answers through its own pads.
  auto *parent_class =
      static_cast<PmfElementClass *>(g_type_class_peek_parent(g_type_class_peek(PMF_TYPE_BIN)));
  // The parent is looked up from PMF_TYPE_BIN, not from the element's own class: for a type
  // derived from the bin that would find the bin's class again.
  return parent_class->query(element, query);
}

gboolean bin_send_event(PmfElement *element, PmfEvent *event) noexcept {
  // Takes over the caller's reference and releases it on return; each target is given one of its
  // own.
  MiniObjectRef<PmfEvent> owned(kAdopt, event);
  const bool upstream = PMF_EVENT_IS_UPSTREAM(event);
  std::vector<ObjectRef<PmfElement>> targets =
      children_where(PMF_BIN_CAST(element), upstream ? is_sink : is_source);
  // Without targets the result is FALSE. A refusal makes it FALSE too, but the remaining targets
  // still get the event.
  gboolean handled = !targets.empty();
  for (ObjectRef<PmfElement> &target : targets) {
    PMF_DEBUG_OBJECT(element, "sending %s event to %s", PMF_EVENT_TYPE_NAME(event),
                     PMF_OBJECT_NAME(target.get()));
    handled &= pmf_element_send_event(target.get(), pmf_event_ref(event));
  }
  return handled;
}

gboolean bin_do_latency(PmfBin *bin) noexcept {
  MiniObjectRef<PmfQuery> query(kAdopt, pmf_query_new_latency());
  if (!pmf_element_query(PMF_ELEMENT_CAST(bin), query.get())) {
    PMF_DEBUG_OBJECT(bin, "no sink answered the latency query");
    return FALSE;
  }
  gboolean live;
  PmfClockTime min_latency, max_latency;
  pmf_query_parse_latency(query.get(), &live, &min_latency, &max_latency);
  PMF_DEBUG_OBJECT(bin, "latency: live %d, min %" PMF_TIME_FORMAT ", max %" PMF_TIME_FORMAT, live,
                   PMF_TIME_ARGS(min_latency), PMF_TIME_ARGS(max_latency));
  // Without a live sink there is no latency to distribute, which counts as success.
  if (!live)
    return TRUE;
  // The conflict only causes a warning; the minimum is sent all the same.
  if (max_latency != PMF_CLOCK_TIME_NONE && min_latency > max_latency) {
    PMF_ELEMENT_WARNING(bin, CORE, CLOCK, (nullptr),
                        ("Impossible to configure latency: max %" PMF_TIME_FORMAT
                         " < min %" PMF_TIME_FORMAT ". Add queues or other buffering elements.",
                         PMF_TIME_ARGS(max_latency), PMF_TIME_ARGS(min_latency)));
  }
  return pmf_element_send_event(PMF_ELEMENT_CAST(bin), pmf_event_new_latency(min_latency));
}

}  // namespace pmf::detail

gboolean pmf_bin_recalculate_latency(PmfBin *bin) {
  g_return_val_if_fail(PMF_IS_BIN(bin), FALSE);

  // Goes through the class so that a derived bin can supply its own calculation; an empty slot
  // gives FALSE.
  PmfBinClass *klass = PMF_BIN_GET_CLASS(bin);
  return klass->do_latency ? klass->do_latency(bin) : FALSE;
}
