// spectrum-window-tone: the live spectrum of a sine tone in a window, with a slider for the
// tone's frequency.

#include "examples/oskel/spectrum-window/spectrum_window.h"

#include <cstdio>

namespace {

// Plays a tone through the analyser to the audio output and shows its spectrum below a frequency
// slider. main builds the pipeline and keeps the source in this variable, since the slider's
// handler gets no other route to it; it must be set before spectrum_window_run calls add_widgets
// and starts the main loop that delivers slider changes.
PmfElement *src = nullptr;

void on_frequency_changed(GtkRange *range, gpointer) {
  g_object_set(src, "freq", gtk_range_get_value(range), NULL);
}

void add_widgets(GtkWidget *window, GtkWidget *drawing_area) {
  GtkWidget *vbox = gtk_vbox_new(FALSE, 6);
  GtkWidget *widget = gtk_hscale_new_with_range(50.0, 20000.0, 10);
  gtk_scale_set_draw_value(GTK_SCALE(widget), TRUE);
  gtk_scale_set_value_pos(GTK_SCALE(widget), GTK_POS_TOP);
  // Set before the handler is connected, so this first value moves the slider without touching
  // src.
  gtk_range_set_value(GTK_RANGE(widget), 440.0);
  g_signal_connect(G_OBJECT(widget), "value-changed", G_CALLBACK(on_frequency_changed), nullptr);
  gtk_box_pack_start(GTK_BOX(vbox), widget, FALSE, FALSE, 0);
  // The drawing area takes all the spare room, so resizing the window changes its size and with it
  // the number of bands.
  gtk_box_pack_start(GTK_BOX(vbox), drawing_area, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), vbox);
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  gtk_init(&argc, &argv);

  PmfElement *bin = pmf_pipeline_new("bin");
  src = pmf_element_factory_make("audiotestsrc", "src");
  g_object_set(src, "wave", 0, NULL);
  PmfElement *spectrum = pmf_element_factory_make("spectrum", "spectrum");
  examples::spectrum_window_set_up_analyser(spectrum);
  PmfElement *audioconvert = pmf_element_factory_make("audioconvert", "audioconvert");
  PmfElement *sink = pmf_element_factory_make("autoaudiosink", "sink");
  pmf_bin_add_many(PMF_BIN(bin), src, spectrum, audioconvert, sink, NULL);
  if (!pmf_element_link_many(src, spectrum, audioconvert, sink, NULL)) {
    fprintf(stderr, "can't link elements\n");
    return 1;
  }
  return examples::spectrum_window_run(bin, add_widgets);
}
