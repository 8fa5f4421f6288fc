// The "handoff" signals of the fake elements: a buffer and the pad it passes (sink, buffer,
// pad), with the marshaller that mini-object arguments need.
#pragma once

#include <pmf/pmf.h>

namespace pmf::elements {

// A new RUN_LAST signal |name| of |type| with the arguments (buffer, pad), its class
// handler at |class_offset|: void handler (PmfElement *, PmfBuffer *, PmfPad *, gpointer).
guint new_handoff_signal(GType type, const gchar *name, glong class_offset);

}  // namespace pmf::elements
