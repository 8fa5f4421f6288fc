// The bus inside the core: its private state, shared by the queue (pmfbus.cpp) and the
// watches (pmfbuswatch.cpp).
#pragma once

#include <pmf/pmfbus.h>

#include <pmf/cxx/lock.h>

#include <deque>
#include <vector>

namespace pmf::detail {

struct BusPrivate {
  BusPrivate() { g_cond_init(&queued); }
  ~BusPrivate() { g_cond_clear(&queued); }
  BusPrivate(const BusPrivate &) = delete;
  BusPrivate &operator=(const BusPrivate &) = delete;

  // Guards every field below. Never held while calling out (handlers, signals, unrefs of
  // messages); taken before a main context's own lock.
  pmf::Mutex lock;
  // Signalled (broadcast) whenever a message is queued.
  GCond queued;

  std::deque<PmfMessage *> queue PMF_GUARDED_BY(lock);  // each a reference
  bool flushing PMF_GUARDED_BY(lock) = false;

  PmfBusSyncHandler sync_handler PMF_GUARDED_BY(lock) = nullptr;
  gpointer sync_handler_data PMF_GUARDED_BY(lock) = nullptr;
  guint sync_message_emitters PMF_GUARDED_BY(lock) = 0;

  // Every watch source of this bus that is not finalized yet (no references): each is made
  // ready when a message is queued.
  std::vector<GSource *> sources PMF_GUARDED_BY(lock);
  // The watch added by pmf_bus_add_watch* or the signal watch (no reference; cleared when
  // the source is finalized, and stale once it is destroyed), and how many users the signal
  // watch has (0 for a plain watch).
  GSource *watch PMF_GUARDED_BY(lock) = nullptr;
  guint signal_watchers PMF_GUARDED_BY(lock) = 0;
};

// Registers the bus type. Called once by the framework's initialisation.
void init_bus();

inline BusPrivate *bus_private(PmfBus *bus) {
  return static_cast<BusPrivate *>(bus->priv);
}

// Takes the first queued message for a watch source (transfer full), or NULL, and leaves the
// bus's sources ready exactly while messages remain queued.
PmfMessage *bus_pop_for_watch(PmfBus *bus);

// Emits "message" with the message type's quark as detail. The signal watch's handler.
gboolean bus_emit_message(PmfBus *bus, PmfMessage *message, gpointer) noexcept;

}  // namespace pmf::detail
