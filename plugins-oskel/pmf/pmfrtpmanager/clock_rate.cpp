// The clock rate of RTP caps.
#include "plugins-oskel/pmf/pmfrtpmanager/clock_rate.h"

namespace pmf::pmfrtpmanager {

guint clock_rate_of(PmfCaps *caps) {
  gint rate = 0;
  if (caps && pmf_caps_get_size(caps) > 0)
    pmf_structure_get_int(pmf_caps_get_structure(caps, 0), "clock-rate", &rate);
  return rate > 0 ? guint(rate) : 0;
}

}  // namespace pmf::pmfrtpmanager
