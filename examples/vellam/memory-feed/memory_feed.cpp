/*
 * Maps a file and hands it in slices to the application source that playbin2 creates, with the
 * mode choosing who sets the pace. memory_feed_main fills the one App and starts playback;
 * found_source then receives the source and connects the handlers for the mode. In stream mode two
 * signals start and stop an idle feeder, while in the others a request for data is answered with
 * one slice or with end of stream. Both paths share App's offset, which advances after a push. The
 * buffers point into the mapping, so playback must shut down before the file is released.
 */
#include "examples/vellam/memory-feed/memory_feed.h"

#include <pmf/pmf.h>

#include <cstdlib>

PMF_DEBUG_CATEGORY(appsrc_playbin_debug);
// PMF_DEBUG logs to whatever category this macro names, so the messages below go to the example's
// own one.
#define PMF_CAT_DEFAULT appsrc_playbin_debug

namespace examples {

namespace {

constexpr guint kSliceSize = 4096;

struct App {
  FeedMode mode;
  PmfElement *playbin;
  PmfElement *appsrc;
  GMainLoop *loop;
  guint sourceid;  // the idle feeder of the stream mode, 0 while none is installed
  GMappedFile *file;
  guint8 *data;
  gsize length;
  guint64 offset;
};

// Being static, it starts zeroed, and start_feed depends on that: memory_feed_main does not set
// sourceid itself.
App s_app;

// A buffer over the |size| bytes at the current offset; it points into the mapping.
PmfBuffer *slice_at_offset(App *app, guint size) {
  PmfBuffer *buffer = pmf_buffer_new();
  // Nothing is copied and the buffer is given no memory to free, so app->data has to stay mapped
  // for as long as a buffer may be in use.
  PMF_BUFFER_DATA(buffer) = app->data + app->offset;
  PMF_BUFFER_SIZE(buffer) = size;
  return buffer;
}

// Needs offset below length, as the unsigned subtraction would wrap otherwise; both callers test
// for the end first. A 10000-byte file read in 4096-byte slices gives 4096, 4096 and then 1808.
guint slice_size(const App *app, guint wanted) {
  return static_cast<guint>(MIN(static_cast<guint64>(wanted), app->length - app->offset));
}

// Uses up the caller's reference: the signal does not take the buffer over, so it is released here
// and must not be touched after the call. The offset is left for the caller to advance.
PmfFlowReturn push(App *app, PmfBuffer *buffer, guint size) {
  PMF_DEBUG("feed buffer %p, offset %" G_GUINT64_FORMAT "-%u", static_cast<void *>(buffer),
            app->offset, size);
  PmfFlowReturn ret;
  g_signal_emit_by_name(app->appsrc, "push-buffer", buffer, &ret);
  pmf_buffer_unref(buffer);
  return ret;
}

void end_of_stream(App *app) {
  PmfFlowReturn ret;
  g_signal_emit_by_name(app->appsrc, "end-of-stream", &ret);
}

// The idle feeder of the stream mode: one slice a call until told to stop.
gboolean read_data(gpointer user_data) {
  auto *app = static_cast<App *>(user_data);
  if (app->offset >= app->length) {
    end_of_stream(app);
    return FALSE;
  }
  const guint size = slice_size(app, kSliceSize);
  // A result other than OK ends the feeder, with the offset still at the slice that was refused.
  if (push(app, slice_at_offset(app, size), size) != PMF_FLOW_OK)
    return FALSE;
  app->offset += size;
  return TRUE;
}

void start_feed(PmfElement *, guint, App *app) {
  // The source may ask for data again while the feeder is installed; the test keeps a second idle
  // callback from being added.
  if (app->sourceid == 0) {
    PMF_DEBUG("start feeding");
    app->sourceid = g_idle_add(read_data, app);
  }
}

void stop_feed(PmfElement *, App *app) {
  if (app->sourceid != 0) {
    PMF_DEBUG("stop feeding");
    g_source_remove(app->sourceid);
    app->sourceid = 0;
  }
}

void feed_data(PmfElement *, guint requested, App *app) {
  if (app->offset >= app->length) {
    end_of_stream(app);
    return;
  }
  const bool random = app->mode == FeedMode::kRandom;
  // The requested length counts in random mode alone; the other modes send their fixed slice
  // whatever was asked for.
  const guint size = slice_size(app, random ? requested : kSliceSize);
  PmfBuffer *buffer = slice_at_offset(app, size);
  if (random) {
    // Random access labels the slice with its byte range: 4096 bytes wanted at 8192 of a
    // 10000-byte file give offsets 8192 to 10000.
    PMF_BUFFER_OFFSET(buffer) = app->offset;
    PMF_BUFFER_OFFSET_END(buffer) = app->offset + size;
  }
  push(app, buffer, size);
  app->offset += size;
}

gboolean seek_data(PmfElement *, guint64 position, App *app) {
  PMF_DEBUG("seek to offset %" G_GUINT64_FORMAT, position);
  // Moves the read position without sending anything. The next feed_data call reads from here, and
  // a position at or past the end makes it signal end of stream.
  app->offset = position;
  return TRUE;
}

void found_source(GObject *, GObject *object, GParamSpec *pspec, App *app) {
  // pspec names the property that changed, so this fetches the new source along with a reference,
  // dropped at the end of the function.
  g_object_get(object, pspec->name, &app->appsrc, NULL);
  PMF_DEBUG("got appsrc %p", static_cast<void *>(app->appsrc));
  if (!app->appsrc)
    return;
  // The cast matters: varargs are not converted to the property's type, and a gsize can be
  // narrower than the 64 bits read for it.
  g_object_set(app->appsrc, "size", static_cast<gint64>(app->length), NULL);
  switch (app->mode) {
    case FeedMode::kStream:
      g_signal_connect(app->appsrc, "need-data", G_CALLBACK(start_feed), app);
      g_signal_connect(app->appsrc, "enough-data", G_CALLBACK(stop_feed), app);
      break;
    case FeedMode::kPush:
      g_signal_connect(app->appsrc, "need-data", G_CALLBACK(feed_data), app);
      break;
    case FeedMode::kSeekable:
    case FeedMode::kRandom:
      pmf_util_set_object_arg(G_OBJECT(app->appsrc), "stream-type",
                              app->mode == FeedMode::kSeekable ? "seekable" : "random-access");
      g_signal_connect(app->appsrc, "need-data", G_CALLBACK(feed_data), app);
      g_signal_connect(app->appsrc, "seek-data", G_CALLBACK(seek_data), app);
      break;
  }
  // The source was given to us with a reference of our own: the bin keeps it alive.
  g_object_unref(app->appsrc);
}

gboolean bus_message(PmfBus *, PmfMessage *message, gpointer user_data) {
  auto *app = static_cast<App *>(user_data);
  PMF_DEBUG("got message %s", pmf_message_type_get_name(PMF_MESSAGE_TYPE(message)));
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_ERROR:
      // g_error logs and then aborts the process, so the loop needs no quitting here.
      g_error("received error");
      break;
    case PMF_MESSAGE_EOS:
      g_main_loop_quit(app->loop);
      break;
    default:
      break;
  }
  return TRUE;
}

}  // namespace

