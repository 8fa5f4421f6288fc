// Data flow through pads: pushing buffers and buffer lists, pulling ranges, and allocating
// buffers through the peer. Every function here runs in a streaming thread.

#include <pmf/pmfelement.h>
#include <pmf/pmfpad.h>

#include <pmf/pmfpad_private.h>
#include <pmf/pmfpadflow_private.h>
#include <pmf/pmfrecmutex_private.h>

#include <mutex>

#define PMF_CAT_DEFAULT pmf_pad_debug

namespace {

using pmf::kAdopt;
using pmf::kNewRef;
using pmf::detail::PadRef;
using BufferRef = pmf::MiniObjectRef<PmfBuffer>;
using BufferListRef = pmf::MiniObjectRef<PmfBufferList>;

// Caps a buffer brings that differ from the pad's. Called with the object lock.
PmfCaps *caps_change(PmfPad *pad, PmfBuffer *buffer) PMF_REQUIRES(pmf::object_lock(pad)) {
  PmfCaps *caps = PMF_BUFFER_CAPS(buffer);
  return caps && caps != pad->caps ? caps : nullptr;
}

// Whether the caps |buffer| brings (if any) may differ from the pad's, looked at without the
// object lock: caps that are the pad's own are the same object, which the buffer keeps alive,
// whatever the pad is doing meanwhile. Only a buffer this answers true for needs the lock.
bool may_change_caps(PmfPad *pad, PmfBuffer *buffer) {
  PmfCaps *caps = PMF_BUFFER_CAPS(buffer);
  return caps && caps != g_atomic_pointer_get(&pad->caps);
}

// Whether |flag| (flushing, blocked) is set on the pad, looked at without the object lock.
// The flags change under the lock, but a reader holding it learns no more: they may change
// the moment it lets go.
bool flag_is_set(PmfPad *pad, guint flag) {
  return (static_cast<guint>(g_atomic_int_get(reinterpret_cast<gint *>(&PMF_OBJECT_FLAGS(pad)))) &
          flag) != 0;
}

// The buffer whose caps stand for a whole list: its first.
PmfBuffer *first_buffer(PmfBufferList *list) {
  return pmf_buffer_list_n_groups(list) > 0 ? pmf_buffer_list_get(list, 0, 0) : nullptr;
}

// Holds the calling thread while |pad| is blocked; see pad_wait_while_blocked.
PmfFlowReturn pass_block(PmfPad *pad, PadRef &keep) {
  pmf::MutexGuard guard(pmf::object_lock(pad));
  return pmf::detail::pad_wait_while_blocked(pad, keep);
}

// Data reached a pad that has no function to take it: the element of the pad posts the
// error; a pad of no element warns.
PmfFlowReturn no_function(PmfPad *pad, const gchar *what) {
  pmf::ObjectRef<PmfElement> element(kAdopt, pmf_pad_get_parent_element(pad));
  if (element)
    PMF_ELEMENT_ERROR(element.get(), CORE, PAD, (nullptr),
                      ("data flow on pad %s but it has no %s function", PMF_PAD_NAME(pad), what));
  else
    g_warning("data flow on pad %s but it has no %s function", PMF_PAD_NAME(pad), what);
  return PMF_FLOW_NOT_SUPPORTED;
}

[[gnu::always_inline]] inline PmfFlowReturn chain_data(PmfPad *pad, PmfMiniObject *data,
                                                       bool is_list);
PmfFlowReturn push_data(PmfPad *pad, PmfMiniObject *data, bool is_list);

// Passes the groups of |list| through |pass| one by one, each merged into one buffer: for
// pads without chain list function, and for pads with buffer probes, which see buffers.
PmfFlowReturn pass_groups(PmfPad *pad, BufferListRef list,
                          PmfFlowReturn (*pass)(PmfPad *, PmfMiniObject *, bool)) {
  PmfFlowReturn ret = PMF_FLOW_OK;
  PmfBufferListIterator *it = pmf_buffer_list_iterate(list.get());
  while (ret == PMF_FLOW_OK && pmf_buffer_list_iterator_next_group(it)) {
    if (pmf_buffer_list_iterator_n_buffers(it) == 0)
      continue;
    ret = pass(pad, PMF_MINI_OBJECT_CAST(pmf_buffer_list_iterator_merge_group(it)), false);
  }
  pmf_buffer_list_iterator_free(it);
  return ret;
}

// What the sink pad |pad| does with |data| (a buffer, or a list when |is_list|): refused
// while flushing, seen by the probes, caps configured, then the chain function. Called with
// the stream lock.
[[gnu::noinline]] PmfFlowReturn chain_locked(PmfPad *pad, PmfMiniObject *data, bool is_list) {
  pmf::MiniObjectRef<PmfMiniObject> owned(kAdopt, data);
  if (flag_is_set(pad, PMF_PAD_FLUSHING)) {
    PMF_CAT_LOG_OBJECT(pmf_pad_debug, pad, "flushing: data refused");
    return PMF_FLOW_WRONG_STATE;
  }
  PmfBuffer *caps_buffer =
      is_list ? first_buffer(reinterpret_cast<PmfBufferList *>(data)) : PMF_BUFFER_CAST(data);
  pmf::CapsRef new_caps;
  if (caps_buffer && may_change_caps(pad, caps_buffer)) {
    pmf::MutexGuard guard(pmf::object_lock(pad));
    new_caps = pmf::CapsRef(kNewRef, caps_change(pad, caps_buffer));
  }

  if (!is_list && pmf::detail::pad_has_probes(pad, true) &&
      !pmf::detail::pad_run_probes(pad, data, true))
    return PMF_FLOW_OK;
  if (new_caps && !pmf::detail::pad_configure_caps(pad, new_caps.get()))
    return PMF_FLOW_NOT_NEGOTIATED;

  if (is_list) {
    BufferListRef list(kAdopt, reinterpret_cast<PmfBufferList *>(owned.release()));
    PmfPadChainListFunction chainlist = pad->chainlistfunc;
    if (chainlist && !pmf::detail::pad_has_probes(pad, true))
      return chainlist(pad, list.release());
    return pass_groups(pad, std::move(list), chain_data);
  }
  PmfPadChainFunction chain = pad->chainfunc;
  if (!chain)
    return no_function(pad, "chain");
  return chain(pad, PMF_BUFFER_CAST(owned.release()));
}

// The chain function of the sink pad |pad| when |buffer| may go straight to it: the pad is
// not flushing and has no probes, and the buffer's caps are the pad's. NULL when chain_locked
// has more to do. Called with the stream lock.
inline PmfPadChainFunction direct_chain(PmfPad *pad, PmfBuffer *buffer) {
  if (flag_is_set(pad, PMF_PAD_FLUSHING) || pmf::detail::pad_has_probes(pad, true) ||
      may_change_caps(pad, buffer))
    return nullptr;
  return pad->chainfunc;
}

// Gives |data| to the sink pad |pad| under its stream lock. Inlined into the push: a buffer
// going down a chain of elements then costs each of them one frame on the stack, and the
// processor's record of return addresses holds a longer chain.
[[gnu::always_inline]] inline PmfFlowReturn chain_data(PmfPad *pad, PmfMiniObject *data,
                                                       bool is_list) {
  pmf::detail::RecMutexHold streaming(PMF_PAD_GET_STREAM_LOCK(pad));
  if (!is_list) {
    if (PmfPadChainFunction chain = direct_chain(pad, PMF_BUFFER_CAST(data)); G_LIKELY(chain))
      return chain(pad, PMF_BUFFER_CAST(data));
  }
  return chain_locked(pad, data, is_list);
}

// Whether a push out of |pad| of data whose caps |caps_buffer| brings (may be NULL) can go
// to the peer as it is: the pad is neither blocked nor probed and the caps are unchanged.
// What runs for every buffer.
inline bool pushes_plainly(PmfPad *pad, PmfBuffer *caps_buffer) {
  return !flag_is_set(pad, PMF_PAD_BLOCKED) && !pmf::detail::pad_has_probes(pad, true) &&
         !(caps_buffer && may_change_caps(pad, caps_buffer));
}

// A push out of a pad without peer.
[[gnu::noinline]] PmfFlowReturn refuse_unlinked(PmfPad *pad, PmfMiniObject *data) {
  pmf_mini_object_unref(data);
  PMF_CAT_LOG_OBJECT(pmf_pad_debug, pad, "not linked");
  return PMF_FLOW_NOT_LINKED;
}

// A plain push: takes no lock and no reference of its own to reach the peer.
[[gnu::always_inline]] inline PmfFlowReturn push_plainly(PmfPad *pad, PmfMiniObject *data,
                                                         bool is_list) {
  pmf::detail::PeerUse use(pad);
  if (G_LIKELY(use.peer()))
    return chain_data(use.peer(), data, is_list);
  return refuse_unlinked(pad, data);
}

// A push out of a blocked or probed pad, or with new caps: held while the pad is blocked,
// seen by the probes, its caps set on |pad|, then chained to the peer.
[[gnu::noinline]] PmfFlowReturn push_locked(PmfPad *pad, PmfMiniObject *data, bool is_list,
                                            PmfBuffer *caps_buffer) {
  pmf::MiniObjectRef<PmfMiniObject> owned(kAdopt, data);
  PadRef keep;
  pmf::object_lock(pad)->lock();
  if (PmfFlowReturn ret = pmf::detail::pad_wait_while_blocked(pad, keep); ret != PMF_FLOW_OK) {
    pmf::object_lock(pad)->unlock();
    return ret;
  }
  if (!is_list && pmf::detail::pad_has_probes(pad, true)) {
    // Probes run without the lock.
    pmf::object_lock(pad)->unlock();
    if (!pmf::detail::pad_run_probes(pad, data, true))
      return PMF_FLOW_OK;
    pmf::object_lock(pad)->lock();
  }
  pmf::CapsRef new_caps(kNewRef, caps_buffer ? caps_change(pad, caps_buffer) : nullptr);
  PadRef peer(kNewRef, pad->peer);
  pmf::object_lock(pad)->unlock();

  if (!peer) {
    PMF_CAT_LOG_OBJECT(pmf_pad_debug, pad, "not linked");
    return PMF_FLOW_NOT_LINKED;
  }
  if (new_caps && !pmf::detail::pad_configure_caps(pad, new_caps.get()))
    return PMF_FLOW_NOT_NEGOTIATED;
  return chain_data(peer.get(), owned.release(), is_list);
}

// Pushes |data| (a buffer, or a list when |is_list|) out of the source pad |pad|.
PmfFlowReturn push_data(PmfPad *pad, PmfMiniObject *data, bool is_list) {
  PmfBuffer *caps_buffer =
      is_list ? first_buffer(reinterpret_cast<PmfBufferList *>(data)) : PMF_BUFFER_CAST(data);
  if (G_LIKELY(pushes_plainly(pad, caps_buffer)))
    return push_plainly(pad, data, is_list);
  return push_locked(pad, data, is_list, caps_buffer);
}

// A buffer of |size| bytes with |caps|, for peers without buffer allocation of their own.
PmfBuffer *plain_buffer(guint64 offset, gint size, PmfCaps *caps) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(size));
  PMF_BUFFER_OFFSET(buffer) = offset;
  pmf_buffer_set_caps(buffer, caps);
  return buffer;
}

