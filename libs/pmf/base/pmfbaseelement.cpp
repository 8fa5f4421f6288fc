// Helpers shared by the base classes of the library.

#include "pmf/base/pmfbaseelement_private.h"

namespace pmf::base::detail {

// Makes an element's pads from its class's templates, keeps a segment in step with new-segment
// events, and brackets the parent class's state change with start and stop hooks. The helpers
// share no state and work only on their arguments.
PmfPad *add_templated_pad(PmfElement *element, PmfElementClass *element_class,
                          const gchar *name) {
  PmfPadTemplate *templ = pmf_element_class_get_pad_template(element_class, name);
  if (!templ) {
    g_critical("%s: the class %s has no \"%s\" pad template", G_STRFUNC,
               G_OBJECT_CLASS_NAME(element_class), name);
    return nullptr;
  }
  PmfPad *pad = pmf_pad_new_from_template(templ, name);
  pmf_element_add_pad(element, pad);
  return pad;
}

void apply_new_segment(PmfSegment *segment, PmfEvent *event) {
  gboolean update;
  gdouble rate, applied_rate;
  PmfFormat format;
  gint64 start, stop, time;
  pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                   &time);
  // Resets only when the format differs, so a time segment followed by another in time keeps its
  // earlier state, while one followed by bytes starts afresh.
  if (segment->format != format)
    pmf_segment_init(segment, format);
  pmf_segment_set_newsegment_full(segment, update, rate, applied_rate, format, start, stop,
                                  time);
}

PmfStateChangeReturn change_state_around(PmfElement *element, PmfStateChange transition,
                                         PmfElementClass *parent_class,
                                         bool (*start)(PmfElement *element),
                                         bool (*stop)(PmfElement *element)) {
  // The && runs start for this transition alone; its failure returns before the parent sees the
  // change.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED && !start(element))
    return PMF_STATE_CHANGE_FAILURE;
  const PmfStateChangeReturn ret = parent_class->change_state(element, transition);
  // A failed parent change returns here, so stop does not run after it.
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY && !stop(element))
    return PMF_STATE_CHANGE_FAILURE;
  // Passes on the parent's own result, whichever non-failure value it is.
  return ret;
}

}  // namespace pmf::base::detail
