// Events inside the core: construction shared by the event kinds, the text form for the debug
// log and the start-up registration.
#pragma once

#include <pmf/pmfevent.h>

namespace pmf::detail {

// A new event of |type| that takes over |structure| (may be NULL), stamped with the next
// sequence number; NULL, leaving |structure| to the caller, when the structure already
// belongs to something else.
PmfEvent *new_event(PmfEventType type, PmfStructure *structure);

// "<type> event from <source path>, seqnum <n>: <structure>" (transfer full).
gchar *event_to_string(const PmfEvent *event);

// Registers the event types; called once by the framework's start-up.
void init_events();

}  // namespace pmf::detail