// Allocation by the sink pad |pad|.
PmfFlowReturn peer_alloc(PmfPad *pad, guint64 offset, gint size, PmfCaps *caps, PmfBuffer **buf) {
  pmf::object_lock(pad)->lock();
  const bool flushing = PMF_PAD_IS_FLUSHING(pad);
  PmfPadBufferAllocFunction alloc = pad->bufferallocfunc;
  pmf::object_lock(pad)->unlock();
  if (flushing)
    return PMF_FLOW_WRONG_STATE;
  if (alloc) {
    *buf = nullptr;
    PmfFlowReturn ret = alloc(pad, offset, static_cast<guint>(size), caps, buf);
    if (ret != PMF_FLOW_OK)
      return ret;
    if (*buf && PMF_BUFFER_SIZE(*buf) >= static_cast<guint>(size))
      return PMF_FLOW_OK;
    // Nothing usable came back: fall back to a plain buffer.
    if (*buf)
      pmf_buffer_unref(*buf);
  }
  *buf = plain_buffer(offset, size, caps);
  return PMF_FLOW_OK;
}

PmfFlowReturn alloc_buffer(PmfPad *pad, guint64 offset, gint size, PmfCaps *caps, PmfBuffer **buf,
                           bool setcaps) {
  g_return_val_if_fail(PMF_IS_PAD(pad), PMF_FLOW_ERROR);
  g_return_val_if_fail(PMF_PAD_IS_SRC(pad), PMF_FLOW_ERROR);
  g_return_val_if_fail(buf != nullptr, PMF_FLOW_ERROR);
  g_return_val_if_fail(size >= 0, PMF_FLOW_ERROR);
  *buf = nullptr;

  PadRef keep;
  if (PmfFlowReturn ret = pass_block(pad, keep); ret != PMF_FLOW_OK)
    return ret;
  PadRef peer(kAdopt, pmf_pad_get_peer(pad));
  if (!peer)
    return PMF_FLOW_NOT_LINKED;

  PmfBuffer *buffer = nullptr;
  PmfFlowReturn ret = peer_alloc(peer.get(), offset, size, caps, &buffer);
  if (ret != PMF_FLOW_OK)
    return ret;
  if (setcaps) {
    pmf::object_lock(pad)->lock();
    pmf::CapsRef new_caps(kNewRef, caps_change(pad, buffer));
    pmf::object_lock(pad)->unlock();
    // Downstream may answer with other caps than asked for: it asks for a format change.
    if (new_caps && !pmf::detail::pad_configure_caps(pad, new_caps.get())) {
      pmf_buffer_unref(buffer);
      return PMF_FLOW_NOT_NEGOTIATED;
    }
  }
  *buf = buffer;
  return PMF_FLOW_OK;
}

}  // namespace

