// The bus object: posting through the sync handler, the message queue with its pops and
// time-outs, flushing, and the "message" / "sync-message" signals.

#include <pmf/pmfbus.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/private.h>
#include <pmf/pmfbus_private.h>
#include <pmf/pmfmessage_private.h>

#include <pmf/cxx/ref.h>

#include <algorithm>
#include <array>

using pmf::detail::bus_private;
using pmf::detail::BusPrivate;

namespace {

enum { kSignalSyncMessage, kSignalMessage, kLastSignal };
std::array<guint, kLastSignal> signals;

constexpr std::array<GEnumValue, 4> kSyncReplyValues{{
    {PMF_BUS_DROP, "PMF_BUS_DROP", "drop"},
    {PMF_BUS_PASS, "PMF_BUS_PASS", "pass"},
    {PMF_BUS_ASYNC, "PMF_BUS_ASYNC", "async"},
    {0, nullptr, nullptr},
}};

// Makes every watch source of the bus ready while messages are queued, idle otherwise.
void update_sources_locked(BusPrivate *priv) PMF_REQUIRES(priv->lock) {
  const gint64 ready_time = priv->queue.empty() ? -1 : 0;
  for (GSource *source : priv->sources)
    g_source_set_ready_time(source, ready_time);
}

// Removes and returns the first message (transfer full), or NULL.
PmfMessage *take_first_locked(BusPrivate *priv) PMF_REQUIRES(priv->lock) {
  if (priv->queue.empty())
    return nullptr;
  PmfMessage *message = priv->queue.front();
  priv->queue.pop_front();
  update_sources_locked(priv);
  return message;
}

void unref_all(std::deque<PmfMessage *> &messages) {
  for (PmfMessage *message : messages)
    pmf_message_unref(message);
  messages.clear();
}

// Queues |message| (transfer full) and wakes every reader. FALSE, with the message dropped,
// when the bus is flushing.
bool enqueue(PmfBus *bus, PmfMessage *message) {
  BusPrivate *priv = bus_private(bus);
  {
    pmf::MutexGuard guard(&priv->lock);
    if (!priv->flushing) {
      priv->queue.push_back(message);
      update_sources_locked(priv);
      g_cond_broadcast(&priv->queued);
      return true;
    }
  }
  pmf_message_unref(message);
  return false;
}

// Queues |message| (transfer full) and returns once it has been handled: when its last
// reference is dropped, by a reader or by a flush. FALSE when the bus was flushing.
bool enqueue_and_wait(PmfBus *bus, PmfMessage *message) {
  pmf::detail::MessageReply *reply = pmf::detail::MessageReply::attach(message);
  if (!reply)  // already awaited by another poster: the critical said so
    return enqueue(bus, message);
  const bool queued = enqueue(bus, message);
  reply->wait();
  reply->release();
  return queued;
}

// The monotonic time, in microseconds, |timeout| nanoseconds from now (rounded up).
gint64 deadline_for(PmfClockTime timeout) {
  const guint64 micros = std::min<guint64>(timeout / 1000 + (timeout % 1000 != 0), G_MAXINT64 / 2);
  return g_get_monotonic_time() + static_cast<gint64>(micros);
}

}  // namespace

// G_DEFINE_TYPE_WITH_PRIVATE names the private structure PmfBusPrivate.
using PmfBusPrivate = BusPrivate;

G_DEFINE_TYPE_WITH_PRIVATE(PmfBus, pmf_bus, PMF_TYPE_OBJECT)
PMF_DEFINE_CXX_PRIVATE(PmfBus, pmf_bus, PmfBusPrivate)

namespace {

void bus_dispose(GObject *object) noexcept {
  BusPrivate *priv = bus_private(PMF_BUS_CAST(object));
  std::deque<PmfMessage *> dropped;
  {
    pmf::MutexGuard guard(&priv->lock);
    dropped.swap(priv->queue);
  }
  unref_all(dropped);
  G_OBJECT_CLASS(pmf_bus_parent_class)->dispose(object);
}

void bus_finalize(GObject *object) noexcept {
  PmfBus *bus = PMF_BUS_CAST(object);
  pmf_bus_private_delete(bus);
  bus->priv = nullptr;
  G_OBJECT_CLASS(pmf_bus_parent_class)->finalize(object);
}

}  // namespace

