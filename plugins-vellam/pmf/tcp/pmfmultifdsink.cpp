// "multifdsink": every buffer to a set of descriptors, written out by one poll thread.

#include "plugins-vellam/pmf/tcp/pmfmultifdsink.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "plugins-vellam/pmf/tcp/tcp_socket.h"

// The streaming thread's render puts a reference to each buffer on the clients' queues and has the
// poll set watch them for room to write; the poll thread then sends what each socket takes and
// drops clients that closed, failed or stayed idle. Clients, queues, headers and settings are
// shared under the private lock. Removals are collected under that lock and announced by
// emit_removals after it is released, so a handler can add or remove clients without deadlocking.
// stop joins the poll thread before it clears the clients. At end of stream, drain holds the
// streaming thread until the queues are empty.
PMF_DEBUG_CATEGORY(pmf_multi_fd_sink_debug);
#define PMF_CAT_DEFAULT pmf_multi_fd_sink_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// PROP_0 only takes up the number 0, which GObject does not accept as a property id.
enum { PROP_0, PROP_BUFFERS_MAX, PROP_TIMEOUT, PROP_SYNC_METHOD, PROP_NUM_FDS, PROP_BYTES_SERVED };

// The first four are actions that callers emit to make the sink do something; the last two are
// notifications the sink emits itself. LAST_SIGNAL sizes the array of ids.
enum {
  SIGNAL_ADD,
  SIGNAL_REMOVE,
  SIGNAL_CLEAR,
  SIGNAL_GET_STATS,
  SIGNAL_CLIENT_ADDED,
  SIGNAL_CLIENT_REMOVED,
  LAST_SIGNAL
};

// Filled in by class_init; the ids are shared by all instances.
guint signals[LAST_SIGNAL] = {};

// A negative limit switches off the queue check in render, and a timeout of 0 switches off both
// the idle check and the deadline in drain.
constexpr gint kDefaultBuffersMax = -1;
constexpr guint64 kDefaultTimeout = 0;
constexpr PmfSyncMethod kDefaultSyncMethod = PMF_SYNC_METHOD_LATEST;

using BufferRef = pmf::MiniObjectRef<PmfBuffer>;

// Wall-clock time, scaled from GLib's microseconds to the nanoseconds that the timeout property
// and the stats use.
guint64 now_ns() {
  return guint64(g_get_real_time()) * 1000;
}

// One descriptor the sink writes to.
struct Client {
  // Must stay in the poll set no longer than the Client lives, so remove_locked takes it out
  // before it erases the client.
  PmfPollFD pfd = PMF_POLL_FD_INIT;
  std::deque<BufferRef> queue;  // what is still to be written, the front partly (|offset|)
  // Bytes of the front buffer already sent; goes back to 0 whenever the front is popped.
  gsize offset = 0;
  // Mirrors the write flag in the poll set, so that render switches it on and serve_clients
  // switches it off only when it really changes.
  bool write_wanted = false;      // the poll set watches it for room to write
  bool needs_headers = true;      // the stream headers go before its first buffer
  bool waiting_keyframe = false;  // skips delta units until a key frame
  guint64 bytes_sent = 0;
  guint64 connect_time = 0;
  // Set on joining and moved on only by bytes sent; data the client sends does not count.
  guint64 last_activity = 0;
};

// What get-stats tells of a client.
struct Stats {
  guint64 bytes_sent;
  guint64 connect_time;
  guint64 disconnect_time;
  guint64 last_activity;
};

// A client that left, for the signal sent after the lock is dropped.
using Removal = std::pair<int, PmfClientStatus>;

}  // namespace