PmfFlowReturn pmf_pad_chain(PmfPad *pad, PmfBuffer *buffer) {
  g_return_val_if_fail(PMF_IS_PAD(pad), PMF_FLOW_ERROR);
  g_return_val_if_fail(PMF_PAD_IS_SINK(pad), PMF_FLOW_ERROR);
  g_return_val_if_fail(PMF_IS_BUFFER(buffer), PMF_FLOW_ERROR);
  return chain_data(pad, PMF_MINI_OBJECT_CAST(buffer), false);
}

PmfFlowReturn pmf_pad_chain_list(PmfPad *pad, PmfBufferList *list) {
  g_return_val_if_fail(PMF_IS_PAD(pad), PMF_FLOW_ERROR);
  g_return_val_if_fail(PMF_PAD_IS_SINK(pad), PMF_FLOW_ERROR);
  g_return_val_if_fail(PMF_IS_BUFFER_LIST(list), PMF_FLOW_ERROR);
  return chain_data(pad, PMF_MINI_OBJECT_CAST(list), true);
}

namespace pmf::detail {

PMF_PAD_NO_THROW PmfFlowReturn pad_push_unchecked(PmfPad *pad, PmfBuffer *buffer) {
  // push_data for a buffer, spelt out: with push_data inlined here instead, g++ keeps the
  // stream lock on the stack across the chain call, a load more for every element on the way
  // back (about 1 ns of an identity hop).
  if (G_LIKELY(pushes_plainly(pad, buffer)))
    return push_plainly(pad, PMF_MINI_OBJECT_CAST(buffer), false);
  return push_locked(pad, PMF_MINI_OBJECT_CAST(buffer), false, buffer);
}

}  // namespace pmf::detail

