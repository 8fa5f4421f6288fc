// Pad blocking and probes: holding streaming threads at a blocked pad, the block callbacks,
// and the data, buffer and event probes.

#include <pmf/pmfpad.h>

#include <pmf/pmfpad_private.h>

#include <utility>

#define PMF_CAT_DEFAULT pmf_pad_debug

namespace {

using pmf::detail::BlockHandler;
using HandlerPtr = std::shared_ptr<BlockHandler>;

// Calls the block callback, if any, with the object lock released. The handler copy keeps
// its data alive for the call even when the callback is replaced meanwhile; it is let go
// before the lock is taken again, so that a destroy notify never runs under it.
void call_block_callback(PmfPad *pad, HandlerPtr handler, gboolean blocked)
    PMF_REQUIRES(pmf::object_lock(pad)) {
  if (!handler || !handler->callback)
    return;
  pmf::object_lock(pad)->unlock();
  handler->callback(pad, blocked, handler->data);
  handler.reset();
  pmf::object_lock(pad)->lock();
}

// One pass of a streaming thread through the block of |pad|.
PmfFlowReturn handle_block(PmfPad *pad) PMF_REQUIRES(pmf::object_lock(pad)) {
  PmfPadPrivate *priv = pad->priv;
  PmfFlowReturn ret = PMF_FLOW_OK;
  ++priv->locked.get(pad).threads_at_block;
  while (PMF_PAD_IS_BLOCKED(pad)) {
    if (PMF_PAD_IS_FLUSHING(pad)) {
      ret = PMF_FLOW_WRONG_STATE;
      break;
    }
    if (!priv->locked.get(pad).block_reported && priv->locked.get(pad).block_handler) {
      // The first thread to reach the block tells the callback, which may relink, send
      // events and unblock before this thread waits.
      priv->locked.get(pad).block_reported = true;
      PMF_CAT_DEBUG_OBJECT(pmf_pad_debug, pad, "blocked: calling the block callback");
      call_block_callback(pad, priv->locked.get(pad).block_handler, TRUE);
      continue;
    }
    priv->locked.get(pad).block_reported = true;
    ++priv->locked.get(pad).threads_waiting;
    PMF_OBJECT_FLAG_SET(pad, PMF_PAD_BLOCKING);
    // Tells a synchronous blocker that a thread is held.
    PMF_PAD_BLOCK_BROADCAST(pad);
    PMF_PAD_BLOCK_WAIT(pad);
    if (--priv->locked.get(pad).threads_waiting == 0)
      PMF_OBJECT_FLAG_UNSET(pad, PMF_PAD_BLOCKING);
  }
  --priv->locked.get(pad).threads_at_block;
  if (ret == PMF_FLOW_OK && std::exchange(priv->locked.get(pad).unblock_pending, false))
    call_block_callback(pad, priv->locked.get(pad).block_handler, FALSE);
  // Tells a synchronous unblocker that the thread goes on.
  PMF_PAD_BLOCK_BROADCAST(pad);
  return ret;
}

// Installs |handler| and returns the one it replaces, to be released after the lock.
HandlerPtr replace_handler(PmfPad *pad, HandlerPtr handler) PMF_REQUIRES(pmf::object_lock(pad)) {
  return std::exchange(pad->priv->locked.get(pad).block_handler, std::move(handler));
}

gulong add_probe(PmfPad *pad, const gchar *signal, GCallback handler, gpointer data,
                 GDestroyNotify notify, bool buffers, bool events) {
  g_return_val_if_fail(PMF_IS_PAD(pad), 0);
  g_return_val_if_fail(handler != nullptr, 0);
  // The closure's notify is called with the data first, as a destroy notify expects.
  const gulong id =
      g_signal_connect_data(pad, signal, handler, data,
                            reinterpret_cast<GClosureNotify>(reinterpret_cast<void (*)()>(notify)),
                            static_cast<GConnectFlags>(0));
  if (buffers)
    g_atomic_int_inc(&pad->priv->buffer_probes);
  if (events)
    g_atomic_int_inc(&pad->priv->event_probes);
  return id;
}

void remove_probe(PmfPad *pad, guint handler_id, bool buffers, bool events) {
  g_return_if_fail(PMF_IS_PAD(pad));
  g_return_if_fail(handler_id > 0);
  if (!g_signal_handler_is_connected(pad, handler_id)) {
    g_warning("pad %s has no probe with id %u", PMF_PAD_NAME(pad), handler_id);
    return;
  }
  g_signal_handler_disconnect(pad, handler_id);
  if (buffers)
    g_atomic_int_add(&pad->priv->buffer_probes, -1);
  if (events)
    g_atomic_int_add(&pad->priv->event_probes, -1);
}

}  // namespace

