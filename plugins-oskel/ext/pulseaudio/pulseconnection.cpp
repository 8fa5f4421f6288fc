// What every PulseAudio connection of the module does alike.
#include "plugins-oskel/ext/pulseaudio/pulseconnection.h"

#include "plugins-oskel/ext/pulseaudio/pulseutil.h"

// Wraps the libpulse calls that need a fixed order or a wait: starting the loop, connecting a
// context, readying, corking, flushing and freeing a stream. The waiting functions need the main
// loop's lock held by the caller. They test a state, sleep in pa_threaded_mainloop_wait(), which
// releases the lock, and are woken by the callbacks here, which run on the main-loop thread.
// Closing the connection is different: it stops that thread and must be entered without the lock.
// Two small calculations for latency and segment size stand at the end.
#define PMF_CAT_DEFAULT pmf_pulse_debug

namespace pmf::pulseaudio {

// The caller owns the running loop and ends it with close_connection(). If the thread can't be
// started, the loop is freed here and NULL returned.
pa_threaded_mainloop *start_mainloop() {
  pa_threaded_mainloop *mainloop = pa_threaded_mainloop_new();
  if (!mainloop)
    return nullptr;
  if (pa_threaded_mainloop_start(mainloop) < 0) {
    pa_threaded_mainloop_free(mainloop);
    return nullptr;
  }
  return mainloop;
}

// The text belongs to libpulse and must not be freed. It describes the context's latest error, so
// fetch it before making further calls.
const char *context_error(pa_context *context) {
  return context ? pa_strerror(pa_context_errno(context)) : "(no context)";
}

// Good includes the states on the way to READY, so a context still connecting passes. Unconnected,
// failed and terminated ones don't.
bool context_is_good(pa_context *context) {
  return context && PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
}

// A stream that was created but not yet connected is not good either.
bool stream_is_good(pa_stream *stream) {
  return stream && PA_STREAM_IS_GOOD(pa_stream_get_state(stream));
}

// The stream is ignored unless stream_too is set, and then NULL counts as dead. Each call on a
// dead connection posts another error.
bool connection_dead(PmfElement *element, pa_context *context, pa_stream *stream, bool stream_too) {
  if (context_is_good(context) && (!stream_too || stream_is_good(stream)))
    return false;
  PMF_ELEMENT_ERROR(element, RESOURCE, FAILED,
                    ("Disconnected: %s", context ? context_error(context) : nullptr), (NULL));
  return true;
}

void signal_on_context_state(pa_context *context, void *mainloop) noexcept {
  // Only final outcomes wake the waiter; for a step in between it would just go back to sleep.
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(mainloop), 0);
      break;
    default:
      break;
  }
}

void signal_on_stream_state(pa_stream *stream, void *mainloop) noexcept {
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(mainloop), 0);
      break;
    default:
      break;
  }
}

// Blocks until the context is ready or has failed, with the lock held by the caller. It posts
// nothing: the failure kind and text go back in the result, for post_connect_failure() to report.
Connection connect_context(pa_threaded_mainloop *mainloop, const char *client, const char *server) {
  Connection result;
  pa_context *context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), client);
  if (!context) {
    result.failure = ConnectFailure::kCreate;
    return result;
  }
  // Installed before connecting, so the change that ends the wait below can't be missed.
  pa_context_set_state_callback(context, signal_on_context_state, mainloop);
  if (pa_context_connect(context, server, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    result.failure = ConnectFailure::kConnect;
  } else {
    for (;;) {
      // The state is read before each wait and the lock is held in between, so a change can't slip
      // in between the test and the sleep.
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) {
        result.context = context;
        return result;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) {
        result.failure = ConnectFailure::kNotReady;
        break;
      }
      pa_threaded_mainloop_wait(mainloop);
    }
  }
  // Taken before the context is freed, because the error number is stored in it.
  result.error = context_error(context);
  free_context(&context);
  return result;
}

void free_context(pa_context **context) {
  if (!*context)
    return;
  pa_context_disconnect(*context);
  // libpulse may keep references of its own after the unref below, so the callback is removed lest
  // it run later with a main loop that is gone.
  pa_context_set_state_callback(*context, nullptr, nullptr);
  pa_context_unref(*context);
  *context = nullptr;
}

