// The tone-and-panner branch shared by sprinkle-panned and sprinkle-binned.

#include "examples/vellam/sprinkle/sprinkle_panned.h"

namespace examples {

// Creates a tone and a panner for a branch number and holds references to their pads, leaving it
// to the caller to put them in a bin and link them. The frequency rises by 100 Hz per branch,
// while the position repeats every five: branch 3 gets 500 Hz at 0.5, branch 4 gets 600 Hz at 1.0,
// and branch 5 gets 700 Hz back at -1.0.
void panned_source_make(PannedSource *info, guint number) {
  info->freq = 200.0 + 100.0 * number;
  info->pos = (number % 5) * 0.5f - 1.0f;
  info->src = pmf_element_factory_make("audiotestsrc", nullptr);
  info->fx = pmf_element_factory_make("audiopanorama", nullptr);
  g_object_set(info->src, "freq", info->freq, "volume", 0.35, NULL);
  g_object_set(info->fx, "panorama", info->pos, NULL);
  info->src_srcpad = pmf_element_get_static_pad(info->src, "src");
  info->fx_srcpad = pmf_element_get_static_pad(info->fx, "src");
  info->fx_sinkpad = pmf_element_get_static_pad(info->fx, "sink");
}

void panned_source_print_added(const PannedSource *info) {
  g_print("added  freq %5.0f, pos %3.1f\n", info->freq, info->pos);
}

void panned_source_print_removed(const PannedSource *info) {
  g_print("remove freq %5.0f, pos %3.1f\n", info->freq, info->pos);
}

// Balances the three pad lookups in panned_source_make, so it is called once per branch, after the
// last use of the pads. The elements themselves are not released here.
void panned_source_unref_pads(PannedSource *info) {
  pmf_object_unref(info->src_srcpad);
  pmf_object_unref(info->fx_srcpad);
  pmf_object_unref(info->fx_sinkpad);
}

}  // namespace examples
