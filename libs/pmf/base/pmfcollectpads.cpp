// PmfCollectPads: the pad slots, the waiting pushing threads and the collected function.

#include <pmf/base/pmfcollectpads.h>

#include <pmf/base/pmfbaseclass_private.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

PMF_DEBUG_CATEGORY_STATIC(collect_pads_debug);
#define PMF_CAT_DEFAULT collect_pads_debug

struct _PmfCollectDataPrivate {
  gint refcount = 1;  // the collect pads' own, and one per pad function running on it
  PmfCollectDataDestroyNotify destroy = nullptr;
  // Under the object lock of the collect pads.
  struct Locked {
    bool eos = false;
    bool flushing = false;
    bool removed = false;
  };
  pmf::ObjectLocked<Locked> locked;
};

struct _PmfCollectPadsPrivate {
  // With the object lock: signalled whenever a slot empties, the flushing state changes, a
  // pad goes or the collected function has run.
  GCond cond;
  // Under the object lock.
  struct Locked {
    // The pushing threads waiting on |cond|: with none, a change wakes nobody (a wake without
    // waiters is still a system call per change, three per buffer).
    guint waiters = 0;
    PmfCollectPadsFunction func = nullptr;
    gpointer user_data = nullptr;
    PmfFlowReturn last_flow = PMF_FLOW_OK;
    // Changes with every change of the slots, pads or end-of-stream marks; the collected
    // function runs again only after one, so that a function that takes nothing is not
    // called over and over on the same data.
    guint64 generation = 0;
    guint64 ran_generation = G_MAXUINT64;
  };
  pmf::ObjectLocked<Locked> locked;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfCollectPads, pmf_collect_pads, PMF_TYPE_OBJECT)
PMF_DEFINE_CXX_PRIVATE(PmfCollectPads, pmf_collect_pads, PmfCollectPadsPrivate)

