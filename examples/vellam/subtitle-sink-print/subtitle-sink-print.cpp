// subtitle-sink-print: plays a URI through "playbin2" with an application sink as its text
// sink, and prints when each subtitle arrives and its bytes.

#include <pmf/pmf.h>

namespace {

// Routes the subtitles of a playing URI to the console. main hands an application sink to the
// player as its text sink; for each new-buffer signal have_subtitle pulls the buffer on the
// streaming thread, prints its times and dumps its bytes. Bus messages take another path: the main
// loop calls bus_message, which quits the loop on an error, a warning or the end of the stream.
// main then stops the pipeline and releases it. The one static instance carries the loop to that
// handler.
struct App {
  PmfElement *playbin;
  PmfElement *textsink;
  GMainLoop *loop;
};

App s_app;

// The sink's streaming thread.
void have_subtitle(PmfElement *appsink, App *) {
  PmfBuffer *buffer = nullptr;
  // The signal hands over a reference to the buffer, released at the end of this function.
  g_signal_emit_by_name(appsink, "pull-buffer", &buffer);
  if (!buffer)
    return;
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 position = 0;
  // A failed query prints as an invalid time instead of a misleading zero.
  if (!pmf_element_query_position(appsink, &format, &position))
    position = static_cast<gint64>(PMF_CLOCK_TIME_NONE);
  PmfClockTime running_time = PMF_CLOCK_TIME_NONE;
  if (PmfClock *clock = pmf_element_get_clock(appsink)) {
    // Clock time less base time: a clock at 105 s with a base time of 100 s gives 5 s. Without a
    // clock the value stays invalid.
    running_time = pmf_clock_get_time(clock) - pmf_element_get_base_time(appsink);
    pmf_object_unref(clock);
  }
  g_message("received a subtitle at position %" PMF_TIME_FORMAT ", running_time %" PMF_TIME_FORMAT,
            PMF_TIME_ARGS(static_cast<PmfClockTime>(position)), PMF_TIME_ARGS(running_time));
  pmf_util_dump_mem(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  pmf_buffer_unref(buffer);
}

gboolean bus_message(PmfBus *, PmfMessage *message, gpointer data) {
  auto *app = static_cast<App *>(data);
  PMF_DEBUG("got message %s", pmf_message_type_get_name(PMF_MESSAGE_TYPE(message)));
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_ERROR:
    case PMF_MESSAGE_WARNING: {
      GError *error = nullptr;
      gchar *debug = nullptr;
      if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR)
        pmf_message_parse_error(message, &error, &debug);
      else
        pmf_message_parse_warning(message, &error, &debug);
      pmf_object_default_error(PMF_MESSAGE_SRC(message), error, debug);
      g_error_free(error);
      g_free(debug);
      g_main_loop_quit(app->loop);
      break;
    }
    case PMF_MESSAGE_EOS:
      g_message("received EOS");
      g_main_loop_quit(app->loop);
      break;
    default:
      break;
  }
  // TRUE keeps the watch installed for the next message.
  return TRUE;
}

}  // namespace

int main(int argc, char *argv[]) {
  App *app = &s_app;
  pmf_init(&argc, &argv);
  if (argc < 2) {
    g_print("usage: %s <filename>\n", argv[0]);
    return -1;
  }
  app->loop = g_main_loop_new(nullptr, TRUE);
  app->playbin = pmf_element_factory_make("playbin2", nullptr);
  g_assert(app->playbin);
  app->textsink = pmf_element_factory_make("appsink", "subtitle_sink");
  g_assert(app->textsink);
  g_object_set(app->textsink, "emit-signals", TRUE, NULL);
  g_object_set(app->textsink, "ts-offset", G_GINT64_CONSTANT(0), NULL);
  g_signal_connect(app->textsink, "new-buffer", G_CALLBACK(have_subtitle), app);
  PmfCaps *subcaps = pmf_caps_from_string("text/x-pango-markup; text/plain");
  g_object_set(app->textsink, "caps", subcaps, NULL);
  pmf_caps_unref(subcaps);
  g_object_set(app->playbin, "text-sink", app->textsink, NULL);

  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(app->playbin));
  pmf_bus_add_watch(bus, bus_message, app);
  g_object_set(app->playbin, "uri", argv[1], NULL);
  // Playback starts only after the sink, the signal and the bus watch are in place, so early
  // subtitles and errors are caught too.
  pmf_element_set_state(app->playbin, PMF_STATE_PLAYING);
  g_main_loop_run(app->loop);

  g_message("stopping");
  // Going to NULL ends the streaming threads before the pipeline is released.
  pmf_element_set_state(app->playbin, PMF_STATE_NULL);
  pmf_object_unref(app->playbin);
  pmf_object_unref(bus);
  g_main_loop_unref(app->loop);
  return 0;
}
