// The byte stream to one RTSP client: responses from the server's main context and
// interleaved RTP ("$", channel, 16-bit length, packet) from the media's streaming threads
// share one queue, so they leave in the order they were queued. The socket is non-blocking;
// what it does not take at once waits in the queue and is written from the main context when
// the socket can take more.
//
// Bounds: a streaming thread that finds more than kMaxQueued bytes waiting blocks until the
// client reads (or the wait is cancelled, or the connection closes), so a slow client slows
// its own media and nothing is dropped; a response that would bring the queue past
// kMaxResponseQueued is refused and the caller drops the client.
//
// Threads: any thread; the lock below is held only around queueing and non-blocking writes.
#pragma once

#include <glib.h>

#include <pmf/cxx/lock.h>

#include <functional>
#include <memory>
#include <string>

namespace pmf::rtspserver {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  static constexpr std::size_t kMaxQueued = 256 * 1024;
  static constexpr std::size_t kMaxResponseQueued = 2 * kMaxQueued;

  // Takes over |fd| (a connected stream socket), writing from |context|.
  static std::shared_ptr<Connection> create(int fd, GMainContext *context);
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  int fd() const { return fd_; }

  // Main context: queues a response; false when the connection is closed or broken, or the
  // client has let too much pile up.
  bool queue_response(const guint8 *data, gsize size) PMF_EXCLUDES(lock_);
  // Streaming thread: queues |packet| as interleaved data on |channel| once there is room;
  // false when the connection closes or |cancelled| becomes true first (see wake()).
  bool queue_interleaved(guint8 channel, const guint8 *packet, guint16 size,
                         const std::function<bool()> &cancelled) PMF_EXCLUDES(lock_);
  // Wakes the threads waiting for room, so that they look at their cancel condition again.
  void wake() PMF_EXCLUDES(lock_);
  // Ends the connection: waiting threads return false, nothing more is written, the socket
  // is closed. Main context.
  void close() PMF_EXCLUDES(lock_);

 private:
  Connection(int fd, GMainContext *context);
  // Writes what the socket takes now; asks the main context to write the rest later.
  void flush_locked() PMF_REQUIRES(lock_);
  static gboolean writable(gint fd, GIOCondition condition, gpointer data) noexcept;

  const int fd_;
  GMainContext *const context_;
  // Guards everything below; |room_| is signalled when the queue shrinks or the connection
  // closes.
  pmf::Mutex lock_;
  GCond room_;
  std::string queue_ PMF_GUARDED_BY(lock_);
  std::size_t sent_ PMF_GUARDED_BY(lock_) = 0;  // bytes of |queue_| already written
  bool closed_ PMF_GUARDED_BY(lock_) = false;
  bool broken_ PMF_GUARDED_BY(lock_) = false;  // a write failed
  GSource *write_source_ PMF_GUARDED_BY(lock_) = nullptr;
};

}  // namespace pmf::rtspserver
