// spectrum-print: the magnitude and phase of 20 bands of a 6 kHz tone, for each message of
// "spectrum".

#include <pmf/pmf.h>

#include <cstdlib>

namespace {

// Plays a 6 kHz tone through a spectrum element into a fake sink and prints what the element
// reports. The element posts its results as messages on the pipeline's bus; the watch set in main
// passes them to message_handler on the main loop. The two constants tie both halves together:
// main configures the element and the sample rate with them, and the handler uses them to walk the
// bands and label their frequencies.
constexpr guint kBands = 20;
constexpr guint kRate = 32000;

gboolean message_handler(PmfBus *, PmfMessage *message, gpointer) {
  if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_ELEMENT)
    return TRUE;
  const PmfStructure *s = pmf_message_get_structure(message);
  if (g_strcmp0(pmf_structure_get_name(s), "spectrum") != 0)
    return TRUE;
  PmfClockTime endtime;
  // Without an end time the message is still printed, with the "none" time in its place.
  if (!pmf_structure_get_clock_time(s, "endtime", &endtime))
    endtime = PMF_CLOCK_TIME_NONE;
  g_print("New spectrum message, endtime %" PMF_TIME_FORMAT "\n", PMF_TIME_ARGS(endtime));
  const GValue *magnitudes = pmf_structure_get_value(s, "magnitude");
  const GValue *phases = pmf_structure_get_value(s, "phase");
  for (guint i = 0; i < kBands; ++i) {
    // The centre of band i: the bands split 0 to kRate / 2 evenly, here 16000 / 20 = 800 Hz each.
    // Band 0 gives 8000 / 20 = 400 Hz, and band 7 gives (112000 + 8000) / 20 = 6000 Hz, where the
    // tone lies.
    const gdouble freq = (gdouble)((kRate / 2) * i + kRate / 4) / kBands;
    const GValue *mag = pmf_value_list_get_value(magnitudes, i);
    const GValue *phase = pmf_value_list_get_value(phases, i);
    if (mag && phase)
      g_print("band %d (freq %g): magnitude %f dB phase %f\n", i, freq, g_value_get_float(mag),
              g_value_get_float(phase));
  }
  g_print("\n");
  return TRUE;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);

  PmfElement *bin = pmf_pipeline_new("bin");
  PmfElement *src = pmf_element_factory_make("audiotestsrc", "src");
  g_object_set(src, "wave", 0, "freq", 6000.0, NULL);
  PmfElement *audioconvert = pmf_element_factory_make("audioconvert", nullptr);
  g_assert(audioconvert);
  PmfElement *spectrum = pmf_element_factory_make("spectrum", "spectrum");
  // "message-phase" is what adds the "phase" list that message_handler reads next to "magnitude".
  g_object_set(spectrum, "bands", kBands, "threshold", -80, "message", TRUE, "message-phase", TRUE,
               NULL);
  PmfElement *sink = pmf_element_factory_make("fakesink", "sink");
  // With sync on, the fake sink keeps to the clock, so the spectra arrive at playing speed and not
  // as fast as they can be computed.
  g_object_set(sink, "sync", TRUE, NULL);
  pmf_bin_add_many(PMF_BIN(bin), src, audioconvert, spectrum, sink, NULL);

  // Pins the rate at the spectrum's input to kRate; at another rate the printed frequencies would
  // be wrong.
  PmfCaps *caps = pmf_caps_new_simple("audio/x-raw-int", "rate", G_TYPE_INT, kRate, NULL);
  if (!pmf_element_link(src, audioconvert) ||
      !pmf_element_link_filtered(audioconvert, spectrum, caps) ||
      !pmf_element_link(spectrum, sink)) {
    g_printerr("can't link elements\n");
    exit(1);
  }
  pmf_caps_unref(caps);

  PmfBus *bus = pmf_element_get_bus(bin);
  pmf_bus_add_watch(bus, message_handler, nullptr);
  pmf_object_unref(bus);

  pmf_element_set_state(bin, PMF_STATE_PLAYING);
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);

  pmf_element_set_state(bin, PMF_STATE_NULL);
  pmf_object_unref(bin);
  g_main_loop_unref(loop);
  return 0;
}