PMF_PAD_NO_THROW PmfFlowReturn pmf_pad_push(PmfPad *pad, PmfBuffer *buffer) {
  g_return_val_if_fail(PMF_IS_PAD(pad), PMF_FLOW_ERROR);
  g_return_val_if_fail(PMF_PAD_IS_SRC(pad), PMF_FLOW_ERROR);
  g_return_val_if_fail(PMF_IS_BUFFER(buffer), PMF_FLOW_ERROR);
  return pmf::detail::pad_push_unchecked(pad, buffer);
}

PMF_PAD_NO_THROW PmfFlowReturn pmf_pad_push_list(PmfPad *pad, PmfBufferList *list) {
  g_return_val_if_fail(PMF_IS_PAD(pad), PMF_FLOW_ERROR);
  g_return_val_if_fail(PMF_PAD_IS_SRC(pad), PMF_FLOW_ERROR);
  g_return_val_if_fail(PMF_IS_BUFFER_LIST(list), PMF_FLOW_ERROR);
  if (pmf::detail::pad_has_probes(pad, true))
    return pass_groups(pad, BufferListRef(kAdopt, list), push_data);
  return push_data(pad, PMF_MINI_OBJECT_CAST(list), true);
}

PmfFlowReturn pmf_pad_get_range(PmfPad *pad, guint64 offset, guint size, PmfBuffer **buffer) {
  g_return_val_if_fail(PMF_IS_PAD(pad), PMF_FLOW_ERROR);
  g_return_val_if_fail(PMF_PAD_IS_SRC(pad), PMF_FLOW_ERROR);
  g_return_val_if_fail(buffer != nullptr, PMF_FLOW_ERROR);
  *buffer = nullptr;

  pmf::StreamLockable stream_lock(PMF_PAD_GET_STREAM_LOCK(pad));
  std::scoped_lock streaming(stream_lock);
  pmf::object_lock(pad)->lock();
  const bool flushing = PMF_PAD_IS_FLUSHING(pad);
  PmfPadGetRangeFunction getrange = pad->getrangefunc;
  pmf::object_lock(pad)->unlock();
  if (flushing)
    return PMF_FLOW_WRONG_STATE;
  if (!getrange)
    return no_function(pad, "getrange");

  PmfBuffer *result = nullptr;
  PmfFlowReturn ret = getrange(pad, offset, size, &result);
  BufferRef owned(kAdopt, result);
  if (ret != PMF_FLOW_OK)
    return ret;
  if (!owned) {
    // Success without data would leave the caller with nothing to read.
    g_warning("getrange function of pad %s answered OK without a buffer", PMF_PAD_NAME(pad));
    return PMF_FLOW_ERROR;
  }
  if (pmf::detail::pad_has_probes(pad, true) &&
      !pmf::detail::pad_run_probes(pad, PMF_MINI_OBJECT_CAST(owned.get()), true))
    return PMF_FLOW_UNEXPECTED;
  *buffer = owned.release();
  return PMF_FLOW_OK;
}

