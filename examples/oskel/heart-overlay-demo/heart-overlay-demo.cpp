// heart-overlay-demo: a pulsing heart drawn with cairo over test video through "cairooverlay".

#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include <cairo.h>

namespace {

// Carries the frame size from prepare_overlay to draw_overlay. It starts zeroed, so valid is FALSE
// and nothing is drawn until caps have arrived.
struct CairoOverlayState {
  gboolean valid;
  int width;
  int height;
};

gboolean on_message(PmfBus *, PmfMessage *message, gpointer user_data) {
  auto *loop = static_cast<GMainLoop *>(user_data);
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_ERROR:
    case PMF_MESSAGE_WARNING: {
      GError *err = nullptr;
      gchar *debug = nullptr;
      if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
        pmf_message_parse_error(message, &err, &debug);
        // Unlike g_error, g_critical does not abort by default, so the quit below still runs and
        // main can tear the pipeline down.
        g_critical("Got ERROR: %s (%s)", err->message, (debug ? debug : "(NULL)"));
      } else {
        pmf_message_parse_warning(message, &err, &debug);
        g_warning("Got WARNING: %s (%s)", err->message, (debug ? debug : "(NULL)"));
      }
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

// The streaming thread, before the frames of new caps.
void prepare_overlay(PmfElement *, PmfCaps *caps, gpointer user_data) {
  auto *state = static_cast<CairoOverlayState *>(user_data);
  PmfVideoFormat format;
  pmf_video_format_parse_caps(caps, &format, &state->width, &state->height);
  state->valid = TRUE;
}

// The streaming thread, once a frame.
void draw_overlay(PmfElement *, cairo_t *cr, guint64 timestamp, guint64, gpointer user_data) {
  auto *s = static_cast<CairoOverlayState *>(user_data);
  if (!s->valid)
    return;
  // The scale climbs in steps of 0.02 from 0.60 to 1.98, then drops back to 0.60. A timestamp of
  // 350000000 gives 35, hence (70 + 60) / 100 = 1.30.
  const double scale = (2 * static_cast<int>((timestamp / 10000000) % 70) + 60) / 100.0;
  // Translating before scaling keeps the 30 pixel lift the same at each scale. A 320x240 frame
  // puts the origin at (160, 90).
  cairo_translate(cr, s->width / 2, (s->height / 2) - 30);
  cairo_scale(cr, scale, scale);
  cairo_move_to(cr, 0, 0);
  // The path starts at the notch between the lobes, rounds the left lobe to (-50, 0) and runs down
  // to the tip at (0, 60); the next two curves mirror it back to the start. Cairo's y axis points
  // down.
  cairo_curve_to(cr, 0, -30, -50, -30, -50, 0);
  cairo_curve_to(cr, -50, 30, 0, 35, 0, 60);
  cairo_curve_to(cr, 0, 35, 50, 30, 50, 0);
  cairo_curve_to(cr, 50, -30, 0, -30, 0, 0);
  // An alpha of 0.7 lets the video show through the heart.
  cairo_set_source_rgba(cr, 0.9, 0.0, 0.1, 0.7);
  cairo_fill(cr);
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  // Both overlay handlers hold the address of this local, so it has to outlive the running
  // pipeline; main sets the NULL state before returning.
  CairoOverlayState overlay_state = {};

  PmfElement *pipeline = pmf_pipeline_new("cairo-overlay-example");
  PmfElement *source = pmf_element_factory_make("videotestsrc", "source");
  PmfElement *adaptor1 = pmf_element_factory_make("ffmpegcolorspace", "adaptor1");
  PmfElement *cairo_overlay = pmf_element_factory_make("cairooverlay", "overlay");
  PmfElement *adaptor2 = pmf_element_factory_make("ffmpegcolorspace", "adaptor2");
  PmfElement *sink = pmf_element_factory_make("autovideosink", "sink");
  if (!cairo_overlay) {
    g_printerr("assertion failed: (heart-overlay-demo)\n");
    return 1;
  }
  g_signal_connect(cairo_overlay, "draw", G_CALLBACK(draw_overlay), &overlay_state);
  g_signal_connect(cairo_overlay, "caps-changed", G_CALLBACK(prepare_overlay), &overlay_state);
  pmf_bin_add_many(PMF_BIN(pipeline), source, adaptor1, cairo_overlay, adaptor2, sink, NULL);
  if (!pmf_element_link_many(source, adaptor1, cairo_overlay, adaptor2, sink, NULL))
    g_warning("Failed to link elements!");

  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(pipeline));
  pmf_bus_add_signal_watch(bus);
  g_signal_connect(bus, "message", G_CALLBACK(on_message), loop);
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  g_main_loop_run(loop);

  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  // Undoes pmf_bus_add_signal_watch while main still holds its bus reference.
  pmf_bus_remove_signal_watch(bus);
  pmf_object_unref(bus);
  pmf_object_unref(pipeline);
  g_main_loop_unref(loop);
  return 0;
}