namespace {

PmfCollectPadsPrivate *priv_of(PmfCollectPads *pads) {
  return pads->priv;
}

void data_unref(PmfCollectData *data) {
  if (!g_atomic_int_dec_and_test(&data->priv->refcount))
    return;
  if (data->priv->destroy)
    data->priv->destroy(data);
  if (data->buffer)
    pmf_buffer_unref(data->buffer);
  pmf_object_unref(data->pad);
  delete data->priv;
  g_free(data);
}

// The record of the pad a pad function runs on, with a reference, or NULL once removed.
PmfCollectData *data_of_pad(PmfPad *pad) {
  pmf::object_lock(pad)->lock();
  auto *data = static_cast<PmfCollectData *>(pad->element_private);
  if (data)
    g_atomic_int_inc(&data->priv->refcount);
  pmf::object_lock(pad)->unlock();
  return data;
}

// Wakes the pushing threads that wait for a change.
void wake(PmfCollectPads *pads) PMF_REQUIRES(pmf::object_lock(pads)) {
  if (priv_of(pads)->locked.get(pads).waiters > 0)
    g_cond_broadcast(&priv_of(pads)->cond);
}

// Waits for a change; returns with the object lock held again.
void wait_for_change(PmfCollectPads *pads) PMF_REQUIRES(pmf::object_lock(pads)) {
  PmfCollectPadsPrivate *priv = priv_of(pads);
  ++priv->locked.get(pads).waiters;
  g_cond_wait(&priv->cond, PMF_OBJECT_GET_LOCK(pads));
  --priv->locked.get(pads).waiters;
}

void changed(PmfCollectPads *pads) PMF_REQUIRES(pmf::object_lock(pads)) {
  ++priv_of(pads)->locked.get(pads).generation;
  wake(pads);
}

// Drops the waiting buffer of |data|.
void clear_slot(PmfCollectPads *pads, PmfCollectData *data) PMF_REQUIRES(pmf::object_lock(pads)) {
  if (!data->buffer)
    return;
  pmf_buffer_unref(data->buffer);
  data->buffer = nullptr;
  data->pos = 0;
  --pads->queuedpads;
  changed(pads);
}

void set_eos(PmfCollectPads *pads, PmfCollectData *data, bool eos)
    PMF_REQUIRES(pmf::object_lock(pads)) {
  if (data->priv->locked.get(pads).eos == eos)
    return;
  data->priv->locked.get(pads).eos = eos;
  if (eos)
    ++pads->eospads;
  else
    --pads->eospads;
  changed(pads);
}

bool is_ready(PmfCollectPads *pads) PMF_REQUIRES(pmf::object_lock(pads)) {
  return pads->started && pads->numpads > 0 && pads->queuedpads + pads->eospads >= pads->numpads &&
         priv_of(pads)->locked.get(pads).func &&
         priv_of(pads)->locked.get(pads).generation !=
             priv_of(pads)->locked.get(pads).ran_generation;
}

// Runs the collected function when the set is complete and has changed since it last ran.
// Called and returns with the object lock held; it is released while the function runs.
PmfFlowReturn collect(PmfCollectPads *pads) PMF_REQUIRES(pmf::object_lock(pads)) {
  PmfCollectPadsPrivate *priv = priv_of(pads);
  pmf::object_lock(pads)->unlock();
  PMF_COLLECT_PADS_STREAM_LOCK(pads);
  pmf::object_lock(pads)->lock();
  // Another thread may have run it meanwhile.
  if (is_ready(pads)) {
    const guint64 generation = priv->locked.get(pads).generation;
    PmfCollectPadsFunction func = priv->locked.get(pads).func;
    gpointer user_data = priv->locked.get(pads).user_data;
    // A pusher whose buffer this run takes returns before the run ends (the run may block
    // downstream, in a sink's preroll): it must not get the result of an earlier run.
    priv->locked.get(pads).last_flow = PMF_FLOW_OK;
    pmf::object_lock(pads)->unlock();
    const PmfFlowReturn ret = func(pads, user_data);
    pmf::object_lock(pads)->lock();
    PMF_LOG_OBJECT(pads, "collected: %s", pmf_flow_get_name(ret));
    priv->locked.get(pads).last_flow = ret;
    if (priv->locked.get(pads).generation == generation)
      priv->locked.get(pads).ran_generation = generation;
    wake(pads);
  }
  PMF_COLLECT_PADS_STREAM_UNLOCK(pads);
  return priv->locked.get(pads).last_flow;
}

// Whether the collected function last ran on the data as it is now and failed.
bool failed_as_is(PmfCollectPads *pads) PMF_REQUIRES(pmf::object_lock(pads)) {
  const PmfCollectPadsPrivate::Locked &locked = priv_of(pads)->locked.get(pads);
  return locked.ran_generation == locked.generation && locked.last_flow != PMF_FLOW_OK;
}

bool refuses_data(PmfCollectPads *pads, PmfCollectData *data) PMF_REQUIRES(pmf::object_lock(pads)) {
  return !pads->started || data->priv->locked.get(pads).flushing ||
         data->priv->locked.get(pads).removed;
}

// Queues |buffer| (transfer full) in the slot of |data| and waits until it is taken.
PmfFlowReturn queue_and_wait(PmfCollectPads *pads, PmfCollectData *data, PmfBuffer *buffer)
    PMF_REQUIRES(pmf::object_lock(pads)) {
  while (data->buffer && !refuses_data(pads, data))
    wait_for_change(pads);
  if (refuses_data(pads, data)) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_WRONG_STATE;
  }
  if (data->priv->locked.get(pads).eos) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_UNEXPECTED;
  }
  data->buffer = buffer;
  data->pos = 0;
  ++pads->queuedpads;
  if (data->segment.format == PMF_FORMAT_TIME && PMF_BUFFER_TIMESTAMP_IS_VALID(buffer))
    data->segment.last_stop = static_cast<gint64>(PMF_BUFFER_TIMESTAMP(buffer));
  changed(pads);

  for (;;) {
    if (refuses_data(pads, data)) {
      if (data->buffer == buffer)
        clear_slot(pads, data);
      return PMF_FLOW_WRONG_STATE;
    }
    if (data->buffer != buffer)
      return priv_of(pads)->locked.get(pads).last_flow;  // taken by the collected function
    if (is_ready(pads)) {
      const PmfFlowReturn ret = collect(pads);
      // An error goes back at once; the buffer stays until it is taken or flushed.
      if (ret != PMF_FLOW_OK && data->buffer == buffer)
        return ret;
      continue;
    }
    // The function failed on the data as it stands: that is this pusher's answer too.
    if (failed_as_is(pads))
      return priv_of(pads)->locked.get(pads).last_flow;
    wait_for_change(pads);
  }
}

PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfCollectData *data = data_of_pad(pad);
  if (!data) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_WRONG_STATE;
  }
  PmfCollectPads *pads = data->collect;
  pmf::object_lock(pads)->lock();
  const PmfFlowReturn ret = queue_and_wait(pads, data, buffer);
  pmf::object_lock(pads)->unlock();
  data_unref(data);
  return ret;
}

// Handles |event| for |data|; TRUE when it goes on downstream.
bool handle_event(PmfCollectPads *pads, PmfCollectData *data, PmfEvent *event)
    PMF_REQUIRES(pmf::object_lock(pads)) {
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START:
      for (GSList *item = pads->data; item; item = item->next) {
        auto *each = static_cast<PmfCollectData *>(item->data);
        each->priv->locked.get(pads).flushing = true;
        clear_slot(pads, each);
      }
      changed(pads);
      return true;
    case PMF_EVENT_FLUSH_STOP:
      data->priv->locked.get(pads).flushing = false;
      clear_slot(pads, data);
      set_eos(pads, data, false);
      pmf_segment_init(&data->segment, PMF_FORMAT_UNDEFINED);
      return true;
    case PMF_EVENT_NEWSEGMENT:
      pmf::detail::apply_new_segment(&data->segment, event);
      return false;
    case PMF_EVENT_EOS:
      set_eos(pads, data, true);
      // The set may be complete now: the collected function sees this pad without data.
      while (is_ready(pads) && collect(pads) == PMF_FLOW_OK) {
      }
      return false;
    default:
      return true;
  }
}

gboolean event(PmfPad *pad, PmfEvent *ev) noexcept {
  PmfCollectData *data = data_of_pad(pad);
  if (!data)
    return pmf_pad_event_default(pad, ev);
  PmfCollectPads *pads = data->collect;
  pmf::object_lock(pads)->lock();
  const bool forward = handle_event(pads, data, ev);
  pmf::object_lock(pads)->unlock();
  data_unref(data);
  if (!forward) {
    pmf_event_unref(ev);
    return TRUE;
  }
  return pmf_pad_event_default(pad, ev);
}

PmfCollectData *find_data(PmfCollectPads *pads, PmfPad *pad) PMF_REQUIRES(pmf::object_lock(pads)) {
  for (GSList *item = pads->data; item; item = item->next) {
    auto *data = static_cast<PmfCollectData *>(item->data);
    if (data->pad == pad)
      return data;
  }
  return nullptr;
}

void set_pad_data(PmfPad *pad, PmfCollectData *data) {
  pmf::object_lock(pad)->lock();
  pad->element_private = data;
  pmf::object_lock(pad)->unlock();
}

void finalize(GObject *object) noexcept {
  PmfCollectPads *pads = PMF_COLLECT_PADS_CAST(object);
  for (GSList *item = pads->data; item; item = item->next) {
    auto *data = static_cast<PmfCollectData *>(item->data);
    set_pad_data(data->pad, nullptr);
    data_unref(data);
  }
  g_slist_free(pads->data);
  g_cond_clear(&pads->priv->cond);
  pmf_rec_mutex_clear(&pads->stream_lock);
  pmf_collect_pads_private_delete(pads);
  G_OBJECT_CLASS(pmf_collect_pads_parent_class)->finalize(object);
}

}  // namespace

static void pmf_collect_pads_class_init(PmfCollectPadsClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(collect_pads_debug, "collectpads", 0,
                          "collecting a buffer from each of several pads");
  G_OBJECT_CLASS(klass)->finalize = finalize;
}

static void pmf_collect_pads_init(PmfCollectPads *pads) {
  pads->priv = pmf_collect_pads_private_new(pads);
  g_cond_init(&pads->priv->cond);
  pmf_rec_mutex_init(&pads->stream_lock);
}

PmfCollectPads *pmf_collect_pads_new(void) {
  auto *pads = PMF_COLLECT_PADS_CAST(g_object_new(PMF_TYPE_COLLECT_PADS, nullptr));
  return PMF_COLLECT_PADS_CAST(pmf_object_ref_sink(pads));
}

