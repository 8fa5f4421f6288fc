// shape-wipe-lfo: a decoded mask image wipes between a test picture and snow, its position
// swinging back and forth with a low-frequency oscillator.
//
// Usage: shape-wipe-lfo mask.png [border]

#include <pmf/controller/pmfcontroller.h>
#include <pmf/controller/pmflfocontrolsource.h>
#include <pmf/pmf.h>

#include "examples/core/common/launch_quote.h"

#include <cstdlib>

namespace {

// Builds a pipeline from a launch line, finds the shapewipe element in it by name and lets an
// oscillator drive its "position" through a controller while a main loop runs. The bus's signal
// watch delivers messages on that loop to this handler, which gets the loop as user_data and quits
// it on an error, a warning or the end of the stream. Control then returns to main, which stops
// the pipeline before releasing what it holds.
gboolean on_message(PmfBus *, PmfMessage *message, gpointer user_data) {
  GMainLoop *loop = static_cast<GMainLoop *>(user_data);
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_ERROR:
    case PMF_MESSAGE_WARNING: {
      GError *err = nullptr;
      gchar *debug = nullptr;
      if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
        g_warning("Got ERROR");
        pmf_message_parse_error(message, &err, &debug);
      } else {
        g_warning("Got WARNING");
        pmf_message_parse_warning(message, &err, &debug);
      }
      g_warning("%s: %s", err->message, debug ? debug : "(null)");
      g_error_free(err);
      g_free(debug);
      g_main_loop_quit(loop);
      break;
    }
    case PMF_MESSAGE_EOS:
      g_main_loop_quit(loop);
      break;
    default:
      break;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char *argv[]) {
  if (argc < 2) {
    g_print("Usage: shapewipe mask.png <border>\n");
    return -1;
  }
  pmf_init(&argc, &argv);
  pmf_controller_init(&argc, &argv);

  const gdouble border = argc > 2 ? g_ascii_strtod(argv[2], nullptr) : 0.05;
  gchar border_text[G_ASCII_DTOSTR_BUF_SIZE];
  // The launch syntax wants a dot as the decimal point. g_ascii_formatd writes one in any locale,
  // where a plain %f could write a comma; the default 0.05 becomes "0.050000".
  g_ascii_formatd(border_text, sizeof border_text, "%f", border);
  // The mask's name goes in quoted, so that spaces, quotes or "!" in it stay part of the name.
  gchar *location = examples::quoted_for_launch(argv[1]);
  // AYUV has an alpha channel, through which the wipe can make parts of the test picture
  // transparent before the mixer joins it with the snow. Both pictures are fixed at 640x480. The
  // name "shape" is used twice: by the mask branch to reach mask_sink, and by the lookup below.
  gchar *description = g_strdup_printf(
      "videotestsrc ! video/x-raw-yuv,format=(fourcc)AYUV,width=640,height=480 ! shapewipe "
      "name=shape border=%s ! videomixer name=mixer ! ffmpegcolorspace ! autovideosink     "
      "filesrc location=\"%s\" ! typefind ! decodebin2 ! ffmpegcolorspace ! videoscale ! queue "
      "! shape.mask_sink    videotestsrc pattern=snow ! "
      "video/x-raw-yuv,format=(fourcc)AYUV,width=640,height=480 ! queue ! mixer.",
      border_text, location);
  g_free(location);

  PmfElement *pipeline = pmf_parse_launch(description, nullptr);
  g_free(description);
  if (!pipeline) {
    g_print("Failed to create pipeline\n");
    return -2;
  }

  PmfElement *shapewipe = pmf_bin_get_by_name(PMF_BIN(pipeline), "shape");
  PmfController *ctrl =
      shapewipe ? pmf_controller_new(G_OBJECT(shapewipe), "position", NULL) : nullptr;
  // Covers both a failed lookup and a failed controller, which is why shapewipe is tested again
  // before its release.
  if (!ctrl) {
    g_print("can't control shapewipe element\n");
    if (shapewipe)
      pmf_object_unref(shapewipe);
    pmf_object_unref(pipeline);
    return -3;
  }
  PmfLFOControlSource *lfo = pmf_lfo_control_source_new();
  pmf_controller_set_control_source(ctrl, "position", PMF_CONTROL_SOURCE(lfo));
  // The oscillator swings around the offset by the amplitude, so the position stays between 0.5 -
  // 0.5 = 0 and 0.5 + 0.5 = 1. At 0.25 Hz a full swing takes 4 seconds, and the 500 ms shift is an
  // eighth of it.
  g_object_set(lfo, "amplitude", gdouble(0.5f), "offset", gdouble(0.5f), "frequency", 0.25,
               "timeshift", guint64(500 * PMF_MSECOND), NULL);
  g_object_unref(lfo);

  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(pipeline));
  pmf_bus_add_signal_watch(bus);
  g_signal_connect(bus, "message", G_CALLBACK(on_message), loop);

  if (pmf_element_set_state(pipeline, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE)
    g_error("Failed to go into PLAYING state");

  g_main_loop_run(loop);

  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_bus_remove_signal_watch(bus);
  pmf_object_unref(bus);
  g_main_loop_unref(loop);
  g_object_unref(ctrl);
  pmf_object_unref(shapewipe);
  pmf_object_unref(pipeline);
  return 0;
}