int memory_feed_main(int argc, char *argv[], FeedMode mode) {
  App *app = &s_app;
  // Runs before the argument check because it removes the library's own options from argv, leaving
  // the filename first.
  pmf_init(&argc, &argv);
  if (!appsrc_playbin_debug)
    PMF_DEBUG_CATEGORY_INIT(appsrc_playbin_debug, "appsrc-playbin", 0, "appsrc playbin example");

  if (argc < 2) {
    g_print("usage: %s <filename>\n", argv[0]);
    return -1;
  }

  GError *error = nullptr;
  app->file = g_mapped_file_new(argv[1], FALSE, &error);
  if (error) {
    g_print("failed to open file: %s\n", error->message);
    g_error_free(error);
    return -2;
  }
  app->mode = mode;
  app->length = g_mapped_file_get_length(app->file);
  // An empty file has no contents to point to, but with length 0 the feeders signal end of stream
  // before data is used.
  app->data = reinterpret_cast<guint8 *>(g_mapped_file_get_contents(app->file));
  app->offset = 0;

  app->loop = g_main_loop_new(nullptr, TRUE);
  app->playbin = pmf_element_factory_make("playbin2", nullptr);
  if (!app->playbin)
    g_error("assertion failed: (app->playbin)");

  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(app->playbin));
  pmf_bus_add_watch(bus, bus_message, app);
  g_object_set(app->playbin, "uri", "appsrc://", NULL);
  // Has to be connected before the state change, during which playbin2 creates the source.
  g_signal_connect(app->playbin, "deep-notify::source", G_CALLBACK(found_source), app);

  pmf_element_set_state(app->playbin, PMF_STATE_PLAYING);
  g_main_loop_run(app->loop);

  PMF_DEBUG("stopping");
  // Going to NULL stops the streaming that reads the mapping, so it precedes the release of the
  // file.
  pmf_element_set_state(app->playbin, PMF_STATE_NULL);
  pmf_object_unref(app->playbin);
  g_mapped_file_unref(app->file);
  pmf_object_unref(bus);
  g_main_loop_unref(app->loop);
  return 0;
}

}  // namespace examples