struct _PmfMultiFdSinkPrivate {
  // Guards the fields below; taken before the poll set's own lock, never held while
  // signals are emitted.
  pmf::Mutex lock;
  // Keyed by descriptor, so one descriptor can be a client only once at a time.
  std::map<int, std::unique_ptr<Client>> clients PMF_GUARDED_BY(lock);
  // An entry stays until the same descriptor number is added again, which lets get-stats still
  // answer after a client has left.
  std::map<int, Stats> departed PMF_GUARDED_BY(lock);  // stats of clients that left
  // Taken from the caps by set_caps and emptied by stop.
  std::vector<BufferRef> streamheaders PMF_GUARDED_BY(lock);
  gint buffers_max PMF_GUARDED_BY(lock) = kDefaultBuffersMax;
  guint64 timeout PMF_GUARDED_BY(lock) = kDefaultTimeout;
  PmfSyncMethod sync_method PMF_GUARDED_BY(lock) = kDefaultSyncMethod;
  guint64 bytes_served PMF_GUARDED_BY(lock) = 0;
  bool running PMF_GUARDED_BY(lock) = false;   // the poll thread keeps going
  bool flushing PMF_GUARDED_BY(lock) = false;  // ends a drain at end of stream
  GCond changed;              // with |lock|: a queue emptied, a client left, or flushing began
  GThread *thread = nullptr;  // the poll thread; started by start, joined by stop

  _PmfMultiFdSinkPrivate() { g_cond_init(&changed); }
  ~_PmfMultiFdSinkPrivate() { g_cond_clear(&changed); }
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfMultiFdSink, pmf_multi_fd_sink, PMF_TYPE_BASE_SINK)
PMF_DEFINE_CXX_PRIVATE(PmfMultiFdSink, pmf_multi_fd_sink, PmfMultiFdSinkPrivate)

GType pmf_client_status_get_type(void) {
  static gsize type = 0;
  // The entry with null names ends the table, which carries no length of its own.
  static const GEnumValue values[] = {
      {PMF_CLIENT_STATUS_OK, "ok", "ok"},
      {PMF_CLIENT_STATUS_CLOSED, "Closed", "closed"},
      {PMF_CLIENT_STATUS_REMOVED, "Removed", "removed"},
      {PMF_CLIENT_STATUS_SLOW, "Too slow", "slow"},
      {PMF_CLIENT_STATUS_ERROR, "Error", "error"},
      {PMF_CLIENT_STATUS_DUPLICATE, "Duplicate", "duplicate"},
      {PMF_CLIENT_STATUS_FLUSHING, "Flushing", "flushing"},
      {0, nullptr, nullptr},
  };
  return pmf::register_enum_once(&type, "PmfClientStatus", values);
}

GType pmf_sync_method_get_type(void) {
  static gsize type = 0;
  static const GEnumValue values[] = {
      {PMF_SYNC_METHOD_LATEST, "Serve starting from the latest buffer", "latest"},
      {PMF_SYNC_METHOD_NEXT_KEYFRAME, "Serve starting from the next keyframe", "next-keyframe"},
      {0, nullptr, nullptr},
  };
  return pmf::register_enum_once(&type, "PmfSyncMethod", values);
}