void post_connect_failure(PmfElement *element, const Connection &connection) {
  // Without a context there is no libpulse error to quote, hence the separate message.
  if (connection.failure == ConnectFailure::kCreate)
    PMF_ELEMENT_ERROR(element, RESOURCE, FAILED, ("Failed to create context"), (NULL));
  else
    PMF_ELEMENT_ERROR(element, RESOURCE, FAILED,
                      ("Failed to connect: %s", connection.error.c_str()), (NULL));
}

// Writes to *context on success alone; after a failure the caller's pointer is unchanged and the
// error is posted.
bool open_element_context(PmfElement *element, pa_threaded_mainloop *mainloop, const char *client,
                          const char *server, pa_context **context) {
  PMF_DEBUG_OBJECT(element, "opening device");
  PMF_DEBUG_OBJECT(element, "connect to server %s", server ? server : "(NULL)");
  Connection connection = connect_context(mainloop, client, server);
  if (!connection.context) {
    post_connect_failure(element, connection);
    return false;
  }
  PMF_DEBUG_OBJECT(element, "connected");
  *context = connection.context;
  return true;
}

// Returns the state the caller should store: the wanted one once the request is sent, the old one
// if sending failed. It doesn't wait for the server's answer.
bool set_corked(PmfElement *element, pa_context *context, pa_stream *stream, bool corked,
                bool wanted) {
  PMF_DEBUG_OBJECT(element, "setting corked state to %d", wanted);
  if (corked == wanted) {
    PMF_DEBUG_OBJECT(element, "skipping, already in requested state");
    return corked;
  }
  pa_operation *o = pa_stream_cork(stream, wanted ? 1 : 0, nullptr, nullptr);
  if (!o) {
    PMF_ELEMENT_ERROR(element, RESOURCE, FAILED,
                      ("pa_stream_cork() failed: %s", context_error(context)), (NULL));
    return corked;
  }
  // Releases our reference without cancelling the request.
  pa_operation_unref(o);
  return wanted;
}

// Call it after the stream's connect call succeeded; an unconnected stream isn't good and gives
// false at once.
bool wait_stream_ready(pa_threaded_mainloop *mainloop, pa_stream *stream) {
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY)
      return true;
    if (!PA_STREAM_IS_GOOD(state))
      return false;
    pa_threaded_mainloop_wait(mainloop);
  }
}

void free_stream(pa_stream **stream) {
  if (!*stream)
    return;
  pa_stream_disconnect(*stream);
  // Several of these callbacks carry the element as user data, so none may stay set on a stream
  // that libpulse still references.
  pa_stream_set_state_callback(*stream, nullptr, nullptr);
  pa_stream_set_read_callback(*stream, nullptr, nullptr);
  pa_stream_set_write_callback(*stream, nullptr, nullptr);
  pa_stream_set_underflow_callback(*stream, nullptr, nullptr);
  pa_stream_set_overflow_callback(*stream, nullptr, nullptr);
  pa_stream_set_latency_update_callback(*stream, nullptr, nullptr);
  pa_stream_unref(*stream);
  *stream = nullptr;
}

// Stopping joins the thread, which would deadlock if the caller held the lock. With the thread
// gone, the context can be freed without locking, and the loop it was built on goes last.
void close_connection(pa_threaded_mainloop **mainloop, pa_context **context) {
  if (*mainloop)
    pa_threaded_mainloop_stop(*mainloop);
  free_context(context);
  if (*mainloop) {
    // Freeing the loop also ends its pending time events.
    pa_threaded_mainloop_free(*mainloop);
    *mainloop = nullptr;
  }
}

namespace {

// Lives on the stack of the function that waits, and is filled in by operation_done() on the
// main-loop thread.
struct OperationResult {
  pa_threaded_mainloop *mainloop;
  bool success = false;
};

void operation_done(pa_stream *, int success, void *userdata) noexcept {
  auto *result = static_cast<OperationResult *>(userdata);
  result->success = success != 0;
  pa_threaded_mainloop_signal(result->mainloop, 0);
}

struct DescriptionQuery {
  pa_threaded_mainloop *mainloop;
  gchar *description = nullptr;
};

// For a found device libpulse calls this with its info and then once more with NULL to end the
// list. The NULL call must leave the copied description alone.
template <typename Info>
void description_answer(pa_context *, const Info *info, int, void *userdata) noexcept {
  auto *query = static_cast<DescriptionQuery *>(userdata);
  if (info) {
    g_free(query->description);
    query->description = g_strdup(info->description);
  }
  pa_threaded_mainloop_signal(query->mainloop, 0);
}

}  // namespace

