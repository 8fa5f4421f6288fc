// level-print: the RMS, peak and decay levels of each channel of a tone, for each message of
// "level".

#include <pmf/pmf.h>

#include <cmath>

namespace {

// Returns TRUE on each path, since FALSE would remove the watch and end the printing after one
// message.
gboolean message_handler(PmfBus *, PmfMessage *message, gpointer) {
  if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_ELEMENT)
    return TRUE;
  const PmfStructure *s = pmf_message_get_structure(message);
  if (g_strcmp0(pmf_structure_get_name(s), "level") != 0)
    return TRUE;
  PmfClockTime endtime;
  if (!pmf_structure_get_clock_time(s, "endtime", &endtime)) {
    g_warning("Could not parse endtime");
    // The levels are still worth printing without a time, so zero stands in for it.
    endtime = 0;
  }
  const GValue *rms_list = pmf_structure_get_value(s, "rms");
  const GValue *peak_list = pmf_structure_get_value(s, "peak");
  const GValue *decay_list = pmf_structure_get_value(s, "decay");
  // The length of the RMS list bounds the loop for all three lists, so peak and decay must hold at
  // least as many entries.
  const gint channels = static_cast<gint>(pmf_value_list_get_size(rms_list));
  g_print("endtime: %" PMF_TIME_FORMAT ", channels: %d\n", PMF_TIME_ARGS(endtime), channels);
  for (gint i = 0; i < channels; ++i) {
    g_print("channel %d\n", i);
    const gdouble rms_db = g_value_get_double(pmf_value_list_get_value(rms_list, i));
    const gdouble peak_db = g_value_get_double(pmf_value_list_get_value(peak_list, i));
    const gdouble decay_db = g_value_get_double(pmf_value_list_get_value(decay_list, i));
    g_print("    RMS: %f dB, peak: %f dB, decay: %f dB\n", rms_db, peak_db, decay_db);
    // Turns decibels into a linear amplitude: 0 dB gives 1.0, -20 dB gives 0.1 and -40 dB gives
    // 0.01.
    g_print("    normalized rms value: %f\n", pow(10, rms_db / 20));
  }
  return TRUE;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);

  PmfElement *pipeline = pmf_pipeline_new(nullptr);
  g_assert(pipeline);
  PmfElement *audiotestsrc = pmf_element_factory_make("audiotestsrc", nullptr);
  g_assert(audiotestsrc);
  PmfElement *audioconvert = pmf_element_factory_make("audioconvert", nullptr);
  g_assert(audioconvert);
  PmfElement *level = pmf_element_factory_make("level", nullptr);
  g_assert(level);
  PmfElement *fakesink = pmf_element_factory_make("fakesink", nullptr);
  g_assert(fakesink);
  pmf_bin_add_many(PMF_BIN(pipeline), audiotestsrc, audioconvert, level, fakesink, NULL);

  if (!pmf_element_link(audiotestsrc, audioconvert))
    g_error("Failed to link audiotestsrc and audioconvert");
  // The filtered link fixes the stream at two channels, so the handler reports channels 0 and 1.
  PmfCaps *caps = pmf_caps_from_string("audio/x-raw-int,channels=2");
  if (!pmf_element_link_filtered(audioconvert, level, caps))
    g_error("Failed to link audioconvert and level");
  pmf_caps_unref(caps);
  if (!pmf_element_link(level, fakesink))
    g_error("Failed to link level and fakesink");

  g_object_set(G_OBJECT(level), "message", TRUE, NULL);
  // Syncing to the clock paces the messages in real time; without it the tone would run through as
  // fast as it can be produced.
  g_object_set(G_OBJECT(fakesink), "sync", TRUE, NULL);

  PmfBus *bus = pmf_element_get_bus(pipeline);
  // The watch is served by the default main context, so message_handler first runs inside
  // g_main_loop_run; messages posted earlier wait on the bus.
  pmf_bus_add_watch(bus, message_handler, nullptr);
  pmf_object_unref(bus);

  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
