// pmf-camera: a camera window over "camerabin" on "v4l2src": a live viewfinder, still pictures
// (one, or a burst), video clips that can be paused, the capture resolution from the modes the
// source offers, eight video effects, mute, zoom, autofocus and the picture controls of the
// colour balance. The window comes from ./pmf-camera.ui, whose handlers are connected by name.
//
// Exit status: 0 after the window is closed; -1 when the UI file or one of its widgets is
// missing.

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <pmf/interfaces/colorbalance.h>
#include <pmf/interfaces/xoverlay.h>
#include <pmf/photography/photography.h>
#include <pmf/pmf.h>
#include <pmf/pmftagsetter.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Keeps one camera at a time in pmf_camera_bin and drives it from GTK callbacks.
// me_pmf_setup_pipeline tears down the old camera, builds a new one and starts it, first from an
// idle callback and again when a video effect is chosen. The capture buttons go through
// capture_mode_set_state, which moves between the four states and signals the camera, and then
// capture_mode_config_gui, which makes the widgets match capture_state. Camera messages reach the
// window through the bus watch, while the sync handler supplies the X window for the video.
enum CaptureState { kImage = 0, kVideoReady = 1, kVideoPaused = 2, kVideoRecording = 3 };

GString *filename = nullptr;
GtkBuilder *builder = nullptr;
// An owned reference, null when no camera exists, which the button handlers check first.
PmfElement *pmf_camera_bin = nullptr;
// Borrowed: the bin holds the reference, so this is reset along with it.
PmfElement *pmf_videosrc = nullptr;
guint bus_handler_id = 0;
// Holds a CaptureState. capture_mode_set_state changes it, and a newly started camera sets it back
// to kImage.
gint capture_state = kImage;
// One caps per row of the resolution combo box, in the same order, so that a row's index finds its
// caps. The list owns them.
GList *video_caps_list = nullptr;
gint ui_cbbox_resolution_count = 0;
// Top frame rate of a source that gives a range rather than fixed rates, 0/0 when none was seen.
// Non-zero values stop fill_resolution_combo from adding rows.
gint max_fr_n = 0, max_fr_d = 0;
// The first two number the files; num_pics_cont counts the follow-on pictures of the burst under
// way.
guint num_pics = 0, num_vids = 0, num_pics_cont = 0;
// Factory names of the chosen effect, pointing at string literals; null for none.
const gchar *video_post = nullptr;
const gchar *image_post = nullptr;
// Whether raw images are to be published ("chkbtnRawMsg"); applied when a camera starts.
gboolean publish_raw = FALSE;

// The widgets.
GtkWidget *ui_main_window, *ui_drawing, *ui_drawing_frame, *ui_chk_continous, *ui_chk_rawmsg,
    *ui_bnt_shot, *ui_bnt_pause, *ui_cbbox_resolution, *ui_chk_mute, *ui_vbox_color_controls,
    *ui_rdbntImageCapture, *ui_rdbntVideoCapture, *ui_menuitem_photography, *ui_menuitem_capture;
GtkListStore *ui_store_resolution = nullptr;

// Fixed modes to offer for a source that gives its frame rates as ranges. Rates are in hundredths,
// so 1494/100 is 14.94 frames a second.
constexpr const char *kDefaultModes =
    "video/x-raw-yuv, width = (int) 320, height = (int) 240, framerate = (fraction) 1496/100;"
    "video/x-raw-yuv, width = (int) 640, height = (int) 480, framerate = (fraction) 1494/100;"
    "video/x-raw-yuv, width = (int) 800, height = (int) 480, framerate = (fraction) 2503/100;"
    "video/x-raw-yuv, width = (int) 800, height = (int) 480, framerate = (fraction) 2988/100;"
    "video/x-raw-yuv, width = (int) 800, height = (int) 480, framerate = (fraction) 1494/100;"
    "video/x-raw-yuv, width = (int) 720, height = (int) 480, framerate = (fraction) 1494/100";

void capture_mode_config_gui();
gboolean me_pmf_setup_default_pipeline(gpointer);

// Names the next file from capture_state and its counter: picture 3 is test_0003.jpg in the
// pictures directory, clip 3 is test_0003.ogg in the videos directory. The current directory
// stands in when the user has no such directory. Advancing the counters is left to the caller.
void set_filename() {
  if (capture_state == kImage) {
    const gchar *dir = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    g_string_printf(filename, "%s/test_%04u.jpg", dir ? dir : g_get_current_dir(), num_pics);
  } else {
    const gchar *dir = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS);
    g_string_printf(filename, "%s/test_%04u.%s", dir ? dir : g_get_current_dir(), num_vids, "ogg");
  }
  PMF_INFO("capture to %s", filename->str);
}

// Tags the picture about to be taken, so it runs before "capture-start". Replace mode makes the
// new times and texts take the place of those set for the picture before. A camera without the tag
// interface is left alone.
void set_metadata() {
  if (!pmf_camera_bin || !PMF_IS_TAG_SETTER(pmf_camera_bin))
    return;
  GDateTime *now = g_date_time_new_now_utc();
  gchar *iso = g_date_time_format_iso8601(now);
  g_date_time_unref(now);
  gchar *desc = g_strdup_printf("picture taken by %s", g_get_real_name());
  pmf_tag_setter_add_tags(PMF_TAG_SETTER(pmf_camera_bin), PMF_TAG_MERGE_REPLACE,
                          "date-time-original", iso, "date-time-modified", iso, "creator-tool",
                          "camerabin-demo", PMF_TAG_DESCRIPTION, desc, PMF_TAG_TITLE, "My picture",
                          PMF_TAG_COPYRIGHT, "LGPL", nullptr);
  g_free(desc);
  g_free(iso);
}

