// decode-stream-report: prerolls a file through "decodebin" into a fake sink per stream and
// prints the caps and duration of each stream.

#include "../playback-common/playback_common.h"

#include <cstdlib>
#include <cstring>

namespace {

// Process-wide: the program ends with the pipeline still paused.
PmfElement *pipeline;

// Gives each decoded stream its own sink, so that every branch has somewhere to preroll. The
// pipeline comes in as |data|, set where main connects the signal.
void new_decoded_pad_cb(PmfElement *, PmfPad *pad, gboolean, gpointer data) {
  auto *bin = static_cast<PmfElement *>(data);
  PmfElement *fakesink = pmf_element_factory_make("fakesink", nullptr);
  pmf_bin_add(PMF_BIN(bin), fakesink);
  PmfPad *sinkpad = pmf_element_get_static_pad(fakesink, "sink");
  if (PMF_PAD_LINK_SUCCESSFUL(pmf_pad_link(pad, sinkpad))) {
    // The sink joins while the pipeline is already on its way to PAUSED, so its own state has to
    // be raised here; left in NULL it would accept no data.
    pmf_element_set_state(fakesink, PMF_STATE_PAUSED);
  } else {
    const examples::PadName from(pad), to(sinkpad);
    g_warning("Failed to link %s:%s to %s:%s", from.parent(), from.pad(), to.parent(), to.pad());
    // Drops the sink from the bin again, after the warning has read the pad names.
    pmf_bin_remove(PMF_BIN(bin), fakesink);
  }
  pmf_object_unref(sinkpad);
}

// The poll has a timeout of 0: it takes an error already waiting on the bus and does not block.
// With none there, the message line stays blank and |text| stands alone.
void show_error(const char *text, PmfBus *bus) {
  PmfMessage *message = pmf_bus_poll(bus, PMF_MESSAGE_ERROR, 0);
  GError *error = nullptr;
  gchar *debug = nullptr;
  if (message)
    pmf_message_parse_error(message, &error, &debug);
  g_print("ERROR: %s\n", text);
  g_print("       %s\n", error ? error->message : "");
  if (debug)
    g_print("\ndebug: %s\n\n", debug);
  g_free(debug);
  if (error)
    g_error_free(error);
  if (message)
    pmf_message_unref(message);
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  pipeline = pmf_pipeline_new("pipeline");
  g_assert(pipeline);
  PmfElement *filesrc = pmf_element_factory_make("filesrc", "filesrc");
  g_assert(filesrc);
  PmfElement *decodebin = pmf_element_factory_make("decodebin", "decodebin");
  g_assert(decodebin);
  pmf_bin_add_many(PMF_BIN(pipeline), filesrc, decodebin, NULL);
  pmf_element_link(filesrc, decodebin);

  if (argc < 2) {
    g_print("usage: %s <filenames>\n", argv[0]);
    exit(-1);
  }
  const char *location = argv[1];
  if (g_str_has_prefix(location, "file://"))
    location += strlen("file://");
  g_object_set(filesrc, "location", location, NULL);
  // Connected before the move to PAUSED, since the pads appear during that change.
  g_signal_connect(decodebin, "new-decoded-pad", G_CALLBACK(new_decoded_pad_cb), pipeline);

  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(pipeline));
  g_print("pause..\n");
  if (pmf_element_set_state(pipeline, PMF_STATE_PAUSED) == PMF_STATE_CHANGE_FAILURE) {
    show_error("Could not go to PAUSED state", bus);
    exit(-1);
  }
  g_print("waiting..\n");
  // The change to PAUSED may still be going on when set_state returns. This waits without a time
  // limit until it ends, and takes any result other than SUCCESS as a failure.
  if (pmf_element_get_state(pipeline, nullptr, nullptr, PMF_CLOCK_TIME_NONE) !=
      PMF_STATE_CHANGE_SUCCESS) {
    show_error("Failed to complete state change to PAUSED", bus);
    exit(-1);
  }
  g_print("stats..\n");
  examples::print_stream_report(decodebin);
  return 0;
}
