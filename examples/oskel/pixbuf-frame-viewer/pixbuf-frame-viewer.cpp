// pixbuf-frame-viewer: decodes a video file into "gdkpixbufsink" and shows the frame it posts
// in a GTK+ window; a slider seeks through the file while the pipeline stays paused.

#include <pmf/pmf.h>

#include <gtk/gtk.h>

#include <cstring>

namespace {

// One zeroed instance, made by run_gui, is passed to the callbacks. new_decoded_pad fills in sink
// and got_video from a streaming thread, while the bus and widget callbacks run in the GTK main
// loop. It is freed after the pipeline has stopped.
struct AppInfo {
  PmfElement *pipe;
  // Null until a video pad has been found, so the bus handler tests it before comparing message
  // sources.
  PmfElement *sink;
  gboolean got_video;
  GtkWidget *win;
  GtkWidget *img;
  GtkWidget *slider;
  GtkWidget *accurate_cb;
  gboolean accurate;
  // Position after the last completed preroll or seek, or -1 if the query failed; the slider's
  // label shows it.
  gint64 cur_pos;
  // Set at the first ASYNC_DONE so that the opening seek happens once.
  gboolean prerolled;
};

// Never returns null, because g_error aborts; callers use the result unchecked.
PmfElement *create_element(const gchar *factory_name) {
  PmfElement *element = pmf_element_factory_make(factory_name, nullptr);
  if (!element)
    g_error("Failed to create '%s' element", factory_name);
  return element;
}

// A streaming thread.
void new_decoded_pad(PmfElement *, PmfPad *newpad, gboolean last, AppInfo *info) {
  // The first raw video pad wins; later pads, further video tracks included, stay unlinked.
  if (info->got_video)
    return;
  PmfCaps *caps = pmf_pad_get_caps(newpad);
  g_return_if_fail(caps != NULL);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  // The structure belongs to the caps, so its name is tested before they are released.
  const bool video = s && g_str_has_prefix(pmf_structure_get_name(s), "video/x-raw-");
  pmf_caps_unref(caps);
  if (!video) {
    // Lack of video is fatal just on the last pad. An audio pad that comes earlier is passed over,
    // as a video pad may follow.
    if (last)
      g_error(
          "This file does not contain a video track, or you do not have the necessary "
          "decoder(s) installed");
    return;
  }

  PmfElement *csp = create_element("ffmpegcolorspace");
  PmfElement *scale = create_element("videoscale");
  PmfElement *filter = create_element("capsfilter");
  info->sink = create_element("gdkpixbufsink");
  // Stops the sink from dropping frames for being late.
  g_object_set(info->sink, "qos", FALSE, "max-lateness", G_GINT64_CONSTANT(-1), NULL);
  pmf_bin_add_many(PMF_BIN(info->pipe), csp, scale, filter, info->sink, NULL);

  PmfPad *sinkpad = pmf_element_get_static_pad(csp, "sink");
  if (PMF_PAD_LINK_FAILED(pmf_pad_link(newpad, sinkpad)))
    g_error("Can't link new decoded pad to ffmpegcolorspace's sink pad");
  pmf_object_unref(sinkpad);
  if (!pmf_element_link(csp, scale))
    g_error("Can't link ffmpegcolorspace to videoscale");
  if (!pmf_element_link(scale, filter))
    g_error("Can't link videoscale to capsfilter");
  if (!pmf_element_link(filter, info->sink))
    g_error("Can't link capsfilter to gdkpixbufsink");

  // Elements added to a pipeline that is already changing state do not catch up by themselves.
  // Going from the sink up to csp has each downstream element ready before data reaches it.
  pmf_element_set_state(info->sink, PMF_STATE_PAUSED);
  pmf_element_set_state(filter, PMF_STATE_PAUSED);
  pmf_element_set_state(scale, PMF_STATE_PAUSED);
  pmf_element_set_state(csp, PMF_STATE_PAUSED);
  info->got_video = TRUE;
}

// Despite its name, percent is a fraction from 0 to 1: 0.25 of a 120 s file seeks to 30 s. An
// unknown or non-positive duration cancels the seek.
void seek_to(AppInfo *info, gdouble percent) {
  PmfFormat fmt = PMF_FORMAT_TIME;
  gint64 duration = -1;
  if (!pmf_element_query_duration(info->pipe, &fmt, &duration) || duration <= 0) {
    g_printerr("Could not query duration\n");
    return;
  }
  const auto seek_pos = static_cast<PmfClockTime>(static_cast<gdouble>(duration) * percent);
  g_print("Seeking to %" PMF_TIME_FORMAT ", accurate: %d\n", PMF_TIME_ARGS(seek_pos),
          info->accurate);
  // The flush throws out the old frame and makes the paused pipeline preroll again, which brings
  // the new picture. ACCURATE aims at the exact position, at the cost of more decoding; KEY_UNIT
  // settles for a key frame nearby.
  const auto seek_flags = static_cast<PmfSeekFlags>(
      PMF_SEEK_FLAG_FLUSH | (info->accurate ? PMF_SEEK_FLAG_ACCURATE : PMF_SEEK_FLAG_KEY_UNIT));
  if (!pmf_element_seek_simple(info->pipe, PMF_FORMAT_TIME, seek_flags,
                               static_cast<gint64>(seek_pos)))
    g_printerr("Seek failed.\n");
}

void bus_message_cb(PmfBus *, PmfMessage *msg, AppInfo *info) {
  switch (PMF_MESSAGE_TYPE(msg)) {
    case PMF_MESSAGE_ASYNC_DONE:
      // Children can send this message too; what counts is that the pipeline as a whole has
      // settled.
      if (PMF_MESSAGE_SRC(msg) != PMF_OBJECT(info->pipe))
        break;
      if (!info->prerolled) {
        gtk_widget_show(info->slider);
        // This flushing seek leads to another ASYNC_DONE. It is delivered through the main loop,
        // after prerolled has been set, so it does not seek again.
        seek_to(info, 0.001);
        info->prerolled = TRUE;
      }
      {
        PmfFormat fmt = PMF_FORMAT_TIME;
        // Runs after each settled seek too, so the label follows where the seek landed. The -1
        // makes slider_format_value_cb fall back to a percentage.
        if (!pmf_element_query_position(info->pipe, &fmt, &info->cur_pos))
          info->cur_pos = -1;
      }
      break;
    case PMF_MESSAGE_ELEMENT: {
      if (!info->sink || PMF_MESSAGE_SRC(msg) != PMF_OBJECT(info->sink))
        break;
      const PmfStructure *s = pmf_message_get_structure(msg);
      if (!pmf_structure_has_name(s, "preroll-pixbuf") && !pmf_structure_has_name(s, "pixbuf"))
        break;
      g_print("pixbuf\n");
      const GValue *val = pmf_structure_get_value(s, "pixbuf");
      g_return_if_fail(val != NULL);
      // The dup takes a reference for this function, and the image takes its own, so ours is
      // dropped right after.
      auto *pixbuf = GDK_PIXBUF(g_value_dup_object(val));
      gtk_image_set_from_pixbuf(GTK_IMAGE(info->img), pixbuf);
      g_object_unref(pixbuf);
      break;
    }
    case PMF_MESSAGE_ERROR: {
      GError *err = nullptr;
      gchar *dbg = nullptr;
      pmf_message_parse_error(msg, &err, &dbg);
      g_error("Error: %s\n%s\n", err->message, dbg ? dbg : "");
      break;
    }
    default:
      break;
  }
}

void slider_cb(GtkRange *range, AppInfo *info) {
  seek_to(info, gtk_range_get_value(range));
}

// Shows the position last reached, not the one being dragged to, so the text trails the slider
// until the seek settles. GTK frees the returned string.
gchar *slider_format_value_cb(GtkScale *, gdouble value, AppInfo *info) {
  if (info->cur_pos < 0)
    return g_strdup_printf("%0.1g%%", value * 100.0);
  gchar s[64];
  g_snprintf(s, sizeof(s), "%" PMF_TIME_FORMAT,
             PMF_TIME_ARGS(static_cast<PmfClockTime>(info->cur_pos)));
  // Cuts the nanoseconds down to hundredths: "0:01:23.456789012" becomes "0:01:23.45". With a
  // two-digit hour one decimal is left.
  s[10] = '\0';
  return g_strdup(s);
}

// Takes effect at the next seek; the current picture stays.
void accurate_toggled_cb(GtkToggleButton *toggle, AppInfo *info) {
  info->accurate = gtk_toggle_button_get_active(toggle);
}

void run_gui(const gchar *filename) {
  AppInfo *info = g_new0(AppInfo, 1);

  info->pipe = pmf_pipeline_new("pipeline");
  PmfElement *filesrc = create_element("filesrc");
  g_object_set(filesrc, "location", filename, NULL);
  PmfElement *decoder = create_element("decodebin2");
  pmf_bin_add_many(PMF_BIN(info->pipe), filesrc, decoder, NULL);
  if (!pmf_element_link(filesrc, decoder))
    g_error("Can't link filesrc to decodebin2");
  // Must be connected before the pipeline is paused, as the decoder adds its pads while
  // prerolling.
  g_signal_connect(decoder, "new-decoded-pad", G_CALLBACK(new_decoded_pad), info);

  PmfBus *bus = pmf_element_get_bus(info->pipe);
  pmf_bus_add_signal_watch(bus);
  g_signal_connect(bus, "message", G_CALLBACK(bus_message_cb), info);
  pmf_object_unref(bus);

  info->win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_signal_connect(info->win, "delete-event", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget *vbox = gtk_vbox_new(FALSE, 6);
  gtk_container_set_border_width(GTK_CONTAINER(vbox), 12);
  gtk_container_add(GTK_CONTAINER(info->win), vbox);

  info->img = gtk_image_new();
  gtk_box_pack_start(GTK_BOX(vbox), info->img, FALSE, FALSE, 6);

  GtkWidget *hbox = gtk_hbox_new(FALSE, 6);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 6);
  info->accurate_cb =
      gtk_check_button_new_with_label("accurate seek (might not work reliably with all demuxers)");
  gtk_box_pack_start(GTK_BOX(hbox), info->accurate_cb, FALSE, FALSE, 6);
  g_signal_connect(info->accurate_cb, "toggled", G_CALLBACK(accurate_toggled_cb), info);

  // The range matches the fraction seek_to expects, so slider_cb passes the value on unscaled.
  info->slider = gtk_hscale_new_with_range(0.0, 1.0, 0.001);
  gtk_box_pack_start(GTK_BOX(vbox), info->slider, FALSE, FALSE, 6);
  g_signal_connect(info->slider, "value-changed", G_CALLBACK(slider_cb), info);
  g_signal_connect(info->slider, "format-value", G_CALLBACK(slider_format_value_cb), info);

  // Paused only: the sink's preroll frame is the picture.
  pmf_element_set_state(info->pipe, PMF_STATE_PAUSED);

  gtk_widget_show_all(info->win);
  // show_all reveals the slider as well, so it is hidden again until the first ASYNC_DONE. That
  // message is handled inside gtk_main, so it cannot come before this line.
  gtk_widget_hide(info->slider);
  gtk_main();

  // Stops the streaming threads, which may still use info, before it is freed.
  pmf_element_set_state(info->pipe, PMF_STATE_NULL);
  pmf_object_unref(info->pipe);
  g_free(info);
}

}  // namespace

int main(int argc, char **argv) {
  gchar **filenames = nullptr;
  const GOptionEntry cmd_options[] = {
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &filenames, nullptr, nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  gtk_init(&argc, &argv);
  GOptionContext *ctx = g_option_context_new(" VIDEOFILE");
  g_option_context_add_main_entries(ctx, cmd_options, nullptr);
  // This group initialises the media library during the parse, so run_gui must come after it.
  g_option_context_add_group(ctx, pmf_init_get_option_group());
  GError *err = nullptr;
  if (!g_option_context_parse(ctx, &argc, &argv, &err))
    g_error("Error parsing command line options: %s", err->message);
  // Covers no argument, an empty list and an empty first name. Further file names are accepted but
  // not used.
  if (!filenames || !filenames[0] || !*filenames[0]) {
    g_printerr("Please specify a path to a video file\n\n");
    g_option_context_free(ctx);
    g_strfreev(filenames);
    return -1;
  }
  run_gui(filenames[0]);
  g_strfreev(filenames);
  g_option_context_free(ctx);
  return 0;
}
