// Events that leave an unlinked pad, kept and handed on before its first buffer.

#include "plugins-vellam/pmf/playback/heldevents.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <utility>
#include <vector>

namespace {

using EventRef = pmf::MiniObjectRef<PmfEvent>;

// What is kept for one pad; owned by the pad (object data), freed with it.
struct Held {
  // Guards |events|: the pad's streaming thread adds and takes, a flush clears.
  pmf::Mutex lock;
  std::vector<EventRef> events PMF_GUARDED_BY(lock);
};

constexpr const char *kKey = "pmf-playback-held-events";

// Streaming thread, |pad| linked: pushes out what was kept, in order.
void hand_on(PmfPad *pad, Held *held) {
  std::vector<EventRef> events;
  {
    pmf::MutexGuard guard(&held->lock);
    events = std::exchange(held->events, {});
  }
  for (EventRef &event : events)
    pmf_pad_push_event(pad, event.release());
}

gboolean on_event(PmfPad *pad, PmfEvent *event, gpointer data) noexcept {
  auto *held = static_cast<Held *>(data);
  const PmfEventType type = PMF_EVENT_TYPE(event);
  if (type == PMF_EVENT_FLUSH_STOP) {
    pmf::MutexGuard guard(&held->lock);
    held->events.clear();
  } else if (PMF_EVENT_IS_SERIALIZED(event) && pmf_pad_is_linked(pad)) {
    // What was kept goes before what follows it.
    hand_on(pad, held);
  } else if (type == PMF_EVENT_NEWSEGMENT || type == PMF_EVENT_TAG) {
    pmf::MutexGuard guard(&held->lock);
    held->events.emplace_back(pmf::kNewRef, event);
  }
  return TRUE;
}

// Streaming thread: the kept events go out ahead of the buffer, once the pad is linked.
gboolean on_buffer(PmfPad *pad, PmfBuffer *, gpointer data) noexcept {
  if (pmf_pad_is_linked(pad))
    hand_on(pad, static_cast<Held *>(data));
  return TRUE;
}

void free_held(gpointer data) noexcept {
  delete static_cast<Held *>(data);
}

}  // namespace

namespace pmf::playback {

void hold_unlinked_events(PmfPad *pad) {
  if (g_object_get_data(G_OBJECT(pad), kKey))
    return;
  auto *held = new Held;
  pmf_pad_add_event_probe(pad, G_CALLBACK(on_event), held);
  pmf_pad_add_buffer_probe(pad, G_CALLBACK(on_buffer), held);
  g_object_set_data_full(G_OBJECT(pad), kKey, held, free_held);
}

}  // namespace pmf::playback
