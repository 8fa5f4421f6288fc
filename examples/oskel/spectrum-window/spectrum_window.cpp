// Drawing the spectrum at the time its audio plays: the bus handler schedules each spectrum on
// the pipeline clock at the running time of the analysed audio; the clock's thread hands it to
// the main thread through an idle callback, which paints it.

#include "examples/oskel/spectrum-window/spectrum_window.h"

namespace examples {

namespace {

// Shows spectrum messages as bars, in step with the sound. These variables are shared by the
// callbacks: resizing the drawing area updates the band count, height and scale, and the bus
// handler uses them to turn a message into a PendingSpectrum. That block is owned by one stage at
// a time, from the bus handler to the clock callback to the idle callback, and the last to hold it
// frees it. spectrum_window_run sets up the shared pointers before it starts the pipeline.
guint spect_bands = 256;
guint spect_height = 64;
gfloat height_scale = 1.0f;
GtkWidget *drawingarea = nullptr;
PmfClock *sync_clock = nullptr;
PmfElement *analyser = nullptr;

// One spectrum on its way to the screen: the scaled magnitudes, one per band.
struct PendingSpectrum {
  // Kept with the values because spect_bands can change while this spectrum waits; it is the true
  // length of the array.
  guint bands;
  gfloat *values;
};

void on_window_destroy(GtkObject *, gpointer) {
  // Idle callbacks that run after this see null and skip the painting, but still free their data.
  drawingarea = nullptr;
  gtk_main_quit();
}

gboolean on_configure_event(GtkWidget *, GdkEventConfigure *event, gpointer) {
  spect_height = static_cast<guint>(event->height);
  // One band per pixel column, so a 400 pixel wide area asks the analyser for 400 bands.
  spect_bands = static_cast<guint>(event->width);
  // At the starting height of 64 one decibel is one pixel; at 128 the scale is 2.
  height_scale = event->height / 64.0f;
  g_object_set(analyser, "bands", spect_bands, NULL);
  return FALSE;
}

gboolean delayed_idle_spectrum_update(gpointer data) {
  PendingSpectrum *spect = static_cast<PendingSpectrum *>(data);
  if (drawingarea) {
    GdkWindow *window = drawingarea->window;
    GdkRectangle rect = {0, 0, gint(spect_bands), gint(spect_height)};
    gdk_window_begin_paint_rect(window, &rect);
    cairo_t *cr = gdk_cairo_create(window);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, 0, spect_bands, spect_height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    for (guint i = 0; i < spect->bands; ++i) {
      // Values are decibels, normally 0 or below. At height 64, -20 gives a bar from y = 20 that
      // is 44 high; -80 gives y = 80 and height -16, which lies below the visible area.
      cairo_rectangle(cr, i, -spect->values[i], 1, spect_height + spect->values[i]);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    gdk_window_end_paint(window);
  }
  g_free(spect->values);
  g_free(spect);
  return FALSE;
}

gboolean delayed_spectrum_update(PmfClock *, PmfClockTime time, PmfClockID, gpointer data) {
  PendingSpectrum *spect = static_cast<PendingSpectrum *>(data);
  if (PMF_CLOCK_TIME_IS_VALID(time)) {
    g_idle_add(delayed_idle_spectrum_update, spect);
  } else {
    // No idle callback will follow for an invalid time, so the block is freed here.
    g_free(spect->values);
    g_free(spect);
  }
  return TRUE;
}

gboolean message_handler(PmfBus *, PmfMessage *message, gpointer) {
  if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_ELEMENT)
    return TRUE;
  const PmfStructure *s = pmf_message_get_structure(message);
  if (g_strcmp0(pmf_structure_get_name(s), "spectrum") != 0)
    return TRUE;
  PmfClockTime timestamp, duration;
  // With a running time of 1.0 s and a duration of 0.1 s the bars are due at 1.05 s. Without both
  // fields the end time serves, and without that the message is dropped.
  if (pmf_structure_get_clock_time(s, "running-time", &timestamp) &&
      pmf_structure_get_clock_time(s, "duration", &duration)) {
    // The middle of the analysed interval.
    timestamp += duration / 2;
  } else if (!pmf_structure_get_clock_time(s, "endtime", &timestamp)) {
    return TRUE;
  }
  if (!PMF_CLOCK_TIME_IS_VALID(timestamp))
    return TRUE;

  const GValue *list = pmf_structure_get_value(s, "magnitude");
  PendingSpectrum *spect = g_new0(PendingSpectrum, 1);
  spect->bands = spect_bands;
  spect->values = g_new0(gfloat, spect->bands);
  const guint present = list ? pmf_value_list_get_size(list) : 0;
  for (guint i = 0; i < spect->bands && i < present; ++i)
    spect->values[i] = g_value_get_float(pmf_value_list_get_value(list, i)) * height_scale;

  PmfElement *element = PMF_ELEMENT(PMF_MESSAGE_SRC(message));
  // Running time counts from the element's base time, so adding the two gives the clock's own
  // time: base 100 s and running time 2 s fire at 102 s.
  PmfClockID clock_id =
      pmf_clock_new_single_shot_id(sync_clock, timestamp + pmf_element_get_base_time(element));
  pmf_clock_id_wait_async(clock_id, delayed_spectrum_update, spect);
  pmf_clock_id_unref(clock_id);
  return TRUE;
}

}  // namespace

void spectrum_window_set_up_analyser(PmfElement *spectrum) {
  g_object_set(spectrum, "bands", spect_bands, "threshold", -80, "message", TRUE, NULL);
}

int spectrum_window_run(PmfElement *bin,
                        void (*add_widgets)(GtkWidget *window, GtkWidget *drawing_area)) {
  analyser = pmf_bin_get_by_name(PMF_BIN(bin), "spectrum");
  PmfBus *bus = pmf_element_get_bus(bin);
  pmf_bus_add_watch(bus, message_handler, nullptr);
  pmf_object_unref(bus);
  sync_clock = pmf_pipeline_get_clock(PMF_PIPELINE(bin));

  GtkWidget *appwindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_signal_connect(G_OBJECT(appwindow), "destroy", G_CALLBACK(on_window_destroy), nullptr);
  drawingarea = gtk_drawing_area_new();
  gtk_widget_set_size_request(drawingarea, gint(spect_bands), gint(spect_height));
  g_signal_connect(G_OBJECT(drawingarea), "configure-event", G_CALLBACK(on_configure_event),
                   nullptr);
  add_widgets(appwindow, drawingarea);
  gtk_widget_show_all(appwindow);

  pmf_element_set_state(bin, PMF_STATE_PLAYING);
  gtk_main();
  // Stops the pipeline before the clock and analyser that the callbacks use are released.
  pmf_element_set_state(bin, PMF_STATE_NULL);

  pmf_object_unref(sync_clock);
  pmf_object_unref(analyser);
  pmf_object_unref(bin);
  return 0;
}

}  // namespace examples
