// The edge sweep of box-border-sweep and crop-border-sweep.

#include "border_sweep.h"

#include <cstdlib>

namespace examples {

// Launches the described pipeline, finds the named element in it and rewrites its four edge
// properties 500 times while it runs. Each pass prints and sets the current values, moves them by
// their steps and then waits up to 50 ms on the bus, so that wait is the clock of the sweep, about
// 25 s in all. An error on the bus is reported and the sweep carries on.
int run_border_sweep(const BorderSweep &sweep, int argc, char **argv) {
  pmf_init(&argc, &argv);
  const int test = argc > 1 ? atoi(argv[1]) : 0;
  if (test != 0)
    return 0;

  PmfElement *pipeline =
      pmf_parse_launch_full(sweep.description, nullptr, PMF_PARSE_FLAG_NONE, nullptr);
  g_print("created test %d: \"%s\"\n", 0, sweep.description);
  if (!pipeline)
    return 0;
  PmfElement *element = pmf_bin_get_by_name(PMF_BIN(pipeline), sweep.element);
  if (!element) {
    g_printerr("assertion failed: (%s)\n", sweep.element);
    exit(1);
  }

  gint value[4] = {0, 0, 0, 0};
  gint step[4];
  for (int e = 0; e < 4; ++e)
    step[e] = sweep.edges[e].step;
  PmfBus *bus = pmf_element_get_bus(pipeline);
  for (int i = 0; i < 500; ++i) {
    g_print("%s to %4d %4d %4d %4d (%d/%d)   \r", sweep.verb, value[0], value[1], value[2],
            value[3], i, 500);
    g_object_set(element, sweep.edges[0].property, value[0], sweep.edges[1].property, value[1],
                 sweep.edges[2].property, value[2], sweep.edges[3].property, value[3], NULL);
    // Playback starts only after the first values are set, so the first frame already has them.
    if (i == 0)
      pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
    for (int e = 0; e < 4; ++e) {
      value[e] += step[e];
      // The step turns after the bound has been passed, so a value overshoots by up to one step:
      // with bounds 49 and -50 and steps of 10 from 0, it moves between 50 and -60.
      if (value[e] > sweep.edges[e].upper)
        step[e] = -10;
      else if (value[e] < sweep.edges[e].lower)
        step[e] = 10;
    }
    if (PmfMessage *message = pmf_bus_poll(bus, PMF_MESSAGE_ERROR, 50 * PMF_MSECOND)) {
      g_print("got error           \n");
      pmf_message_unref(message);
    }
  }
  g_print("test %d done                    \n", 0);
  pmf_object_unref(bus);
  pmf_object_unref(element);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
  return 0;
}

}  // namespace examples