namespace {

// Takes |fd| out of the sink, keeping its stats; the caller emits the removal.
void remove_locked(PmfMultiFdSink *sink, PmfMultiFdSinkPrivate *priv, int fd,
                   PmfClientStatus status, std::vector<Removal> *removals)
    PMF_REQUIRES(priv->lock) {
  // A descriptor that is not a client leaves |removals| untouched, which remove_client uses to
  // tell that nothing was removed.
  auto it = priv->clients.find(fd);
  if (it == priv->clients.end())
    return;
  Client &client = *it->second;
  PMF_DEBUG_OBJECT(sink, "removing client %d (status %d)", fd, status);
  pmf_poll_remove_fd(sink->fdset, &client.pfd);
  // The numbers are copied before the erase below destroys the client and drops its queued buffer
  // references. The descriptor is not closed here; whoever handles the removal still finds it
  // open.
  priv->departed[fd] = {client.bytes_sent, client.connect_time, now_ns(), client.last_activity};
  priv->clients.erase(it);
  removals->emplace_back(fd, status);
  // drain may be waiting for this client's queue alone, and that queue is now gone.
  g_cond_broadcast(&priv->changed);
}

// Any thread but with no lock held: tells of clients that left.
void emit_removals(PmfMultiFdSink *sink, const std::vector<Removal> &removals) {
  // For each client the signal comes first and the class's removed hook second, so signal handlers
  // run before a subclass does its own work on the descriptor.
  PmfMultiFdSinkClass *klass = PMF_MULTI_FD_SINK_GET_CLASS(sink);
  for (const auto &[fd, status] : removals) {
    g_signal_emit(sink, signals[SIGNAL_CLIENT_REMOVED], 0, fd, status);
    if (klass->removed)
      klass->removed(sink, fd);
  }
}

// Poll thread: writes what |client| has queued, without blocking. False when it failed.
bool write_client(PmfMultiFdSinkPrivate *priv, Client &client) PMF_REQUIRES(priv->lock) {
  // Goes on until the queue is empty or the socket takes no more. With a 1000-byte buffer of which
  // 600 bytes are sent, offset becomes 600 and the function returns; the next call sends the
  // remaining 400, pops the buffer and starts the next one at offset 0.
  while (!client.queue.empty()) {
    PmfBuffer *buf = client.queue.front().get();
    const gsize size = PMF_BUFFER_SIZE(buf);
    // An empty buffer has nothing to send and is popped straight away.
    if (client.offset < size) {
      const ssize_t sent = pmf::tcp::send_some(client.pfd.fd, PMF_BUFFER_DATA(buf) + client.offset,
                                               size - client.offset);
      // A full socket is no failure: the rest stays queued until the poll set reports room again.
      // The caller logs errno after any other error, so nothing may overwrite it on the way out.
      if (sent < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK;
      client.offset += gsize(sent);
      client.bytes_sent += guint64(sent);
      priv->bytes_served += guint64(sent);
      client.last_activity = now_ns();
      // A short write means the socket has no more room for now, so trying again at once would
      // gain nothing.
      if (client.offset < size)
        return true;
    }
    client.queue.pop_front();
    client.offset = 0;
  }
  return true;
}

// Poll thread: what the last wait found on each client.
void serve_clients(PmfMultiFdSink *sink, std::vector<Removal> *removals) {
  PmfMultiFdSinkPrivate *priv = sink->priv;
  pmf::MutexGuard guard(&priv->lock);
  // Read once, before any writes, so a client written to in this pass has a last_activity no older
  // than |now| and cannot time out in it.
  const guint64 now = now_ns();
  // Clients to drop are noted here and removed after the loop, because erasing from the map would
  // invalidate the iterator the loop stands on. Each failing branch continues, so a client is
  // noted at most once.
  std::vector<Removal> leaving;
  for (auto &[fd, client_ptr] : priv->clients) {
    Client &client = *client_ptr;
    if (pmf_poll_fd_has_error(sink->fdset, &client.pfd)) {
      leaving.emplace_back(fd, PMF_CLIENT_STATUS_ERROR);
      continue;
    }
    // Reading comes before the check for a closed peer, since a read of 0 bytes is itself how a
    // socket reports the close.
    if (pmf_poll_fd_can_read(sink->fdset, &client.pfd)) {
      // Clients have nothing to say; what they send is read and dropped.
      guint8 scratch[512];
      ssize_t got;
      do {
        got = read(fd, scratch, sizeof scratch);
      } while (got < 0 && errno == EINTR);
      // A read that would block is harmless and the client stays; any other error drops it.
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        leaving.emplace_back(fd, got == 0 ? PMF_CLIENT_STATUS_CLOSED : PMF_CLIENT_STATUS_ERROR);
        continue;
      }
    } else if (pmf_poll_fd_has_closed(sink->fdset, &client.pfd)) {
      leaving.emplace_back(fd, PMF_CLIENT_STATUS_CLOSED);
      continue;
    }
    if (pmf_poll_fd_can_write(sink->fdset, &client.pfd) && !write_client(priv, client)) {
      PMF_DEBUG_OBJECT(sink, "write to client %d failed: %s", fd, g_strerror(errno));
      leaving.emplace_back(fd, PMF_CLIENT_STATUS_ERROR);
      continue;
    }
    // With nothing left to send, an idle socket would be reported writable on every wait and keep
    // the thread spinning, so the write flag goes off. The broadcast lets drain look at the queues
    // again.
    if (client.queue.empty() && client.write_wanted) {
      pmf_poll_fd_ctl_write(sink->fdset, &client.pfd, FALSE);
      client.write_wanted = false;
      g_cond_broadcast(&priv->changed);
    }
    // Applies whether or not anything is queued. With a timeout of 5 s and the last bytes sent at
    // 100 s, the client is dropped on the first pass after 105 s.
    if (priv->timeout > 0 && now > client.last_activity + priv->timeout)
      leaving.emplace_back(fd, PMF_CLIENT_STATUS_SLOW);
  }
  for (const auto &[fd, status] : leaving)
    remove_locked(sink, priv, fd, status, removals);
}

// The poll thread.
gpointer poll_thread(gpointer data) noexcept {
  PmfMultiFdSink *sink = PMF_MULTI_FD_SINK(data);
  PmfMultiFdSinkPrivate *priv = sink->priv;
  PmfMultiFdSinkClass *klass = PMF_MULTI_FD_SINK_GET_CLASS(sink);
  // Each round reads the settings under the lock, waits without it so that other threads can add
  // clients and queue buffers, then serves and announces removals.
  for (;;) {
    PmfClockTime timeout;
    {
      pmf::MutexGuard guard(&priv->lock);
      if (!priv->running)
        break;
      // The client timeout also bounds the wait, so that idle clients are checked even when no
      // descriptor has anything to report; without one, the wait has no limit.
      timeout = priv->timeout > 0 ? priv->timeout : PMF_CLOCK_TIME_NONE;
    }
    const gint ret = pmf_poll_wait(sink->fdset, timeout);
    if (ret < 0) {
      // Going back to the top is what ends the thread on stop: the interrupted wait leads to the
      // check of |running|, which stop has already cleared.
      if (errno == EBUSY || errno == EINTR)
        continue;
      PMF_ELEMENT_ERROR(sink, RESOURCE, READ, (NULL), ("poll failed: %s", g_strerror(errno)));
      break;
    }
    // A subclass sees the results of the wait before the clients are served, and ends the thread
    // by returning FALSE.
    if (klass->wait && !klass->wait(sink, sink->fdset))
      break;
    std::vector<Removal> removals;
    serve_clients(sink, &removals);
    emit_removals(sink, removals);
  }
  return nullptr;
}

void add_client(PmfMultiFdSink *sink, int fd) noexcept {
  PmfMultiFdSinkPrivate *priv = sink->priv;
  // Reading the flags also tests the descriptor: a closed or invalid one fails here and never
  // reaches the poll set.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) {
    PMF_WARNING_OBJECT(sink, "cannot add descriptor %d: %s", fd, g_strerror(errno));
    return;
  }
  // The poll thread reads from clients while it holds the lock, so a blocking descriptor could
  // stall the whole sink.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  {
    pmf::MutexGuard guard(&priv->lock);
    if (priv->clients.count(fd)) {
      PMF_WARNING_OBJECT(sink, "descriptor %d is already a client", fd);
      return;
    }
    auto client = std::make_unique<Client>();
    client->pfd.fd = fd;
    // Starting the activity clock at the time of joining gives a new client the full timeout
    // before its first bytes.
    client->connect_time = client->last_activity = now_ns();
    // Settled once, on joining; a later change of sync-method affects only clients added after it.
    client->waiting_keyframe = priv->sync_method == PMF_SYNC_METHOD_NEXT_KEYFRAME;
    pmf_poll_add_fd(sink->fdset, &client->pfd);
    pmf_poll_fd_ctl_read(sink->fdset, &client->pfd, TRUE);
    // The system reuses descriptor numbers, so stats kept from an earlier client with this number
    // must not outlive its arrival.
    priv->departed.erase(fd);
    priv->clients.emplace(fd, std::move(client));
    // A wait in progress has to be restarted to take in the new descriptor.
    pmf_poll_restart(sink->fdset);
  }
  PMF_DEBUG_OBJECT(sink, "added client %d", fd);
  g_signal_emit(sink, signals[SIGNAL_CLIENT_ADDED], 0, fd);
}