// Writes a raw or preview buffer from an element message into its file.
void handle_element_message(PmfMessage *message) {
  const PmfStructure *st = pmf_message_get_structure(message);
  if (!st)
    return;
  if (pmf_structure_has_name(st, "autofocus-done")) {
    // Puts back the label that on_buttonPause_clicked reads to decide whether the next press
    // starts or cancels focusing.
    gtk_button_set_label(GTK_BUTTON(ui_bnt_pause), "Focus");
    return;
  }
  if (pmf_structure_has_name(st, "photo-capture-start")) {
    g_print("=== CLICK ===\n");
    return;
  }
  // The type check makes the buffer lookup below valid; other element messages are ignored.
  if (!pmf_structure_has_field_typed(st, "buffer", PMF_TYPE_BUFFER))
    return;
  const gchar *pattern;
  if (pmf_structure_has_name(st, "raw-image")) {
    pattern = "test_%04u.raw";
  } else if (pmf_structure_has_name(st, "preview-image")) {
    pattern = "test_%04u_vga.rgb";
  } else {
    g_print("unknown buffer received\n");
    return;
  }
  // Borrowed from the message, so it is used here and not kept.
  PmfBuffer *buf = pmf_value_get_buffer(pmf_structure_get_value(st, "buffer"));
  gchar *name = g_strdup_printf(pattern, num_pics);
  gchar *caps = PMF_BUFFER_CAPS(buf) ? pmf_caps_to_string(PMF_BUFFER_CAPS(buf)) : nullptr;
  g_print("writing buffer to %s, buffer caps: %s\n", name, caps ? caps : "(NULL)");
  g_free(caps);
  if (FILE *f = fopen(name, "w")) {
    // An empty buffer skips the write, as fwrite returns 0 for a size of 0 and that would be
    // reported as an error.
    if (PMF_BUFFER_SIZE(buf) && fwrite(PMF_BUFFER_DATA(buf), PMF_BUFFER_SIZE(buf), 1, f) != 1)
      g_print("errro writing file\n");
    fclose(f);
  } else {
    g_print("error opening file for raw image writing\n");
  }
  g_free(name);
}

// Whole part of the position: 12.9 gives 12. The number shown is thus the same as the value sent
// to the channel.
gint format_value_channel_value(GtkScale *scale) {
  return static_cast<gint>(gtk_range_get_value(GTK_RANGE(scale)));
}

// data is the channel the scale was created for; it belongs to the colour balance, not to the
// widget.
void on_color_control_value_changed(GtkRange *range, gpointer data) {
  auto *channel = static_cast<PmfColorBalanceChannel *>(data);
  pmf_color_balance_set_value(PMF_COLOR_BALANCE(pmf_camera_bin), channel,
                              static_cast<gint>(gtk_range_get_value(range)));
}

// GTK frees the string returned. The position argument is ignored and read from the scale instead,
// cut to a whole number.
gchar *format_value_callback(GtkScale *scale, gdouble, gpointer data) {
  auto *channel = static_cast<PmfColorBalanceChannel *>(data);
  return g_strdup_printf("%s: %d", channel->label, format_value_channel_value(scale));
}

// The list is a copy of the box's children, so widgets can be removed while walking it.
// Disconnecting matches on both function and data, which is why create_color_controls stores the
// channel on the scale.
void destroy_color_controls() {
  GList *children = gtk_container_get_children(GTK_CONTAINER(ui_vbox_color_controls));
  for (GList *l = children; l; l = l->next) {
    GtkWidget *widget = GTK_WIDGET(l->data);
    g_signal_handlers_disconnect_by_func(widget, (gpointer)on_color_control_value_changed,
                                         g_object_get_data(G_OBJECT(widget), "channel"));
    g_signal_handlers_disconnect_by_func(widget, (gpointer)format_value_callback,
                                         g_object_get_data(G_OBJECT(widget), "channel"));
    gtk_container_remove(GTK_CONTAINER(ui_vbox_color_controls), widget);
  }
  g_list_free(children);
}

// Adds a scale for each channel the camera offers, set to the channel's present value; a camera
// without colour balance gets none. my_bus_callback calls it when the source reaches READY.
void create_color_controls() {
  if (!PMF_IS_COLOR_BALANCE(pmf_camera_bin))
    return;
  PmfColorBalance *balance = PMF_COLOR_BALANCE(pmf_camera_bin);
  for (const GList *l = pmf_color_balance_list_channels(balance); l; l = l->next) {
    auto *channel = PMF_COLOR_BALANCE_CHANNEL(l->data);
    GtkObject *adjustment = gtk_adjustment_new(pmf_color_balance_get_value(balance, channel),
                                               channel->min_value, channel->max_value, 1, 10, 10);
    GtkWidget *scale = gtk_hscale_new(GTK_ADJUSTMENT(adjustment));
    // Connected after the scale has its value, so building it sends nothing back to the camera.
    g_signal_connect(scale, "value-changed", G_CALLBACK(on_color_control_value_changed), channel);
    g_signal_connect(scale, "format-value", G_CALLBACK(format_value_callback), channel);
    g_object_set_data(G_OBJECT(scale), "channel", channel);
    gtk_box_pack_start(GTK_BOX(ui_vbox_color_controls), scale, FALSE, TRUE, 0);
  }
  gtk_widget_show_all(ui_vbox_color_controls);
}

void print_error_message(PmfMessage *message);
void me_pmf_cleanup_element();

// Runs in the thread that posts the message, before the message is queued for the watch. A sink
// that gets no window in answer to its request would open one of its own, so the drawing area's X
// window is set right here. Other messages pass on to my_bus_callback.
PmfBusSyncReply my_bus_sync_callback(PmfBus *, PmfMessage *message, gpointer) {
  if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_ELEMENT)
    return PMF_BUS_PASS;
  const PmfStructure *st = pmf_message_get_structure(message);
  if (!st || !pmf_structure_has_name(st, "prepare-xwindow-id"))
    return PMF_BUS_PASS;
  pmf_x_overlay_set_window_handle(PMF_X_OVERLAY(PMF_MESSAGE_SRC(message)),
                                  GDK_WINDOW_XWINDOW(ui_drawing->window));
  // The bus releases a dropped message.
  return PMF_BUS_DROP;
}

