// The error a queueing element posts when downstream's answer stops one of its streaming
// threads for good: upstream, which has handed its data over already, may never hear of it.
#pragma once

#include <pmf/pmf.h>

namespace pmf::elements {

// Posts "Internal data flow error." from |element| for the fatal flow result |ret|, logging
// to |category|.
void post_flow_error(PmfElement *element, PmfDebugCategory *category, PmfFlowReturn ret);

}  // namespace pmf::elements