namespace pmf::detail {

void pad_set_flushing(PmfPad *pad) {
  PMF_PAD_SET_FLUSHING(pad);
  PMF_PAD_BLOCK_BROADCAST(pad);
}

PmfFlowReturn pad_hold_at_block(PmfPad *pad, PadRef &keep) {
  if (!keep)
    keep = PadRef(pmf::kNewRef, pad);
  return handle_block(pad);
}

}  // namespace pmf::detail

gboolean pmf_pad_set_blocked_async_full(PmfPad *pad, gboolean blocked, PmfPadBlockCallback callback,
                                        gpointer user_data, GDestroyNotify destroy_data) {
  // Whatever happens, the data is released once: by the handler that holds it, or now.
  HandlerPtr handler = callback || destroy_data
                           ? std::make_shared<BlockHandler>(callback, user_data, destroy_data)
                           : nullptr;
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  PmfPadPrivate *priv = pad->priv;
  blocked = blocked ? TRUE : FALSE;

  pmf::object_lock(pad)->lock();
  if (PMF_PAD_IS_BLOCKED(pad) == static_cast<bool>(blocked)) {
    pmf::object_lock(pad)->unlock();
    PMF_CAT_DEBUG_OBJECT(pmf_pad_debug, pad, "already %s", blocked ? "blocked" : "unblocked");
    return FALSE;
  }
  HandlerPtr replaced = replace_handler(pad, handler);
  bool call_unblocked = false;
  if (blocked) {
    PMF_OBJECT_FLAG_SET(pad, PMF_PAD_BLOCKED);
    priv->locked.get(pad).block_reported = false;
    priv->locked.get(pad).unblock_pending = false;
    // Without callback, wait for a streaming thread to be held here.
    if (!callback) {
      while (PMF_PAD_IS_BLOCKED(pad) && !PMF_PAD_IS_BLOCKING(pad) && !PMF_PAD_IS_FLUSHING(pad))
        PMF_PAD_BLOCK_WAIT(pad);
    }
  } else {
    PMF_OBJECT_FLAG_UNSET(pad, PMF_PAD_BLOCKED);
    PMF_PAD_BLOCK_BROADCAST(pad);
    if (callback) {
      // A thread at the block reports the unblock as it goes on; with none there the
      // unblock is done now.
      if (priv->locked.get(pad).threads_at_block > 0)
        priv->locked.get(pad).unblock_pending = true;
      else
        call_unblocked = true;
    } else {
      priv->locked.get(pad).unblock_pending = false;
      while (priv->locked.get(pad).threads_waiting > 0)
        PMF_PAD_BLOCK_WAIT(pad);
    }
  }
  pmf::object_lock(pad)->unlock();
  replaced.reset();
  if (call_unblocked)
    callback(pad, FALSE, user_data);
  PMF_CAT_DEBUG_OBJECT(pmf_pad_debug, pad, "%s", blocked ? "blocked" : "unblocked");
  return TRUE;
}

gboolean pmf_pad_set_blocked_async(PmfPad *pad, gboolean blocked, PmfPadBlockCallback callback,
                                   gpointer user_data) {
  return pmf_pad_set_blocked_async_full(pad, blocked, callback, user_data, nullptr);
}

gboolean pmf_pad_set_blocked(PmfPad *pad, gboolean blocked) {
  return pmf_pad_set_blocked_async_full(pad, blocked, nullptr, nullptr, nullptr);
}

gboolean pmf_pad_is_blocked(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  pmf::MutexGuard guard(pmf::object_lock(pad));
  return PMF_PAD_IS_BLOCKED(pad);
}

gboolean pmf_pad_is_blocking(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  pmf::MutexGuard guard(pmf::object_lock(pad));
  return PMF_PAD_IS_BLOCKING(pad);
}

// The three public functions of one kind of probe: data probes see buffers and events.
#define PMF_PAD_PROBE_FUNCTIONS(kind, signal, buffers, events)                          \
  gulong pmf_pad_add_##kind##_probe(PmfPad *pad, GCallback handler, gpointer data) {    \
    return add_probe(pad, signal, handler, data, nullptr, buffers, events);             \
  }                                                                                     \
  gulong pmf_pad_add_##kind##_probe_full(PmfPad *pad, GCallback handler, gpointer data, \
                                         GDestroyNotify notify) {                       \
    return add_probe(pad, signal, handler, data, notify, buffers, events);              \
  }                                                                                     \
  void pmf_pad_remove_##kind##_probe(PmfPad *pad, guint handler_id) {                   \
    remove_probe(pad, handler_id, buffers, events);                                     \
  }

PMF_PAD_PROBE_FUNCTIONS(data, "have-data", true, true)
PMF_PAD_PROBE_FUNCTIONS(event, "have-data::event", false, true)
PMF_PAD_PROBE_FUNCTIONS(buffer, "have-data::buffer", true, false)

#undef PMF_PAD_PROBE_FUNCTIONS