// Runs in the main loop, so it may touch widgets. An error takes the camera down before leaving
// the main loop; end of stream just leaves it, and main does the cleanup.
gboolean my_bus_callback(PmfBus *, PmfMessage *message, gpointer) {
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_WARNING: {
      GError *err = nullptr;
      pmf_message_parse_warning(message, &err, nullptr);
      g_print("Warning: %s\n", err ? err->message : "");
      g_clear_error(&err);
      break;
    }
    case PMF_MESSAGE_ERROR:
      print_error_message(message);
      me_pmf_cleanup_element();
      gtk_main_quit();
      break;
    case PMF_MESSAGE_EOS:
      gtk_main_quit();
      break;
    case PMF_MESSAGE_STATE_CHANGED: {
      PmfState old_state, new_state;
      pmf_message_parse_state_changed(message, &old_state, &new_state, nullptr);
      PmfObject *src = PMF_MESSAGE_SRC(message);
      if (src == PMF_OBJECT(pmf_videosrc)) {
        PMF_INFO("state-change %s -> %s", pmf_element_state_get_name(old_state),
                 pmf_element_state_get_name(new_state));
        // The scales follow the source between NULL and READY. A change of resolution takes the
        // source to NULL and up again, which rebuilds them.
        if (old_state == PMF_STATE_READY && new_state == PMF_STATE_NULL)
          destroy_color_controls();
        else if (old_state == PMF_STATE_NULL && new_state == PMF_STATE_READY)
          create_color_controls();
      } else {
        PMF_DEBUG("state-change %s -> %s", pmf_element_state_get_name(old_state),
                  pmf_element_state_get_name(new_state));
      }
      // Names the graph dump after the change, such as camerabin.READY_PAUSED.
      if (PMF_IS_PIPELINE(src)) {
        gchar *name = g_strdup_printf("camerabin.%s_%s", pmf_element_state_get_name(old_state),
                                      pmf_element_state_get_name(new_state));
        PMF_DEBUG_BIN_TO_DOT_FILE(PMF_BIN(src), static_cast<PmfDebugGraphDetails>(5), name);
        g_free(name);
      }
      break;
    }
    case PMF_MESSAGE_ELEMENT:
      handle_element_message(message);
      break;
    default:
      break;
  }
  return TRUE;
}

void print_error_message(PmfMessage *message) {
  GError *err = nullptr;
  gchar *debug = nullptr;
  pmf_message_parse_error(message, &err, &debug);
  fprintf(stderr, "Camerabin won't start up!\nError: %s\nDebug Info: %s\n", err ? err->message : "",
          debug ? debug : "None");
  g_clear_error(&err);
  g_free(debug);
}

// One-shot timer callback: the camera may have been closed since the timer was set, hence the
// test, and FALSE removes the timer.
gboolean stop_image_preview(gpointer) {
  if (pmf_camera_bin)
    g_signal_emit_by_name(pmf_camera_bin, "capture-stop", nullptr);
  return FALSE;
}

// The burst's next file name: "_0001" before the last "." the first time, then "_%04d" of the
// count over the five characters from the last "_".
void me_set_next_cont_file_name(GString *name) {
  auto last_of = [&](char c) -> gsize {
    // Searches back to index 1, which keeps the unsigned index from wrapping; 0 is the answer when
    // the character is not found.
    for (gsize i = name->len > 0 ? name->len - 1 : 0; i >= 1; --i)
      if (name->str[i] == c)
        return i;
    return 0;
  };
  // First follow-on picture: "test_0003.jpg" becomes "test_0003_0001.jpg", keeping the picture's
  // own number.
  if (num_pics_cont == 1) {
    g_string_insert(name, last_of('.'), "_0001");
  } else {
    // From the second on, the last "_" is the one the burst added, so "test_0003_0001.jpg" becomes
    // "test_0003_0002.jpg" and the picture number in front stays.
    const gsize pos = last_of('_');
    gchar number[16];
    g_snprintf(number, sizeof number, "_%04d", num_pics_cont);
    g_string_erase(name, pos, MIN(gsize{5}, name->len - pos));
    g_string_insert(name, pos, number);
  }
}

// With the continuous box ticked, it names the next file and returns TRUE for up to ten follow-on
// pictures; clearing the box ends the burst at the next picture. Otherwise the shot is over: the
// button comes back, the count is reset and the preview is stopped 2 seconds later.
gboolean me_image_capture_done(PmfElement *camera, const gchar *, gpointer) {
  if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ui_chk_continous)) && num_pics_cont < 10) {
    num_pics_cont++;
    me_set_next_cont_file_name(filename);
    g_object_set(camera, "filename", filename->str, nullptr);
    return TRUE;
  }
  // The button belongs to the window's thread.
  g_idle_add(
      [](gpointer) -> gboolean {
        gtk_widget_set_sensitive(ui_bnt_shot, TRUE);
        return FALSE;
      },
      nullptr);
  // The first picture is not in the count, so ten follow-on pictures print 11.
  printf("%u image(s) saved\n", num_pics_cont + 1);
  fflush(stdout);
  num_pics_cont = 0;
  g_timeout_add(2000, stop_image_preview, nullptr);
  return FALSE;
}

