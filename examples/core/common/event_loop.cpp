/*
 * Blocks the caller on a pipeline's bus and takes its messages one at a time, handing errors and
 * warnings to a shared printer that leaves the message to the loop. The pipeline's state is left
 * alone, so starting it and shutting it down stay with the caller.
 */
#include "examples/core/common/event_loop.h"

namespace examples {

namespace {

// Prints an error or warning message with its source; the caller keeps the message.
void print_problem(PmfMessage *message, bool is_error) {
  GError *error = nullptr;
  gchar *debug = nullptr;
  if (is_error)
    pmf_message_parse_error(message, &error, &debug);
  else
    pmf_message_parse_warning(message, &error, &debug);
  pmf_object_default_error(PMF_MESSAGE_SRC(message), error, debug);
  g_error_free(error);
  g_free(debug);
}

}  // namespace

void event_loop(PmfElement *pipeline) {
  PmfBus *bus = pmf_element_get_bus(pipeline);
  while (true) {
    PmfMessage *message = pmf_bus_poll(bus, PMF_MESSAGE_ANY, PMF_CLOCK_TIME_NONE);
    g_assert(message != NULL);
    bool done = false;
    switch (PMF_MESSAGE_TYPE(message)) {
      case PMF_MESSAGE_EOS:
        done = true;
        break;
      case PMF_MESSAGE_ERROR:
        print_problem(message, true);
        done = true;
        break;
      case PMF_MESSAGE_WARNING:
        print_problem(message, false);
        break;
      default:
        break;
    }
    // Released before the exit test, so the message that ends the loop is freed like the others.
    pmf_message_unref(message);
    if (done)
      break;
  }
  pmf_object_unref(bus);
}

}  // namespace examples
