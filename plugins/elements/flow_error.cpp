#include "plugins/elements/flow_error.h"

#include "plugins/elements/queue_text.h"

// The error is logged to the caller's category.
#define PMF_CAT_DEFAULT (category)

namespace pmf::elements {

void post_flow_error(PmfElement *element, PmfDebugCategory *category, PmfFlowReturn ret) {
  PMF_ELEMENT_ERROR(element, STREAM, FAILED, (queue_text("Internal data flow error.")),
                    ("streaming task paused, reason %s (%d)", pmf_flow_get_name(ret), ret));
}

}  // namespace pmf::elements