// Finding out whether the descriptor was a client and removing it happen under one lock, so the
// poll thread cannot drop it in between; the warning and the signal follow after the lock is
// released.
void remove_client(PmfMultiFdSink *sink, int fd) noexcept {
  PmfMultiFdSinkPrivate *priv = sink->priv;
  std::vector<Removal> removals;
  {
    pmf::MutexGuard guard(&priv->lock);
    remove_locked(sink, priv, fd, PMF_CLIENT_STATUS_REMOVED, &removals);
  }
  if (removals.empty())
    PMF_WARNING_OBJECT(sink, "descriptor %d is not a client", fd);
  emit_removals(sink, removals);
}

void clear_clients(PmfMultiFdSink *sink) noexcept {
  PmfMultiFdSinkPrivate *priv = sink->priv;
  std::vector<Removal> removals;
  {
    pmf::MutexGuard guard(&priv->lock);
    // The descriptors are copied out first because remove_locked erases from the map being walked.
    std::vector<int> fds;
    for (const auto &entry : priv->clients)
      fds.push_back(entry.first);
    for (int fd : fds)
      remove_locked(sink, priv, fd, PMF_CLIENT_STATUS_REMOVED, &removals);
  }
  emit_removals(sink, removals);
}

// Returns bytes sent, connect time, disconnect time and last activity, in that order, as 64-bit
// numbers. The disconnect time is 0 while the client is connected, and a descriptor the sink has
// never had gives an empty array.
GValueArray *get_stats(PmfMultiFdSink *sink, int fd) noexcept {
  PmfMultiFdSinkPrivate *priv = sink->priv;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GValueArray *result = g_value_array_new(4);
  // The values are copied out under the lock and turned into GValues after it is released.
  std::vector<guint64> values;
  {
    pmf::MutexGuard guard(&priv->lock);
    auto it = priv->clients.find(fd);
    if (it != priv->clients.end()) {
      const Client &c = *it->second;
      values = {c.bytes_sent, c.connect_time, 0, c.last_activity};
    } else if (auto gone = priv->departed.find(fd); gone != priv->departed.end()) {
      const Stats &s = gone->second;
      values = {s.bytes_sent, s.connect_time, s.disconnect_time, s.last_activity};
    }
  }
  GValue item = G_VALUE_INIT;
  g_value_init(&item, G_TYPE_UINT64);
  for (guint64 v : values) {
    g_value_set_uint64(&item, v);
    g_value_array_append(result, &item);
  }
  g_value_unset(&item);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return result;
}

