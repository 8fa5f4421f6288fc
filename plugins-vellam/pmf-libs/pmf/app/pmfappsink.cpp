// PmfAppSink: the application's sink.

#include <pmf/app/pmfappsink.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <deque>

// Connects two sides through one mutex and one condition: the base sink's calls put referenced
// buffers into a queue or a preroll slot, and the application's pulls take them out. Both sides
// wait in loops that recheck the state after each wake-up. A sink begins in the flushing state, so
// pulls return NULL and buffers are refused until start has run, and stop brings that state back.
// End of stream is a mark that a pull looks at only after the queue, so queued buffers still come
// out first. Signals go out once the lock is dropped, because a handler may pull at once and the
// pull takes the same lock.
PMF_DEBUG_CATEGORY(pmf_app_sink_debug);
#define PMF_CAT_DEFAULT pmf_app_sink_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// GObject property ids start at 1, so PROP_0 only fills the unused slot 0 of the table.
enum { PROP_0, PROP_CAPS, PROP_EMIT_SIGNALS, PROP_MAX_BUFFERS, PROP_DROP, N_PROPERTIES };
GParamSpec *properties[N_PROPERTIES];

enum {
  SIGNAL_EOS,
  SIGNAL_NEW_PREROLL,
  SIGNAL_NEW_BUFFER,
  SIGNAL_PULL_PREROLL,
  SIGNAL_PULL_BUFFER,
  N_SIGNALS
};
guint signals[N_SIGNALS];

}  // namespace

struct _PmfAppSinkPrivate {
  // Guards everything below.
  pmf::Mutex lock;
  // Pulling threads and a blocked streaming thread share this one condition, so changes are
  // broadcast: waking a single waiter could pick one that still cannot go on.
  GCond cond;  // signalled when the queue, the preroll buffer or the running state changed

  // Each entry owns one reference, which pull_buffer passes on to its caller.
  std::deque<pmf::MiniObjectRef<PmfBuffer>> queue PMF_GUARDED_BY(lock);
  pmf::MiniObjectRef<PmfBuffer> preroll PMF_GUARDED_BY(lock);
  // Tells a flush in a running sink from a stopped one: FLUSH_STOP ends the flushing only while
  // this is set.
  bool started PMF_GUARDED_BY(lock) = false;
  bool flushing PMF_GUARDED_BY(lock) = true;  // until the sink starts
  // Set by unlock; it sends a render blocked on a full queue to wait in the base sink. The pull
  // functions do not look at it, so an application waiting for data keeps waiting.
  bool unlocked PMF_GUARDED_BY(lock) = false;
  bool is_eos PMF_GUARDED_BY(lock) = false;

  pmf::CapsRef caps PMF_GUARDED_BY(lock);
  bool emit_signals PMF_GUARDED_BY(lock) = false;
  guint max_buffers PMF_GUARDED_BY(lock) = 0;
  bool drop PMF_GUARDED_BY(lock) = false;

  _PmfAppSinkPrivate() { g_cond_init(&cond); }
  ~_PmfAppSinkPrivate() { g_cond_clear(&cond); }
  _PmfAppSinkPrivate(const _PmfAppSinkPrivate &) = delete;
  _PmfAppSinkPrivate &operator=(const _PmfAppSinkPrivate &) = delete;

  // Empties the sink for a new stretch of data and wakes the waiters to look again. It leaves
  // started and flushing alone, so callers set those first, under the same hold of the lock.
  void flush_locked() PMF_REQUIRES(lock) {
    queue.clear();
    preroll.reset();
    is_eos = false;
    g_cond_broadcast(&cond);
  }
};

G_DEFINE_TYPE_WITH_CODE(PmfAppSink, pmf_app_sink, PMF_TYPE_BASE_SINK, G_ADD_PRIVATE(PmfAppSink))
PMF_DEFINE_CXX_PRIVATE(PmfAppSink, pmf_app_sink, PmfAppSinkPrivate)