PmfFlowReturn pmf_pad_pull_range(PmfPad *pad, guint64 offset, guint size, PmfBuffer **buffer) {
  g_return_val_if_fail(PMF_IS_PAD(pad), PMF_FLOW_ERROR);
  g_return_val_if_fail(PMF_PAD_IS_SINK(pad), PMF_FLOW_ERROR);
  g_return_val_if_fail(buffer != nullptr, PMF_FLOW_ERROR);
  *buffer = nullptr;

  PadRef keep;
  if (PmfFlowReturn ret = pass_block(pad, keep); ret != PMF_FLOW_OK)
    return ret;
  PadRef peer(kAdopt, pmf_pad_get_peer(pad));
  if (!peer)
    return PMF_FLOW_NOT_LINKED;

  PmfBuffer *result = nullptr;
  PmfFlowReturn ret = pmf_pad_get_range(peer.get(), offset, size, &result);
  if (ret != PMF_FLOW_OK)
    return ret;
  BufferRef owned(kAdopt, result);
  if (pmf::detail::pad_has_probes(pad, true) &&
      !pmf::detail::pad_run_probes(pad, PMF_MINI_OBJECT_CAST(owned.get()), true))
    return PMF_FLOW_UNEXPECTED;

  pmf::object_lock(pad)->lock();
  pmf::CapsRef new_caps(kNewRef, caps_change(pad, owned.get()));
  pmf::object_lock(pad)->unlock();
  if (new_caps && !pmf::detail::pad_configure_caps(pad, new_caps.get()))
    return PMF_FLOW_NOT_NEGOTIATED;
  *buffer = owned.release();
  return PMF_FLOW_OK;
}

gboolean pmf_pad_check_pull_range(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);
  g_return_val_if_fail(PMF_PAD_IS_SINK(pad), FALSE);
  PadRef peer(kAdopt, pmf_pad_get_peer(pad));
  if (!peer)
    return FALSE;
  if (PmfPadCheckGetRangeFunction check = peer->checkgetrangefunc)
    return check(peer.get());
  // Without its own answer, a pad that has a getrange function can be pulled from.
  return peer->getrangefunc != nullptr;
}

PmfFlowReturn pmf_pad_alloc_buffer(PmfPad *pad, guint64 offset, gint size, PmfCaps *caps,
                                   PmfBuffer **buf) {
  return alloc_buffer(pad, offset, size, caps, buf, false);
}

PmfFlowReturn pmf_pad_alloc_buffer_and_set_caps(PmfPad *pad, guint64 offset, gint size,
                                                PmfCaps *caps, PmfBuffer **buf) {
  return alloc_buffer(pad, offset, size, caps, buf, true);
}
