// live-bin-adder: five independent bins, live and non-live, added one a second to a pipeline
// that is already playing; three of them are then paused for two seconds each and resumed, the
// non-live ones keeping their running time continuous.

#include <pmf/pmf.h>

namespace {

PmfElement *pipeline;
GMainLoop *loop;
PmfClock *theclock;  // the pipeline's clock, taken once it plays
PmfElement *bin1;
PmfElement *bin2;
PmfElement *bin3;
PmfElement *bin4;
PmfElement *bin5;

void print_message(PmfMessage *message) {
  g_print("message from \"%s\" (%s): ",
          PMF_MESSAGE_SRC(message) ? PMF_MESSAGE_SRC_NAME(message) : "(NULL)",
          pmf_message_type_get_name(PMF_MESSAGE_TYPE(message)));
  if (const PmfStructure *structure = pmf_message_get_structure(message)) {
    gchar *text = pmf_structure_to_string(structure);
    g_print("%s\n", text);
    g_free(text);
  } else {
    g_print("no message details\n");
  }
}

void message_received(PmfBus *, PmfMessage *message, gpointer) {
  print_message(message);
}

void eos_message_received(PmfBus *, PmfMessage *message, gpointer) {
  print_message(message);
  g_main_loop_quit(loop);
}

// A bin parsed from |description| and added to the pipeline, or NULL (with the parser's
// message printed).
PmfElement *create_stream(const gchar *description) {
  GError *error = nullptr;
  PmfElement *bin = pmf_parse_launch(description, &error);
  if (error) {
    g_print("pipeline could not be constructed: %s\n", error->message);
    g_error_free(error);
    if (bin)
      pmf_object_unref(bin);
    return nullptr;
  }
  pmf_bin_add(PMF_BIN(pipeline), bin);
  return bin;
}

// Pauses |bin| for |seconds| (blocking) and plays it again. A bin that prerolls (non-live)
// gets a base time that continues its running time from where it paused; a live one keeps its
// base time and so skips the pause. FALSE when the bin could not pause.
gboolean pause_play_stream(PmfElement *bin, gint seconds) {
  if (!bin)
    return FALSE;
  const PmfClockTime t0 = pmf_clock_get_time(theclock);
  const PmfClockTime base = pmf_element_get_base_time(bin);

  const PmfStateChangeReturn ret = pmf_element_set_state(bin, PMF_STATE_PAUSED);
  if (ret == PMF_STATE_CHANGE_FAILURE || ret > PMF_STATE_CHANGE_NO_PREROLL) {
    // A bin that cannot start (its device missing) goes back to NULL and keeps out of the
    // pipeline's own state changes: otherwise it would fail the pipeline's way down to NULL at
    // the end and be left running.
    pmf_element_set_locked_state(bin, TRUE);
    pmf_element_set_state(bin, PMF_STATE_NULL);
    return FALSE;
  }
  const bool live = ret == PMF_STATE_CHANGE_NO_PREROLL;

  if (seconds)
    g_usleep(seconds * G_USEC_PER_SEC);

  if (!live)
    pmf_element_set_base_time(bin, pmf_clock_get_time(theclock) - (t0 - base));
  pmf_element_set_state(bin, PMF_STATE_PLAYING);
  return TRUE;
}

// One step of the table: each makes a bin (or pauses three) and schedules the next.
gboolean step(gpointer data) {
  struct Created {
    const char *printed;
    const char *description;
    PmfElement **kept;
  };
  static const Created created[] = {
      {"creating bin1\n",
       "( v4l2src ! ffmpegcolorspace ! timeoverlay ! queue ! xvimagesink name=v4llive )", &bin1},
      {"creating bin2\n", "( alsasrc ! queue ! alsasink name=alsalive )", &bin2},
      {"creating bin3\n", "( audiotestsrc ! alsasink name=atnonlive )", &bin3},
      {"creating bin4\n",
       "( videotestsrc ! timeoverlay ! ffmpegcolorspace ! ximagesink name=vtnonlive )", &bin4},
      {"creating bin5\n",
       "( videotestsrc is-live=1 ! timeoverlay ! ffmpegcolorspace ! ximagesink name=vtlive )",
       &bin5},
  };
  const gint number = GPOINTER_TO_INT(data);
  if (number >= 0 && number < static_cast<gint>(G_N_ELEMENTS(created))) {
    const Created &entry = created[number];
    g_print("%s", entry.printed);
    *entry.kept = create_stream(entry.description);
    pause_play_stream(*entry.kept, 0);
    g_timeout_add(1000, step, GINT_TO_POINTER(number + 1));
  } else if (number == 5) {
    g_print("PAUSE bin1 for 2 seconds\n");
    pause_play_stream(bin1, 2);
    g_print("PAUSE bin4 for 2 seconds\n");
    pause_play_stream(bin4, 2);
    g_print("PAUSE bin5 for 2 seconds\n");
    pause_play_stream(bin5, 2);
    g_print("Waiting 5 seconds\n");
    g_timeout_add(5000, step, GINT_TO_POINTER(6));
  } else if (number == 6) {
    g_print("quiting\n");
    g_main_loop_quit(loop);
  }
  return FALSE;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  loop = g_main_loop_new(nullptr, TRUE);
  pipeline = pmf_pipeline_new("pipeline");

  PmfBus *bus = pmf_element_get_bus(pipeline);
  pmf_bus_add_signal_watch_full(bus, -100);
  g_signal_connect(bus, "message::error", G_CALLBACK(message_received), nullptr);
  g_signal_connect(bus, "message::warning", G_CALLBACK(message_received), nullptr);
  g_signal_connect(bus, "message::eos", G_CALLBACK(eos_message_received), nullptr);

  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  theclock = pmf_pipeline_get_clock(PMF_PIPELINE(pipeline));
  g_idle_add(step, GINT_TO_POINTER(0));
  g_main_loop_run(loop);

  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_bus_remove_signal_watch(bus);
  pmf_object_unref(bus);
  pmf_object_unref(pipeline);
  pmf_object_unref(theclock);
  g_main_loop_unref(loop);
  return 0;
}
