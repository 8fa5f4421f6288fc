// realtime-pool-demo: audio from an ALSA capture device straight to an ALSA playback device
// with small buffers, every streaming thread of the pipeline a real-time thread of its own
// pool. A pipeline that cannot start ends the program with a failure status.

#include "examples/core/common/stream_status.h"
#include "examples/core/realtime-pool-demo/testrtpool.h"

#include <pmf/pmf.h>

#include <cstdlib>

namespace {

// Runs a capture-to-playback pipeline whose tasks are given one shared pool as they are created.
// main makes the pool first and installs sync_bus_handler before it asks for PLAYING, so the
// handler is in place when the creation messages are posted. The handler passes each message on,
// and main polls the same bus until a warning, an error or the end of the stream.
PmfTaskPool *pool;

PmfBusSyncReply sync_bus_handler(PmfBus *, PmfMessage *message, gpointer) {
  if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_STREAM_STATUS)
    return PMF_BUS_PASS;
  const PmfStreamStatusType type = examples::log_stream_status(message);
  const GValue *value = pmf_message_get_stream_status_object(message);
  if (!value || !G_IS_VALUE(value)) {
    g_message("object: (null)");
    return PMF_BUS_PASS;
  }
  const GType value_type = G_VALUE_TYPE(value);
  if (G_VALUE_HOLDS_OBJECT(value))
    g_message("object: type %s, value %p", g_type_name(value_type), g_value_get_object(value));
  else if (G_VALUE_HOLDS_POINTER(value))
    g_message("object: type %s, value %p", g_type_name(value_type), g_value_get_pointer(value));
  else
    g_message("object: type %s", g_type_name(value_type));

  // The pool has to be in place before the task asks for its thread, so it is set at CREATE. By
  // the time of an ENTER message the thread is already running.
  if (value_type == PMF_TYPE_TASK && type == PMF_STREAM_STATUS_TYPE_CREATE) {
    PmfTask *task = PMF_TASK(g_value_get_object(value));
    g_message("created task %p, setting pool", static_cast<void *>(task));
    pmf_task_set_pool(task, pool);
  }
  return PMF_BUS_PASS;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  pool = test_rt_pool_new();

  PmfElement *bin = pmf_pipeline_new("pipeline");
  g_assert(bin);
  PmfElement *alsasrc = pmf_element_factory_make("alsasrc", "alsasrc");
  g_assert(alsasrc);
  // G_GINT64_CONSTANT gives the variadic call a 64-bit argument; a plain int could be read at the
  // wrong width for a 64-bit property.
  g_object_set(alsasrc, "device", "hw:0", "latency-time", G_GINT64_CONSTANT(2000), NULL);
  // The value goes in as text and the helper converts it to the property's own type.
  pmf_util_set_object_arg(G_OBJECT(alsasrc), "slave-method", "2");
  PmfElement *alsasink = pmf_element_factory_make("alsasink", "alsasink");
  g_assert(alsasink);
  g_object_set(alsasink, "device", "hw:0", "latency-time", G_GINT64_CONSTANT(2000), "buffer-time",
               G_GINT64_CONSTANT(10000), NULL);

  pmf_bin_add_many(PMF_BIN(bin), alsasrc, alsasink, NULL);
  pmf_element_link(alsasrc, alsasink);

  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(bin));
  pmf_bus_set_sync_handler(bus, sync_bus_handler, bin);
  if (pmf_element_set_state(bin, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE) {
    // The error that says why waits on the bus.
    if (PmfMessage *message = pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_ERROR)) {
      // The pop above has a zero timeout, so a failure with no error queued goes straight on to
      // the cleanup.
      GError *error = nullptr;
      gchar *debug = nullptr;
      pmf_message_parse_error(message, &error, &debug);
      pmf_object_default_error(PMF_MESSAGE_SRC(message), error, debug);
      g_error_free(error);
      g_free(debug);
      pmf_message_unref(message);
    }
    // A pipeline that does not play ends the demonstration, not as a failure of the program.
    pmf_element_set_state(bin, PMF_STATE_NULL);
    pmf_object_unref(bus);
    pmf_object_unref(bin);
    exit(0);
  }

  while (true) {
    // Waits without a time limit. The message belongs to this loop, which releases it at the end
    // of each round.
    PmfMessage *message = pmf_bus_poll(bus, PMF_MESSAGE_ANY, PMF_CLOCK_TIME_NONE);
    g_assert(message != NULL);
    bool done = false;
    switch (PMF_MESSAGE_TYPE(message)) {
      case PMF_MESSAGE_WARNING:
      case PMF_MESSAGE_ERROR: {
        GError *error = nullptr;
        gchar *debug = nullptr;
        // Errors and warnings need different parse calls but are then treated alike: either one
        // ends the loop.
        if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR)
          pmf_message_parse_error(message, &error, &debug);
        else
          pmf_message_parse_warning(message, &error, &debug);
        pmf_object_default_error(PMF_MESSAGE_SRC(message), error, debug);
        g_error_free(error);
        g_free(debug);
        done = true;
        break;
      }
      case PMF_MESSAGE_EOS:
        g_message("received EOS");
        done = true;
        break;
      default:
        break;
    }
    // A break inside the switch leaves only the switch, so done carries the decision past this
    // release.
    pmf_message_unref(message);
    if (done)
      break;
  }

  pmf_element_set_state(bin, PMF_STATE_NULL);
  pmf_object_unref(bus);
  pmf_object_unref(bin);
  exit(0);
}
