// play-state-cycle: takes a "playbin" through PLAYING, PAUSED, PLAYING, READY and PLAYING with
// two seconds in each, then plays on for ever.

#include <pmf/pmf.h>

namespace {

// Every change must succeed at once.
bool set_and_sleep(PmfElement *player, const char *what, PmfState state, bool sleep = true) {
  g_print("%s...\n", what);
  if (pmf_element_set_state(player, state) != PMF_STATE_CHANGE_SUCCESS) {
    g_print("could not play\n");
    return false;
  }
  if (sleep) {
    g_print("sleep 2...\n");
    g_usleep(2 * G_USEC_PER_SEC);
  }
  return true;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  if (argc < 2) {
    g_print("usage: %s <uri>\n", argv[0]);
    return -1;
  }
  PmfElement *player = pmf_element_factory_make("playbin", "player");
  g_assert(player);
  g_object_set(player, "uri", argv[1], NULL);
  if (!set_and_sleep(player, "play", PMF_STATE_PLAYING) ||
      !set_and_sleep(player, "pause", PMF_STATE_PAUSED) ||
      !set_and_sleep(player, "play", PMF_STATE_PLAYING) ||
      !set_and_sleep(player, "ready", PMF_STATE_READY) ||
      !set_and_sleep(player, "play", PMF_STATE_PLAYING, false))
    return -1;
  GMainLoop *loop = g_main_loop_new(nullptr, TRUE);
  g_main_loop_run(loop);
  return 0;
}
