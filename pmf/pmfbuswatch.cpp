// Taking messages off the bus in a main loop: the watch source, the bus's one watch, the
// counted signal watch, and polling.

#include <pmf/pmfbus.h>

#include <pmf/pmfbus_private.h>

#include <pmf/cxx/ref.h>

#include <algorithm>

using pmf::detail::bus_private;
using pmf::detail::BusPrivate;

namespace {

// A watch source holds a reference to its bus.
struct BusSource {
  GSource source;
  PmfBus *bus;
};

PmfBus *source_bus(GSource *source) {
  return reinterpret_cast<BusSource *>(source)->bus;
}

// Pops one message and hands it to the callback. The bus keeps the source ready while
// messages are queued, so each iteration of the main context handles one message.
gboolean source_dispatch(GSource *source, GSourceFunc callback, gpointer user_data) noexcept {
  PmfBus *bus = source_bus(source);
  PmfMessage *message = pmf::detail::bus_pop_for_watch(bus);
  if (!message)
    return G_SOURCE_CONTINUE;
  if (!callback) {
    g_warning("a watch of bus %p has no callback: set one with g_source_set_callback", bus);
    pmf_message_unref(message);
    return G_SOURCE_REMOVE;
  }
  auto func = reinterpret_cast<PmfBusFunc>(reinterpret_cast<void (*)()>(callback));
  const gboolean keep = func(bus, message, user_data);
  pmf_message_unref(message);
  return keep;
}

void source_finalize(GSource *source) noexcept {
  PmfBus *bus = source_bus(source);
  BusPrivate *priv = bus_private(bus);
  {
    pmf::MutexGuard guard(&priv->lock);
    std::erase(priv->sources, source);
    if (priv->watch == source) {
      priv->watch = nullptr;
      priv->signal_watchers = 0;
    }
  }
  pmf_object_unref(bus);
}

GSourceFuncs source_funcs = {nullptr, nullptr, source_dispatch, source_finalize, nullptr, nullptr};

bool has_live_watch_locked(BusPrivate *priv) PMF_REQUIRES(priv->lock) {
  return priv->watch && !g_source_is_destroyed(priv->watch);
}

enum class WatchKind { kPlain, kSignal };

// Attaches the bus's one watch to the thread-default main context; for the signal watch, only
// counts one more user when it is there already. Returns the source id, 0 when refused (with
// a critical: the bus has a watch of another kind, or any watch for a plain one).
guint attach_watch(PmfBus *bus, WatchKind kind, gint priority, PmfBusFunc func, gpointer user_data,
                   GDestroyNotify notify) {
  BusPrivate *priv = bus_private(bus);
  GSource *source = pmf_bus_create_watch(bus);
  g_source_set_priority(source, priority);
  guint id = 0;
  bool refused = false;
  {
    pmf::MutexGuard guard(&priv->lock);
    if (!has_live_watch_locked(priv)) {
      g_source_set_callback(source, G_SOURCE_FUNC(func), user_data, notify);
      GMainContext *context = g_main_context_ref_thread_default();
      id = g_source_attach(source, context);
      g_main_context_unref(context);
      priv->watch = source;
      priv->signal_watchers = kind == WatchKind::kSignal ? 1 : 0;
    } else if (kind == WatchKind::kSignal && priv->signal_watchers > 0) {
      priv->signal_watchers++;
      id = g_source_get_id(priv->watch);
    } else {
      refused = true;
    }
  }
  g_source_unref(source);
  if (refused) {
    pmf::GCharPtr name(pmf_object_get_name(PMF_OBJECT_CAST(bus)));
    g_critical("bus %s already has a watch: remove it before adding another", name.get());
  }
  return id;
}

struct PollState {
  GMainLoop *loop;
  PmfMessageType events;
  // Without waiting: how many of the messages queued at the start are still to be seen.
  // With a time-out: its monotonic deadline in microseconds. Neither without a limit.
  std::size_t backlog = 0;
  gint64 deadline = 0;
  enum class Limit { kNoWait, kTimeout, kNone } limit;
  PmfMessage *found = nullptr;  // a reference
};

void poll_on_message(PmfBus *, PmfMessage *message, gpointer user_data) noexcept {
  auto *state = static_cast<PollState *>(user_data);
  if (state->found)
    return;
  if (message->type & state->events) {
    state->found = pmf_message_ref(message);
    g_main_loop_quit(state->loop);
    return;
  }
  // Messages of other types posted meanwhile may keep the watch busy; the limit still holds.
  bool over = false;
  switch (state->limit) {
    case PollState::Limit::kNoWait:
      over = state->backlog <= 1;
      if (!over)
        state->backlog--;
      break;
    case PollState::Limit::kTimeout:
      over = g_get_monotonic_time() >= state->deadline;
      break;
    case PollState::Limit::kNone:
      break;
  }
  if (over)
    g_main_loop_quit(state->loop);
}

gboolean poll_timed_out(gpointer user_data) noexcept {
  g_main_loop_quit(static_cast<GMainLoop *>(user_data));
  return G_SOURCE_REMOVE;
}

}  // namespace

