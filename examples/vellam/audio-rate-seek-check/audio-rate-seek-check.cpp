// audio-rate-seek-check: a controlled test tone that is seeked to 3 s, slowed to half speed and
// then played backwards on a fixed schedule, logging the position around each step and the
// timestamp of every buffer the tone produces.
//
// Options: "-a" puts an adder before the sink, "-f" makes the seeks flushing, "-q" plays into
// a synchronised fakesink instead of the audio device.

#include <pmf/controller/pmfcontroller.h>
#include <pmf/controller/pmfinterpolationcontrolsource.h>
#include <pmf/pmf.h>

#include <cstring>
#include <initializer_list>

namespace {

// Wraps the number in a double GValue, the form in which the control source takes its points, and
// clears the wrapper after the call.
void set_point(PmfInterpolationControlSource *source, PmfClockTime at, gdouble number) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_DOUBLE);
  g_value_set_double(&value, number);
  pmf_interpolation_control_source_set(source, at, &value);
  g_value_unset(&value);
}

// Only logs the timestamp; returning TRUE lets the buffer continue downstream.
gboolean buffer_probe(PmfPad *pad, PmfBuffer *buffer, gpointer) {
  PMF_DEBUG_OBJECT(pad, "  ts: %" PMF_TIME_FORMAT, PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(buffer)));
  return TRUE;
}

// Main passes the same query object each time, and its answer is overwritten by the next call. The
// position is parsed only after a successful query, as it has no value otherwise.
void check_position(PmfElement *element, PmfQuery *query, const gchar *label) {
  if (pmf_element_query(element, query)) {
    gint64 position;
    pmf_query_parse_position(query, nullptr, &position);
    PMF_INFO("pos : %" PMF_TIME_FORMAT " %s", PMF_TIME_ARGS(position), label);
  } else {
    PMF_WARNING("position query failed");
  }
}

