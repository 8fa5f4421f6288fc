// The src pads of the module's demuxers.
#include "plugins-oskel/pmf/pmfrtpmanager/demux_pads.h"

namespace pmf::pmfrtpmanager {

// Keeps one src pad per key and spreads events over them. The lock covers just the table and the
// kept segment; pushing events and changing pads happen after it is released, because those calls
// can run other elements' code. For a new key the owner calls add(), announces the pad and then
// calls push_segment() ahead of the first packet.
PmfPad *DemuxPads::find(guint key) {
  pmf::MutexGuard guard(&lock_);
  auto it = pads_.find(key);
  return it == pads_.end() ? nullptr : PMF_PAD(pmf_object_ref(it->second.get()));
}

PmfPad *DemuxPads::add(PmfElement *element, guint key, PmfPad *pad) {
  {
    pmf::MutexGuard guard(&lock_);
    pads_.emplace(key, pmf::ObjectRef<PmfPad>(pmf::kNewRef, pad));
  }
  pmf_pad_use_fixed_caps(pad);
  pmf_pad_set_active(pad, TRUE);
  pmf_element_add_pad(element, pad);
  return pad;
}

void DemuxPads::push_segment(PmfPad *pad) {
  pmf::MiniObjectRef<PmfEvent> segment;
  {
    pmf::MutexGuard guard(&lock_);
    segment = segment_;
  }
  if (segment)
    pmf_pad_push_event(pad, segment.release());
}

gboolean DemuxPads::push_event(PmfEvent *event) {
  std::vector<pmf::ObjectRef<PmfPad>> pads;
  {
    pmf::MutexGuard guard(&lock_);
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT)
      segment_ = pmf::MiniObjectRef<PmfEvent>(pmf::kNewRef, event);
    else if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP)
      segment_.reset();
    for (auto &[key, pad] : pads_)
      pads.push_back(pad);
  }
  gboolean ok = TRUE;
  for (auto &pad : pads) {
    // Each push uses up one reference; the caller's own is dropped after the loop.
    pmf_mini_object_ref(PMF_MINI_OBJECT_CAST(event));
    // The push stands left of the && so that a refusal by one pad does not keep the event from the
    // rest.
    ok = pmf_pad_push_event(pad.get(), event) && ok;
  }
  pmf_event_unref(event);
  return ok;
}

void DemuxPads::remove_all(PmfElement *element) {
  std::map<guint, pmf::ObjectRef<PmfPad>> pads;
  {
    pmf::MutexGuard guard(&lock_);
    pads.swap(pads_);
    segment_.reset();
  }
  for (auto &[key, pad] : pads) {
    pmf_pad_set_active(pad.get(), FALSE);
    pmf_element_remove_pad(element, pad.get());
  }
}

}  // namespace pmf::pmfrtpmanager
