// The panned branches of sprinkle-panned and sprinkle-binned: a tone and a stereo panner,
// with their frequency and position sequences and the lines printed for them.
#pragma once

#include <pmf/pmf.h>

namespace examples {

struct PannedSource {
  PmfElement *src;  // "audiotestsrc"
  PmfElement *fx;   // "audiopanorama"
  PmfPad *src_srcpad;
  PmfPad *fx_sinkpad;
  PmfPad *fx_srcpad;
  gdouble freq;
  gfloat pos;
};

// Makes and sets up the tone and the panner of branch |number| (from 0) and takes their pads.
void panned_source_make(PannedSource *info, guint number);
void panned_source_print_added(const PannedSource *info);
void panned_source_print_removed(const PannedSource *info);
// Drops the references to the three pads.
void panned_source_unref_pads(PannedSource *info);

}  // namespace examples