// Lists |caps|' raw YUV modes in the resolution combo box, one row per size and frame rate.
void fill_resolution_combo(PmfCaps *caps) {
  // Reset per call, so a range found in the source's caps does not hold back the rows of the
  // second call.
  max_fr_n = max_fr_d = 0;
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    const PmfStructure *st = pmf_caps_get_structure(caps, i);
    if (!g_str_equal(pmf_structure_get_name(st), "video/x-raw-yuv"))
      continue;
    guint32 fourcc = 0;
    gint width = 0, height = 0;
    pmf_structure_get_fourcc(st, "format", &fourcc);
    pmf_structure_get_int(st, "width", &width);
    pmf_structure_get_int(st, "height", &height);
    // One element is a numerator and a denominator side by side.
    GArray *rates = g_array_new(FALSE, FALSE, sizeof(gint) * 2);
    const GValue *fr = pmf_structure_get_value(st, "framerate");
    auto add_rate = [&](gint n, gint d) {
      const gint pair[2] = {n, d};
      g_array_append_vals(rates, pair, 1);
    };
    // Without a rate the mode still gets a row, shown as 0/1.
    if (!fr) {
      add_rate(0, 1);
    } else if (PMF_VALUE_HOLDS_FRACTION(fr)) {
      add_rate(pmf_value_get_fraction_numerator(fr), pmf_value_get_fraction_denominator(fr));
    } else if (PMF_VALUE_HOLDS_LIST(fr)) {
      for (guint j = 0; j < pmf_value_list_get_size(fr); ++j) {
        const GValue *v = pmf_value_list_get_value(fr, j);
        add_rate(pmf_value_get_fraction_numerator(v), pmf_value_get_fraction_denominator(v));
      }
    } else if (PMF_VALUE_HOLDS_FRACTION_RANGE(fr)) {
      // A range cannot be listed, so just its upper end is kept. That makes the loop below add no
      // rows, for this structure and those after it; the default modes then supply rows through
      // init_view_finder_resolution_combobox.
      const GValue *max = pmf_value_get_fraction_range_max(fr);
      max_fr_n = pmf_value_get_fraction_numerator(max);
      max_fr_d = pmf_value_get_fraction_denominator(max);
    }
    for (guint j = 0; j < rates->len && max_fr_n == 0 && max_fr_d == 0; ++j) {
      // The array is indexed here as single gints, so pair j starts at j * 2.
      const gint *pair = &g_array_index(rates, gint, j * 2);
      // A FOURCC holds its first character in the lowest byte, so the shifts print it in reading
      // order, as in "video/x-raw-yuv (I420), 640x480 at 1494/100".
      gchar *text = g_strdup_printf("%s (%c%c%c%c), %dx%d at %d/%d", pmf_structure_get_name(st),
                                    fourcc & 0xff, (fourcc >> 8) & 0xff, (fourcc >> 16) & 0xff,
                                    (fourcc >> 24) & 0xff, width, height, pair[0], pair[1]);
      GtkTreeIter iter;
      gtk_list_store_append(ui_store_resolution, &iter);
      gtk_list_store_set(ui_store_resolution, &iter, 0, text, -1);
      g_free(text);
      // Row, caps and count grow together; a row without its caps would shift the index used by
      // on_comboboxResolution_changed.
      video_caps_list = g_list_append(
          video_caps_list,
          pmf_caps_new_simple(pmf_structure_get_name(st), "format", PMF_TYPE_FOURCC, fourcc,
                              "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, "framerate",
                              PMF_TYPE_FRACTION, pair[0], pair[1], nullptr));
      ui_cbbox_resolution_count++;
    }
    g_array_free(rates, TRUE);
  }
}

// Fills the combo box twice, from the source's own caps and from the default modes it can do. It
// is called with the camera at READY.
void init_view_finder_resolution_combobox() {
  PmfCaps *source_caps = nullptr;
  g_object_get(pmf_camera_bin, "video-source-caps", &source_caps, nullptr);
  if (source_caps) {
    fill_resolution_combo(source_caps);
    PmfCaps *defaults = pmf_caps_from_string(kDefaultModes);
    // Leaves the default modes that fall within the source's caps: a rate of 1494/100 inside a
    // range from 1 to 30 comes out fixed, and so becomes a row.
    PmfCaps *both = pmf_caps_intersect(defaults, source_caps);
    fill_resolution_combo(both);
    pmf_caps_unref(both);
    pmf_caps_unref(defaults);
    pmf_caps_unref(source_caps);
  }
  // Selecting a row emits "changed", so on_comboboxResolution_changed applies it to the camera.
  // Without rows the index is -1, which selects nothing.
  gtk_combo_box_set_active(GTK_COMBO_BOX(ui_cbbox_resolution), ui_cbbox_resolution_count - 1);
}

// Takes the camera down and empties what was derived from it. A second call returns at once
// because the bin is null by then, so closing the window and main can both call it.
void me_pmf_cleanup_element() {
  if (!pmf_camera_bin)
    return;
  pmf_element_set_state(pmf_camera_bin, PMF_STATE_NULL);
  // Waits without a time limit for the change to finish, so that streaming has ended before the
  // handlers and the bin go.
  pmf_element_get_state(pmf_camera_bin, nullptr, nullptr, PMF_CLOCK_TIME_NONE);
  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(pmf_camera_bin));
  pmf_bus_set_sync_handler(bus, nullptr, nullptr);
  pmf_object_unref(bus);
  // The watch is a source of the main loop with its own life, so releasing the bin would not
  // remove it.
  g_source_remove(bus_handler_id);
  pmf_object_unref(pmf_camera_bin);
  // Cleared before the store, because emptying the store can emit "changed" and the handler must
  // then find no camera and no caps.
  pmf_camera_bin = nullptr;
  pmf_videosrc = nullptr;
  g_list_free_full(video_caps_list, reinterpret_cast<GDestroyNotify>(pmf_caps_unref));
  video_caps_list = nullptr;
  gtk_list_store_clear(ui_store_resolution);
  ui_cbbox_resolution_count = 0;
}

