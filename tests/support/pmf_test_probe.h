// "testprobe": an element without pads whose answers a test chooses, for tests of what bins
// and pipelines ask of their children: it may count as a sink or a source, provide a clock,
// answer latency and duration queries, fail a state change, and it records the events sent
// to it.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <vector>

namespace pmf::test {

struct ProbeSettings {
  bool sink = false;    // flagged PMF_ELEMENT_IS_SINK
  bool source = false;  // flagged PMF_ELEMENT_IS_SOURCE
  // The clock it provides (a reference of the probe's own), or none.
  PmfClock *clock = nullptr;
  // Its answer to latency queries, when it answers them.
  bool answers_latency = false;
  gboolean live = FALSE;
  PmfClockTime min_latency = 0;
  PmfClockTime max_latency = PMF_CLOCK_TIME_NONE;
  // Its answer to duration and position queries (in any format), when not negative.
  gint64 duration = -1;
  // The transition it fails (0: none).
  guint fail_transition = 0;
};

// A new probe named |name| (transfer floating).
PmfElement *probe_new(const gchar *name, const ProbeSettings &settings);

struct ProbeEvent {
  PmfEventType type;
  PmfClockTime latency;  // of a latency event
};
// The events sent to |probe|, in arrival order.
std::vector<ProbeEvent> probe_events(PmfElement *probe);

}  // namespace pmf::test
