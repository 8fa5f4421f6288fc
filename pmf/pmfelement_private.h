// Element internals shared by the files that implement elements. Internal to the core.
#pragma once

#include <pmf/pmfelement.h>

#include <pmf/cxx/ref.h>

#include <vector>

namespace pmf::detail {

// The log category of state changes, "PMF_STATES".
extern PmfDebugCategory *states_debug;

// Registers the element type. Called once by the framework's initialisation.
void init_element();

// Emit "pad-added" / "pad-removed" on |element| for |pad|.
void emit_pad_added(PmfElement *element, PmfPad *pad);
void emit_pad_removed(PmfElement *element, PmfPad *pad);

// The pads of |element| in the order they were added, each a reference of the caller's:
// all of them (PMF_PAD_UNKNOWN) or those of one direction. Taken under the object lock, so
// that the caller can act on them without it.
std::vector<ObjectRef<PmfPad>> element_pads(PmfElement *element, PmfPadDirection direction);

// Activates (or deactivates) the pads of |element| of |direction|, in the order they were
// added; false at the first that refuses.
bool activate_pads(PmfElement *element, PmfPadDirection direction, gboolean active);

// The first pad of |direction| that is linked, or NULL when none is.
ObjectRef<PmfPad> first_linked_pad(PmfElement *element, PmfPadDirection direction);

// Links |srcpad| to |sinkpad|; when their elements are in different bins, through ghost
// pads made on the bins up to the nearest common one (removed again when the link fails).
bool link_maybe_ghosting(PmfPad *srcpad, PmfPad *sinkpad);

// The class defaults of the state functions (pmfelementstate.cpp).
PmfStateChangeReturn element_get_state_func(PmfElement *element, PmfState *state, PmfState *pending,
                                            PmfClockTime timeout);
PmfStateChangeReturn element_set_state_func(PmfElement *element, PmfState state);
PmfStateChangeReturn element_change_state_func(PmfElement *element, PmfStateChange transition);

}  // namespace pmf::detail
