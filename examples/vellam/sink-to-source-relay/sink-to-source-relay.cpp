// sink-to-source-relay: a WAV file decoded by one pipeline into appsink, each buffer copied into
// application memory and handed to a second pipeline through appsrc, which plays it.

#include <pmf/app/pmfappbuffer.h>
#include <pmf/app/pmfappsink.h>
#include <pmf/app/pmfappsrc.h>
#include <pmf/pmf.h>

#include "examples/core/common/launch_quote.h"

#include <cstring>

namespace {

// A short sound of the desktop's sound directory.
constexpr char kDefaultFile[] = "/usr/share/sounds/alsa/Front_Center.wav";

// Used for both the appsink and the appsrc. The bytes are copied unchanged between them, so the
// two ends must agree on the layout: 16-bit mono at 8000 Hz, or 16000 bytes per second.
constexpr char audio_caps[] =
    "audio/x-raw-int,channels=1,rate=8000,signed=(boolean)true,width=16,depth=16,endianness=1234";

// Passed to all three callbacks. |source| and |sink| are whole pipelines, the first ending in an
// appsink and the second starting with an appsrc.
struct ProgramData {
  GMainLoop *loop;
  PmfElement *source;
  PmfElement *sink;
};

// Hands each buffer of the first pipeline's sink to the second pipeline's source, as a copy in
// application memory.
void on_new_buffer_from_source(PmfElement *elt, ProgramData *data) {
  PmfBuffer *buffer = pmf_app_sink_pull_buffer(PMF_APP_SINK(elt));
  if (!buffer)
    return;
  g_print("Pushing a buffer of size %d\n", PMF_BUFFER_SIZE(buffer));
  // Size, data and caps are all read from |buffer|, so it is released only after the last of them
  // is used.
  const guint size = PMF_BUFFER_SIZE(buffer);
  guint8 *copy = static_cast<guint8 *>(g_malloc0(size));
  memcpy(copy, PMF_BUFFER_DATA(buffer), size);
  // The new buffer takes over |copy|: g_free is called on it when the buffer is done with it, so
  // it must not be freed here.
  PmfBuffer *app_buffer = pmf_app_buffer_new(copy, static_cast<gint>(size), g_free, copy);
  pmf_buffer_set_caps(app_buffer, PMF_BUFFER_CAPS(buffer));
  pmf_buffer_unref(buffer);

  // The lookup returns a reference of its own, which is dropped after the push.
  PmfElement *source = pmf_bin_get_by_name(PMF_BIN(data->sink), "testsource");
  pmf_app_src_push_buffer(PMF_APP_SRC(source), app_buffer);
  pmf_object_unref(source);
}

// The end of the first stream doesn't quit the loop, since the second pipeline may still have
// sound to play. It is passed on through the appsrc instead, and on_sink_message quits when it
// comes out at the far end. An error quits at once.
gboolean on_source_message(PmfBus *, PmfMessage *message, ProgramData *data) {
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_EOS: {
      g_print("The source got dry\n");
      PmfElement *source = pmf_bin_get_by_name(PMF_BIN(data->sink), "testsource");
      pmf_app_src_end_of_stream(PMF_APP_SRC(source));
      pmf_object_unref(source);
      break;
    }
    case PMF_MESSAGE_ERROR:
      g_print("Received error\n");
      g_main_loop_quit(data->loop);
      break;
    default:
      break;
  }
  return TRUE;
}

// The normal way out of the program: the end of stream arrives here after the second pipeline has
// played what it was given.
gboolean on_sink_message(PmfBus *, PmfMessage *message, ProgramData *data) {
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_EOS:
      g_print("Finished playback\n");
      g_main_loop_quit(data->loop);
      break;
    case PMF_MESSAGE_ERROR:
      g_print("Received error\n");
      g_main_loop_quit(data->loop);
      break;
    default:
      break;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  // The argument is used only when it is the sole one; with none or several the default file
  // plays.
  const gchar *filename = argc == 2 ? argv[1] : kDefaultFile;

  auto *data = g_new0(ProgramData, 1);
  // |data->sink| is still null while the first pipeline is being set up. Its callbacks need that
  // field, so the pipeline may not start until the second one exists.
  data->loop = g_main_loop_new(nullptr, FALSE);

  // The file name goes into a launch description, where characters with a meaning to the parser
  // would otherwise change the pipeline.
  gchar *location = examples::quoted_for_launch(filename);
  gchar *string = g_strdup_printf(
      "filesrc location=\"%s\" ! wavparse ! audioconvert ! audioresample ! "
      "appsink caps=\"%s\" name=testsink",
      location, audio_caps);
  g_free(location);
  data->source = pmf_parse_launch(string, nullptr);
  g_free(string);
  if (!data->source) {
    g_print("Bad source\n");
    return -1;
  }

  PmfBus *bus = pmf_element_get_bus(data->source);
  pmf_bus_add_watch(bus, reinterpret_cast<PmfBusFunc>(on_source_message), data);
  pmf_object_unref(bus);

  PmfElement *testsink = pmf_bin_get_by_name(PMF_BIN(data->source), "testsink");
  // The appsink emits "new-buffer" only with emit-signals on. With sync off it hands buffers over
  // without waiting for their play time, leaving the pace to the second pipeline's audio sink.
  g_object_set(testsink, "emit-signals", TRUE, "sync", FALSE, NULL);
  g_signal_connect(testsink, "new-buffer", G_CALLBACK(on_new_buffer_from_source), data);
  pmf_object_unref(testsink);

  string = g_strdup_printf("appsrc name=testsource caps=\"%s\" ! autoaudiosink", audio_caps);
  data->sink = pmf_parse_launch(string, nullptr);
  g_free(string);
  if (!data->sink) {
    g_print("Bad sink\n");
    return -1;
  }

  PmfElement *testsource = pmf_bin_get_by_name(PMF_BIN(data->sink), "testsource");
  // Makes the appsrc work in time rather than in bytes.
  g_object_set(testsource, "format", PMF_FORMAT_TIME, NULL);
  pmf_object_unref(testsource);

  bus = pmf_element_get_bus(data->sink);
  pmf_bus_add_watch(bus, reinterpret_cast<PmfBusFunc>(on_sink_message), data);
  pmf_object_unref(bus);

  // The receiving pipeline goes first, so that its appsrc has been started before the first buffer
  // is pushed.
  pmf_element_set_state(data->sink, PMF_STATE_PLAYING);
  pmf_element_set_state(data->source, PMF_STATE_PLAYING);

  g_print("Let's run!\n");
  g_main_loop_run(data->loop);
  g_print("Going out\n");

  // Stopped in the opposite order, so that the feeding pipeline no longer pushes while the playing
  // one shuts down.
  pmf_element_set_state(data->source, PMF_STATE_NULL);
  pmf_element_set_state(data->sink, PMF_STATE_NULL);
  pmf_object_unref(data->source);
  pmf_object_unref(data->sink);
  g_main_loop_unref(data->loop);
  // Freed last, because the callbacks reach both pipelines and the loop through it.
  g_free(data);
  return 0;
}