void flush_stream(PmfElement *element, pa_threaded_mainloop *mainloop, pa_context *context,
                  pa_stream *stream, void (*before_wait)(PmfElement *element)) {
  // A dead connection skips the flush but not before_wait(), so the caller's blocked thread is
  // released in any case.
  const bool dead = connection_dead(element, context, stream, true);
  OperationResult result{mainloop};
  pa_operation *o = nullptr;
  if (!dead) {
    o = pa_stream_flush(stream, operation_done, &result);
    if (!o)
      PMF_ELEMENT_ERROR(element, RESOURCE, FAILED,
                        ("pa_stream_flush() failed: %s", context_error(context)), (NULL));
  }
  before_wait(element);
  if (!o)
    return;
  const bool alive =
      wait_operation(mainloop, o, [&] { return !connection_dead(element, context, stream, true); });
  // If the connection died during the wait, that error is already posted and a second one would
  // only hide the cause.
  if (alive && !result.success)
    PMF_ELEMENT_ERROR(element, RESOURCE, FAILED, ("Flush failed: %s", context_error(context)),
                      (NULL));
}

// Returns a new string for the caller to g_free(), or NULL if the request failed or no device
// answered.
gchar *query_description(PmfElement *element, pa_threaded_mainloop *mainloop, pa_context *context,
                         const char *device, bool sink) {
  DescriptionQuery query{mainloop};
  pa_operation *o = sink ? pa_context_get_sink_info_by_name(
                               context, device, description_answer<pa_sink_info>, &query)
                         : pa_context_get_source_info_by_name(
                               context, device, description_answer<pa_source_info>, &query);
  if (!o) {
    if (sink)
      PMF_ELEMENT_ERROR(element, RESOURCE, FAILED,
                        ("pa_stream_get_sink_info() failed: %s", context_error(context)), (NULL));
    else
      PMF_ELEMENT_ERROR(element, RESOURCE, FAILED,
                        ("pa_stream_get_source_info() failed: %s", context_error(context)), (NULL));
    return nullptr;
  }
  wait_operation(mainloop, o, [&] { return !connection_dead(element, context, nullptr, false); });
  return query.description;
}

void log_underflow(pa_stream *, void *userdata) noexcept {
  PMF_WARNING_OBJECT(userdata, "Got underflow");
}

void log_overflow(pa_stream *, void *userdata) noexcept {
  PMF_WARNING_OBJECT(userdata, "Got overflow");
}

void log_latency_update(pa_stream *stream, void *userdata) noexcept {
  const pa_timing_info *info = pa_stream_get_timing_info(stream);
  // There is no timing information until the server has sent its first update.
  if (!info) {
    PMF_LOG_OBJECT(userdata, "latency update (information unknown)");
    return;
  }
  PMF_LOG_OBJECT(userdata,
                 "write_index_corrupt = %i write_index = %" G_GINT64_FORMAT
                 " read_index_corrupt = %i read_index = %" G_GINT64_FORMAT
                 " source_usec = %" G_GUINT64_FORMAT,
                 info->write_index_corrupt, gint64(info->write_index), info->read_index_corrupt,
                 gint64(info->read_index), guint64(info->source_usec));
}

guint latency_frames(PmfObject *owner, pa_stream *stream, guint rate) {
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream, &latency, &negative) < 0) {
    PMF_DEBUG_OBJECT(owner, "could not get latency");
    return 0;
  }
  // libpulse can report a negative latency for some recordings; the frame count is unsigned, so it
  // becomes 0.
  if (negative)
    return 0;
  return frames_of_latency(latency, rate);
}

// At 48000 Hz a latency of 25000 microseconds gives 25000 * 48000 / 1000000 = 1200 frames.
guint frames_of_latency(pa_usec_t latency_us, guint rate) {
  return guint(pmf_util_uint64_scale(latency_us, rate, G_USEC_PER_SEC));
}

// Gives the largest whole multiple of the granted fragment that fits into the wanted size: 1000
// granted of 3500 wanted makes 3000. A grant at or above the wanted size is used as it is, and 0
// stays 0, which src_prepare() takes as no change.
guint32 record_segment_size(guint32 granted, guint32 wanted) {
  if (granted > 0 && granted < wanted)
    return granted * (wanted / granted);
  return granted;
}

}  // namespace pmf::pulseaudio
