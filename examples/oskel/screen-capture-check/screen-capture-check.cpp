// screen-capture-check: the X screen captured into a fake sink for five seconds.

#include <pmf/pmf.h>

namespace {

// Runs a pipeline built from a launch line, waits without a time limit for its change to PLAYING,
// and then sits in a main loop until this callback ends it. The loop arrives as the timer's data,
// and returning FALSE removes the timer, so it fires once.
gboolean terminate_playback(gpointer data) {
  g_print("Terminating playback\n");
  g_main_loop_quit(static_cast<GMainLoop *>(data));
  return FALSE;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);

  GError *error = nullptr;
  PmfElement *pipeline = pmf_parse_launch("ximagesrc ! fakesink", &error);
  // An error can come together with a pipeline, so the two are checked and released separately.
  if (error) {
    g_print("Error while parsing pipeline description: %s\n", error->message);
    g_error_free(error);
    if (pipeline)
      pmf_object_unref(pipeline);
    return -1;
  }

  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  PmfState state, pending;
  g_assert(pmf_element_get_state(pipeline, &state, &pending, PMF_CLOCK_TIME_NONE) !=
           PMF_STATE_CHANGE_FAILURE);
  g_assert(state == PMF_STATE_PLAYING || pending == PMF_STATE_PLAYING);

  g_timeout_add(5000, terminate_playback, loop);
  g_main_loop_run(loop);

  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  g_main_loop_unref(loop);
  pmf_object_unref(pipeline);
  return 0;
}
