// decode-to-end: decodes a file or URI from start to end into fake sinks.

#include "../playback-common/playback_common.h"

#include <cstring>

namespace {

// The bus carries state changes from every element in the pipeline, so the source check keeps the
// line from being printed once per element. Only the new state is asked for; the old and pending
// ones are passed as null.
void state_cb(PmfBus *, PmfMessage *message, gpointer data) {
  auto *pipeline = static_cast<PmfElement *>(data);
  if (PMF_MESSAGE_SRC(message) != PMF_OBJECT(pipeline))
    return;
  PmfState new_state;
  pmf_message_parse_state_changed(message, nullptr, &new_state, nullptr);
  if (new_state == PMF_STATE_PLAYING)
    g_print("Decoding ...\n");
}

// Links each new stream to a fake sink of its own and prints the outcome. The bin takes over the
// new sink when it is added, so only the pad reference is given back at the end.
void new_decoded_pad_cb(PmfElement *, PmfPad *pad, gboolean, gpointer data) {
  auto *pipeline = static_cast<PmfElement *>(data);
  PmfElement *fakesink = pmf_element_factory_make("fakesink", nullptr);
  PmfPad *sinkpad = pmf_element_get_static_pad(fakesink, "sink");
  pmf_bin_add(PMF_BIN(pipeline), fakesink);
  // Raised before the link is made, so the sink is ready when the first buffer arrives. The
  // pipeline may have passed this state change on to its children before this sink was added.
  pmf_element_set_state(fakesink, PMF_STATE_PLAYING);
  const PmfPadLinkReturn ret = pmf_pad_link(pad, sinkpad);
  const examples::PadName from(pad), to(sinkpad);
  if (PMF_PAD_LINK_SUCCESSFUL(ret))
    g_printerr("Linked %s:%s to %s:%s\n", from.parent(), from.pad(), to.parent(), to.pad());
  else
    g_printerr("Failed to link %s:%s to %s:%s (ret = %d)\n", from.parent(), from.pad(), to.parent(),
               to.pad(), ret);
  pmf_object_unref(sinkpad);
}

// The source's location: an argument holding "://" as it is, a file name as a "file" URI
// (made absolute and escaped, so that relative names and names with spaces or '#' work).
gchar *location_of(const char *arg) {
  // Both paths hand back a new string that the caller frees. A failed conversion prints its reason
  // and returns null, on which main stops.
  if (strstr(arg, "://"))
    return g_strdup(arg);
  GError *error = nullptr;
  gchar *uri = pmf_filename_to_uri(arg, &error);
  if (!uri) {
    g_printerr("Could not make a URI of %s: %s\n", arg, error->message);
    g_error_free(error);
  }
  return uri;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  if (argc != 2) {
    g_printerr("Decode file from start to end.\n");
    g_printerr("Usage: %s URI\n\n", argv[0]);
    return 1;
  }
  GMainLoop *loop = g_main_loop_new(nullptr, TRUE);
  PmfElement *pipeline = pmf_pipeline_new("pipeline");
  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(pipeline));
  examples::add_bus_printers(bus, loop);
  // The handler runs only while the bus has a signal watch, which the end of main removes.
  g_signal_connect(bus, "message::state-changed", G_CALLBACK(state_cb), pipeline);

  PmfElement *source = pmf_element_factory_make("gnomevfssrc", "source");
  g_assert(source);
  gchar *location = location_of(argv[1]);
  if (!location)
    return 1;
  g_object_set(source, "location", location, NULL);
  g_free(location);
  PmfElement *decoder = pmf_element_factory_make("decodebin", "decoder");
  g_assert(decoder);
  pmf_bin_add_many(PMF_BIN(pipeline), source, decoder, NULL);
  // Only the input side can be linked now: the decoder's output pads do not exist until it has
  // looked at the data, and new_decoded_pad_cb links them then.
  pmf_element_link_pads(source, "src", decoder, "sink");
  g_signal_connect(decoder, "new-decoded-pad", G_CALLBACK(new_decoded_pad_cb), pipeline);

  if (pmf_element_set_state(pipeline, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE) {
    g_print("could not play\n");
    return -1;
  }
  g_main_loop_run(loop);

  // Elements must be back in NULL before their last reference goes, so this comes ahead of the
  // unrefs.
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_bus_remove_signal_watch(bus);
  pmf_object_unref(pipeline);
  pmf_object_unref(bus);
  g_main_loop_unref(loop);
  // An error ended the loop: the run failed.
  return examples::bus_error_seen() ? 1 : 0;
}
