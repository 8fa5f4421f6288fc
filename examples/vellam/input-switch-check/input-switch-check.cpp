// input-switch-check: two test patterns feed one window through an "input-selector", which
// switches between them five times a second.

#include <pmf/pmf.h>

#include <cstdlib>

namespace {

// Builds a pipeline in which two test streams meet at a selector and go on to one window, then
// lets a GLib main loop drive it. A timer callback reads which selector input is active and sets
// the other one, while the bus watch ends the loop on an error or at end of stream. The loop is a
// global because the bus callback is registered without user data; the timer receives the selector
// as its argument instead.
GMainLoop *loop;

gboolean my_bus_callback(PmfBus *, PmfMessage *message, gpointer) {
  g_print("Got %s message\n", pmf_message_type_get_name(PMF_MESSAGE_TYPE(message)));
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_ERROR: {
      GError *err = nullptr;
      gchar *debug = nullptr;
      pmf_message_parse_error(message, &err, &debug);
      g_print("Error: %s\n", err->message);
      g_error_free(err);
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
  // TRUE keeps the watch installed for the next message.
  return TRUE;
}

gboolean switch_timer(gpointer data) {
  auto *video_switch = static_cast<PmfElement *>(data);
  g_message("switching");
  gint nb_sources = 0;
  PmfPad *active_pad = nullptr;
  // Reading an object property yields a reference of our own, so active_pad is released below; it
  // stays null when no input is active yet.
  g_object_get(video_switch, "n-pads", &nb_sources, "active-pad", &active_pad, NULL);
  gchar *active_name = active_pad ? pmf_object_get_name(PMF_OBJECT(active_pad)) : nullptr;
  // With sink0 active this picks sink1; with sink1 active it picks sink0. No active pad also leads
  // to sink0, because g_strcmp0 accepts a null name.
  PmfPad *new_pad = pmf_element_get_static_pad(
      video_switch, g_strcmp0(active_name, "sink0") == 0 ? "sink1" : "sink0");
  g_object_set(video_switch, "active-pad", new_pad, NULL);
  if (new_pad)
    pmf_object_unref(new_pad);
  g_message("current number of sources : %d, active source %s", nb_sources,
            active_name ? active_name : "(NULL)");
  g_free(active_name);
  if (active_pad)
    pmf_object_unref(active_pad);
  // The timer lives as long as the selector is PLAYING: a tick that finds it in another state
  // returns FALSE, which removes the timer.
  return PMF_STATE(video_switch) == PMF_STATE_PLAYING;
}

void last_message_received(GObject *segment, GParamSpec *, gpointer) {
  gchar *last_message = nullptr;
  // GObject treats underscores and dashes in property names alike, so this is the property whose
  // notify signal main connects. The string is a copy, freed here.
  g_object_get(segment, "last_message", &last_message, NULL);
  g_print("last-message: %s\n", last_message);
  g_free(last_message);
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  loop = g_main_loop_new(nullptr, FALSE);

  PmfElement *pipeline = pmf_pipeline_new("pipeline");
  PmfElement *src1 = pmf_element_factory_make("videotestsrc", "src1");
  g_object_set(src1, "pattern", 0, NULL);
  PmfElement *src2 = pmf_element_factory_make("videotestsrc", "src2");
  g_object_set(src2, "pattern", 1, NULL);
  PmfElement *capsfilter = pmf_element_factory_make("capsfilter", "caps0");
  PmfCaps *caps = pmf_caps_from_string("video/x-raw-rgb,width=640,height=480");
  g_object_set(capsfilter, "caps", caps, NULL);
  pmf_caps_unref(caps);
  PmfElement *sink1_sync = pmf_element_factory_make("identity", "sink0_sync");
  // Each branch gets its own syncing identity, so buffers are paced before they reach the
  // selector, and the window's sink has its sync turned off.
  g_object_set(sink1_sync, "sync", TRUE, NULL);
  PmfElement *sink2_sync = pmf_element_factory_make("identity", "sink1_sync");
  g_object_set(sink2_sync, "sync", TRUE, NULL);
  PmfElement *video_switch = pmf_element_factory_make("input-selector", "video_switch");
  PmfElement *segment = pmf_element_factory_make("identity", "identity-segment");
  g_object_set(segment, "silent", TRUE, NULL);
  g_signal_connect(segment, "notify::last-message", G_CALLBACK(last_message_received), nullptr);
  g_object_set(segment, "single-segment", TRUE, NULL);
  PmfElement *video_sink = pmf_element_factory_make("ximagesink", "video_sink");
  g_object_set(video_sink, "sync", FALSE, NULL);

  // The pipeline takes over the elements here, which is why main later releases the pipeline
  // alone. Linking comes after, since elements need a common parent.
  pmf_bin_add_many(PMF_BIN(pipeline), src1, src2, segment, video_switch, capsfilter, sink1_sync,
                   sink2_sync, video_sink, NULL);
  pmf_element_link(src1, sink1_sync);
  pmf_element_link(sink1_sync, video_switch);
  pmf_element_link(src2, capsfilter);
  pmf_element_link(capsfilter, sink2_sync);
  pmf_element_link(sink2_sync, video_switch);
  pmf_element_link(video_switch, segment);
  pmf_element_link(segment, video_sink);

  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(pipeline));
  pmf_bus_add_watch(bus, my_bus_callback, nullptr);
  pmf_object_unref(bus);
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  // At 200 ms a tick, an input that was switched away is active again 400 ms later.
  g_timeout_add(200, switch_timer, video_switch);
  g_main_loop_run(loop);

  pmf_element_set_state(pipeline, PMF_STATE_READY);
  pmf_object_unref(pipeline);
  exit(0);
}