gboolean start(PmfBaseSink *bsink) noexcept {
  PmfMultiFdSink *sink = PMF_MULTI_FD_SINK(bsink);
  PmfMultiFdSinkPrivate *priv = sink->priv;
  PmfMultiFdSinkClass *klass = PMF_MULTI_FD_SINK_GET_CLASS(sink);
  // The set is made in the instance init, which cannot report failure, so a missing one is
  // reported here.
  if (!sink->fdset) {
    PMF_ELEMENT_ERROR(sink, RESOURCE, OPEN_READ_WRITE, (NULL),
                      ("could not create the descriptor set: %s", g_strerror(ENOMEM)));
    return FALSE;
  }
  // Undoes the flushing that stop leaves switched on; otherwise the new thread's waits would be
  // interrupted.
  pmf_poll_set_flushing(sink->fdset, FALSE);
  if (klass->init && !klass->init(sink))
    return FALSE;
  {
    pmf::MutexGuard guard(&priv->lock);
    // Must be set before the thread is created, or the thread could see false in its first round
    // and end.
    priv->running = true;
    priv->flushing = false;
    priv->bytes_served = 0;
  }
  priv->thread = g_thread_new("multifdsink", poll_thread, sink);
  return TRUE;
}

// Order matters: |running| is cleared before the poll set is flushed, so the woken thread sees it
// and ends. The join comes before the clients are cleared, so no pass is still serving them, and
// the subclass closes only after every removal has been announced.
gboolean stop(PmfBaseSink *bsink) noexcept {
  PmfMultiFdSink *sink = PMF_MULTI_FD_SINK(bsink);
  PmfMultiFdSinkPrivate *priv = sink->priv;
  PmfMultiFdSinkClass *klass = PMF_MULTI_FD_SINK_GET_CLASS(sink);
  {
    pmf::MutexGuard guard(&priv->lock);
    priv->running = false;
  }
  pmf_poll_set_flushing(sink->fdset, TRUE);
  if (priv->thread)
    g_thread_join(priv->thread);
  priv->thread = nullptr;
  clear_clients(sink);
  {
    pmf::MutexGuard guard(&priv->lock);
    // Headers belong to the stream that ended; the next one brings its own with its caps.
    priv->streamheaders.clear();
  }
  if (klass->close)
    klass->close(sink);
  return TRUE;
}

