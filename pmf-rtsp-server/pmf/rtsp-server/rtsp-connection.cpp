// One client's outgoing bytes: a bounded queue in front of a non-blocking socket.

#include <pmf/rtsp-server/rtsp-connection.h>

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace pmf::rtspserver {

// Keeps unsent bytes in one string and writes them as the socket allows. Both queueing methods
// append under the lock and flush at once; a remainder is left to a one-shot source on the main
// context, whose callback flushes again. Flushing, waking and closing broadcast the condition on
// which streaming threads wait for room. After a failed write or a close, both queueing methods
// return false.
std::shared_ptr<Connection> Connection::create(int fd, GMainContext *context) {
  return std::shared_ptr<Connection>(new Connection(fd, context));
}

Connection::Connection(int fd, GMainContext *context)
    : fd_(fd), context_(g_main_context_ref(context)) {
  g_unix_set_fd_nonblocking(fd_, TRUE, nullptr);
  g_cond_init(&room_);
}

Connection::~Connection() {
  close();
  g_cond_clear(&room_);
  g_main_context_unref(context_);
}

void Connection::flush_locked() {
  while (sent_ < queue_.size()) {
    const ssize_t n = send(fd_, queue_.data() + sent_, queue_.size() - sent_, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      break;
    if (n <= 0) {
      // Other errors end the stream: pending bytes are dropped and waiters wake to see |broken_|,
      // while the descriptor stays open until close().
      broken_ = true;
      queue_.clear();
      sent_ = 0;
      g_cond_broadcast(&room_);
      return;
    }
    sent_ += std::size_t(n);
  }
  if (sent_ == queue_.size()) {
    queue_.clear();
    sent_ = 0;
  } else if (sent_ >= kMaxQueued / 4) {
    // Moves the unsent tail to the front only once 64 KiB or more is written, so that short writes
    // do not each copy the queue: 70000 sent of 100000 leaves 30000 at offset 0.
    queue_.erase(0, sent_);
    sent_ = 0;
  }
  g_cond_broadcast(&room_);
  if (!queue_.empty() && !write_source_) {
    // The source keeps the connection alive until it is destroyed.
    write_source_ = g_unix_fd_source_new(fd_, G_IO_OUT);
    g_source_set_callback(
        write_source_, G_SOURCE_FUNC(writable), new std::shared_ptr<Connection>(shared_from_this()),
        [](gpointer data) { delete static_cast<std::shared_ptr<Connection> *>(data); });
    g_source_attach(write_source_, context_);
  }
}

gboolean Connection::writable(gint, GIOCondition, gpointer data) noexcept {
  Connection *self = static_cast<std::shared_ptr<Connection> *>(data)->get();
  pmf::MutexGuard guard(&self->lock_);
  // Cleared before flushing, or flush_locked() would take this spent source for a pending one and
  // make no new one.
  GSource *source = std::exchange(self->write_source_, nullptr);
  if (!source)  // closed meanwhile
    return G_SOURCE_REMOVE;
  g_source_unref(source);
  if (!self->closed_ && !self->broken_)
    self->flush_locked();  // makes a new source when bytes remain
  return G_SOURCE_REMOVE;
}

bool Connection::queue_response(const guint8 *data, gsize size) {
  pmf::MutexGuard guard(&lock_);
  if (closed_ || broken_ || queue_.size() - sent_ + size > kMaxResponseQueued)
    return false;
  queue_.append(reinterpret_cast<const char *>(data), size);
  flush_locked();
  return !broken_;
}

bool Connection::queue_interleaved(guint8 channel, const guint8 *packet, guint16 size,
                                   const std::function<bool()> &cancelled) {
  pmf::MutexLock lock(&lock_);
  for (;;) {
    if (closed_ || broken_ || cancelled())
      return false;
    // Tested before appending, so one packet may overshoot: 262143 waiting plus 4 and 65535 makes
    // 327682.
    if (queue_.size() - sent_ < kMaxQueued)
      break;
    g_cond_wait(&room_, lock.native());
  }
  const char header[4] = {'$', char(channel), char(size >> 8), char(size & 0xff)};
  queue_.append(header, sizeof header);
  queue_.append(reinterpret_cast<const char *>(packet), size);
  flush_locked();
  return !broken_;
}

void Connection::wake() {
  // Taken so that a thread between its cancel check and its wait cannot miss the broadcast.
  pmf::MutexGuard guard(&lock_);
  g_cond_broadcast(&room_);
}

void Connection::close() {
  pmf::MutexGuard guard(&lock_);
  if (closed_)
    return;
  closed_ = true;
  queue_.clear();
  sent_ = 0;
  if (GSource *source = std::exchange(write_source_, nullptr)) {
    // Destroyed before the descriptor closes, so that the context no longer polls a number the
    // system may reuse.
    g_source_destroy(source);
    g_source_unref(source);
  }
  ::close(fd_);
  g_cond_broadcast(&room_);
}

}  // namespace pmf::rtspserver
