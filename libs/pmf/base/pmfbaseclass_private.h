// What the base classes of sources and sinks share: their type registration, the end of a
// streaming task and the last step of caps fixation.
#pragma once

#include <pmf/pmf.h>

namespace pmf::detail {

// Whether a flow result stops streaming with an error: not linked, or worse than end of
// stream. WRONG_STATE (flushing) and UNEXPECTED (end of stream) are not errors.
inline bool flow_is_fatal(PmfFlowReturn ret) {
  return ret == PMF_FLOW_NOT_LINKED || ret < PMF_FLOW_UNEXPECTED;
}

// Posts the stream error of |element| whose streaming task stopped on the fatal |ret|:
// "Internal data stream error.", with the flow's name in the debug text.
void post_flow_error(PmfElement *element, PmfFlowReturn ret);

// Registers, once, the abstract element subclass |name| whose instance set-up needs the
// class of the instance being made (to find the subclass's pad templates).
GType register_abstract_element(gsize *type_id, const gchar *name, guint16 class_size,
                                GClassInitFunc class_init, guint16 instance_size,
                                GInstanceInitFunc instance_init);

// Fixates every field of the writable |caps| that the element left open to its first
// possibility (the lower end of a range, the first item of a list).
void fixate_remaining_fields(PmfCaps *caps);

}  // namespace pmf::detail
