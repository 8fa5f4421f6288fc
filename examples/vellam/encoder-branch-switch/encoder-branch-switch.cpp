// encoder-branch-switch: one tone through an output selector into three branches that resample
// to different rates, gathered again by an input selector; the output selector switches to a
// random branch every second.

#include <pmf/pmf.h>

namespace {

// Prints every message, then ends the loop on an error or at end of stream. It returns TRUE in
// every case, as FALSE would remove the watch; main removes it by its id.
gboolean my_bus_callback(PmfBus *, PmfMessage *message, gpointer data) {
  auto *loop = static_cast<GMainLoop *>(data);
  g_print("Got %s message from %s\n", pmf_message_type_get_name(PMF_MESSAGE_TYPE(message)),
          PMF_MESSAGE_SRC_NAME(message));
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_ERROR: {
      GError *err = nullptr;
      gchar *debug = nullptr;
      pmf_message_parse_error(message, &err, &debug);
      g_print("Error: %s (%s)\n", err->message, debug);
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
  return TRUE;
}

// Timer callback. The upper bound of the random range is excluded, so |other| is 0, 1 or 2, one
// for each branch main adds. The same number can come up twice in a row, which leaves the branch
// as it was. TRUE keeps the timer going.
gboolean do_switch(gpointer data) {
  auto *pipeline = static_cast<PmfElement *>(data);
  const int other = g_random_int_range(0, 3);
  g_print("switching to %d\n", other);
  PmfElement *select = pmf_bin_get_by_name(PMF_BIN(pipeline), "select");
  gchar *name = g_strdup_printf("src%d", other);
  // A 2 gives "src2", the output pad of the third branch. The lookup finds request pads that
  // already exist and makes no new one.
  PmfPad *pad = pmf_element_get_static_pad(select, name);
  g_object_set(select, "active-pad", pad, NULL);
  if (pad)
    pmf_object_unref(pad);
  g_free(name);
  pmf_object_unref(select);
  return TRUE;
}

// Builds a bin that resamples to the rate in |capsstr|: the caps filter lets only that format
// through, which forces the resampler before it to convert. The caller adds the bin to a pipeline,
// which then owns it.
PmfElement *create_branch(const gchar *capsstr) {
  PmfElement *result = pmf_bin_new(nullptr);
  g_assert(result);
  PmfElement *audioresample = pmf_element_factory_make("audioresample", nullptr);
  g_assert(audioresample);
  PmfElement *capsfilter = pmf_element_factory_make("capsfilter", nullptr);
  g_assert(capsfilter);
  PmfElement *identity = pmf_element_factory_make("identity", nullptr);
  g_assert(identity);
  PmfCaps *caps = pmf_caps_from_string(capsstr);
  g_object_set(capsfilter, "caps", caps, NULL);
  pmf_caps_unref(caps);
  g_object_set(identity, "silent", TRUE, NULL);
  pmf_bin_add_many(PMF_BIN(result), audioresample, capsfilter, identity, NULL);
  pmf_element_link_many(audioresample, capsfilter, identity, NULL);

  PmfPad *pad = pmf_element_get_static_pad(audioresample, "sink");
  // Pads can be linked only between elements in the same bin, so the inner sink and source pads
  // are shown on the outside as ghost pads. add_branch finds them by the names "sink" and "src".
  pmf_element_add_pad(result, pmf_ghost_pad_new("sink", pad));
  pmf_object_unref(pad);
  pad = pmf_element_get_static_pad(identity, "src");
  pmf_element_add_pad(result, pmf_ghost_pad_new("src", pad));
  pmf_object_unref(pad);
  return result;
}

// Links a new branch between a new request pad of each selector.
void add_branch(PmfElement *pipeline, PmfElement *outputselect, PmfElement *inputselect,
                const gchar *capsstr) {
  PmfElement *branch = create_branch(capsstr);
  // Added before linking, because the branch and the selectors must share a parent for their pads
  // to link.
  pmf_bin_add(PMF_BIN(pipeline), branch);
  // The selector fills in the number, counting up from 0, so the order of the add_branch calls
  // decides which branch do_switch reaches under each number.
  PmfPad *srcpad = pmf_element_get_request_pad(outputselect, "src%d");
  PmfPad *sinkpad = pmf_element_get_static_pad(branch, "sink");
  pmf_pad_link(srcpad, sinkpad);
  pmf_object_unref(sinkpad);
  // Gives back only this reference; the request pad stays on its selector, where do_switch looks
  // it up later.
  pmf_object_unref(srcpad);
  srcpad = pmf_element_get_static_pad(branch, "src");
  sinkpad = pmf_element_get_request_pad(inputselect, "sink%d");
  pmf_pad_link(srcpad, sinkpad);
  pmf_object_unref(sinkpad);
  pmf_object_unref(srcpad);
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);

  PmfElement *result = pmf_pipeline_new("pipeline");
  g_assert(result);
  PmfElement *audiotestsrc = pmf_element_factory_make("audiotestsrc", nullptr);
  g_assert(audiotestsrc);
  // A limited number of buffers, so the run ends by itself: end of stream follows the last one and
  // quits the loop.
  g_object_set(audiotestsrc, "num-buffers", 1000, NULL);
  PmfElement *audiocaps = pmf_element_factory_make("capsfilter", nullptr);
  g_assert(audiocaps);
  PmfCaps *caps =
      pmf_caps_from_string("audio/x-raw-int,signed=true,width=16,depth=16,rate=48000,channels=1");
  g_object_set(audiocaps, "caps", caps, NULL);
  pmf_caps_unref(caps);
  PmfElement *outputselect = pmf_element_factory_make("output-selector", "select");
  g_assert(outputselect);
  PmfElement *inputselect = pmf_element_factory_make("input-selector", nullptr);
  g_assert(inputselect);
  // Lets buffers from all inputs through, so nothing here has to switch in step with the output
  // selector.
  g_object_set(inputselect, "select-all", TRUE, NULL);
  PmfElement *sink = pmf_element_factory_make("fakesink", nullptr);
  g_assert(sink);
  // Makes the sink wait for the clock. Without it the buffers would pass as fast as they could be
  // made, and the run could be over before the timer switched much.
  g_object_set(sink, "sync", TRUE, NULL);
  g_object_set(sink, "silent", TRUE, NULL);

  pmf_bin_add_many(PMF_BIN(result), audiotestsrc, audiocaps, outputselect, inputselect, sink, NULL);
  pmf_element_link_pads(audiotestsrc, "src", audiocaps, "sink");
  pmf_element_link_pads(audiocaps, "src", outputselect, "sink");
  pmf_element_link_pads(inputselect, "src", sink, "sink");

  // This branch keeps the source's rate of 48000; the next two go down to a third (16000) and a
  // sixth (8000).
  add_branch(result, outputselect, inputselect,
             "audio/x-raw-int,signed=true,width=16,depth=16,rate=48000,channels=1");
  add_branch(result, outputselect, inputselect,
             "audio/x-raw-int,signed=true,width=16,depth=16,rate=16000,channels=1");
  add_branch(result, outputselect, inputselect,
             "audio/x-raw-int,signed=true,width=16,depth=16,rate=8000,channels=1");

  g_signal_connect(result, "deep_notify", G_CALLBACK(pmf_object_default_deep_notify), nullptr);
  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(result));
  const guint watch = pmf_bus_add_watch(bus, my_bus_callback, loop);
  // The watch holds its own reference to the bus.
  pmf_object_unref(bus);

  g_print("Starting pipeline\n");
  pmf_element_set_state(result, PMF_STATE_PLAYING);
  const guint timer = g_timeout_add(1000, do_switch, result);
  g_main_loop_run(loop);

  g_print("Nulling pipeline\n");
  // The timer and watch go first, as do_switch uses the pipeline and my_bus_callback the loop,
  // both released below.
  g_source_remove(timer);
  g_source_remove(watch);
  pmf_element_set_state(result, PMF_STATE_NULL);
  pmf_object_unref(result);
  g_main_loop_unref(loop);
  return 0;
}
