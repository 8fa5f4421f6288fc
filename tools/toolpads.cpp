// The pads of an element, for the tools that describe elements.

#include "tools/toolpads.h"

#include <pmf/cxx/lock.h>

namespace pmf::tools {

std::vector<ObjectRef<PmfPad>> element_pads(PmfElement *element) {
  std::vector<ObjectRef<PmfPad>> pads;
  MutexGuard guard(object_lock(element));
  for (GList *item = element->pads; item; item = item->next)
    pads.emplace_back(kNewRef, PMF_PAD(item->data));
  return pads;
}

}  // namespace pmf::tools
