/* What every PulseAudio connection of the module does alike: a threaded main loop, a context
 * connected to a server, the liveness of a context and a stream, waiting for an operation, and
 * the texts of libpulse's errors.
 *
 * Locks: every function that takes a main loop and a context or stream is called with that
 * main loop's lock held (pa_threaded_mainloop_lock, a recursive lock); a wait releases it until
 * a callback of the main-loop thread signals. */
#pragma once

#include <pmf/pmf.h>
#include <pmf/pmflockannotations.h>
#include <pulse/pulseaudio.h>

#include <string>

namespace pmf::pulseaudio {

// The lock of a threaded main loop as the analysis names it: a handle on the loop, never an
// object of its own (as pmf::CMutex is for a GMutex). A field the loop's lock guards says
// PMF_GUARDED_BY(pmf::pulseaudio::MainLoopMutex::of(mainloop)).
class PMF_CAPABILITY("mutex") MainLoopMutex final {
 public:
  MainLoopMutex() = delete;
  static MainLoopMutex *of(pa_threaded_mainloop *mainloop) noexcept {
    return reinterpret_cast<MainLoopMutex *>(mainloop);
  }
};

// Holds the lock of a threaded main loop for a scope.
class PMF_SCOPED_CAPABILITY MainLoopLock {
 public:
  explicit MainLoopLock(pa_threaded_mainloop *mainloop) PMF_ACQUIRE(MainLoopMutex::of(mainloop))
      : mainloop_(mainloop) {
    pa_threaded_mainloop_lock(mainloop_);
  }
  ~MainLoopLock() PMF_RELEASE() { pa_threaded_mainloop_unlock(mainloop_); }
  MainLoopLock(const MainLoopLock &) = delete;
  MainLoopLock &operator=(const MainLoopLock &) = delete;

