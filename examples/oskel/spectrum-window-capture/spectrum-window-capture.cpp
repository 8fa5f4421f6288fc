// spectrum-window-capture: the live spectrum of the ALSA capture input in a window.

#include "examples/oskel/spectrum-window/spectrum_window.h"

#include <cstdio>

namespace {

// Links the capture source through the analyser into a fake sink and leaves the window, the
// drawing and the main loop to spectrum_window_run. That function calls back here to place the
// drawing area, which fills the whole window.
void add_widgets(GtkWidget *window, GtkWidget *drawing_area) {
  gtk_container_add(GTK_CONTAINER(window), drawing_area);
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  gtk_init(&argc, &argv);

  PmfElement *bin = pmf_pipeline_new("bin");
  PmfElement *src = pmf_element_factory_make("alsasrc", "src");
  PmfElement *spectrum = pmf_element_factory_make("spectrum", "spectrum");
  examples::spectrum_window_set_up_analyser(spectrum);
  PmfElement *sink = pmf_element_factory_make("fakesink", "sink");
  pmf_bin_add_many(PMF_BIN(bin), src, spectrum, sink, NULL);
  if (!pmf_element_link_many(src, spectrum, sink, NULL)) {
    fprintf(stderr, "can't link elements\n");
    return 1;
  }
  // This call also releases bin, so bin must not be used after it.
  return examples::spectrum_window_run(bin, add_widgets);
}
