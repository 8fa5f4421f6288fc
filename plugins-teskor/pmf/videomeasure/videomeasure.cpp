// The measured event.

#include "plugins-teskor/pmf/videomeasure/videomeasure.h"

// Packs one frame's measurement into a structure and hands that structure over to a new custom
// downstream event, so nothing is freed here. The three results arrive as GValues, which leaves
// their type to the caller.
PmfEvent *pmf_event_new_measured(guint64 framenumber, PmfClockTime timestamp, const gchar *metric,
                                 const GValue *mean, const GValue *lowest, const GValue *highest) {
  PmfStructure *structure =
      pmf_structure_new("application/x-videomeasure", "event", G_TYPE_STRING, "frame-measured",
                        "offset", G_TYPE_UINT64, framenumber, "timestamp", G_TYPE_UINT64, timestamp,
                        "metric", G_TYPE_STRING, metric, nullptr);
  pmf_structure_set_value(structure, "mean", mean);
  pmf_structure_set_value(structure, "lowest", lowest);
  pmf_structure_set_value(structure, "highest", highest);
  return pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM, structure);
}
