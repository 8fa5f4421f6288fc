// "testprobe": answers what the test chose and records the events it is sent.

#include "tests/support/pmf_test_probe.h"

#include <pmf/cxx/lock.h>

namespace {

// Stands in for a real element by answering virtual calls from stored settings and logging the
// events it is sent. probe_new() creates the instance and copies the test's settings into it
// before handing it out, so that write takes no lock. From then on the overridden methods read the
// settings, and send_event() appends to the list, under the object lock. probe_events() copies the
// list under the same lock, so a test may look while other threads still send events.
struct PmfTestProbe {
  PmfElement element;
  // Under the object lock:
  pmf::test::ProbeSettings *settings;
  std::vector<pmf::test::ProbeEvent> *events;
};

struct PmfTestProbeClass {
  PmfElementClass parent_class;
};

GType pmf_test_probe_get_type();
G_DEFINE_TYPE(PmfTestProbe, pmf_test_probe, PMF_TYPE_ELEMENT)

PmfTestProbe *as_probe(gpointer element) {
  return G_TYPE_CHECK_INSTANCE_CAST(element, pmf_test_probe_get_type(), PmfTestProbe);
}

// The caller gets a reference of its own, taken under the lock; with no clock set the answer is
// null.
PmfClock *provide_clock(PmfElement *element) noexcept {
  PmfTestProbe *probe = as_probe(element);
  pmf::MutexGuard guard(pmf::object_lock(probe));
  PmfClock *clock = probe->settings->clock;
  return clock ? PMF_CLOCK(g_object_ref(clock)) : nullptr;
}

// Position queries reuse the duration setting: with 500 set, both queries answer 500 in whatever
// format they asked for, since the format is read from the query and written back. Other query
// types get FALSE.
gboolean query(PmfElement *element, PmfQuery *query) noexcept {
  PmfTestProbe *probe = as_probe(element);
  pmf::MutexGuard guard(pmf::object_lock(probe));
  const pmf::test::ProbeSettings &settings = *probe->settings;
  PmfFormat format;
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_LATENCY:
      if (!settings.answers_latency)
        return FALSE;
      pmf_query_set_latency(query, settings.live, settings.min_latency, settings.max_latency);
      return TRUE;
    case PMF_QUERY_DURATION:
      if (settings.duration < 0)
        return FALSE;
      pmf_query_parse_duration(query, &format, nullptr);
      pmf_query_set_duration(query, format, settings.duration);
      return TRUE;
    case PMF_QUERY_POSITION:
      if (settings.duration < 0)
        return FALSE;
      pmf_query_parse_position(query, &format, nullptr);
      pmf_query_set_position(query, format, settings.duration);
      return TRUE;
    default:
      return FALSE;
  }
}

// Consumes the event, so its type and latency are copied out before the unref. Events other than
// latency are recorded with PMF_CLOCK_TIME_NONE.
gboolean send_event(PmfElement *element, PmfEvent *event) noexcept {
  PmfTestProbe *probe = as_probe(element);
  pmf::test::ProbeEvent recorded{PMF_EVENT_TYPE(event), PMF_CLOCK_TIME_NONE};
  if (recorded.type == PMF_EVENT_LATENCY)
    pmf_event_parse_latency(event, &recorded.latency);
  pmf_event_unref(event);
  pmf::MutexGuard guard(pmf::object_lock(probe));
  probe->events->push_back(recorded);
  return TRUE;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfTestProbe *probe = as_probe(element);
  {
    // The guard's scope ends before the parent class is called, so its state change runs without
    // the object lock held.
    pmf::MutexGuard guard(pmf::object_lock(probe));
    if (probe->settings->fail_transition == static_cast<guint>(transition))
      return PMF_STATE_CHANGE_FAILURE;
  }
  return PMF_ELEMENT_CLASS(pmf_test_probe_parent_class)->change_state(element, transition);
}

void finalize(GObject *object) noexcept {
  PmfTestProbe *probe = as_probe(object);
  if (probe->settings->clock)
    g_object_unref(probe->settings->clock);
  delete probe->settings;
  delete probe->events;
  G_OBJECT_CLASS(pmf_test_probe_parent_class)->finalize(object);
}

void pmf_test_probe_class_init(PmfTestProbeClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  element_class->provide_clock = provide_clock;
  element_class->query = query;
  element_class->send_event = send_event;
  pmf_element_class_set_details_simple(element_class, "Test probe", "Testing",
                                       "Answers what a test chose", "Plumora developers");
}

// GObject allocates the instance as zeroed memory and runs no C++ constructors, so the C++ members
// are heap objects made here and deleted in finalize().
void pmf_test_probe_init(PmfTestProbe *probe) {
  probe->settings = new pmf::test::ProbeSettings();
  probe->events = new std::vector<pmf::test::ProbeEvent>();
}

}  // namespace

namespace pmf::test {

PmfElement *probe_new(const gchar *name, const ProbeSettings &settings) {
  auto *probe =
      static_cast<PmfTestProbe *>(g_object_new(pmf_test_probe_get_type(), "name", name, nullptr));
  *probe->settings = settings;
  // Copying the settings copied just the pointer; this reference keeps the clock alive for the
  // probe until finalize() drops it.
  if (settings.clock)
    g_object_ref(settings.clock);
  if (settings.sink)
    PMF_OBJECT_FLAG_SET(probe, PMF_ELEMENT_IS_SINK);
  if (settings.source)
    PMF_OBJECT_FLAG_SET(probe, PMF_ELEMENT_IS_SOURCE);
  return PMF_ELEMENT(probe);
}

std::vector<ProbeEvent> probe_events(PmfElement *probe) {
  pmf::MutexGuard guard(pmf::object_lock(probe));
  return *as_probe(probe)->events;
}

}  // namespace pmf::test
