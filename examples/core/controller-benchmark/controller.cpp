// controller-benchmark: how long the controller takes to take 15,000 set points in order, 100
// more at random times, to fill a value array, and to drive a source playing to its end.

#include <pmf/controller/pmfcontroller.h>
#include <pmf/controller/pmfinterpolationcontrolsource.h>
#include <pmf/pmf.h>

#include <cstdio>

namespace {

// Both the number of buffers the source is told to make and the number of set points, which gives
// one point per buffer.
constexpr guint kBuffers = 15000;
// The exact value is 64e9 / 44100 = 1451247.17 ns, cut to whole nanoseconds; by the last point the
// loss adds up to only about 2.5 microseconds.
constexpr PmfClockTime kBufferTime = 1451247;  // 64 samples at 44100 Hz

// Wraps the number in a GValue for the control source; the wrapping is part of what the two insert
// timings measure.
void set_point(PmfInterpolationControlSource *source, PmfClockTime at, gdouble number) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_DOUBLE);
  g_value_set_double(&value, number);
  pmf_interpolation_control_source_set(source, at, &value);
  g_value_unset(&value);
}

// The elapsed time is taken before printing, so the output itself is not in the figure.
void print_time(const char *what, PmfClockTime start) {
  const PmfClockTime took = pmf_util_get_timestamp() - start;
  printf("%s: %" PMF_TIME_FORMAT "\n", what, PMF_TIME_ARGS(took));
}

// Plays to the end, printing errors (which end the wait) and warnings.
void wait_for_end(PmfElement *bin) {
  PmfBus *bus = pmf_element_get_bus(bin);
  while (true) {
    PmfMessage *message = pmf_bus_poll(bus, PMF_MESSAGE_ANY, PMF_CLOCK_TIME_NONE);
    g_assert(message != NULL);
    bool done = false;
    switch (PMF_MESSAGE_TYPE(message)) {
      case PMF_MESSAGE_ERROR:
      // Errors and warnings differ only in the parse call and in whether they end the wait, so
      // they share the printing and the freeing.
      case PMF_MESSAGE_WARNING: {
        GError *error = nullptr;
        gchar *debug = nullptr;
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
        done = true;
        break;
      default:
        break;
    }
    pmf_message_unref(message);
    if (done)
      break;
  }
  pmf_object_unref(bus);
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  pmf_controller_init(&argc, &argv);

  PmfElement *bin = pmf_pipeline_new("pipeline");
  PmfElement *src = pmf_element_factory_make("audiotestsrc", "gen_audio");
  if (!src) {
    PMF_WARNING("need audiotestsrc from pmf-plugins-vellam");
    return 1;
  }
  // The limit on buffers makes the source finish by itself, which is what brings the end of stream
  // that wait_for_end waits for. In all it makes 15000 * 64 = 960000 samples.
  g_object_set(src, "wave", 7, "num-buffers", kBuffers, "samplesperbuffer", 64, NULL);
  PmfElement *sink = pmf_element_factory_make("fakesink", "swallow_audio");
  pmf_bin_add_many(PMF_BIN(bin), src, sink, NULL);
  if (!pmf_element_link(src, sink)) {
    PMF_WARNING("can't link elements");
    return 1;
  }

  PmfController *ctrl = pmf_controller_new(G_OBJECT(src), "freq", NULL);
  if (!ctrl) {
    PMF_WARNING("can't control source element");
    return 1;
  }
  PmfInterpolationControlSource *source = pmf_interpolation_control_source_new();
  pmf_controller_set_control_source(ctrl, "freq", PMF_CONTROL_SOURCE(source));
  pmf_interpolation_control_source_set_interpolation_mode(source, PMF_INTERPOLATE_LINEAR);

  PmfClockTime start = pmf_util_get_timestamp();
  // Times rise from 0 to 14999 * 1451247 ns, about 21.77 s. The product is 64 bits wide because
  // kBufferTime is a PmfClockTime; in 32 bits it would wrap from i = 2960 on.
  for (guint i = 0; i < kBuffers; ++i)
    set_point(source, i * kBufferTime, g_random_double_range(50.0, 3000.0));
  print_time("linear insert of control-points", start);

  start = pmf_util_get_timestamp();
  for (guint i = 0; i < 100; ++i) {
    // The upper bound is exclusive, so n runs from 0 to 14998 and each of these times already has
    // a point from the loop above.
    const guint n = static_cast<guint>(g_random_int_range(0, kBuffers - 1));
    set_point(source, n * kBufferTime, g_random_double_range(50.0, 3000.0));
  }
  print_time("random insert of control-points", start);

  {
    PmfValueArray array;
    array.property_name = "freq";
    // As many values as the source makes samples; at 1e9 / 44100 = 22675 ns apart (rounded down)
    // they cover about the same 21.77 s as the points.
    array.nbsamples = 960000;
    array.sample_interval = PMF_SECOND / 44100;
    // One double per value, since the points hold doubles. Allocating before the start time is
    // taken keeps the call out of the measurement.
    array.values = static_cast<gpointer *>(g_malloc0(sizeof(gdouble) * array.nbsamples));
    start = pmf_util_get_timestamp();
    pmf_control_source_get_value_array(PMF_CONTROL_SOURCE(source), 0, &array);
    print_time("linear array for control-points", start);
    g_free(array.values);
  }
  g_object_unref(source);

  // This figure covers starting the pipeline, playing to the end and shutting it down, because it
  // is printed only after the change to the null state.
  start = pmf_util_get_timestamp();
  if (pmf_element_set_state(bin, PMF_STATE_PLAYING) != PMF_STATE_CHANGE_FAILURE)
    wait_for_end(bin);
  pmf_element_set_state(bin, PMF_STATE_NULL);
  print_time("linear read of control-points  ", start);

  g_object_unref(ctrl);
  pmf_object_unref(bin);
  return 0;
}
