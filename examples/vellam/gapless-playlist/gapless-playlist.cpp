// gapless-playlist: plays its URIs one after the other through "playbin2", each next one set
// when the player is about to finish the current one.

#include "../playback-common/playback_common.h"

#include <cstdlib>

namespace {

int arg_count;
int max_count;
char **uris;

void new_clock_cb(PmfBus *, PmfMessage *message, gpointer) {
  PmfClock *clock = nullptr;
  pmf_message_parse_new_clock(message, &clock);
  gchar *name = clock ? pmf_object_get_name(PMF_OBJECT(clock)) : nullptr;
  g_print("NEW CLOCK: %s\n", name ? name : "(NULL)");
  g_free(name);
}

void clock_lost_cb(PmfBus *, PmfMessage *message, gpointer data) {
  auto *player = static_cast<PmfElement *>(data);
  PmfClock *clock = nullptr;
  pmf_message_parse_clock_lost(message, &clock);
  gchar *name = clock ? pmf_object_get_name(PMF_OBJECT(clock)) : nullptr;
  g_print("CLOCK LOST: %s\n", name ? name : "(NULL)");
  g_free(name);
  // Going through PAUSED makes the player choose a new clock.
  pmf_element_set_state(player, PMF_STATE_PAUSED);
  pmf_element_set_state(player, PMF_STATE_PLAYING);
}

// Streaming thread: the next URI follows without a gap.
void about_to_finish_cb(PmfElement *player, gpointer) {
  if (arg_count < max_count) {
    g_object_set(player, "uri", uris[arg_count], NULL);
    arg_count++;
  }
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  GMainLoop *loop = g_main_loop_new(nullptr, TRUE);
  if (argc < 2) {
    g_print("usage: %s <uri> [<uri> ... ]\n", argv[0]);
    exit(-1);
  }
  PmfElement *player = pmf_element_factory_make("playbin2", "player");
  g_assert(player);
  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(player));
  examples::add_bus_printers(bus, loop);
  g_signal_connect(bus, "message::new-clock", G_CALLBACK(new_clock_cb), nullptr);
  g_signal_connect(bus, "message::clock-lost", G_CALLBACK(clock_lost_cb), player);

  g_object_set(player, "uri", argv[1], NULL);
  uris = argv;
  arg_count = 2;
  max_count = argc;
  g_signal_connect(player, "about-to-finish", G_CALLBACK(about_to_finish_cb), nullptr);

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
