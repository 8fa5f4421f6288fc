// band-gain-sweep: plays a file through an N-band equaliser and sweeps the gain of each band
// down and up, then of all bands together, until the stream ends or fails.

#include <pmf/pmf.h>

#include <cstdlib>
#include <initializer_list>

// Builds a playbin whose audio goes through a bin of equalizer, converter and audio sink, then
// keeps changing band gains while the file plays. main sets everything up and stores the bus in
// the shared pipeline_bus, which has to be set before the first sweep or show_pending_message.
// Each gain change waits on that bus for up to 100 ms, so one wait both paces the sweep and
// notices the end. A TRUE from check_bus passes up through the gain setter and sweep to main,
// which then leaves its loop and stops the pipeline.
PMF_DEBUG_CATEGORY_STATIC(equalizertest_debug);
#define PMF_CAT_DEFAULT equalizertest_debug

namespace {

PmfBus *pipeline_bus;

// Whether an error or the end of the stream arrived within |wait|; prints it.
gboolean check_bus(PmfClockTime wait) {
  // The mask limits the result to errors and end of stream. Null means the wait ran out with
  // neither, which is the normal case during a sweep.
  PmfMessage *message = pmf_bus_poll(
      pipeline_bus, static_cast<PmfMessageType>(PMF_MESSAGE_ERROR | PMF_MESSAGE_EOS), wait);
  if (!message)
    return FALSE;
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
    GError *error = nullptr;
    gchar *debug = nullptr;
    pmf_message_parse_error(message, &error, &debug);
    PMF_ERROR("ERROR: %s [%s]", error->message, debug);
    g_print("\n===========> ERROR: %s\n%s\n\n", error->message, debug);
    g_error_free(error);
    g_free(debug);
  } else {
    g_print("\n === EOS ===\n\n");
  }
  pmf_message_unref(message);
  return TRUE;
}

gboolean equalizer_set_band_value_and_wait(PmfElement *equalizer, guint band, gdouble val) {
  // Bands are children of the equalizer and are reached by index, so |band| must be below
  // "num-bands". The lookup returns a reference, which is dropped again right after the gain is
  // set.
  PmfObject *child = pmf_child_proxy_get_child_by_index(PMF_CHILD_PROXY(equalizer), band);
  g_object_set(child, "gain", val, NULL);
  pmf_object_unref(child);
  g_print("Band %2d: %.2f\n", band, val);
  return check_bus(100 * PMF_MSECOND);
}

// All gains are changed first and the bus is checked once afterwards, so a step takes 100 ms
// however many bands there are.
gboolean equalizer_set_all_band_values_and_wait(PmfElement *equalizer, guint num, gdouble val) {
  for (guint i = 0; i < num; ++i) {
    PmfObject *child = pmf_child_proxy_get_child_by_index(PMF_CHILD_PROXY(equalizer), i);
    g_object_set(child, "gain", val, NULL);
    pmf_object_unref(child);
  }
  g_print("All bands: %.2f\n", val);
  return check_bus(100 * PMF_MSECOND);
}

// Sweeps |from| to |to| in steps of |step| dB through |set|; TRUE as soon as the bus spoke.
template <typename Set>
gboolean sweep(gdouble from, gdouble to, gdouble step, Set set) {
  // The sign of |step| picks the comparison, and both ends are included: -24 to 12 by 0.5 gives 73
  // values, about 7.3 s at 100 ms each. Steps of 0.5 are exact in binary, so no rounding error
  // builds up and the last value is exactly 12.
  for (gdouble v = from; step > 0 ? v <= to : v >= to; v += step) {
    if (set(v))
      return TRUE;
  }
  return FALSE;
}

// Creates the sink |factory|, announcing the try.
PmfElement *try_sink(const gchar *factory) {
  g_print("Trying audiosink '%s' ...", factory);
  PmfElement *sink = pmf_element_factory_make(factory, "sink");
  g_print("%s\n", sink ? "ok" : "element couldn't be created");
  return sink;
}

// Prints an error or end of stream waiting on the bus, for at most a second.
void show_pending_message() {
  check_bus(PMF_SECOND);
}

}  // namespace