// Any thread: ends a drain at end of stream.
gboolean unlock(PmfBaseSink *bsink) noexcept {
  PmfMultiFdSinkPrivate *priv = PMF_MULTI_FD_SINK(bsink)->priv;
  pmf::MutexGuard guard(&priv->lock);
  priv->flushing = true;
  g_cond_broadcast(&priv->changed);
  return TRUE;
}

// Lets drain wait again after a flush; until then it returns as soon as it looks at |flushing|.
gboolean unlock_stop(PmfBaseSink *bsink) noexcept {
  PmfMultiFdSinkPrivate *priv = PMF_MULTI_FD_SINK(bsink)->priv;
  pmf::MutexGuard guard(&priv->lock);
  priv->flushing = false;
  return TRUE;
}

// Streaming thread: waits until every queue is written out, the timeout passed or the sink
// flushes.
void drain(PmfMultiFdSink *sink) {
  PmfMultiFdSinkPrivate *priv = sink->priv;
  pmf::MutexLock lock(&priv->lock);
  // Fixed once before the loop, so wakeups that leave data queued do not extend it.
  // g_cond_wait_until wants monotonic microseconds: a timeout of 5000000000 ns becomes 5000000 us,
  // or 5 s from now.
  const gint64 deadline =
      priv->timeout > 0 ? g_get_monotonic_time() + gint64(priv->timeout / 1000) : G_MAXINT64;
  for (;;) {
    bool pending = false;
    for (const auto &entry : priv->clients)
      pending = pending || !entry.second->queue.empty();
    // A stopped or flushing sink ends the wait even with data still queued, and with no clients
    // there is nothing to wait for.
    if (!pending || priv->flushing || !priv->running)
      return;
    // The wait releases the lock, which the poll thread needs to empty the queues; afterwards the
    // queues are checked afresh.
    if (!g_cond_wait_until(&priv->changed, lock.native(), deadline)) {
      PMF_DEBUG_OBJECT(sink, "clients not drained before the timeout");
      return;
    }
  }
}

gboolean event(PmfBaseSink *bsink, PmfEvent *ev) noexcept {
  if (PMF_EVENT_TYPE(ev) == PMF_EVENT_EOS)
    drain(PMF_MULTI_FD_SINK(bsink));
  return TRUE;
}

// Streaming thread.
gboolean set_caps(PmfBaseSink *bsink, PmfCaps *caps) noexcept {
  PmfMultiFdSinkPrivate *priv = PMF_MULTI_FD_SINK(bsink)->priv;
  // The caps are parsed before the lock is taken, which keeps the poll thread from waiting on it.
  // The list reaches only clients whose needs_headers is still set.
  auto headers = pmf::tcp::streamheaders_of(caps);
  pmf::MutexGuard guard(&priv->lock);
  priv->streamheaders = std::move(headers);
  return TRUE;
}

