// The spectrum window demos' common part: a GTK+ drawing area that shows each spectrum the
// analyser "spectrum" posts at the moment its audio is heard, one white bar per band.
#pragma once

#include <gtk/gtk.h>
#include <pmf/pmf.h>

namespace examples {

// The analyser's settings both demos use.
void spectrum_window_set_up_analyser(PmfElement *spectrum);

// The demos' main after building |bin| (the pipeline, with the analyser named "spectrum"):
// |add_widgets| puts the drawing area it is given into the window. Plays until the window
// is closed.
int spectrum_window_run(PmfElement *bin,
                        void (*add_widgets)(GtkWidget *window, GtkWidget *drawing_area));

}  // namespace examples
