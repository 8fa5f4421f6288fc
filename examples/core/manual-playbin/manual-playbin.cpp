// manual-playbin: plays a URI through "playbin" until the end of the stream or an error.

#include <pmf/pmf.h>

namespace {

// Plays one URI while a GLib main loop waits for the outcome. main gives the loop to the bus watch
// as its user data, so my_bus_callback can quit it at the end of the stream or on an error.
// Control then returns to main, which takes the element to NULL before it drops the last
// references.
gboolean my_bus_callback(PmfBus *, PmfMessage *message, gpointer data) {
  auto *loop = static_cast<GMainLoop *>(data);
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_EOS:
      g_main_loop_quit(loop);
      break;
    case PMF_MESSAGE_ERROR: {
      GError *error = nullptr;
      gchar *debug = nullptr;
      pmf_message_parse_error(message, &error, &debug);
      g_free(debug);
      g_print("Error: %s\n", error->message);
      g_error_free(error);
      g_main_loop_quit(loop);
      break;
    }
    default:
      break;
  }
  // TRUE keeps the watch installed for the next message; FALSE would remove it.
  return TRUE;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  if (argc != 2) {
    g_print("Usage: %s <URI>\n", argv[0]);
    return -1;
  }

  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  PmfElement *play = pmf_element_factory_make("playbin", "play");
  g_object_set(G_OBJECT(play), "uri", argv[1], NULL);
  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(play));
  pmf_bus_add_watch(bus, my_bus_callback, loop);
  pmf_object_unref(bus);

  pmf_element_set_state(play, PMF_STATE_PLAYING);
  g_main_loop_run(loop);

  pmf_element_set_state(play, PMF_STATE_NULL);
  pmf_object_unref(PMF_OBJECT(play));
  g_main_loop_unref(loop);
  return 0;
}