// Streaming thread: queues |buffer| for every client that takes it.
PmfFlowReturn render(PmfBaseSink *bsink, PmfBuffer *buffer) noexcept {
  PmfMultiFdSink *sink = PMF_MULTI_FD_SINK(bsink);
  PmfMultiFdSinkPrivate *priv = sink->priv;
  const bool delta = PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
  std::vector<Removal> removals;
  {
    pmf::MutexGuard guard(&priv->lock);
    // Such a buffer repeats what the stream headers already hold, and each client gets those ahead
    // of its first buffer; queueing it too would send it twice. Without known headers it goes out
    // like any other.
    if (PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_IN_CAPS) && !priv->streamheaders.empty())
      return PMF_FLOW_OK;
    std::vector<int> slow;
    bool restart = false;
    for (auto &[fd, client_ptr] : priv->clients) {
      Client &client = *client_ptr;
      // A client that joins before the buffers delta, delta, key skips the first two and starts
      // with the third, preceded by the headers.
      if (client.waiting_keyframe) {
        if (delta)
          continue;
        client.waiting_keyframe = false;
      }
      if (client.needs_headers) {
        for (const BufferRef &header : priv->streamheaders)
          client.queue.push_back(header);
        client.needs_headers = false;
      }
      // Each client's queue holds its own reference, so the buffer lives until the slowest of them
      // has sent it or left.
      client.queue.emplace_back(pmf::kNewRef, buffer);
      if (!client.write_wanted) {
        pmf_poll_fd_ctl_write(sink->fdset, &client.pfd, TRUE);
        client.write_wanted = true;
        restart = true;
      }
      // Headers and a partly sent front count too. With a limit of 3, two headers and one buffer
      // still fit, and the next buffer makes 4 and drops the client if nothing was sent meanwhile.
      if (priv->buffers_max >= 0 && client.queue.size() > gsize(priv->buffers_max))
        slow.push_back(fd);
    }
    for (int fd : slow)
      remove_locked(sink, priv, fd, PMF_CLIENT_STATUS_SLOW, &removals);
    // A wait in progress only needs to hear of clients that now have something to write.
    if (restart)
      pmf_poll_restart(sink->fdset);
  }
  emit_removals(sink, removals);
  return PMF_FLOW_OK;
}