GSource *pmf_bus_create_watch(PmfBus *bus) {
  g_return_val_if_fail(PMF_IS_BUS(bus), nullptr);

  GSource *source = g_source_new(&source_funcs, sizeof(BusSource));
  g_source_set_name(source, "PmfBus watch");
  reinterpret_cast<BusSource *>(source)->bus = PMF_BUS_CAST(pmf_object_ref(bus));

  BusPrivate *priv = bus_private(bus);
  pmf::MutexGuard guard(&priv->lock);
  priv->sources.push_back(source);
  g_source_set_ready_time(source, priv->queue.empty() ? -1 : 0);
  return source;
}

guint pmf_bus_add_watch_full(PmfBus *bus, gint priority, PmfBusFunc func, gpointer user_data,
                             GDestroyNotify notify) {
  g_return_val_if_fail(PMF_IS_BUS(bus), 0);
  g_return_val_if_fail(func != nullptr, 0);

  return attach_watch(bus, WatchKind::kPlain, priority, func, user_data, notify);
}

guint pmf_bus_add_watch(PmfBus *bus, PmfBusFunc func, gpointer user_data) {
  return pmf_bus_add_watch_full(bus, G_PRIORITY_DEFAULT, func, user_data, nullptr);
}

void pmf_bus_add_signal_watch(PmfBus *bus) {
  pmf_bus_add_signal_watch_full(bus, G_PRIORITY_DEFAULT);
}

void pmf_bus_add_signal_watch_full(PmfBus *bus, gint priority) {
  g_return_if_fail(PMF_IS_BUS(bus));

  attach_watch(bus, WatchKind::kSignal, priority, pmf::detail::bus_emit_message, nullptr, nullptr);
}

void pmf_bus_remove_signal_watch(PmfBus *bus) {
  g_return_if_fail(PMF_IS_BUS(bus));

  BusPrivate *priv = bus_private(bus);
  GSource *last = nullptr;
  bool had_one;
  {
    pmf::MutexGuard guard(&priv->lock);
    had_one = priv->signal_watchers > 0;
    if (had_one && --priv->signal_watchers == 0) {
      last = g_source_ref(priv->watch);
      priv->watch = nullptr;
    }
  }
  if (!had_one) {
    pmf::GCharPtr name(pmf_object_get_name(PMF_OBJECT_CAST(bus)));
    g_critical("bus %s has no signal watch to remove", name.get());
    return;
  }
  if (last) {
    g_source_destroy(last);
    g_source_unref(last);
  }
}

PmfMessage *pmf_bus_poll(PmfBus *bus, PmfMessageType events, PmfClockTime timeout) {
  g_return_val_if_fail(PMF_IS_BUS(bus), nullptr);

  if (attach_watch(bus, WatchKind::kSignal, G_PRIORITY_DEFAULT, pmf::detail::bus_emit_message,
                   nullptr, nullptr) == 0)
    return nullptr;

  GMainContext *context = g_main_context_ref_thread_default();
  PollState state{g_main_loop_new(context, FALSE), events};
  GSource *timer = nullptr;
  if (!PMF_CLOCK_TIME_IS_VALID(timeout)) {
    state.limit = PollState::Limit::kNone;
  } else {
    if (timeout == 0) {
      state.limit = PollState::Limit::kNoWait;
      BusPrivate *priv = bus_private(bus);
      pmf::MutexGuard guard(&priv->lock);
      state.backlog = priv->queue.size();
    } else {
      state.limit = PollState::Limit::kTimeout;
    }
    const guint64 millis =
        std::min<guint64>(timeout / PMF_MSECOND + (timeout % PMF_MSECOND != 0), G_MAXINT32);
    state.deadline = g_get_monotonic_time() + static_cast<gint64>(millis * 1000);
    // Below the watch's priority: what is already queued is seen before the time-out.
    timer = g_timeout_source_new(static_cast<guint>(millis));
    g_source_set_priority(timer, G_PRIORITY_LOW);
    g_source_set_callback(timer, poll_timed_out, state.loop, nullptr);
    g_source_attach(timer, context);
  }
  const gulong handler = g_signal_connect(bus, "message", G_CALLBACK(poll_on_message), &state);

  g_main_loop_run(state.loop);

  g_signal_handler_disconnect(bus, handler);
  if (timer) {
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  pmf_bus_remove_signal_watch(bus);
  g_main_loop_unref(state.loop);
  g_main_context_unref(context);
  return state.found;
}