static void pmf_bus_class_init(PmfBusClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->dispose = bus_dispose;
  gobject_class->finalize = bus_finalize;

  // The generic marshaller knows only GObject's own fundamental types; the message travels
  // as the pointer its GValue holds, valid for the emission (static scope).
  const auto flags = static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_DETAILED);
  // Emitted in the posting thread for every message the sync handler passes, while enabled.
  signals[kSignalSyncMessage] = g_signal_new("sync-message", G_TYPE_FROM_CLASS(klass), flags,
                                             G_STRUCT_OFFSET(PmfBusClass, sync_message), nullptr,
                                             nullptr, g_cclosure_marshal_VOID__POINTER, G_TYPE_NONE,
                                             1, PMF_TYPE_MESSAGE | G_SIGNAL_TYPE_STATIC_SCOPE);
  // Emitted by the signal watch in the thread of its main context for every message.
  signals[kSignalMessage] = g_signal_new("message", G_TYPE_FROM_CLASS(klass), flags,
                                         G_STRUCT_OFFSET(PmfBusClass, message), nullptr, nullptr,
                                         g_cclosure_marshal_VOID__POINTER, G_TYPE_NONE, 1,
                                         PMF_TYPE_MESSAGE | G_SIGNAL_TYPE_STATIC_SCOPE);
}

static void pmf_bus_init(PmfBus *bus) {
  bus->priv = pmf_bus_private_new(bus);
}

namespace pmf::detail {

void init_bus() {
  g_type_class_ref(PMF_TYPE_BUS);
  g_type_class_ref(PMF_TYPE_BUS_SYNC_REPLY);
}

PmfMessage *bus_pop_for_watch(PmfBus *bus) {
  BusPrivate *priv = bus_private(bus);
  MutexGuard guard(&priv->lock);
  return take_first_locked(priv);
}

gboolean bus_emit_message(PmfBus *bus, PmfMessage *message, gpointer) noexcept {
  g_signal_emit(bus, signals[kSignalMessage], pmf_message_type_to_quark(message->type), message);
  return TRUE;
}

}  // namespace pmf::detail

GType pmf_bus_sync_reply_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfBusSyncReply", kSyncReplyValues);
}

PmfBus *pmf_bus_new(void) {
  return PMF_BUS_CAST(pmf_object_ref_sink(g_object_new(PMF_TYPE_BUS, nullptr)));
}

gboolean pmf_bus_post(PmfBus *bus, PmfMessage *message) {
  g_return_val_if_fail(PMF_IS_MESSAGE(message), FALSE);
  if (!PMF_IS_BUS(bus)) {
    pmf_message_unref(message);
    g_return_val_if_fail(PMF_IS_BUS(bus), FALSE);
  }

  BusPrivate *priv = bus_private(bus);
  PmfBusSyncHandler handler;
  gpointer handler_data;
  bool emit_sync_message;
  bool flushing;
  {
    pmf::MutexGuard guard(&priv->lock);
    flushing = priv->flushing;
    handler = priv->sync_handler;
    handler_data = priv->sync_handler_data;
    emit_sync_message = priv->sync_message_emitters > 0;
  }
  if (flushing) {
    pmf_message_unref(message);
    return FALSE;
  }

  const PmfBusSyncReply reply = handler ? handler(bus, message, handler_data) : PMF_BUS_PASS;
  if (reply != PMF_BUS_DROP && emit_sync_message)
    g_signal_emit(bus, signals[kSignalSyncMessage], pmf_message_type_to_quark(message->type),
                  message);

  switch (reply) {
    case PMF_BUS_DROP:
      pmf_message_unref(message);
      return TRUE;
    case PMF_BUS_ASYNC:
      return enqueue_and_wait(bus, message);
    case PMF_BUS_PASS:
      break;
  }
  return enqueue(bus, message);
}