// Builds a bin of converter, effect, converter and I420 filter, and sets it as the camera's image
// or video post-processing. The converters let the effect work in a format it accepts while the
// output stays I420. pmf_camera_bin must exist. FALSE means that nothing was set.
gboolean me_pmf_setup_pipeline_create_post_bin(const gchar *effect, gboolean video) {
  PmfElement *effect_element = pmf_element_factory_make(effect, nullptr);
  if (!effect_element) {
    fprintf(stderr, "cannot create '%s' element\n", effect);
    fflush(stderr);
    return FALSE;
  }
  PmfElement *csp1 = pmf_element_factory_make("ffmpegcolorspace", nullptr);
  PmfElement *csp2 = pmf_element_factory_make("ffmpegcolorspace", nullptr);
  if (!csp1 || !csp2) {
    fprintf(stderr, "cannot create 'ffmpegcolorspace' element\n");
    fflush(stderr);
    // These elements have no parent yet, so they are released by hand; a converter may be null
    // here.
    for (PmfElement *e : {effect_element, csp1, csp2})
      if (e)
        pmf_object_unref(e);
    return FALSE;
  }
  PmfElement *filter = pmf_element_factory_make("capsfilter", nullptr);
  if (!filter) {
    fprintf(stderr, "cannot create 'capsfilter' element\n");
    fflush(stderr);
    for (PmfElement *e : {effect_element, csp1, csp2})
      pmf_object_unref(e);
    return FALSE;
  }
  PmfCaps *caps = pmf_caps_new_simple("video/x-raw-yuv", "format", PMF_TYPE_FOURCC,
                                      PMF_MAKE_FOURCC('I', '4', '2', '0'), nullptr);
  g_object_set(filter, "caps", caps, nullptr);
  pmf_caps_unref(caps);
  PmfElement *bin = pmf_bin_new(video ? "vid_postproc_bin" : "img_postproc_bin");
  pmf_bin_add_many(PMF_BIN(bin), csp1, effect_element, csp2, filter, nullptr);
  if (!pmf_element_link_many(csp1, effect_element, csp2, filter, nullptr)) {
    fprintf(stderr, "cannot link video post proc elements\n");
    fflush(stderr);
    // The bin took the elements in when they were added, so releasing it releases them too.
    pmf_object_unref(bin);
    return FALSE;
  }
  PmfPad *pad = pmf_element_get_static_pad(csp1, "sink");
  // Neighbours outside the bin link to the bin's own pads, so ghost pads expose the first sink and
  // the last source.
  pmf_element_add_pad(bin, pmf_ghost_pad_new("sink", pad));
  pmf_object_unref(pad);
  pad = pmf_element_get_static_pad(filter, "src");
  pmf_element_add_pad(bin, pmf_ghost_pad_new("src", pad));
  pmf_object_unref(pad);
  g_object_set(pmf_camera_bin, video ? "video-post-processing" : "image-post-processing", bin,
               nullptr);
  return TRUE;
}

// Replaces the camera with a new one that has the given effects, null for none, and sets it to
// PLAYING. FALSE means that it failed and no camera is left. The order matters: bus handlers
// before any state change, effects before READY, and the resolution list between READY and
// PLAYING.
gboolean me_pmf_setup_pipeline(const gchar *imagepost, const gchar *videopost) {
  set_filename();
  me_pmf_cleanup_element();
  pmf_camera_bin = pmf_element_factory_make("camerabin", nullptr);
  if (pmf_camera_bin) {
    pmf_object_ref_sink(pmf_camera_bin);
    g_signal_connect(pmf_camera_bin, "image-done", G_CALLBACK(me_image_capture_done), nullptr);
    PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(pmf_camera_bin));
    bus_handler_id = pmf_bus_add_watch(bus, my_bus_callback, nullptr);
    // In place before the state changes, so that the sink's request for a window is not missed.
    pmf_bus_set_sync_handler(bus, my_bus_sync_callback, nullptr);
    pmf_object_unref(bus);
    PmfCaps *preview =
        pmf_caps_from_string("video/x-raw-rgb, width = (int) 640, height = (int) 480");
    g_object_set(pmf_camera_bin, "filename", filename->str, "preview-caps", preview, "flags", 223,
                 nullptr);
    pmf_caps_unref(preview);
    // If v4l2src cannot be made, the bin is left to provide a source, which is looked up after
    // READY below.
    if (PmfElement *source = pmf_element_factory_make("v4l2src", nullptr)) {
      pmf_videosrc = source;
      g_object_set(pmf_camera_bin, "video-source", source, nullptr);
    }
  }
  gboolean ok = pmf_camera_bin != nullptr;
  if (ok) {
    // Without an image effect the slot gets a "dummy" element if one can be made, and failing to
    // make it is no error. Without a video effect the property is not touched; the bin is new, so
    // no old effect lingers.
    if (!imagepost) {
      if (PmfElement *dummy = pmf_element_factory_make("dummy", nullptr))
        g_object_set(pmf_camera_bin, "image-post-processing", dummy, nullptr);
    } else {
      ok = me_pmf_setup_pipeline_create_post_bin(imagepost, FALSE);
    }
  }
  if (ok && videopost)
    ok = me_pmf_setup_pipeline_create_post_bin(videopost, TRUE);
  // The camera source reads this as it starts, so it is set only while no streaming thread
  // runs.
  if (publish_raw)
    g_setenv("CAMSRC_PUBLISH_RAW", "1", TRUE);
  else
    g_unsetenv("CAMSRC_PUBLISH_RAW");
  // The source has to be opened before its caps can be read for the combo box.
  if (ok && pmf_element_set_state(pmf_camera_bin, PMF_STATE_READY) == PMF_STATE_CHANGE_FAILURE)
    ok = FALSE;
  if (ok) {
    if (!pmf_videosrc) {
      g_object_get(pmf_camera_bin, "video-source", &pmf_videosrc, nullptr);
      // The bin keeps it.
      if (pmf_videosrc)
        pmf_object_unref(pmf_videosrc);
    }
    // Selects a resolution as well, and so puts the filter caps on before the stream starts.
    init_view_finder_resolution_combobox();
    if (pmf_element_set_state(pmf_camera_bin, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE)
      ok = FALSE;
  }
  if (!ok) {
    fprintf(stderr, "error to create pipeline\n");
    fflush(stderr);
    // Also covers a bin that was made but failed halfway; with no bin it does nothing.
    me_pmf_cleanup_element();
    return FALSE;
  }
  // The new bin has been given no mode, so the state starts at image whatever it was for the old
  // camera.
  capture_state = kImage;
  return TRUE;
}

