// play-position: plays a URI through "playbin", printing position and duration twice a second,
// until the end of the stream or an error.

#include "../playback-common/playback_common.h"

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  GMainLoop *loop = g_main_loop_new(nullptr, TRUE);
  PmfElement *player = pmf_element_factory_make("playbin", "player");
  g_assert(player);
  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(player));
  examples::add_bus_printers(bus, loop);
  if (argc > 1)
    g_object_set(player, "uri", argv[1], NULL);
  if (pmf_element_set_state(player, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE) {
    g_print("could not play\n");
    return -1;
  }
  g_timeout_add(500, examples::update_scale, player);
  g_main_loop_run(loop);

  pmf_element_set_state(player, PMF_STATE_NULL);
  pmf_bus_remove_signal_watch(bus);
  pmf_object_unref(player);
  pmf_object_unref(bus);
  g_main_loop_unref(loop);
  // An error ended the loop: the run failed.
  return examples::bus_error_seen() ? 1 : 0;
}
