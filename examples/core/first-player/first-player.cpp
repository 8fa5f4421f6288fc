// first-player: plays a file name or URI through "playbin2" until the end of the stream or an
// error.

#include <pmf/pmf.h>

namespace {

// Called from the main loop for each bus message; the end of the stream or an error makes
// g_main_loop_run in main return.
gboolean bus_call(PmfBus *, PmfMessage *message, gpointer data) {
  auto *loop = static_cast<GMainLoop *>(data);
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_EOS:
      g_print("End-of-stream\n");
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
  // Keeps the watch installed; returning FALSE would remove it.
  return TRUE;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  if (argc < 2) {
    g_print("usage: %s <media file or uri>\n", argv[0]);
    return 1;
  }

  PmfElement *playbin = pmf_element_factory_make("playbin2", nullptr);
  if (!playbin) {
    g_print("'playbin2' plumora plugin missing\n");
    return 1;
  }

  // Both branches yield a newly allocated string, so the single g_free below fits either.
  gchar *uri =
      pmf_uri_is_valid(argv[1]) ? g_strdup(argv[1]) : pmf_filename_to_uri(argv[1], nullptr);
  g_object_set(playbin, "uri", uri, NULL);
  g_free(uri);

  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  PmfBus *bus = pmf_element_get_bus(playbin);
  // The loop is handed over as the callback's data, so it has to exist before the watch is added
  // and to outlive the last callback.
  pmf_bus_add_watch(bus, bus_call, loop);
  pmf_object_unref(bus);

  pmf_element_set_state(playbin, PMF_STATE_PLAYING);
  g_main_loop_run(loop);

  // The player is stopped before its reference is dropped.
  pmf_element_set_state(playbin, PMF_STATE_NULL);
  pmf_object_unref(playbin);
  g_main_loop_unref(loop);
  return 0;
}
