// The clock rate RTP caps give ("clock-rate"), and a reading of it that remembers the caps it
// came from: the packets of a stream share their caps, so the structure is searched once a
// stream, not once a packet.
//
// Threads: a ClockRateReader is its owner's (a streaming thread's); clock_rate_of is plain.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

namespace pmf::pmfrtpmanager {

// The clock rate of |caps| (may be NULL); 0 when it has none.
inline guint clock_rate_of(PmfCaps *caps) {
  gint rate = 0;
  if (caps && pmf_caps_get_size(caps) > 0)
    pmf_structure_get_int(pmf_caps_get_structure(caps, 0), "clock-rate", &rate);
  return rate > 0 ? guint(rate) : 0;
}

class ClockRateReader {
 public:
  // The clock rate of |caps|, from the last caps asked about when they are the same. The
  // reader keeps a reference to them, so that no other caps can take their address.
  guint read(PmfCaps *caps) {
    if (caps != caps_.get()) {
      caps_ = CapsRef(kNewRef, caps);
      rate_ = clock_rate_of(caps);
    }
    return rate_;
  }
  void reset() {
    caps_.reset();
    rate_ = 0;
  }

 private:
  CapsRef caps_;
  guint rate_ = 0;
};

}  // namespace pmf::pmfrtpmanager