// Returns FALSE for a request it refuses: a pause is accepted only while recording or when already
// paused. Longer ways go through kVideoReady by a second call, so recording to image sends
// "capture-stop" first, then mode 0. pmf_camera_bin must not be null, and updating the widgets is
// left to the caller.
gboolean capture_mode_set_state(gint state) {
  if (capture_state == state)
    return TRUE;
  switch (capture_state) {
    case kImage:
      if (state == kVideoPaused)
        return FALSE;
      g_object_set(pmf_camera_bin, "mode", 1, nullptr);
      capture_state = kVideoReady;
      // The mode is now video, so the second call finds kVideoReady and starts the recording.
      if (state == kVideoRecording)
        return capture_mode_set_state(state);
      break;
    case kVideoReady:
      if (state == kImage) {
        g_object_set(pmf_camera_bin, "mode", 0, nullptr);
        capture_state = kImage;
      } else if (state == kVideoPaused) {
        return FALSE;
      } else {
        g_object_set(pmf_camera_bin, "mode", 1, nullptr);
        g_signal_emit_by_name(pmf_camera_bin, "capture-start", nullptr);
        capture_state = kVideoRecording;
      }
      break;
    case kVideoPaused:
      // Resuming uses the same "capture-start" signal as a new clip; the other two targets end the
      // clip first.
      if (state == kVideoRecording) {
        g_signal_emit_by_name(pmf_camera_bin, "capture-start", nullptr);
        capture_state = kVideoRecording;
      } else {
        g_signal_emit_by_name(pmf_camera_bin, "capture-stop", nullptr);
        capture_state = kVideoReady;
        if (state == kImage)
          return capture_mode_set_state(state);
      }
      break;
    case kVideoRecording:
      if (state == kVideoPaused) {
        g_signal_emit_by_name(pmf_camera_bin, "capture-pause", nullptr);
        capture_state = kVideoPaused;
      } else {
        g_signal_emit_by_name(pmf_camera_bin, "capture-stop", nullptr);
        capture_state = kVideoReady;
        if (state == kImage)
          return capture_mode_set_state(state);
      }
      break;
  }
  return TRUE;
}

// Changes no capture state itself, so it is called after capture_mode_set_state. The pause button
// doubles as the focus button in image mode, and the boxes that do not apply to the mode are
// hidden.
void capture_mode_config_gui() {
  switch (capture_state) {
    case kImage:
      gtk_button_set_label(GTK_BUTTON(ui_bnt_shot), "Shot");
      gtk_button_set_label(GTK_BUTTON(ui_bnt_pause), "Focus");
      gtk_widget_set_sensitive(ui_bnt_pause, TRUE);
      gtk_widget_show(ui_chk_continous);
      gtk_widget_show(ui_chk_rawmsg);
      gtk_widget_hide(ui_chk_mute);
      // This may emit "toggled", but the handler then does nothing, as capture_state is already
      // kImage.
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ui_rdbntImageCapture), TRUE);
      break;
    case kVideoReady:
      gtk_button_set_label(GTK_BUTTON(ui_bnt_shot), "Rec");
      gtk_button_set_label(GTK_BUTTON(ui_bnt_pause), "Pause");
      gtk_widget_set_sensitive(ui_bnt_pause, FALSE);
      gtk_widget_show(ui_bnt_pause);
      gtk_widget_show(ui_chk_mute);
      gtk_widget_hide(ui_chk_continous);
      gtk_widget_hide(ui_chk_rawmsg);
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ui_rdbntVideoCapture), TRUE);
      break;
    case kVideoPaused:
      // Pausing changes this label alone; the rest is left as recording set it.
      gtk_button_set_label(GTK_BUTTON(ui_bnt_pause), "Cont");
      break;
    case kVideoRecording:
      gtk_button_set_label(GTK_BUTTON(ui_bnt_shot), "Stop");
      gtk_button_set_label(GTK_BUTTON(ui_bnt_pause), "Pause");
      gtk_widget_set_sensitive(ui_bnt_pause, TRUE);
      break;
  }
}

// Idle callback for start-up; FALSE makes it run once. If no camera can be started, the program
// leaves its main loop.
gboolean me_pmf_setup_default_pipeline(gpointer) {
  if (!me_pmf_setup_pipeline(nullptr, nullptr))
    gtk_main_quit();
  return FALSE;
}

gboolean on_key_released(GtkWidget *, GdkEventKey *, gpointer) {
  return FALSE;
}

gboolean on_key_pressed(GtkWidget *, GdkEventKey *event, gpointer);

