// The simple method's per-format line slots as lists, for the classes that fill them all.
#pragma once

#include "plugins-oskel/pmf/deinterlace/pmfdeinterlacemethod.h"

#include <array>

namespace pmf::deinterlace {

using LineSlots = std::array<PmfDeinterlaceSimpleMethodFunction *, 12>;

// The interpolate (copy) slots of the twelve packed formats, NV12 and NV21 included.
LineSlots packed_interpolate_slots(PmfDeinterlaceSimpleMethodClass *klass);
LineSlots packed_copy_slots(PmfDeinterlaceSimpleMethodClass *klass);

}  // namespace pmf::deinterlace