 private:
  pa_threaded_mainloop *mainloop_;
};

// Where libpulse calls back in the loop's own thread, which runs every callback with the
// loop's lock held: tells the analysis so, and warns when called from another thread.
inline void assert_in_mainloop(pa_threaded_mainloop *mainloop)
    PMF_ASSERT_CAPABILITY(MainLoopMutex::of(mainloop)) {
  g_warn_if_fail(pa_threaded_mainloop_in_thread(mainloop));
}
// Where a function that holds the loop's lock calls back through a pointer the analysis
// cannot follow (wait_operation's |alive|, flush_stream's |before_wait|): tells it so.
inline void assert_held_by_caller(pa_threaded_mainloop *mainloop)
    PMF_ASSERT_CAPABILITY(MainLoopMutex::of(mainloop)) {
  (void)mainloop;
}

// A new threaded main loop, started, or NULL when it cannot be made or started.
pa_threaded_mainloop *start_mainloop();

// libpulse's text for the last error of |context|; "(no context)" without one.
const char *context_error(pa_context *context);

// The context is connecting, authorising, setting its name or ready.
bool context_is_good(pa_context *context);
// The stream is being created or ready.
bool stream_is_good(pa_stream *stream);

// Whether the connection is dead: no context or one that is not good, or (when |stream_too|)
// no stream or one that is not good. A dead one posts the resource error "Disconnected: %s"
// on |element|. Lock held.
bool connection_dead(PmfElement *element, pa_context *context, pa_stream *stream, bool stream_too);

// Why connect_context gave no context.
enum class ConnectFailure {
  kNone,
  kCreate,    // the context could not be made
  kConnect,   // the connect request was refused
  kNotReady,  // the context failed or ended before it was ready
};

struct Connection {
  pa_context *context = nullptr;  // ready, or NULL on failure
  ConnectFailure failure = ConnectFailure::kNone;
  std::string error;  // libpulse's text for the failure
};

// Creates a context named |client| on |mainloop| and connects it to |server| (NULL for the
// default), waiting until it is ready. Lock held.
Connection connect_context(pa_threaded_mainloop *mainloop, const char *client, const char *server)
    PMF_REQUIRES(MainLoopMutex::of(mainloop));
// Disconnects and releases |*context| and clears it. Lock held, or the loop stopped.
void free_context(pa_context **context);

// Posts on |element| the resource error of a |connection| that gave no context: "Failed to
// create context" or "Failed to connect: %s".
void post_connect_failure(PmfElement *element, const Connection &connection);

// The connection of an element's device: connects a context as connect_context does, posting
// the resource error "Failed to create context" or "Failed to connect: %s" on |element| when
// it cannot. Lock held.
bool open_element_context(PmfElement *element, pa_threaded_mainloop *mainloop, const char *client,
                          const char *server, pa_context **context)
    PMF_REQUIRES(MainLoopMutex::of(mainloop));

// Asks the server to cork or uncork |stream| without waiting, unless it is |corked| already;
// posts "pa_stream_cork() failed: %s" when the request cannot be sent. The stream's corked
// state afterwards. Lock held.
bool set_corked(PmfElement *element, pa_context *context, pa_stream *stream, bool corked,
                bool wanted);

// Waits until |stream|, being connected, is ready; FALSE when it failed or ended. Lock held.
bool wait_stream_ready(pa_threaded_mainloop *mainloop, pa_stream *stream)
    PMF_REQUIRES(MainLoopMutex::of(mainloop));

// Disconnects |*stream|, takes every callback off it, releases it and clears it. Lock held.
void free_stream(pa_stream **stream);

// Stops |*mainloop| (called without its lock), then frees |*context| and the loop; both are
// cleared. What no loop runs any more needs no lock.
void close_connection(pa_threaded_mainloop **mainloop, pa_context **context);

// Closes an element's connection: stops |*mainloop| (called without its lock), then, with the
// lock held, runs |drop_stream| (which releases the element's stream) and frees |*context|,
// and frees the loop; both are cleared. Nothing without a loop. No callback runs once the loop
// stopped; the lock orders the close with the threads that read the connection (the device
// name). |drop_stream| runs with the lock held (assert_held_by_caller tells the analysis).
template <typename DropStream>
void close_stream_connection(pa_threaded_mainloop **mainloop, pa_context **context,
                             DropStream drop_stream) {
  if (!*mainloop)
    return;
  pa_threaded_mainloop_stop(*mainloop);
  {
    MainLoopLock lock(*mainloop);
    drop_stream();
    free_context(context);
  }
  close_connection(mainloop, context);
}

// Flushes |stream| and waits for the server: |before_wait| runs once the flush was sent (it
// releases a blocked read or write). Posts "pa_stream_flush() failed: %s" when it cannot be
// sent and "Flush failed: %s" when the server refused it; a connection found dead ends the
// wait. Lock held.
void flush_stream(PmfElement *element, pa_threaded_mainloop *mainloop, pa_context *context,
                  pa_stream *stream, void (*before_wait)(PmfElement *element))
    PMF_REQUIRES(MainLoopMutex::of(mainloop));

// The description of the sink (|sink|) or source named |device| (NULL for the default), asked
// of the server and waited for (transfer full); NULL when it did not answer. Posts
// "pa_stream_get_sink_info() failed: %s" (or ..._source_info...) when the request cannot be
// sent. Lock held.
gchar *query_description(PmfElement *element, pa_threaded_mainloop *mainloop, pa_context *context,
                         const char *device, bool sink) PMF_REQUIRES(MainLoopMutex::of(mainloop));

// Waits until |operation| (transfer full) is done; cancels it and returns FALSE when |alive|
// says the connection died meanwhile. Lock held.
template <typename Alive>
bool wait_operation(pa_threaded_mainloop *mainloop, pa_operation *operation, Alive alive)
    PMF_REQUIRES(MainLoopMutex::of(mainloop)) {
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
    if (!alive()) {
      pa_operation_cancel(operation);
      pa_operation_unref(operation);
      return false;
    }
    pa_threaded_mainloop_wait(mainloop);
  }
  pa_operation_unref(operation);
  return true;
}

// Callbacks that wake the waiter of the main loop given as user data: on a context or a
// stream that reached ready, failed or terminated, and on any completed operation.
void signal_on_context_state(pa_context *context, void *mainloop) noexcept;
void signal_on_stream_state(pa_stream *stream, void *mainloop) noexcept;

// Stream callbacks that only log, with the element as user data: "Got underflow", "Got
// overflow" (warnings) and the timing information of a latency update.
void log_underflow(pa_stream *stream, void *element) noexcept;
void log_overflow(pa_stream *stream, void *element) noexcept;
void log_latency_update(pa_stream *stream, void *element) noexcept;

// |latency_us| microseconds as frames of |rate|.
guint frames_of_latency(pa_usec_t latency_us, guint rate);

// The segment size of a record stream: the fragment size the server granted, or, when that is
// smaller than the |wanted| one, the largest whole multiple of it that fits in |wanted|.
guint32 record_segment_size(guint32 granted, guint32 wanted);

// The stream's latency as frames of |rate|; 0 when it is not known or negative. Lock held.
guint latency_frames(PmfObject *owner, pa_stream *stream, guint rate);

}  // namespace pmf::pulseaudio