// Looks up the widgets by their ids in the UI file. The loop goes on after a missing one, so the
// pointers are set to a widget or null, but one miss makes the result FALSE.
gboolean ui_create() {
  struct Entry {
    GtkWidget **widget;
    const char *id;
  };
  const Entry entries[] = {{&ui_main_window, "windowMain"},
                           {&ui_drawing, "drawingareaView"},
                           {&ui_drawing_frame, "drawingareaFrame"},
                           {&ui_chk_continous, "chkbntContinous"},
                           {&ui_chk_rawmsg, "chkbtnRawMsg"},
                           {&ui_bnt_shot, "buttonShot"},
                           {&ui_bnt_pause, "buttonPause"},
                           {&ui_cbbox_resolution, "comboboxResolution"},
                           {&ui_chk_mute, "chkbntMute"},
                           {&ui_vbox_color_controls, "vboxColorControls"},
                           {&ui_rdbntImageCapture, "radiobuttonImageCapture"},
                           {&ui_rdbntVideoCapture, "radiobuttonVideoCapture"},
                           {&ui_menuitem_photography, "menuitemPhotography"},
                           {&ui_menuitem_capture, "menuitemCapture"}};
  gboolean ok = TRUE;
  for (const Entry &e : entries) {
    GObject *object = gtk_builder_get_object(builder, e.id);
    *e.widget = object && GTK_IS_WIDGET(object) ? GTK_WIDGET(object) : nullptr;
    ok = ok && *e.widget;
  }
  if (ok) {
    // Rows are added and cleared through this store, so a model of another type is refused.
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(ui_cbbox_resolution));
    ui_store_resolution = model && GTK_IS_LIST_STORE(model) ? GTK_LIST_STORE(model) : nullptr;
    ok = ui_store_resolution != nullptr;
  }
  if (!ok) {
    fprintf(stderr, "Some widgets couldn't be created\n");
    fflush(stderr);
  }
  return ok;
}

void ui_connect_signals() {
  // GTK would otherwise paint its own buffer over the video that the sink draws in this window.
  gtk_widget_set_double_buffered(ui_drawing, FALSE);
  // Finds the handlers by symbol name at run time, so they need C linkage and export, and a
  // renamed one must be renamed in the UI file too.
  gtk_builder_connect_signals(builder, nullptr);
  g_signal_connect(ui_main_window, "key-press-event", G_CALLBACK(on_key_pressed), nullptr);
  g_signal_connect(ui_main_window, "key-release-event", G_CALLBACK(on_key_released), nullptr);
}

// A radio group emits "toggled" for the button going off as well; the test lets the newly chosen
// one act. The effect applies to both pictures and clips, and rebuilding the camera brings it back
// to image mode.
void on_rbBntVidEff_toggled(GtkToggleButton *button, const gchar *effect) {
  if (!gtk_toggle_button_get_active(button))
    return;
  video_post = image_post = effect;
  // Ends a clip under way before its camera is taken down.
  if (capture_state == kVideoPaused || capture_state == kVideoRecording)
    capture_mode_set_state(kVideoReady);
  if (!me_pmf_setup_pipeline(image_post, video_post))
    gtk_main_quit();
  capture_mode_config_gui();
}

}  // namespace

