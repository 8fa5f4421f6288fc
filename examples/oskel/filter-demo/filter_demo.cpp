/*
 * Runs a test source through a filter named by the caller and blocks in a GLib main loop until a
 * bus message ends the run. The caller's rate handler is connected before the pipeline starts, so
 * it is in place when the first rate is set; such handlers use double_array to pack coefficients
 * for a property. on_message shares just the loop with filter_demo_main, and quitting it leads to
 * the teardown.
 */
#include "examples/oskel/filter-demo/filter_demo.h"

namespace examples {

namespace {

void on_message(PmfBus *, PmfMessage *message, gpointer user_data) {
  auto *loop = static_cast<GMainLoop *>(user_data);
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_ERROR:
      // g_error aborts the process, so an error skips the teardown that a warning or end of stream
      // reaches.
      g_error("Got ERROR");
      break;
    case PMF_MESSAGE_WARNING:
      g_warning("Got WARNING");
      g_main_loop_quit(loop);
      break;
    case PMF_MESSAGE_EOS:
      g_main_loop_quit(loop);
      break;
    default:
      break;
  }
}

}  // namespace

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

GValueArray *double_array(const gdouble *values, guint count) {
  GValueArray *array = g_value_array_new(count);
  GValue v = G_VALUE_INIT;
  g_value_init(&v, G_TYPE_DOUBLE);
  for (guint i = 0; i < count; ++i) {
    // One scratch GValue serves all the elements, because g_value_array_append stores a copy.
    g_value_set_double(&v, values[i]);
    g_value_array_append(array, &v);
  }
  g_value_unset(&v);
  return array;
}

G_GNUC_END_IGNORE_DEPRECATIONS

int filter_demo_main(const char *factory, GCallback on_rate_changed) {
  pmf_init(nullptr, nullptr);

  PmfElement *pipeline = pmf_element_factory_make("pipeline", nullptr);
  PmfElement *src = pmf_element_factory_make("audiotestsrc", nullptr);
  g_object_set(src, "wave", 5, NULL);
  PmfElement *filter = pmf_element_factory_make(factory, nullptr);
  g_signal_connect(filter, "rate-changed", on_rate_changed, nullptr);
  PmfElement *conv = pmf_element_factory_make("audioconvert", nullptr);
  PmfElement *sink = pmf_element_factory_make("autoaudiosink", nullptr);
  g_return_val_if_fail(sink != NULL, -1);

  pmf_bin_add_many(PMF_BIN(pipeline), src, filter, conv, sink, NULL);
  if (!pmf_element_link_many(src, filter, conv, sink, NULL))
    g_error("Failed to link elements");

  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(pipeline));
  pmf_bus_add_signal_watch(bus);
  g_signal_connect(bus, "message", G_CALLBACK(on_message), loop);
  pmf_object_unref(bus);

  if (pmf_element_set_state(pipeline, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE)
    g_error("Failed to go into PLAYING state");
  g_main_loop_run(loop);

  // Stop the pipeline before its reference is dropped below.
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  g_main_loop_unref(loop);
  pmf_object_unref(pipeline);
  return 0;
}

}  // namespace examples
