// Flushes that reach the elements behind a blocked pad of a bin.

#include "plugins-vellam/pmf/playback/flushpastblock.h"

#include <pmf/cxx/ref.h>

namespace pmf::playback {

// Takes an extra reference to a flush before the default handler consumes the event, so it can be
// sent a second time to the peer of a blocked internal pad. Other events get only the default
// handling. The result is TRUE if either delivery succeeded.
gboolean proxy_event_past_block(PmfPad *pad, PmfEvent *event) {
  const PmfEventType type = PMF_EVENT_TYPE(event);
  if (type != PMF_EVENT_FLUSH_START && type != PMF_EVENT_FLUSH_STOP)
    return pmf_proxy_pad_event_default(pad, event);
  pmf::MiniObjectRef<PmfEvent> keep(pmf::kNewRef, event);
  const gboolean ret = pmf_proxy_pad_event_default(pad, event);
  pmf::ObjectRef<PmfPad> internal(pmf::kAdopt,
                                  PMF_PAD_CAST(pmf_proxy_pad_get_internal(PMF_PROXY_PAD(pad))));
  if (!internal || !pmf_pad_is_blocked(internal.get()))
    return ret;
  pmf::ObjectRef<PmfPad> behind(pmf::kAdopt, pmf_pad_get_peer(internal.get()));
  if (!behind)
    return ret;
  return pmf_pad_send_event(behind.get(), keep.release()) || ret;
}

}  // namespace pmf::playback
