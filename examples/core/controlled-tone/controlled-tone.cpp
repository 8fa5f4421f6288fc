// controlled-tone: a test tone whose frequency sweeps up and down and whose volume fades in,
// both driven by the controller, for seven seconds.

#include <pmf/controller/pmfcontroller.h>
#include <pmf/controller/pmfinterpolationcontrolsource.h>
#include <pmf/pmf.h>

namespace {

// The control source takes a point's value as a GValue, so the number is wrapped in one of type
// double for the call and the wrapper is cleared afterwards.
void set_point(PmfInterpolationControlSource *source, PmfClockTime at, gdouble number) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_DOUBLE);
  g_value_set_double(&value, number);
  pmf_interpolation_control_source_set(source, at, &value);
  g_value_unset(&value);
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  pmf_controller_init(&argc, &argv);

  PmfElement *bin = pmf_pipeline_new("pipeline");
  PmfClock *clock = pmf_pipeline_get_clock(PMF_PIPELINE(bin));
  PmfElement *src = pmf_element_factory_make("audiotestsrc", "gen_audio");
  if (!src) {
    PMF_WARNING("need audiotestsrc from pmf-plugins-vellam");
    return 1;
  }
  PmfElement *sink = pmf_element_factory_make("autoaudiosink", "play_audio");
  if (!sink) {
    PMF_WARNING("need autoaudiosink from pmf-plugins-vellam");
    return 1;
  }
  pmf_bin_add_many(PMF_BIN(bin), src, sink, NULL);
  if (!pmf_element_link(src, sink)) {
    PMF_WARNING("can't link elements");
    return 1;
  }

  PmfController *ctrl = pmf_controller_new(G_OBJECT(src), "freq", "volume", NULL);
  if (!ctrl) {
    PMF_WARNING("can't control source element");
    return 1;
  }
  PmfInterpolationControlSource *volume = pmf_interpolation_control_source_new();
  pmf_controller_set_control_source(ctrl, "volume", PMF_CONTROL_SOURCE(volume));
  PmfInterpolationControlSource *freq = pmf_interpolation_control_source_new();
  pmf_controller_set_control_source(ctrl, "freq", PMF_CONTROL_SOURCE(freq));
  // Linear mode puts the values between two points on a straight line: halfway through the first
  // rise, at 1.5 s, the frequency is (220 + 3520) / 2 = 1870 Hz, and at 2.5 s the volume is 0.5.
  pmf_interpolation_control_source_set_interpolation_mode(volume, PMF_INTERPOLATE_LINEAR);
  pmf_interpolation_control_source_set_interpolation_mode(freq, PMF_INTERPOLATE_LINEAR);

  set_point(volume, 0 * PMF_SECOND, 0.0);
  set_point(volume, 5 * PMF_SECOND, 1.0);
  set_point(freq, 0 * PMF_SECOND, 220.0);
  set_point(freq, 3 * PMF_SECOND, 3520.0);
  set_point(freq, 6 * PMF_SECOND, 440.0);
  // The points are all set by now, so the program gives up its own references to the two sources;
  // it does not use these pointers again.
  g_object_unref(volume);
  g_object_unref(freq);

  // The target is an absolute clock time taken before the state change, so the time the pipeline
  // needs to start counts towards the seven seconds.
  PmfClockID clock_id =
      pmf_clock_new_single_shot_id(clock, pmf_clock_get_time(clock) + 7 * PMF_SECOND);

  if (pmf_element_set_state(bin, PMF_STATE_PLAYING) != PMF_STATE_CHANGE_FAILURE) {
    // The main thread sleeps here while the pipeline plays. The bus is not read, so the clock
    // alone decides when the tone stops.
    const PmfClockReturn wait_ret = pmf_clock_id_wait(clock_id, nullptr);
    if (wait_ret != PMF_CLOCK_OK)
      PMF_WARNING("clock_id_wait returned: %d", wait_ret);
    pmf_element_set_state(bin, PMF_STATE_NULL);
  }

  g_object_unref(ctrl);
  pmf_clock_id_unref(clock_id);
  pmf_object_unref(clock);
  pmf_object_unref(bin);
  return 0;
}
