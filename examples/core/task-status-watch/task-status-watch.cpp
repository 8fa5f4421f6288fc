// task-status-watch: logs every stream status message of a fake source and sink, from the
// thread that posts it, and raises the priority of each task's thread when it is entered.

#include "examples/core/common/stream_status.h"

#include <pmf/pmf.h>

#include <cstdlib>

namespace {

// Watches the streaming tasks of a short fake stream over one bus used in two ways.
// sync_bus_handler sees each message in the thread that posts it, and raises a task's priority
// when its thread has entered. It passes the messages on, so event_loop, in main's thread, still
// receives warnings, errors and the end of the stream. main installs the handler before PLAYING,
// so that the first status messages are not missed.
PmfBusSyncReply sync_bus_handler(PmfBus *, PmfMessage *message, gpointer) {
  if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_STREAM_STATUS)
    return PMF_BUS_PASS;
  const PmfStreamStatusType type = examples::log_stream_status(message);
  const GValue *value = pmf_message_get_stream_status_object(message);
  const GType value_type = G_VALUE_TYPE(value);
  // A value that holds something other than an object is logged with a null pointer.
  gpointer object = G_VALUE_HOLDS_OBJECT(value) ? g_value_get_object(value) : nullptr;
  g_message("object: type %s, value %p", g_type_name(value_type), object);
  // Null for a status object of another type; CREATE just logs it, and ENTER tests it before use.
  PmfTask *task = value_type == PMF_TYPE_TASK ? PMF_TASK(object) : nullptr;
  switch (type) {
    case PMF_STREAM_STATUS_TYPE_CREATE:
      g_message("created task %p", static_cast<void *>(task));
      break;
    case PMF_STREAM_STATUS_TYPE_ENTER:
      if (task) {
        g_message("raising task priority for %p", static_cast<void *>(task));
        pmf_task_set_priority(task, G_THREAD_PRIORITY_HIGH);
      }
      break;
    default:
      break;
  }
  return PMF_BUS_PASS;
}

// Prints errors and warnings; an error or the end of the stream ends it.
void event_loop(PmfBus *bus) {
  while (true) {
    PmfMessage *message = pmf_bus_poll(bus, PMF_MESSAGE_ANY, PMF_CLOCK_TIME_NONE);
    g_assert(message != NULL);
    bool done = false;
    switch (PMF_MESSAGE_TYPE(message)) {
      case PMF_MESSAGE_WARNING:
      case PMF_MESSAGE_ERROR: {
        GError *error = nullptr;
        gchar *debug = nullptr;
        // A warning leaves done false, so it is printed and polling goes on.
        done = PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR;
        if (done)
          pmf_message_parse_error(message, &error, &debug);
        else
          pmf_message_parse_warning(message, &error, &debug);
        pmf_object_default_error(PMF_MESSAGE_SRC(message), error, debug);
        g_error_free(error);
        g_free(debug);
        break;
      }
      case PMF_MESSAGE_EOS:
        g_message("received EOS");
        done = true;
        break;
      default:
        break;
    }
    // Comes before the return below, so the last message is released too.
    pmf_message_unref(message);
    if (done)
      return;
  }
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);

  PmfElement *bin = pmf_pipeline_new("pipeline");
  g_assert(bin);
  PmfElement *fakesrc = pmf_element_factory_make("fakesrc", "fakesrc");
  g_assert(fakesrc);
  // After 50 buffers the source ends the stream, and that is what normally brings event_loop to
  // its return.
  g_object_set(fakesrc, "num-buffers", 50, NULL);
  PmfElement *fakesink = pmf_element_factory_make("fakesink", "fakesink");
  g_assert(fakesink);

  pmf_bin_add_many(PMF_BIN(bin), fakesrc, fakesink, NULL);
  pmf_element_link(fakesrc, fakesink);

  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(bin));
  pmf_bus_set_sync_handler(bus, sync_bus_handler, bin);
  pmf_element_set_state(bin, PMF_STATE_PLAYING);

  event_loop(bus);

  pmf_element_set_state(bin, PMF_STATE_NULL);
  pmf_object_unref(bus);
  pmf_object_unref(bin);
  exit(0);
}
