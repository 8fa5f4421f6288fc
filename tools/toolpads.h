// The pads of an element, for the tools that describe elements.
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <vector>

namespace pmf::tools {

// The pads |element| has now, in its order, each with a reference of its own. Takes the
// element's object lock.
std::vector<ObjectRef<PmfPad>> element_pads(PmfElement *element) PMF_EXCLUDES(object_lock(element));

}  // namespace pmf::tools
