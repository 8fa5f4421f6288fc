// What the one-in one-out base classes (PmfBaseTransform, PmfBaseParse) and the collect pads
// do alike: pads from the subclass's templates, following new-segment events, and start and
// stop around the state changes.
#pragma once

#include <pmf/pmf.h>

namespace pmf::base::detail {

// Makes the pad |name| from the template of that name of |element_class| (the class of the
// instance being made) and adds it to |element|; NULL, with a critical, when the class has
// no such template.
PmfPad *add_templated_pad(PmfElement *element, PmfElementClass *element_class,
                          const gchar *name);

// Applies the new-segment |event| to |segment|, taking on the event's format.
void apply_new_segment(PmfSegment *segment, PmfEvent *event);

// Calls |start| before the parent's change from READY to PAUSED and |stop| after its change
// from PAUSED to READY (when the pads are inactive); either failing fails the change.
PmfStateChangeReturn change_state_around(PmfElement *element, PmfStateChange transition,
                                         PmfElementClass *parent_class,
                                         bool (*start)(PmfElement *element),
                                         bool (*stop)(PmfElement *element));

}  // namespace pmf::base::detail