void pmf_collect_pads_set_function(PmfCollectPads *pads, PmfCollectPadsFunction func,
                                   gpointer user_data) {
  g_return_if_fail(PMF_IS_COLLECT_PADS(pads));
  pmf::object_lock(pads)->lock();
  priv_of(pads)->locked.get(pads).func = func;
  priv_of(pads)->locked.get(pads).user_data = user_data;
  changed(pads);
  pmf::object_lock(pads)->unlock();
}

PmfCollectData *pmf_collect_pads_add_pad(PmfCollectPads *pads, PmfPad *pad, guint size) {
  return pmf_collect_pads_add_pad_full(pads, pad, size, nullptr);
}

PmfCollectData *pmf_collect_pads_add_pad_full(PmfCollectPads *pads, PmfPad *pad, guint size,
                                              PmfCollectDataDestroyNotify destroy_notify) {
  g_return_val_if_fail(PMF_IS_COLLECT_PADS(pads), nullptr);
  g_return_val_if_fail(PMF_IS_PAD(pad), nullptr);
  g_return_val_if_fail(PMF_PAD_IS_SINK(pad), nullptr);
  g_return_val_if_fail(size >= sizeof(PmfCollectData), nullptr);

  PMF_COLLECT_PADS_STREAM_LOCK(pads);
  pmf::object_lock(pads)->lock();
  if (find_data(pads, pad)) {
    pmf::object_lock(pads)->unlock();
    PMF_COLLECT_PADS_STREAM_UNLOCK(pads);
    g_critical("%s: pad %s is collected already", G_STRFUNC, PMF_PAD_NAME(pad));
    return nullptr;
  }
  auto *data = static_cast<PmfCollectData *>(g_malloc0(size));
  data->collect = pads;
  data->pad = PMF_PAD(pmf_object_ref(pad));
  pmf_segment_init(&data->segment, PMF_FORMAT_UNDEFINED);
  data->priv = new PmfCollectDataPrivate;
  data->priv->destroy = destroy_notify;
  pads->data = g_slist_append(pads->data, data);
  ++pads->numpads;
  ++pads->cookie;
  changed(pads);
  pmf::object_lock(pads)->unlock();

  set_pad_data(pad, data);
  pmf_pad_set_chain_function(pad, chain);
  pmf_pad_set_event_function(pad, event);
  PMF_COLLECT_PADS_STREAM_UNLOCK(pads);
  PMF_DEBUG_OBJECT(pads, "collecting pad %s", PMF_PAD_NAME(pad));
  return data;
}

gboolean pmf_collect_pads_remove_pad(PmfCollectPads *pads, PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_COLLECT_PADS(pads), FALSE);
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);

  PMF_COLLECT_PADS_STREAM_LOCK(pads);
  pmf::object_lock(pads)->lock();
  PmfCollectData *data = find_data(pads, pad);
  if (!data) {
    pmf::object_lock(pads)->unlock();
    PMF_COLLECT_PADS_STREAM_UNLOCK(pads);
    return FALSE;
  }
  clear_slot(pads, data);
  set_eos(pads, data, false);
  data->priv->locked.get(pads).removed = true;
  pads->data = g_slist_remove(pads->data, data);
  --pads->numpads;
  ++pads->cookie;
  changed(pads);
  pmf::object_lock(pads)->unlock();

  set_pad_data(pad, nullptr);
  pmf_pad_set_chain_function(pad, nullptr);
  pmf_pad_set_event_function(pad, nullptr);
  PMF_COLLECT_PADS_STREAM_UNLOCK(pads);
  PMF_DEBUG_OBJECT(pads, "no longer collecting pad %s", PMF_PAD_NAME(pad));
  data_unref(data);
  return TRUE;
}

void pmf_collect_pads_start(PmfCollectPads *pads) {
  g_return_if_fail(PMF_IS_COLLECT_PADS(pads));
  pmf::object_lock(pads)->lock();
  for (GSList *item = pads->data; item; item = item->next) {
    auto *data = static_cast<PmfCollectData *>(item->data);
    clear_slot(pads, data);
    set_eos(pads, data, false);
    data->priv->locked.get(pads).flushing = false;
    pmf_segment_init(&data->segment, PMF_FORMAT_UNDEFINED);
  }
  pads->started = TRUE;
  priv_of(pads)->locked.get(pads).last_flow = PMF_FLOW_OK;
  changed(pads);
  pmf::object_lock(pads)->unlock();
}

