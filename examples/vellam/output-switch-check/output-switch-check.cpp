// output-switch-check: one live test stream alternates between two video windows through an
// "output-selector", once a second, until the source's 500 frames are played.

#include <pmf/pmf.h>

namespace {

// Sends one test stream into a selector with two outputs, each leading through a converter to its
// own video sink. main requests the two output pads and keeps them in these globals; a timer
// callback then compares the active pad with them and activates the other. The bus callback gets
// the main loop as user data and quits it on an error or at end of stream, after which main
// removes both callbacks and takes the pipeline down. The pads must be set before the loop runs,
// as the timer callback relies on them.
PmfPad *osel_src1;
PmfPad *osel_src2;

gboolean my_bus_callback(PmfBus *, PmfMessage *message, gpointer data) {
  auto *loop = static_cast<GMainLoop *>(data);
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
  // Keeps the watch in place; main removes it by its id after the loop.
  return TRUE;
}

// "parent:pad" parts for the switch line: "(NULL)" for a missing name, "''" for a missing
// object. Both are new strings.
void pad_names(PmfPad *pad, gchar **parent_name, gchar **pad_name) {
  // A pad without a parent and a missing pad both end up with a null parent here, so both print ''
  // for that part.
  PmfObject *parent = pad ? pmf_object_get_parent(PMF_OBJECT(pad)) : nullptr;
  gchar *name = parent ? pmf_object_get_name(parent) : nullptr;
  *parent_name = g_strdup(parent ? (name ? name : "(NULL)") : "''");
  g_free(name);
  if (parent)
    pmf_object_unref(parent);
  // Copying the constants as well as the real names lets the caller free both results in the same
  // way.
  name = pad ? pmf_object_get_name(PMF_OBJECT(pad)) : nullptr;
  *pad_name = g_strdup(pad ? (name ? name : "(NULL)") : "''");
  g_free(name);
}

gboolean switch_cb(gpointer data) {
  auto *sel = static_cast<PmfElement *>(data);
  PmfPad *old_pad = nullptr;
  g_object_get(sel, "active-pad", &old_pad, NULL);
  // Pointer comparison is enough, since main holds these very pads. If the second pad or none is
  // active, the first is chosen.
  PmfPad *new_pad = old_pad == osel_src1 ? osel_src2 : osel_src1;
  g_object_set(sel, "active-pad", new_pad, NULL);
  gchar *old_parent, *old_name, *new_parent, *new_name;
  // With no pad active before, the line reads "switched from '':'' to" and the new pad's parent
  // and name.
  pad_names(old_pad, &old_parent, &old_name);
  pad_names(new_pad, &new_parent, &new_name);
  g_print("switched from %s:%s to %s:%s\n", old_parent, old_name, new_parent, new_name);
  g_free(old_parent);
  g_free(old_name);
  g_free(new_parent);
  g_free(new_name);
  // old_pad came with a reference from g_object_get, while new_pad is borrowed from main's globals
  // and must not be released here.
  if (old_pad)
    pmf_object_unref(old_pad);
  return TRUE;
}

// An automatic video sink's chosen sink neither waits for the clock nor holds up the state
// change.
void on_bin_element_added(PmfBin *, PmfElement *element, gpointer) {
  // The selector feeds one output at a time, so the other window may have no frame to preroll
  // with; with async off, the pipeline does not wait for it.
  g_object_set(element, "sync", FALSE, "async", FALSE, NULL);
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);

  PmfElement *pipeline = pmf_pipeline_new("pipeline");
  PmfElement *src = pmf_element_factory_make("videotestsrc", "src");
  PmfElement *c0 = pmf_element_factory_make("ffmpegcolorspace", nullptr);
  PmfElement *toverlay = pmf_element_factory_make("timeoverlay", "timeoverlay");
  PmfElement *osel = pmf_element_factory_make("output-selector", "osel");
  PmfElement *c1 = pmf_element_factory_make("ffmpegcolorspace", nullptr);
  PmfElement *c2 = pmf_element_factory_make("ffmpegcolorspace", nullptr);
  PmfElement *sink1 = pmf_element_factory_make("autovideosink", "sink1");
  PmfElement *sink2 = pmf_element_factory_make("autovideosink", "sink2");
  if (!pipeline || !src || !c0 || !toverlay || !osel || !c1 || !c2 || !sink1 || !sink2) {
    g_print("missing element\n");
    return -1;
  }
  // From here the pipeline owns the elements, and the pointers below stay valid as long as it
  // does.
  pmf_bin_add_many(PMF_BIN(pipeline), src, c0, toverlay, osel, c1, c2, sink1, sink2, NULL);

  g_object_set(src, "is-live", TRUE, NULL);
  g_object_set(src, "do-timestamp", TRUE, NULL);
  // The limited buffer count is what brings the end-of-stream message, and with it the normal end
  // of the loop.
  g_object_set(src, "num-buffers", 500, NULL);
  g_object_set(osel, "resend-latest", TRUE, NULL);
  // Connected before any state change, because the automatic sink creates its real sink while
  // changing state.
  g_signal_connect(sink1, "element-added", G_CALLBACK(on_bin_element_added), nullptr);
  g_signal_connect(sink2, "element-added", G_CALLBACK(on_bin_element_added), nullptr);

  if (!pmf_element_link_many(src, c0, toverlay, osel, NULL)) {
    g_print("linking failed\n");
    return -1;
  }
  // A requested pad comes with a reference and also has to be given back to the selector, which
  // main does at the end.
  osel_src1 = pmf_element_get_request_pad(osel, "src%d");
  PmfPad *sinkpad = pmf_element_get_static_pad(c1, "sink");
  if (pmf_pad_link(osel_src1, sinkpad) != PMF_PAD_LINK_OK) {
    g_print("linking output 1 converter failed\n");
    return -1;
  }
  // Only our reference goes; the converter keeps its pad, and the variable is reused for the
  // second output.
  pmf_object_unref(sinkpad);
  if (!pmf_element_link(c1, sink1)) {
    g_print("linking output 1 failed\n");
    return -1;
  }
  osel_src2 = pmf_element_get_request_pad(osel, "src%d");
  sinkpad = pmf_element_get_static_pad(c2, "sink");
  if (pmf_pad_link(osel_src2, sinkpad) != PMF_PAD_LINK_OK) {
    g_print("linking output 2 converter failed\n");
    return -1;
  }
  pmf_object_unref(sinkpad);
  if (!pmf_element_link(c2, sink2)) {
    g_print("linking output 2 failed\n");
    return -1;
  }

  const guint timer = g_timeout_add(1000, switch_cb, osel);
  PmfBus *bus = pmf_element_get_bus(pipeline);
  const guint watch = pmf_bus_add_watch(bus, my_bus_callback, loop);
  pmf_object_unref(bus);

  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  g_main_loop_run(loop);

  // The timer holds the selector without a reference, so it is removed before the pipeline that
  // owns the selector is released.
  g_source_remove(timer);
  g_source_remove(watch);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  // Giving the pads back needs a live selector, so this comes before the pipeline's unref; the
  // references from the requests are dropped separately.
  pmf_element_release_request_pad(osel, osel_src1);
  pmf_element_release_request_pad(osel, osel_src2);
  pmf_object_unref(osel_src1);
  pmf_object_unref(osel_src2);
  pmf_object_unref(pipeline);
  g_main_loop_unref(loop);
  return 0;
}
