// play-once: plays a URI through "playbin" and never stops by itself.

#include <pmf/pmf.h>

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  PmfElement *player = pmf_element_factory_make("playbin", "player");
  g_assert(player);
  if (argc > 1)
    g_object_set(player, "uri", argv[1], NULL);
  if (pmf_element_set_state(player, PMF_STATE_PLAYING) != PMF_STATE_CHANGE_SUCCESS) {
    g_print("could not play\n");
    return -1;
  }
  GMainLoop *loop = g_main_loop_new(nullptr, TRUE);
  g_main_loop_run(loop);
  return 0;
}
