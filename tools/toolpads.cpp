// The pads of an element, for the tools that describe elements.

#include "tools/toolpads.h"

namespace pmf::tools {

std::vector<ObjectRef<PmfPad>> element_pads(PmfElement *element) {
  std::vector<ObjectRef<PmfPad>> pads;
  PMF_OBJECT_LOCK(element);
  for (GList *item = element->pads; item; item = item->next)
    pads.emplace_back(kNewRef, PMF_PAD(item->data));
  PMF_OBJECT_UNLOCK(element);
  return pads;
}

}  // namespace pmf::tools
