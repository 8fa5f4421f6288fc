// scale-pipeline-cycle: eight pipeline variants in which a caps filter asks for a new frame
// size every 50 ms, so that the pipeline scales and renegotiates all the time.

#include <pmf/pmf.h>

#include <cstdlib>

namespace {

// Plays pipelines whose frame size is changed a hundred times each through the caps of one filter.
// The index of an entry is the number accepted on the command line; without an argument main runs
// them all in order. Each entry must contain an element named "filter", because run_test looks it
// up by that name and asserts that it exists.
const char *const kTests[] = {
    "videotestsrc ! capsfilter name=filter ! ximagesink",
    "videotestsrc ! queue ! capsfilter name=filter ! ximagesink",
    "videotestsrc peer-alloc=0 ! videoscale ! capsfilter name=filter ! ximagesink",
    "videotestsrc peer-alloc=0 ! queue ! videoscale ! capsfilter name=filter ! ximagesink",
    "videotestsrc peer-alloc=0 ! videoscale ! queue ! capsfilter name=filter ! ximagesink",
    "videotestsrc peer-alloc=0 ! capsfilter name=filter ! ximagesink",
    "videotestsrc ! videoscale ! capsfilter name=filter ! ximagesink",
    "v4l2src ! ffmpegcolorspace ! videoscale ! capsfilter name=filter ! ximagesink",
};

void run_test(int test) {
  PmfElement *pipeline = pmf_parse_launch(kTests[test], nullptr);
  g_print("created test %d: \"%s\"\n", test, kTests[test]);
  if (!pipeline)
    exit(0);
  PmfElement *filter = pmf_bin_get_by_name(PMF_BIN(pipeline), "filter");
  g_assert(filter);
  PmfBus *bus = pmf_element_get_bus(pipeline);

  // The sides bounce independently: width runs from 320 down to 190 and back in 26 steps, height
  // from 240 down to 140 and back in 20. Their different periods keep changing the aspect ratio.
  gint width = 320, height = 240, dx = -10, dy = -10;
  for (int i = 0; i < 100; ++i) {
    g_print("resize to %dx%d (%d/%d)   \r", width, height, i, 100);
    // The second structure names no size, so the filter also admits frames of other sizes.
    gchar *text = g_strdup_printf("video/x-raw-rgb, width=(int)%d, height=(int)%d;video/x-raw-rgb",
                                  width, height);
    PmfCaps *caps = pmf_caps_from_string(text);
    g_free(text);
    g_object_set(filter, "caps", caps, NULL);
    pmf_caps_unref(caps);
    // Started only once the first caps are set, so that the filter already asks for a size when
    // data begins to flow.
    if (i == 0)
      pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
    width += dx;
    height += dy;
    if (width > 319)
      dx = -10;
    else if (width < 200)
      dx = 10;
    if (height > 239)
      dy = -10;
    else if (height < 150)
      dy = 10;
    // The poll is also the pacing: with no error it waits the full 50 ms, about five seconds per
    // test. An error shortens that wait but doesn't end the test.
    if (PmfMessage *message = pmf_bus_poll(bus, PMF_MESSAGE_ERROR, 50 * PMF_MSECOND)) {
      g_print("got error           \n");
      pmf_message_unref(message);
    }
  }
  g_print("test %d done                    \n", test);
  pmf_object_unref(bus);
  pmf_object_unref(filter);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  if (argc > 1) {
    // Text that isn't a number gives 0 and runs the first test; an index outside the table runs
    // nothing.
    const int test = atoi(argv[1]);
    if (test >= 0 && test < static_cast<int>(G_N_ELEMENTS(kTests)))
      run_test(test);
  } else {
    for (int test = 0; test < static_cast<int>(G_N_ELEMENTS(kTests)); ++test)
      run_test(test);
  }
  return 0;
}