namespace {

// --- signals --------------------------------------------------------------------------------

// pull-preroll, pull-buffer (sink) -> buffer; written out because the generic marshaller
// cannot return mini-objects. The caller of the signal owns the buffer.
void marshal_pull(GClosure *closure, GValue *return_value, guint, const GValue *params, gpointer,
                  gpointer marshal_data) noexcept {
  using Handler = PmfBuffer *(*)(gpointer sink, gpointer data);
  // The first parameter of a signal is the instance that emits it. A closure connected as swapped
  // wants its user data first and the instance last, hence the two orders below.
  gpointer sink = g_value_peek_pointer(&params[0]);
  gpointer first = G_CCLOSURE_SWAP_DATA(closure) ? closure->data : sink;
  gpointer last = G_CCLOSURE_SWAP_DATA(closure) ? sink : closure->data;
  // For a class handler GObject passes the function from the class structure as marshal_data; for
  // a connected handler that is NULL and the closure holds the function.
  gpointer callback =
      marshal_data ? marshal_data : reinterpret_cast<GCClosure *>(closure)->callback;
  PmfBuffer *buffer = reinterpret_cast<Handler>(callback)(first, last);
  // The handler returned a reference that somebody must own: the return value takes it, or, when
  // the emitter asked for no result, it is dropped here so that the buffer does not leak.
  if (return_value)
    pmf_value_take_buffer(return_value, buffer);
  else if (buffer)
    pmf_buffer_unref(buffer);
}

// --- properties ------------------------------------------------------------------------------

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAppSinkPrivate *priv = PMF_APP_SINK(object)->priv;
  pmf::MutexGuard guard(&priv->lock);
  switch (prop_id) {
    case PROP_CAPS: {
      // The sink keeps its own copy, so later changes to the caller's caps do not reach it; NULL
      // removes the restriction.
      const auto *caps = static_cast<const PmfCaps *>(g_value_get_boxed(value));
      priv->caps.reset(caps ? pmf_caps_copy(caps) : nullptr);
      break;
    }
    case PROP_EMIT_SIGNALS:
      priv->emit_signals = g_value_get_boolean(value);
      break;
    case PROP_MAX_BUFFERS:
      // A smaller bound discards nothing by itself; the next render applies it.
      priv->max_buffers = g_value_get_uint(value);
      // A larger bound may let a blocked streaming thread go on.
      g_cond_broadcast(&priv->cond);
      break;
    case PROP_DROP:
      // Turning this on lets a render that is blocked on a full queue wake up and drop buffers
      // instead of waiting.
      priv->drop = g_value_get_boolean(value);
      g_cond_broadcast(&priv->cond);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAppSinkPrivate *priv = PMF_APP_SINK(object)->priv;
  pmf::MutexGuard guard(&priv->lock);
  switch (prop_id) {
    case PROP_CAPS:
      // The value gets its own boxed copy while the lock is held, so another thread cannot replace
      // the caps halfway.
      g_value_set_boxed(value, priv->caps.get());
      break;
    case PROP_EMIT_SIGNALS:
      g_value_set_boolean(value, priv->emit_signals);
      break;
    case PROP_MAX_BUFFERS:
      g_value_set_uint(value, priv->max_buffers);
      break;
    case PROP_DROP:
      g_value_set_boolean(value, priv->drop);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // The private part goes first, since the instance must not be touched after the parent's
  // finalize; references still held in the queue or the preroll slot go with it.
  pmf_app_sink_private_delete(PMF_APP_SINK(object));
  G_OBJECT_CLASS(pmf_app_sink_parent_class)->finalize(object);
}

// --- the base sink's functions ---------------------------------------------------------------

PmfCaps *get_caps(PmfBaseSink *base) noexcept {
  PmfAppSinkPrivate *priv = PMF_APP_SINK(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  return priv->caps ? pmf_caps_ref(priv->caps.get()) : nullptr;
}

gboolean start(PmfBaseSink *base) noexcept {
  PmfAppSinkPrivate *priv = PMF_APP_SINK(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  priv->started = true;
  // The flags change before the flush, whose broadcast then finds the sink already running.
  priv->flushing = false;
  priv->flush_locked();
  return TRUE;
}

gboolean stop(PmfBaseSink *base) noexcept {
  PmfAppSinkPrivate *priv = PMF_APP_SINK(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  priv->started = false;
  // With flushing set, a blocked render returns PMF_FLOW_WRONG_STATE and a waiting pull returns
  // NULL as soon as the flush wakes them.
  priv->flushing = true;
  priv->flush_locked();
  return TRUE;
}

gboolean unlock(PmfBaseSink *base) noexcept {
  PmfAppSinkPrivate *priv = PMF_APP_SINK(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  priv->unlocked = true;
  g_cond_broadcast(&priv->cond);
  return TRUE;
}

gboolean unlock_stop(PmfBaseSink *base) noexcept {
  PmfAppSinkPrivate *priv = PMF_APP_SINK(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  // A render that came back from the base sink's wait may have cleared the flag already; clearing
  // it twice does no harm.
  priv->unlocked = false;
  return TRUE;
}

gboolean event(PmfBaseSink *base, PmfEvent *event) noexcept {
  PmfAppSink *sink = PMF_APP_SINK(base);
  PmfAppSinkPrivate *priv = sink->priv;
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START: {
      pmf::MutexGuard guard(&priv->lock);
      // This only turns waiting threads away; the queued buffers stay until FLUSH_STOP clears
      // them, and no pull can reach them in between.
      priv->flushing = true;
      g_cond_broadcast(&priv->cond);
      break;
    }
    case PMF_EVENT_FLUSH_STOP: {
      pmf::MutexGuard guard(&priv->lock);
      // A flush that ends after stop must not reopen the sink, so it stays flushing unless it is
      // started.
      priv->flushing = !priv->started;
      priv->flush_locked();
      break;
    }
    case PMF_EVENT_EOS: {
      bool emit;
      {
        pmf::MutexGuard guard(&priv->lock);
        // Buffers may still be queued at this point, so the "eos" signal can reach the application
        // before it has pulled the last one; pmf_app_sink_is_eos turns TRUE only after that.
        priv->is_eos = true;
        g_cond_broadcast(&priv->cond);
        emit = priv->emit_signals;
      }
      PMF_DEBUG_OBJECT(sink, "end of stream");
      if (emit)
        g_signal_emit(sink, signals[SIGNAL_EOS], 0);
      break;
    }
    default:
      break;
  }
  return TRUE;
}

PmfFlowReturn preroll(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  PmfAppSink *sink = PMF_APP_SINK(base);
  PmfAppSinkPrivate *priv = sink->priv;
  bool emit;
  {
    pmf::MutexGuard guard(&priv->lock);
    if (priv->flushing)
      return PMF_FLOW_WRONG_STATE;
    // The slot takes its own reference and lets go of the buffer from an earlier preroll.
    priv->preroll.reset(pmf_buffer_ref(buffer));
    g_cond_broadcast(&priv->cond);
    emit = priv->emit_signals;
  }
  PMF_DEBUG_OBJECT(sink, "prerolled on %p", buffer);
  if (emit)
    g_signal_emit(sink, signals[SIGNAL_NEW_PREROLL], 0);
  return PMF_FLOW_OK;
}

// Queues |buffer| for the application; a full queue drops its oldest buffer with "drop",
// else blocks until the application pulls. Blocked while the sink is unlocked for a state
// change, the thread waits for PLAYING in the base sink before it tries again.
PmfFlowReturn render(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  PmfAppSink *sink = PMF_APP_SINK(base);
  PmfAppSinkPrivate *priv = sink->priv;
  bool emit;
  {
    pmf::MutexLock lock(&priv->lock);
    // Each turn checks everything afresh, since the lock is given up both in the wait and in the
    // call to the base sink. Flushing comes first, so a stopped sink never queues.
    while (true) {
      if (priv->flushing)
        return PMF_FLOW_WRONG_STATE;
      if (priv->max_buffers == 0 || priv->queue.size() < priv->max_buffers)
        break;
      // Runs until there is room, not just once. If the bound was lowered to 2 with 5 buffers
      // queued, four are dropped, leaving 1, and the new buffer makes 2. The queue cannot be empty
      // here, as it holds at least max_buffers, which is not 0.
      if (priv->drop) {
        PMF_DEBUG_OBJECT(sink, "queue full: dropping %p", priv->queue.front().get());
        priv->queue.pop_front();
        continue;
      }
      if (priv->unlocked) {
        // The base sink's wait can last as long as the pause, and pulls and property calls need
        // the lock meanwhile.
        lock.unlock();
        const PmfFlowReturn ret = pmf_base_sink_wait_preroll(base);
        if (ret != PMF_FLOW_OK)
          return ret;
        // The wait is over, so the flag is cleared; left set, it would send a still full queue
        // straight back to the base sink instead of waiting for a pull.
        lock.lock();
        priv->unlocked = false;
        continue;
      }
      g_cond_wait(&priv->cond, lock.native());
    }
    priv->queue.emplace_back(pmf::kAdopt, pmf_buffer_ref(buffer));
    g_cond_broadcast(&priv->cond);
    emit = priv->emit_signals;
  }
  if (emit)
    g_signal_emit(sink, signals[SIGNAL_NEW_BUFFER], 0);
  return PMF_FLOW_OK;
}

}  // namespace

PmfBuffer *pmf_app_sink_pull_preroll(PmfAppSink *appsink) {
  g_return_val_if_fail(PMF_IS_APP_SINK(appsink), nullptr);
  PmfAppSinkPrivate *priv = appsink->priv;
  pmf::MutexLock lock(&priv->lock);
  while (true) {
    if (!priv->started || priv->flushing)
      return nullptr;
    // The slot keeps its buffer and the caller gets a further reference, so repeated calls return
    // the same buffer until a flush or a new preroll. It is looked at before the end-of-stream
    // mark, so a short stream that has already ended still gives its preroll buffer.
    if (priv->preroll)
      return pmf_buffer_ref(priv->preroll.get());
    if (priv->is_eos)
      return nullptr;
    g_cond_wait(&priv->cond, lock.native());
  }
}

PmfBuffer *pmf_app_sink_pull_buffer(PmfAppSink *appsink) {
  g_return_val_if_fail(PMF_IS_APP_SINK(appsink), nullptr);
  PmfAppSinkPrivate *priv = appsink->priv;
  pmf::MutexLock lock(&priv->lock);
  while (true) {
    if (!priv->started || priv->flushing)
      return nullptr;
    if (!priv->queue.empty()) {
      // The queue's reference moves to the caller, so the count does not change; the emptied entry
      // is then removed.
      PmfBuffer *buffer = priv->queue.front().release();
      priv->queue.pop_front();
      // Room in the queue for a blocked streaming thread.
      g_cond_broadcast(&priv->cond);
      return buffer;
    }
    if (priv->is_eos)
      return nullptr;
    g_cond_wait(&priv->cond, lock.native());
  }
}

gboolean pmf_app_sink_is_eos(PmfAppSink *appsink) {
  g_return_val_if_fail(PMF_IS_APP_SINK(appsink), TRUE);
  PmfAppSinkPrivate *priv = appsink->priv;
  pmf::MutexGuard guard(&priv->lock);
  // A stopped sink counts as ended, although stop clears the mark itself, so an application that
  // loops until this is TRUE also gets out after a stop.
  return !priv->started || (priv->is_eos && priv->queue.empty());
}

static void pmf_app_sink_class_init(PmfAppSinkClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_app_sink_debug, "appsink", 0, "appsink element");

  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  // No construct flag is set, so GObject does not apply the defaults given here at creation; the
  // initial values in the private structure must agree with them.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  properties[PROP_CAPS] =
      g_param_spec_boxed("caps", "Caps", "The allowed caps for the sink pad", PMF_TYPE_CAPS, flags);
  properties[PROP_EMIT_SIGNALS] = g_param_spec_boolean(
      "emit-signals", "Emit signals", "Emit new-preroll, new-buffer and eos signals", FALSE, flags);
  properties[PROP_MAX_BUFFERS] = g_param_spec_uint(
      "max-buffers", "Max Buffers",
      "The maximum number of buffers to queue internally (0 = unlimited)", 0, G_MAXUINT, 0, flags);
  properties[PROP_DROP] = g_param_spec_boolean(
      "drop", "Drop", "Drop old buffers when the buffer queue is filled", FALSE, flags);
  g_object_class_install_properties(gobject_class, N_PROPERTIES, properties);

  const GType type = G_TYPE_FROM_CLASS(klass);
  signals[SIGNAL_EOS] =
      g_signal_new("eos", type, G_SIGNAL_RUN_LAST, G_STRUCT_OFFSET(PmfAppSinkClass, eos), nullptr,
                   nullptr, nullptr, G_TYPE_NONE, 0);
  signals[SIGNAL_NEW_PREROLL] = g_signal_new("new-preroll", type, G_SIGNAL_RUN_LAST,
                                             G_STRUCT_OFFSET(PmfAppSinkClass, new_preroll), nullptr,
                                             nullptr, nullptr, G_TYPE_NONE, 0);
  signals[SIGNAL_NEW_BUFFER] = g_signal_new("new-buffer", type, G_SIGNAL_RUN_LAST,
                                            G_STRUCT_OFFSET(PmfAppSinkClass, new_buffer), nullptr,
                                            nullptr, nullptr, G_TYPE_NONE, 0);
  // The action flag lets the application emit these by name as if calling a method; the class
  // handlers set below do the work.
  const auto action = static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION);
  signals[SIGNAL_PULL_PREROLL] =
      g_signal_new("pull-preroll", type, action, G_STRUCT_OFFSET(PmfAppSinkClass, pull_preroll),
                   nullptr, nullptr, marshal_pull, PMF_TYPE_BUFFER, 0);
  signals[SIGNAL_PULL_BUFFER] =
      g_signal_new("pull-buffer", type, action, G_STRUCT_OFFSET(PmfAppSinkClass, pull_buffer),
                   nullptr, nullptr, marshal_pull, PMF_TYPE_BUFFER, 0);
  // The signals refer to these fields by offset and read them at emission, so they may be filled
  // in after the registration.
  klass->pull_preroll = pmf_app_sink_pull_preroll;
  klass->pull_buffer = pmf_app_sink_pull_buffer;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "AppSink", "Generic/Sink",
                                       "Allow the application to get access to raw buffer",
                                       "Plumora developers");

  PmfBaseSinkClass *base_class = PMF_BASE_SINK_CLASS(klass);
  base_class->get_caps = get_caps;
  base_class->start = start;
  base_class->stop = stop;
  base_class->unlock = unlock;
  base_class->unlock_stop = unlock_stop;
  base_class->event = event;
  base_class->preroll = preroll;
  base_class->render = render;
}

static void pmf_app_sink_init(PmfAppSink *sink) {
  // Must happen in the instance's init, since the property functions and the base sink's calls use
  // priv without checking it.
  sink->priv = pmf_app_sink_private_new(sink);
}
