// decode-pad-report: lets "decodebin" find the streams of a file and prints the caps and
// duration of each.

#include "../playback-common/playback_common.h"

#include <cstdlib>

namespace {

// Both are file-scope because the two signal callbacks and the idle callback are registered with
// null user data. main fills them in before the loop runs.
PmfElement *pipeline;
GMainLoop *loop;

void new_pad(PmfElement *, PmfPad *, gboolean, gpointer) {
  g_print("New pad...\n");
}

void no_more_pads(PmfElement *, gpointer) {
  g_print("No more pads...\n");
  // Ends g_main_loop_run in main, which then reports on the pads found so far.
  g_main_loop_quit(loop);
}

gboolean start_finding(gpointer) {
  g_print("finding caps...\n");
  if (pmf_element_set_state(pipeline, PMF_STATE_PAUSED) == PMF_STATE_CHANGE_FAILURE) {
    g_print("could not pause\n");
    exit(-1);
  }
  // FALSE removes the idle source, so the state change is asked for once.
  return FALSE;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  pipeline = pmf_pipeline_new("pipeline");
  PmfElement *filesrc = pmf_element_factory_make("filesrc", "filesrc");
  g_assert(filesrc);
  PmfElement *decodebin = pmf_element_factory_make("decodebin", "decodebin");
  g_assert(decodebin);
  g_signal_connect(decodebin, "new-decoded-pad", G_CALLBACK(new_pad), nullptr);
  g_signal_connect(decodebin, "no-more-pads", G_CALLBACK(no_more_pads), nullptr);
  pmf_bin_add_many(PMF_BIN(pipeline), filesrc, decodebin, NULL);
  pmf_element_link(filesrc, decodebin);

  if (argc < 2) {
    g_print("usage: %s <uri>\n", argv[0]);
    exit(-1);
  }
  g_object_set(filesrc, "location", argv[1], NULL);

  loop = g_main_loop_new(nullptr, TRUE);
  // Started from inside the loop rather than before it: a quit that came before g_main_loop_run
  // would be lost, and the loop would then wait forever.
  g_idle_add(start_finding, nullptr);
  g_main_loop_run(loop);

  examples::print_stream_report(decodebin);
  return 0;
}