// Blocks until |time| on |clock|.
void wait_until(PmfClock *clock, PmfClockTime time) {
  // A wait that does not end with PMF_CLOCK_OK, for example because the time has already passed,
  // is logged and the schedule goes on.
  PmfClockID id = pmf_clock_new_single_shot_id(clock, time);
  const PmfClockReturn wait_ret = pmf_clock_id_wait(id, nullptr);
  if (wait_ret != PMF_CLOCK_OK)
    PMF_WARNING("clock_id_wait returned: %d", wait_ret);
  pmf_clock_id_unref(id);
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  pmf_controller_init(&argc, &argv);

  gboolean use_adder = FALSE, flush = FALSE, be_quiet = FALSE;
  // The options can be given in any order and combined; anything else is ignored.
  for (int i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "-a") == 0)
      use_adder = TRUE;
    else if (strcmp(argv[i], "-f") == 0)
      flush = TRUE;
    else if (strcmp(argv[i], "-q") == 0)
      be_quiet = TRUE;
  }

  PmfElement *bin = pmf_pipeline_new("pipeline");
  PmfClock *clock = pmf_pipeline_get_clock(PMF_PIPELINE(bin));
  PmfElement *src = pmf_element_factory_make("audiotestsrc", nullptr);
  if (!src) {
    PMF_WARNING("need audiotestsrc from pmf-plugins-vellam");
    return 1;
  }
  PmfElement *mix = nullptr;
  if (use_adder) {
    mix = pmf_element_factory_make("adder", nullptr);
    if (!mix) {
      PMF_WARNING("need adder from pmf-plugins-vellam");
      return 1;
    }
  }
  PmfElement *sink = pmf_element_factory_make(be_quiet ? "fakesink" : "autoaudiosink", nullptr);
  if (!sink) {
    PMF_WARNING("need autoaudiosink from pmf-plugins-vellam");
    return 1;
  }
  gboolean linked;
  if (use_adder) {
    pmf_bin_add_many(PMF_BIN(bin), src, mix, sink, NULL);
    linked = pmf_element_link_many(src, mix, sink, NULL);
  } else {
    pmf_bin_add_many(PMF_BIN(bin), src, sink, NULL);
    linked = pmf_element_link(src, sink);
  }
  if (!linked) {
    PMF_WARNING("can't link elements");
    return 1;
  }

  g_object_set(src, "samplesperbuffer", 4410, NULL);
  // With sync on, the fakesink holds buffers to the clock. Otherwise it would take them as fast as
  // they come, and the timed steps below would no longer match the stream.
  if (be_quiet)
    g_object_set(sink, "sync", TRUE, NULL);
  PmfPad *src_pad = pmf_element_get_static_pad(src, "src");
  // The probe sits on the tone's own output, ahead of the adder and the sink, so it logs buffers
  // as they are produced and not as they are played.
  pmf_pad_add_buffer_probe(src_pad, G_CALLBACK(buffer_probe), nullptr);
  pmf_object_unref(src_pad);

  PmfController *ctrl = pmf_controller_new(G_OBJECT(src), "freq", "volume", NULL);
  if (!ctrl) {
    PMF_WARNING("can't control source element");
    return 1;
  }
  PmfInterpolationControlSource *volume = pmf_interpolation_control_source_new();
  PmfInterpolationControlSource *freq = pmf_interpolation_control_source_new();
  pmf_controller_set_control_source(ctrl, "volume", PMF_CONTROL_SOURCE(volume));
  pmf_controller_set_control_source(ctrl, "freq", PMF_CONTROL_SOURCE(freq));
  pmf_interpolation_control_source_set_interpolation_mode(volume, PMF_INTERPOLATE_LINEAR);
  pmf_interpolation_control_source_set_interpolation_mode(freq, PMF_INTERPOLATE_LINEAR);
  // Values between points follow straight lines. At 3 s, where the first seek lands, the volume is
  // 3/5 = 0.6 and the frequency is 3520 - 3080/4 = 2750.
  set_point(volume, 0 * PMF_SECOND, 0.0);
  set_point(volume, 5 * PMF_SECOND, 1.0);
  set_point(freq, 0 * PMF_SECOND, 220.0);
  set_point(freq, 2 * PMF_SECOND, 3520.0);
  set_point(freq, 6 * PMF_SECOND, 440.0);
  g_object_unref(volume);
  g_object_unref(freq);

  const PmfSeekFlags flags = flush ? PMF_SEEK_FLAG_FLUSH : PMF_SEEK_FLAG_NONE;
  // Sets a new start of 3 s and leaves the stop as it is, at normal speed.
  PmfEvent *pos_seek = pmf_event_new_seek(1.0, PMF_FORMAT_TIME, flags, PMF_SEEK_TYPE_SET,
                                          3 * PMF_SECOND, PMF_SEEK_TYPE_NONE, 0);
  // Both this seek and the next leave start and stop untouched, so they change just the rate: half
  // speed here, then normal speed backwards.
  PmfEvent *rate_seek1 =
      pmf_event_new_seek(0.5, PMF_FORMAT_TIME, flags, PMF_SEEK_TYPE_NONE, 0, PMF_SEEK_TYPE_NONE, 0);
  PmfEvent *rate_seek2 = pmf_event_new_seek(-1.0, PMF_FORMAT_TIME, flags, PMF_SEEK_TYPE_NONE, 0,
                                            PMF_SEEK_TYPE_NONE, 0);
  PmfQuery *pos = pmf_query_new_position(PMF_FORMAT_TIME);

  if (pmf_element_set_state(bin, PMF_STATE_PAUSED) != PMF_STATE_CHANGE_FAILURE) {
    // The end of the first 5 s is fixed before PLAYING is requested, so the time taken by that
    // state change counts towards it.
    PmfClockID start_id =
        pmf_clock_new_single_shot_id(clock, pmf_clock_get_time(clock) + 5 * PMF_SECOND);
    if (pmf_element_set_state(bin, PMF_STATE_PLAYING) != PMF_STATE_CHANGE_FAILURE) {
      check_position(bin, pos, "start");
      const PmfClockReturn wait_ret = pmf_clock_id_wait(start_id, nullptr);
      if (wait_ret != PMF_CLOCK_OK)
        PMF_WARNING("clock_id_wait returned: %d", wait_ret);
    }
    pmf_clock_id_unref(start_id);

    check_position(bin, pos, "before seek to new pos");
    if (!pmf_element_send_event(sink, pos_seek))
      PMF_WARNING("element failed to seek to new position");
    // Sending hands the event over whether or not the seek succeeds. Clearing the pointer keeps
    // the cleanup loop at the end from releasing it a second time; the two rate seeks are treated
    // alike.
    pos_seek = nullptr;
    check_position(bin, pos, "after seek to new pos");

    // If the seeks take effect at once, the stream moves from 3 s to 5 s here, then 4 s at half
    // speed bring it to 7 s, and the last 7 s backwards return it to about 0.
    wait_until(clock, pmf_clock_get_time(clock) + 2 * PMF_SECOND);

    check_position(bin, pos, "before slow down rate change");
    if (!pmf_element_send_event(sink, rate_seek1))
      PMF_WARNING("element failed to change playback rate");
    rate_seek1 = nullptr;
    check_position(bin, pos, "after slow down rate change");

    wait_until(clock, pmf_clock_get_time(clock) + 4 * PMF_SECOND);

    check_position(bin, pos, "before reverse rate change");
    if (!pmf_element_send_event(sink, rate_seek2))
      PMF_WARNING("element failed to change playback rate");
    rate_seek2 = nullptr;
    check_position(bin, pos, "after reverse rate change");

    wait_until(clock, pmf_clock_get_time(clock) + 7 * PMF_SECOND);

    check_position(bin, pos, "done");
    pmf_element_set_state(bin, PMF_STATE_NULL);
  }

  // Events never sent when PAUSED failed.
  for (PmfEvent *event : {pos_seek, rate_seek1, rate_seek2}) {
    if (event)
      pmf_event_unref(event);
  }
  pmf_query_unref(pos);
  g_object_unref(ctrl);
  pmf_object_unref(clock);
  pmf_object_unref(bin);
  return 0;
}
