// position-format-report: plays a URI through "playbin2" and once a second prints its position
// and duration in each of the five standard formats.

#include <pmf/pmf.h>

namespace {

// The format the last query was made in: the values are printed the way it says.
PmfFormat format;

// Relies on |format| still holding what the queries left there. A percentage is scaled by 10000,
// so 500000 prints as 50.0000%. An unanswered query prints "-", whatever the value holds.
void print_value(bool answered, gint64 value) {
  if (!answered) {
    g_print("-");
    return;
  }
  switch (format) {
    case PMF_FORMAT_TIME:
      g_print("%" PMF_TIME_FORMAT, PMF_TIME_ARGS(static_cast<PmfClockTime>(value)));
      break;
    case PMF_FORMAT_PERCENT:
      g_print("%8.4lf%%", value / 10000.0);
      break;
    default:
      g_print("%li", static_cast<long>(value));
      break;
  }
}

gboolean run_queries(gpointer data) {
  auto *pipeline = static_cast<PmfElement *>(data);
  // Walks the enumeration by number, so it covers whatever lies from PMF_FORMAT_DEFAULT to
  // PMF_FORMAT_PERCENT.
  for (int f = PMF_FORMAT_DEFAULT; f <= PMF_FORMAT_PERCENT; ++f) {
    gint64 position = 0, duration = 0;
    format = static_cast<PmfFormat>(f);
    const bool have_position = pmf_element_query_position(pipeline, &format, &position);
    // Set again because the first query was given the address of |format| and could have changed
    // it. Without this the duration might be asked for in another format than the row's.
    format = static_cast<PmfFormat>(f);
    const bool have_duration = pmf_element_query_duration(pipeline, &format, &duration);
    // The label comes from |f|, so it names the format asked for even if a query changed |format|.
    g_print("%-8s : ", pmf_format_get_name(static_cast<PmfFormat>(f)));
    print_value(have_position, position);
    g_print(" / ");
    print_value(have_duration, duration);
    g_print("\n");
  }
  g_print("\n");
  // TRUE keeps the timer running for the next second.
  return TRUE;
}

// Ends the main loop on an error, on a warning and at the end of the stream; other messages pass
// without effect. TRUE keeps the watch installed.
gboolean bus_message(PmfBus *, PmfMessage *message, gpointer data) {
  auto *loop = static_cast<GMainLoop *>(data);
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_ERROR:
    case PMF_MESSAGE_WARNING: {
      GError *error = nullptr;
      gchar *debug = nullptr;
      // Each message type has its own parse call, but both fill the same two variables, which are
      // freed here after printing.
      if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR)
        pmf_message_parse_error(message, &error, &debug);
      else
        pmf_message_parse_warning(message, &error, &debug);
      pmf_object_default_error(PMF_MESSAGE_SRC(message), error, debug);
      g_error_free(error);
      g_free(debug);
      g_main_loop_quit(loop);
      break;
    }
    case PMF_MESSAGE_EOS:
      g_main_loop_quit(loop);
      break;
    default:
      break;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  if (argc < 2) {
    g_print("Usage: %s <uri>\n", argv[0]);
    return 1;
  }
  PmfElement *playbin = pmf_element_factory_make("playbin2", nullptr);
  if (!playbin) {
    PMF_WARNING("need playbin2 from pmf-plugins-vellam");
    return 1;
  }
  g_object_set(playbin, "uri", argv[1], NULL);
  GMainLoop *loop = g_main_loop_new(nullptr, TRUE);
  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(playbin));
  const guint watch = pmf_bus_add_watch(bus, bus_message, loop);
  // Only this function's reference is dropped; the watch added above goes on delivering messages.
  pmf_object_unref(bus);
  g_timeout_add(1000, run_queries, playbin);
  // The loop is entered only if the start didn't fail, as otherwise there might be no message to
  // end it.
  if (pmf_element_set_state(playbin, PMF_STATE_PLAYING) != PMF_STATE_CHANGE_FAILURE) {
    g_main_loop_run(loop);
    pmf_element_set_state(playbin, PMF_STATE_NULL);
  }
  // The watch holds |loop| as its data, so it goes before the loop is released.
  g_source_remove(watch);
  pmf_object_unref(playbin);
  g_main_loop_unref(loop);
  return 0;
}