void pmf_collect_pads_stop(PmfCollectPads *pads) {
  g_return_if_fail(PMF_IS_COLLECT_PADS(pads));
  pmf::object_lock(pads)->lock();
  pads->started = FALSE;
  for (GSList *item = pads->data; item; item = item->next) {
    auto *data = static_cast<PmfCollectData *>(item->data);
    data->priv->locked.get(pads).flushing = true;
    clear_slot(pads, data);
  }
  changed(pads);
  pmf::object_lock(pads)->unlock();
}

void pmf_collect_pads_set_flushing(PmfCollectPads *pads, gboolean flushing) {
  g_return_if_fail(PMF_IS_COLLECT_PADS(pads));
  pmf::object_lock(pads)->lock();
  for (GSList *item = pads->data; item; item = item->next) {
    auto *data = static_cast<PmfCollectData *>(item->data);
    data->priv->locked.get(pads).flushing = flushing;
    if (flushing)
      clear_slot(pads, data);
  }
  changed(pads);
  pmf::object_lock(pads)->unlock();
}

PmfBuffer *pmf_collect_pads_peek(PmfCollectPads *pads, PmfCollectData *data) {
  g_return_val_if_fail(PMF_IS_COLLECT_PADS(pads), nullptr);
  g_return_val_if_fail(data != nullptr, nullptr);
  pmf::MutexGuard guard(pmf::object_lock(pads));
  return data->buffer ? pmf_buffer_ref(data->buffer) : nullptr;
}

PmfBuffer *pmf_collect_pads_pop(PmfCollectPads *pads, PmfCollectData *data) {
  g_return_val_if_fail(PMF_IS_COLLECT_PADS(pads), nullptr);
  g_return_val_if_fail(data != nullptr, nullptr);
  pmf::MutexGuard guard(pmf::object_lock(pads));
  PmfBuffer *buffer = data->buffer;
  if (!buffer)
    return nullptr;
  pmf_buffer_ref(buffer);
  clear_slot(pads, data);
  return buffer;
}

guint pmf_collect_pads_available(PmfCollectPads *pads) {
  g_return_val_if_fail(PMF_IS_COLLECT_PADS(pads), 0);
  pmf::MutexGuard guard(pmf::object_lock(pads));
  guint result = G_MAXUINT;
  for (GSList *item = pads->data; item; item = item->next) {
    auto *data = static_cast<PmfCollectData *>(item->data);
    if (data->priv->locked.get(pads).eos)
      continue;
    if (!data->buffer)
      return 0;
    result = MIN(result, PMF_BUFFER_SIZE(data->buffer) - data->pos);
  }
  return result == G_MAXUINT ? 0 : result;
}

guint pmf_collect_pads_read(PmfCollectPads *pads, PmfCollectData *data, guint8 **bytes,
                            guint size) {
  g_return_val_if_fail(PMF_IS_COLLECT_PADS(pads), 0);
  g_return_val_if_fail(data != nullptr, 0);
  g_return_val_if_fail(bytes != nullptr, 0);
  pmf::MutexGuard guard(pmf::object_lock(pads));
  *bytes = nullptr;
  if (!data->buffer)
    return 0;
  const guint readable = MIN(size, PMF_BUFFER_SIZE(data->buffer) - data->pos);
  *bytes = PMF_BUFFER_DATA(data->buffer) + data->pos;
  return readable;
}

guint pmf_collect_pads_flush(PmfCollectPads *pads, PmfCollectData *data, guint size) {
  g_return_val_if_fail(PMF_IS_COLLECT_PADS(pads), 0);
  g_return_val_if_fail(data != nullptr, 0);
  pmf::MutexGuard guard(pmf::object_lock(pads));
  if (!data->buffer)
    return 0;
  const guint flushed = MIN(size, PMF_BUFFER_SIZE(data->buffer) - data->pos);
  data->pos += flushed;
  if (data->pos >= PMF_BUFFER_SIZE(data->buffer))
    clear_slot(pads, data);
  return flushed;
}