// A new buffers-max counts from the next render; a new timeout is picked up by the poll thread in
// its next round, not by a wait already in progress.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfMultiFdSinkPrivate *priv = PMF_MULTI_FD_SINK(object)->priv;
  pmf::MutexGuard guard(&priv->lock);
  switch (prop_id) {
    case PROP_BUFFERS_MAX:
      priv->buffers_max = g_value_get_int(value);
      break;
    case PROP_TIMEOUT:
      priv->timeout = g_value_get_uint64(value);
      break;
    case PROP_SYNC_METHOD:
      priv->sync_method = static_cast<PmfSyncMethod>(g_value_get_enum(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// The lock keeps the client count and the byte total consistent with what the poll thread is
// changing.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfMultiFdSinkPrivate *priv = PMF_MULTI_FD_SINK(object)->priv;
  pmf::MutexGuard guard(&priv->lock);
  switch (prop_id) {
    case PROP_BUFFERS_MAX:
      g_value_set_int(value, priv->buffers_max);
      break;
    case PROP_TIMEOUT:
      g_value_set_uint64(value, priv->timeout);
      break;
    case PROP_SYNC_METHOD:
      g_value_set_enum(value, priv->sync_method);
      break;
    case PROP_NUM_FDS:
      g_value_set_int(value, gint(priv->clients.size()));
      break;
    case PROP_BYTES_SERVED:
      g_value_set_uint64(value, priv->bytes_served);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// The private data goes first, then the poll set, and the parent's finalize last because it frees
// the instance itself.
void finalize(GObject *object) noexcept {
  PmfMultiFdSink *sink = PMF_MULTI_FD_SINK(object);
  pmf_multi_fd_sink_private_delete(sink);
  if (sink->fdset)
    pmf_poll_free(sink->fdset);
  G_OBJECT_CLASS(pmf_multi_fd_sink_parent_class)->finalize(object);
}

}  // namespace

// Calls add_client directly, not through the "add" signal, so neither handlers of that signal nor
// a subclass's own add run.
void pmf_multi_fd_sink_add(PmfMultiFdSink *sink, int fd) {
  add_client(sink, fd);
}

static void pmf_multi_fd_sink_class_init(PmfMultiFdSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  const auto ro = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_BUFFERS_MAX,
      g_param_spec_int("buffers-max", "Buffers max",
                       "max number of buffers to queue for a client (-1 = no limit)", -1, G_MAXINT,
                       kDefaultBuffersMax, rw));
  g_object_class_install_property(
      gobject_class, PROP_TIMEOUT,
      g_param_spec_uint64("timeout", "Timeout",
                          "Maximum inactivity timeout in nanoseconds for a client (0 = no limit)",
                          0, G_MAXUINT64, kDefaultTimeout, rw));
  g_object_class_install_property(
      gobject_class, PROP_SYNC_METHOD,
      g_param_spec_enum("sync-method", "Sync Method", "How to sync new clients to the stream",
                        pmf_sync_method_get_type(), kDefaultSyncMethod, rw));
  g_object_class_install_property(
      gobject_class, PROP_NUM_FDS,
      g_param_spec_int("num-fds", "Number of fds", "The current number of client file descriptors",
                       0, G_MAXINT, 0, ro));
  g_object_class_install_property(
      gobject_class, PROP_BYTES_SERVED,
      g_param_spec_uint64("bytes-served", "Bytes served",
                          "Total number of bytes send to all clients", 0, G_MAXUINT64, 0, ro));

  const auto action = static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION);
  const GType type = G_TYPE_FROM_CLASS(klass);
  // The struct offset ties each action to a class method, so emitting "add" runs klass->add, and
  // "get-stats" returns that method's array to the emitter.
  signals[SIGNAL_ADD] = g_signal_new("add", type, action, G_STRUCT_OFFSET(PmfMultiFdSinkClass, add),
                                     nullptr, nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_INT);
  signals[SIGNAL_REMOVE] =
      g_signal_new("remove", type, action, G_STRUCT_OFFSET(PmfMultiFdSinkClass, remove), nullptr,
                   nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_INT);
  signals[SIGNAL_CLEAR] =
      g_signal_new("clear", type, action, G_STRUCT_OFFSET(PmfMultiFdSinkClass, clear), nullptr,
                   nullptr, nullptr, G_TYPE_NONE, 0);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  signals[SIGNAL_GET_STATS] =
      g_signal_new("get-stats", type, action, G_STRUCT_OFFSET(PmfMultiFdSinkClass, get_stats),
                   nullptr, nullptr, nullptr, g_value_array_get_type(), 1, G_TYPE_INT);
  G_GNUC_END_IGNORE_DEPRECATIONS
  signals[SIGNAL_CLIENT_ADDED] = g_signal_new(
      "client-added", type, G_SIGNAL_RUN_LAST, G_STRUCT_OFFSET(PmfMultiFdSinkClass, client_added),
      nullptr, nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_INT);
  signals[SIGNAL_CLIENT_REMOVED] =
      g_signal_new("client-removed", type, G_SIGNAL_RUN_LAST,
                   G_STRUCT_OFFSET(PmfMultiFdSinkClass, client_removed), nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 2, G_TYPE_INT, pmf_client_status_get_type());

  // Defaults for the actions; a subclass can replace them in its own class init, which runs after
  // this one.
  klass->add = add_client;
  klass->remove = remove_client;
  klass->clear = clear_clients;
  klass->get_stats = get_stats;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Multi filedescriptor sink", "Sink/Network",
                                       "Send data to multiple filedescriptors",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSinkClass *basesink_class = PMF_BASE_SINK_CLASS(klass);
  basesink_class->start = start;
  basesink_class->stop = stop;
  basesink_class->unlock = unlock;
  basesink_class->unlock_stop = unlock_stop;
  basesink_class->event = event;
  basesink_class->set_caps = set_caps;
  basesink_class->render = render;
}

static void pmf_multi_fd_sink_init(PmfMultiFdSink *sink) {
  // Every other function reaches the lock and the client map through |priv|, so it is set before
  // anything else.
  sink->priv = pmf_multi_fd_sink_private_new(sink);
  sink->fdset = pmf_poll_new(TRUE);
}
