// The src pads of the module's demuxers, one per key (an SSRC, a payload type): made on the
// first packet of a key, given the last new-segment event before their first packet, and
// sent every event that reaches the demuxer.
//
// Threads: the demuxer's streaming thread makes pads and pushes; |lock| guards the table and
// the event kept, so that events from another thread (flushes) reach every pad.
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <map>
#include <vector>

namespace pmf::pmfrtpmanager {

class DemuxPads {
 public:
  // The pad of |key| (transfer full), or none yet.
  PmfPad *find(guint key) PMF_EXCLUDES(lock_);
  // Adds the new pad |pad| of |key| to |element|, active; the element takes the caller's
  // reference. Returns |pad| (transfer none).
  PmfPad *add(PmfElement *element, guint key, PmfPad *pad) PMF_EXCLUDES(lock_);
  // Pushes the kept new-segment event on |pad|, once its element told that the pad is there
  // (and whoever links it has done so).
  void push_segment(PmfPad *pad) PMF_EXCLUDES(lock_);
  // Sends |event| (transfer full) to every pad; a new-segment event is kept for new pads.
  // TRUE when no pad refused it.
  gboolean push_event(PmfEvent *event) PMF_EXCLUDES(lock_);
  // Removes every pad from |element| (at PAUSED->READY and finalize).
  void remove_all(PmfElement *element) PMF_EXCLUDES(lock_);

 private:
  pmf::Mutex lock_;
  std::map<guint, pmf::ObjectRef<PmfPad>> pads_ PMF_GUARDED_BY(lock_);
  pmf::MiniObjectRef<PmfEvent> segment_ PMF_GUARDED_BY(lock_);
};

}  // namespace pmf::pmfrtpmanager