gboolean pmf_bus_have_pending(PmfBus *bus) {
  g_return_val_if_fail(PMF_IS_BUS(bus), FALSE);

  BusPrivate *priv = bus_private(bus);
  pmf::MutexGuard guard(&priv->lock);
  return !priv->queue.empty();
}

PmfMessage *pmf_bus_peek(PmfBus *bus) {
  g_return_val_if_fail(PMF_IS_BUS(bus), nullptr);

  BusPrivate *priv = bus_private(bus);
  pmf::MutexGuard guard(&priv->lock);
  return priv->queue.empty() ? nullptr : pmf_message_ref(priv->queue.front());
}

PmfMessage *pmf_bus_pop(PmfBus *bus) {
  return pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_ANY);
}

PmfMessage *pmf_bus_timed_pop(PmfBus *bus, PmfClockTime timeout) {
  return pmf_bus_timed_pop_filtered(bus, timeout, PMF_MESSAGE_ANY);
}

PmfMessage *pmf_bus_timed_pop_filtered(PmfBus *bus, PmfClockTime timeout, PmfMessageType types) {
  g_return_val_if_fail(PMF_IS_BUS(bus), nullptr);
  g_return_val_if_fail(types != 0, nullptr);

  BusPrivate *priv = bus_private(bus);
  const bool forever = !PMF_CLOCK_TIME_IS_VALID(timeout);
  const gint64 deadline = forever ? 0 : deadline_for(timeout);
  std::deque<PmfMessage *> dropped;
  PmfMessage *found = nullptr;
  {
    pmf::MutexGuard guard(&priv->lock);
    while (true) {
      while (PmfMessage *message = take_first_locked(priv)) {
        if (message->type & types) {
          found = message;
          break;
        }
        dropped.push_back(message);
      }
      if (found || timeout == 0)
        break;
      if (forever)
        g_cond_wait(&priv->queued, priv->lock.native());
      else if (!g_cond_wait_until(&priv->queued, priv->lock.native(), deadline) &&
               priv->queue.empty())
        break;
    }
  }
  unref_all(dropped);
  return found;
}

void pmf_bus_set_flushing(PmfBus *bus, gboolean flushing) {
  g_return_if_fail(PMF_IS_BUS(bus));

  BusPrivate *priv = bus_private(bus);
  std::deque<PmfMessage *> dropped;
  {
    pmf::MutexGuard guard(&priv->lock);
    priv->flushing = flushing;
    if (flushing) {
      dropped.swap(priv->queue);
      update_sources_locked(priv);
    }
  }
  unref_all(dropped);
}

void pmf_bus_set_sync_handler(PmfBus *bus, PmfBusSyncHandler func, gpointer data) {
  g_return_if_fail(PMF_IS_BUS(bus));

  BusPrivate *priv = bus_private(bus);
  {
    pmf::MutexGuard guard(&priv->lock);
    if (!func || !priv->sync_handler) {
      priv->sync_handler = func;
      priv->sync_handler_data = data;
      return;
    }
  }
  pmf::GCharPtr name(pmf_object_get_name(PMF_OBJECT_CAST(bus)));
  g_warning("cannot replace the sync handler of bus %s: remove it first", name.get());
}

void pmf_bus_enable_sync_message_emission(PmfBus *bus) {
  g_return_if_fail(PMF_IS_BUS(bus));

  BusPrivate *priv = bus_private(bus);
  pmf::MutexGuard guard(&priv->lock);
  priv->sync_message_emitters++;
}

void pmf_bus_disable_sync_message_emission(PmfBus *bus) {
  g_return_if_fail(PMF_IS_BUS(bus));

  BusPrivate *priv = bus_private(bus);
  bool enabled;
  {
    pmf::MutexGuard guard(&priv->lock);
    enabled = priv->sync_message_emitters > 0;
    if (enabled)
      priv->sync_message_emitters--;
  }
  g_return_if_fail(enabled);
}