// The handlers the UI file connects by name.
extern "C" {

// Going to image mode first stops a recording, and the camera is taken down before the main loop
// ends.
G_MODULE_EXPORT gboolean on_windowMain_delete_event(GtkWidget *, GdkEvent *, gpointer) {
  if (pmf_camera_bin)
    capture_mode_set_state(kImage);
  capture_mode_config_gui();
  me_pmf_cleanup_element();
  gtk_main_quit();
  // The window stays until the program ends.
  return TRUE;
}

G_MODULE_EXPORT void on_buttonShot_clicked(GtkButton *, gpointer) {
  if (!pmf_camera_bin)
    return;
  switch (capture_state) {
    case kImage:
      // Stays off until me_image_capture_done reports the end, so the button cannot be pressed
      // again during a shot or burst.
      gtk_widget_set_sensitive(ui_bnt_shot, FALSE);
      // The name is made before the counter moves, so the first picture is test_0000.jpg.
      set_filename();
      num_pics++;
      g_object_set(pmf_camera_bin, "filename", filename->str, nullptr);
      set_metadata();
      g_signal_emit_by_name(pmf_camera_bin, "capture-start", nullptr);
      break;
    case kVideoReady:
      set_filename();
      num_vids++;
      g_object_set(pmf_camera_bin, "filename", filename->str, nullptr);
      capture_mode_set_state(kVideoRecording);
      capture_mode_config_gui();
      break;
    // Recording or paused: the button reads "Stop" and ends the clip.
    default:
      capture_mode_set_state(kVideoReady);
      capture_mode_config_gui();
      break;
  }
}

G_MODULE_EXPORT void on_buttonPause_clicked(GtkButton *button, gpointer) {
  if (!pmf_camera_bin)
    return;
  switch (capture_state) {
    case kVideoPaused:
      capture_mode_set_state(kVideoRecording);
      capture_mode_config_gui();
      break;
    case kVideoRecording:
      capture_mode_set_state(kVideoPaused);
      capture_mode_config_gui();
      break;
    case kImage:
      if (pmf_videosrc && PMF_IS_PHOTOGRAPHY(pmf_videosrc)) {
        // The label is the record of whether focusing is on: "Focus" starts it, another text
        // cancels it.
        const bool start = g_str_equal(gtk_button_get_label(button), "Focus");
        pmf_photography_set_autofocus(PMF_PHOTOGRAPHY(pmf_videosrc), start);
        gtk_button_set_label(button, start ? "Cancel Focus" : "Focus");
      }
      break;
    default:
      break;
  }
}

G_MODULE_EXPORT void on_drawingareaView_realize(GtkWidget *widget, gpointer) {
  // Gives the drawing area an X window of its own, whose id the sync handler passes to the sink.
  gdk_window_ensure_native(widget->window);
}

G_MODULE_EXPORT gboolean on_drawingareaView_configure_event(GtkWidget *widget, GdkEventConfigure *,
                                                            gpointer) {
  gdk_window_move_resize(widget->window, widget->allocation.x, widget->allocation.y,
                         widget->allocation.width, widget->allocation.height);
  // Waits until the X server has handled the move and resize.
  gdk_display_sync(gtk_widget_get_display(widget));
  return TRUE;
}

// Applies the caps of the chosen row. No selection gives -1 and an emptied list gives null, and
// both return without a change. The camera is stopped for the change and then put back in the
// state it had.
G_MODULE_EXPORT void on_comboboxResolution_changed(GtkComboBox *widget, gpointer) {
  const gint index = gtk_combo_box_get_active(widget);
  auto *caps =
      static_cast<PmfCaps *>(index >= 0 ? g_list_nth_data(video_caps_list, index) : nullptr);
  if (!caps || !pmf_camera_bin)
    return;
  PmfState state = PMF_STATE_NULL;
  // With a timeout of 0 this reports the state at hand without waiting for a change in progress.
  pmf_element_get_state(pmf_camera_bin, &state, nullptr, 0);
  PMF_DEBUG("change resolution in %s", pmf_element_state_get_name(state));
  if (state != PMF_STATE_NULL) {
    pmf_element_set_state(pmf_camera_bin, PMF_STATE_READY);
    // The source goes one step further down than the bin, so it starts afresh with the new caps.
    if (pmf_videosrc)
      pmf_element_set_state(pmf_videosrc, PMF_STATE_NULL);
  }
  const PmfStructure *st = pmf_caps_get_structure(caps, 0);
  gint width = 0, height = 0;
  pmf_structure_get_int(st, "width", &width);
  pmf_structure_get_int(st, "height", &height);
  // 640x480 gives a frame ratio of 1.33. A missing size stays 0 and leaves the frame alone, which
  // also avoids dividing by 0.
  if (width && height)
    g_object_set(ui_drawing_frame, "ratio", static_cast<gfloat>(width) / height, nullptr);
  g_object_set(pmf_camera_bin, "filter-caps", caps, nullptr);
  if (state != PMF_STATE_NULL)
    pmf_element_set_state(pmf_camera_bin, state);
}

// The state test keeps a toggle made by capture_mode_config_gui from starting the change again.
G_MODULE_EXPORT void on_radiobuttonImageCapture_toggled(GtkToggleButton *button, gpointer) {
  if (gtk_toggle_button_get_active(button) && capture_state != kImage && pmf_camera_bin) {
    capture_mode_set_state(kImage);
    capture_mode_config_gui();
  }
}

// Acts from image mode alone: in the video states there is nothing to switch, so a recording goes
// on undisturbed.
G_MODULE_EXPORT void on_radiobuttonVideoCapture_toggled(GtkToggleButton *button, gpointer) {
  if (gtk_toggle_button_get_active(button) && capture_state == kImage && pmf_camera_bin) {
    capture_mode_set_state(kVideoReady);
    capture_mode_config_gui();
  }
}

G_MODULE_EXPORT void on_chkbntMute_toggled(GtkToggleButton *button, gpointer) {
  if (pmf_camera_bin)
    g_object_set(pmf_camera_bin, "mute", gtk_toggle_button_get_active(button), nullptr);
}

// Takes effect when the camera next starts (a change of effect restarts it).
G_MODULE_EXPORT void on_chkbtnRawMsg_toggled(GtkToggleButton *button, gpointer) {
  publish_raw = gtk_toggle_button_get_active(button);
}

G_MODULE_EXPORT void on_hscaleZoom_value_changed(GtkRange *range, gpointer) {
  // The zoom factor is a float; the scale gives whole steps.
  const gint zoom = static_cast<gint>(gtk_range_get_value(range));
  if (pmf_camera_bin)
    g_object_set(pmf_camera_bin, "zoom", static_cast<gfloat>(zoom), nullptr);
}

// The first argument is pasted into the function name: EFFECT_HANDLER(Edge, "edgetv") defines
// on_rbBntVidEffEdge_toggled, which is the name the UI file has to use. The second is a factory
// name, or nullptr to go without an effect.
#define EFFECT_HANDLER(name, effect)                                                  \
  G_MODULE_EXPORT void on_rbBntVidEff##name##_toggled(GtkToggleButton *b, gpointer) { \
    on_rbBntVidEff_toggled(b, effect);                                                \
  }
EFFECT_HANDLER(None, nullptr)
EFFECT_HANDLER(Edge, "edgetv")
EFFECT_HANDLER(Aging, "agingtv")
EFFECT_HANDLER(Dice, "dicetv")
EFFECT_HANDLER(Warp, "warptv")
EFFECT_HANDLER(Shagadelic, "shagadelictv")
EFFECT_HANDLER(Vertigo, "vertigotv")
EFFECT_HANDLER(Rev, "revtv")
EFFECT_HANDLER(Quark, "quarktv")
#undef EFFECT_HANDLER

}  // extern "C"

namespace {

// The key 0 works as the shutter button. The click handler uses neither argument, so null will do,
// and FALSE lets GTK handle the key as usual.
gboolean on_key_pressed(GtkWidget *, GdkEventKey *event, gpointer) {
  if (event->keyval == GDK_0)
    on_buttonShot_clicked(nullptr, nullptr);
  return FALSE;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  gtk_init(&argc, &argv);
  filename = g_string_new("");
  builder = gtk_builder_new();
  GError *error = nullptr;
  // The path is relative, so the program has to be started in the directory that holds the UI
  // file.
  if (!gtk_builder_add_from_file(builder, "./pmf-camera.ui", &error)) {
    g_warning("Couldn't load builder file: %s", error->message);
    g_error_free(error);
    return -1;
  }
  if (!ui_create())
    return -1;
  ui_connect_signals();
  // Shown before the camera starts, so the drawing area has its X window when the sink asks for
  // it.
  gtk_widget_show_all(ui_main_window);
  capture_mode_config_gui();
  // Queued, so that it runs inside gtk_main and a failure can leave it with gtk_main_quit.
  g_idle_add(me_pmf_setup_default_pipeline, nullptr);
  gtk_main();
  // Needed after an end of stream; after a closed window or a bus error the camera is already
  // gone.
  me_pmf_cleanup_element();
  g_object_unref(builder);
  g_string_free(filename, TRUE);
  return 0;
}