int main(int argc, char *argv[]) {
  gchar *opt_audiosink = nullptr;
  gchar **filenames = nullptr;
  const GOptionEntry options[] = {
      {"audiosink", '\0', 0, G_OPTION_ARG_STRING, &opt_audiosink,
       "audiosink to use (default: autoaudiosink)", nullptr},
      {G_OPTION_REMAINING, '\0', 0, G_OPTION_ARG_FILENAME_ARRAY, &filenames, nullptr, nullptr},
      {nullptr, '\0', 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext *ctx = g_option_context_new("FILENAME");
  g_option_context_add_main_entries(ctx, options, nullptr);
  // The library's option group also initialises the library during parsing, which is why there is
  // no separate init call before the element factories are used.
  g_option_context_add_group(ctx, pmf_init_get_option_group());
  GError *err = nullptr;
  // g_error ends the program, so nothing below runs with half-parsed options.
  if (!g_option_context_parse(ctx, &argc, &argv, &err))
    g_error("Error parsing command line options: %s", err->message);
  g_option_context_free(ctx);

  if (!equalizertest_debug)
    PMF_DEBUG_CATEGORY_INIT(equalizertest_debug, "equalizertest", 0, "eqtest");

  // Leftover arguments are collected in |filenames|, and the first one is the file that gets
  // played.
  if (!filenames || !filenames[0]) {
    g_printerr("Please specify a file to play back\n");
    return -1;
  }

  PmfElement *playbin = pmf_element_factory_make("playbin", "playbin");
  if (!playbin)
    g_error("Couldn't create 'playbin' element");

  PmfElement *sink = nullptr;
  if (opt_audiosink)
    sink = try_sink(opt_audiosink);
  // A fallback is tried only while there is no sink yet, so a requested sink that cannot be
  // created falls through to this list in order.
  for (const gchar *fallback : {"autoaudiosink", "alsasink", "osssink"}) {
    if (!sink)
      sink = try_sink(fallback);
  }
  g_assert(sink != NULL);

  PmfElement *bin = pmf_bin_new("ausinkbin");
  g_assert(bin != NULL);
  PmfElement *eq = pmf_element_factory_make("equalizer-nbands", "equalizer");
  g_assert(eq != NULL);
  PmfElement *auconv = pmf_element_factory_make("audioconvert", "eqauconv");
  g_assert(auconv != NULL);
  // The bin takes over the three elements. |eq| stays usable as a plain pointer for as long as
  // playbin holds the bin.
  pmf_bin_add_many(PMF_BIN(bin), eq, auconv, sink, NULL);
  if (!pmf_element_link(eq, auconv))
    g_error("Failed to link equalizer to audioconvert");
  if (!pmf_element_link(auconv, sink))
    g_error("Failed to link audioconvert to audio sink");
  // The ghost pad exposes the equalizer's input as the input of the bin. Without it playbin would
  // have no pad on the bin to link its audio to.
  PmfPad *eq_sinkpad = pmf_element_get_static_pad(eq, "sink");
  g_assert(eq_sinkpad != NULL);
  pmf_element_add_pad(bin, pmf_ghost_pad_new(nullptr, eq_sinkpad));
  pmf_object_unref(eq_sinkpad);

  // The name is made absolute and escaped, so that relative names and names with "%", "#",
  // "?" or spaces open the file they name.
  gchar *cwd = g_get_current_dir();
  gchar *absolute = g_path_is_absolute(filenames[0]) ? g_strdup(filenames[0])
                                                     : g_build_filename(cwd, filenames[0], nullptr);
  g_free(cwd);
  gchar *uri = pmf_filename_to_uri(absolute, nullptr);
  g_free(absolute);
  g_object_set(playbin, "audio-sink", bin, "uri", uri, NULL);
  g_free(uri);
  pipeline_bus = pmf_element_get_bus(playbin);

  if (pmf_element_set_state(playbin, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE) {
    g_printerr("Failed to set playbin to PLAYING\n");
    show_pending_message();
    return -1;
  }
  // Going to PLAYING may finish in the background, so the result is awaited here. ASYNC after the
  // 5 seconds means it is still under way, while any other value than SUCCESS counts as failed.
  const PmfStateChangeReturn ret = pmf_element_get_state(playbin, nullptr, nullptr, 5 * PMF_SECOND);
  if (ret == PMF_STATE_CHANGE_ASYNC) {
    g_printerr("Failed to go to PLAYING in 5 seconds, bailing out\n");
    return -1;
  }
  if (ret != PMF_STATE_CHANGE_SUCCESS) {
    g_printerr("State change to PLAYING failed\n");
    show_pending_message();
    return -1;
  }

  g_print("Playing ...\n");
  guint num_bands = 0;
  g_object_get(eq, "num-bands", &num_bands, NULL);
  g_print("%u bands.\n", num_bands);

  while (true) {
    gboolean done = FALSE;
    // Each band goes up, down and up again, 3 x 73 = 219 steps or about 22 s, and is left at 12 dB
    // when the next band starts. The || chain skips the remaining sweeps once one returns TRUE.
    for (guint band = 0; band < num_bands && !done; ++band) {
      auto set = [&](gdouble v) { return equalizer_set_band_value_and_wait(eq, band, v); };
      done = sweep(-24.0, 12.0, 0.5, set) || sweep(12.0, -24.0, -0.5, set) ||
             sweep(-24.0, 12.0, 0.5, set);
    }
    auto set_all = [&](gdouble v) {
      return equalizer_set_all_band_values_and_wait(eq, num_bands, v);
    };
    // Starts at 0 dB for all bands, rises to 12, falls to -24 and comes back to 0: 25 + 73 + 49 =
    // 147 steps. The next round therefore begins with every band flat.
    done = done || sweep(0.0, 12.0, 0.5, set_all) || sweep(12.0, -24.0, -0.5, set_all) ||
           sweep(-24.0, 0.0, 0.5, set_all);
    if (done)
      break;
  }

  // The pipeline has to be in the NULL state before its last reference goes.
  pmf_element_set_state(playbin, PMF_STATE_NULL);
  pmf_object_unref(pipeline_bus);
  pmf_object_unref(playbin);
  g_strfreev(filenames);
  g_free(opt_audiosink);
  return 0;
}
