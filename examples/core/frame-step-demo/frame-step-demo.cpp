// frame-step-demo: ten test frames prerolled into an application sink, stepped two frames,
// then 120 milliseconds, then played to the end; each preroll buffer and each completed step
// logged.

#include <pmf/app/pmfappsink.h>
#include <pmf/pmf.h>

#include <cstdlib>

namespace {

// Logs a buffer's or position's time as hours, minutes, seconds and nanoseconds.
#define STEP_TIME_FORMAT "%u:%02u:%02u.%09u"

// One call waits for one outcome: a completed step, the end of the stream or an error. That is why
// main calls it once after each step and once more for the final playback.
void event_loop(PmfElement *pipeline) {
  PmfBus *bus = pmf_element_get_bus(pipeline);
  bool running = true;
  while (running) {
    PmfMessage *message = pmf_bus_timed_pop_filtered(bus, PMF_CLOCK_TIME_NONE, PMF_MESSAGE_ANY);
    g_assert(message != NULL);
    switch (PMF_MESSAGE_TYPE(message)) {
      case PMF_MESSAGE_EOS:
        g_message("got EOS");
        running = false;
        break;
      case PMF_MESSAGE_WARNING:
      case PMF_MESSAGE_ERROR: {
        const bool is_error = PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR;
        GError *error = nullptr;
        gchar *debug = nullptr;
        if (is_error)
          pmf_message_parse_error(message, &error, &debug);
        else
          pmf_message_parse_warning(message, &error, &debug);
        pmf_object_default_error(PMF_MESSAGE_SRC(message), error, debug);
        g_error_free(error);
        g_free(debug);
        // A warning is printed and the wait goes on; an error ends this call, but main is not told
        // which outcome it was.
        running = !is_error;
        break;
      }
      case PMF_MESSAGE_STEP_DONE: {
        PmfFormat format;
        guint64 amount, duration;
        gdouble rate;
        gboolean flush, intermediate, eos;
        pmf_message_parse_step_done(message, &format, &amount, &rate, &flush, &intermediate,
                                    &duration, &eos);
        // The amount is counted in the step's own format, so it is logged as frames only for the
        // default format; otherwise the skipped duration stands alone.
        if (format == PMF_FORMAT_DEFAULT)
          g_message("step done: " STEP_TIME_FORMAT " skipped in %lu frames",
                    PMF_TIME_ARGS(duration), static_cast<gulong>(amount));
        else
          g_message("step done: " STEP_TIME_FORMAT " skipped", PMF_TIME_ARGS(duration));
        // Ends only this wait; the pipeline stays as it is for the next request from main.
        running = false;
        break;
      }
      default:
        break;
    }
    pmf_message_unref(message);
  }
  pmf_object_unref(bus);
}

// The pulled buffer belongs to this callback, which has to release it. A pull may also yield
// nothing, in which case the log shows a null pointer and the "none" time.
void new_preroll(PmfAppSink *appsink, gpointer) {
  PmfBuffer *buffer = nullptr;
  g_signal_emit_by_name(appsink, "pull-preroll", &buffer);
  g_message("have new-preroll buffer %p, timestamp " STEP_TIME_FORMAT, static_cast<void *>(buffer),
            PMF_TIME_ARGS(buffer ? PMF_BUFFER_TIMESTAMP(buffer) : PMF_CLOCK_TIME_NONE));
  if (buffer)
    pmf_buffer_unref(buffer);
}

PmfClockTime position_of(PmfElement *bin) {
  PmfFormat format = PMF_FORMAT_TIME;
  // If the query fails and leaves this untouched, the cast below turns -1 into the largest clock
  // time rather than a plausible position.
  gint64 position = -1;
  pmf_element_query_position(bin, &format, &position);
  return static_cast<PmfClockTime>(position);
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);

  PmfElement *bin = pmf_pipeline_new("pipeline");
  g_assert(bin != NULL);
  PmfElement *videotestsrc = pmf_element_factory_make("videotestsrc", "videotestsrc");
  g_assert(videotestsrc != NULL);
  // The source stops after ten frames, so the last event_loop call gets its end of stream.
  g_object_set(videotestsrc, "num-buffers", 10, NULL);
  PmfElement *appsink = pmf_element_factory_make("appsink", "appsink");
  g_assert(appsink != NULL);
  // Signals have to be switched on for new_preroll to be called at all.
  g_object_set(appsink, "emit-signals", TRUE, "sync", TRUE, NULL);
  g_signal_connect(appsink, "new-preroll", G_CALLBACK(new_preroll), nullptr);
  pmf_bin_add_many(PMF_BIN(bin), videotestsrc, appsink, NULL);
  pmf_element_link(videotestsrc, appsink);

  g_message("prerolling first frame");
  pmf_element_set_state(bin, PMF_STATE_PAUSED);
  // The change to paused may finish later, so this waits without limit until the first frame has
  // reached the sink; the step below starts from that frame.
  pmf_element_get_state(bin, nullptr, nullptr, PMF_CLOCK_TIME_NONE);

  g_message("stepping three frames");
  // Two buffers at rate 1.0 with flush on and intermediate off, the same order in which event_loop
  // reads these fields back from the step-done message.
  gboolean sent =
      pmf_element_send_event(bin, pmf_event_new_step(PMF_FORMAT_BUFFERS, 2, 1.0, TRUE, FALSE));
  // g_error aborts the program after logging, so a refused step never reaches the wait below,
  // which has no time limit.
  if (!sent)
    g_error("assertion failed: (%s)",
            "pmf_element_send_event (bin, pmf_event_new_step (PMF_FORMAT_BUFFERS, 2, 1.0, TRUE, "
            "FALSE))");
  event_loop(bin);
  // The step leaves the pipeline to preroll again; waiting for that makes the position logged next
  // the one after the step.
  pmf_element_get_state(bin, nullptr, nullptr, PMF_CLOCK_TIME_NONE);
  g_message("stepped two frames, now at " STEP_TIME_FORMAT, PMF_TIME_ARGS(position_of(bin)));

  g_message("stepping 120 milliseconds ");
  // The same request measured in time: 120 ms of stream is skipped, however many frames that
  // takes.
  sent = pmf_element_send_event(
      bin, pmf_event_new_step(PMF_FORMAT_TIME, 120 * PMF_MSECOND, 1.0, TRUE, FALSE));
  if (!sent)
    g_error("assertion failed: (%s)",
            "pmf_element_send_event (bin, pmf_event_new_step (PMF_FORMAT_TIME, 120 * PMF_MSECOND, "
            "1.0, TRUE, FALSE))");
  event_loop(bin);
  pmf_element_get_state(bin, nullptr, nullptr, PMF_CLOCK_TIME_NONE);
  g_message("stepped 120ms frames, now at " STEP_TIME_FORMAT, PMF_TIME_ARGS(position_of(bin)));

  g_message("playing until EOS");
  pmf_element_set_state(bin, PMF_STATE_PLAYING);
  // No step is pending now, so this call runs until the end of the stream or an error.
  event_loop(bin);
  g_message("finished");

  pmf_element_set_state(bin, PMF_STATE_NULL);
  pmf_object_unref(bin);
  exit(0);
}
