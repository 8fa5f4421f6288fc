// pmf-camerabin-test: drives "camerabin" from the command line: puts the elements named on the
// command line into the bin, takes a number of still images or video clips into numbered
// files, and shows the viewfinder in an X window of its own.
//
// Exit status: 1 for bad options, when "camerabin" or a named element cannot be made, when a
// state change fails and after an error on the bus; 0 otherwise.

#include <pmf/interfaces/xoverlay.h>
#include <pmf/pmf.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "examples/teskor/common/camera-example.h"

// Runs a chain of captures on one global bin, driven by a GLib main loop. main parses the options
// into globals, setup_pipeline builds the bin and asks it to play, and only then is run_pipeline
// queued and the loop started. Each run_pipeline call prepares and starts a single capture. The
// end of that capture, told by a signal for a still or by a timeout for a clip, leads to
// next_or_quit, which queues another call or stops the loop. The helpers set properties on the
// global bin, so it must exist before they run, and it is destroyed before main frees what the
// callbacks use.
PMF_DEBUG_CATEGORY_STATIC(camerabin_test);
#define PMF_CAT_DEFAULT camerabin_test

namespace {

// Options.
gchar *ev_option = nullptr;
CameraPhotoOptions photo;
// 1 selects video: clips named .mp4 that a timer ends. The code compares with 1 alone, so another
// value takes the still image path with .jpg names.
gint mode = 1;
gint capture_time = 10;
gint capture_total = 1;
gint flags = 0x4f;
gboolean mute = FALSE;
gint zoom = 100;
gchar *audiosrc_name = nullptr;
gint audio_bitrate = 128000;
gint audio_samplerate = 48000;
gint audio_channels = 1;
gchar *videosrc_name = nullptr;
gchar *audioenc_name = nullptr;
gchar *videoenc_name = nullptr;
gchar *imageenc_name = nullptr;
gchar *imagepp_name = nullptr;
gchar *imageformatter_name = nullptr;
gchar *videomux_name = nullptr;
gchar *vfsink_name = nullptr;
gint image_width = 1280;
gint image_height = 720;
// Together with the denominator this makes 2825 / 100 = 28.25 frames a second. The pair is sent to
// the bin only in video mode.
gint view_framerate_num = 2825;
gint view_framerate_den = 100;
gchar *src_csp = nullptr;
gchar *src_format = nullptr;
gchar *preview_caps_name = nullptr;
gchar *video_src_filter = nullptr;
gchar *viewfinder_filter = nullptr;
gint x_width = 320;
gint x_height = 240;
gboolean no_xwindow = FALSE;

// State.
PmfElement *camera_bin = nullptr;
GMainLoop *loop = nullptr;
GString *filename = nullptr;
// Counts captures started, not finished. run_pipeline uses the old value as the file number and
// raises it just before the start signal, so numbering begins at 0000.
gint capture_count = 0;
GTimer *timer = nullptr;
Display *display = nullptr;
Window window = 0;

gboolean run_pipeline(gpointer);

// Starts the next capture, or ends the run after the last.
void next_or_quit() {
  // With a total of 3 the count is 1, 2 and 3 as the captures end: the first two queue another run
  // and the third quits. main queues the first run without this test, so a total of 0 still makes
  // one capture. The idle source has the main loop start the next capture instead of nesting it in
  // the callback that reported the last.
  if (capture_count < capture_total)
    g_idle_add(run_pipeline, nullptr);
  else
    g_main_loop_quit(loop);
}

gboolean img_capture_done(PmfElement *, const gchar *fname, gpointer) {
  PMF_DEBUG("image done: %s", fname);
  next_or_quit();
  return FALSE;
}

// Timeout callback that run_pipeline arms for clips. The stop signal goes out before the next run
// is queued, because that run sets a new file name on the same bin. FALSE removes the timeout,
// which would otherwise fire again after the same interval.
gboolean stop_capture(gpointer) {
  g_signal_emit_by_name(camera_bin, "capture-stop", nullptr);
  next_or_quit();
  return FALSE;
}

// Answers a sink's request for a window as soon as it is posted, and saves preview images.
// Everything except an answered window request is passed on, so bus_callback still gets the errors
// and state changes.
PmfBusSyncReply sync_bus_callback(PmfBus *, PmfMessage *message, gpointer) {
  if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_ELEMENT)
    return PMF_BUS_PASS;
  const PmfStructure *st = pmf_message_get_structure(message);
  if (!st)
    return PMF_BUS_PASS;
  if (pmf_structure_has_name(st, "prepare-xwindow-id")) {
    // Without a window of the program's own the request is passed on unanswered, and the choice of
    // window is left to others.
    if (!no_xwindow && window) {
      pmf_x_overlay_set_window_handle(PMF_X_OVERLAY(PMF_MESSAGE_SRC(message)), window);
      // The bus releases a dropped message.
      return PMF_BUS_DROP;
    }
  } else if (pmf_structure_has_name(st, "image-captured")) {
    PMF_DEBUG("image-captured");
  } else if (pmf_structure_has_name(st, "preview-image")) {
    PMF_DEBUG("preview-image");
    if (const GValue *value = pmf_structure_get_value(st, "buffer")) {
      PmfBuffer *buf = pmf_value_get_buffer(value);
      gchar *caps = PMF_BUFFER_CAPS(buf) ? pmf_caps_to_string(PMF_BUFFER_CAPS(buf)) : nullptr;
      // The name is fixed: unlike the capture files it contains neither the directory option nor
      // the capture number.
      const char *preview_filename = "test_vga.rgb";
      g_print("writing buffer to %s, elapsed: %.2fs, buffer caps: %s\n", preview_filename,
              g_timer_elapsed(timer, nullptr), caps ? caps : "(NULL)");
      g_free(caps);
      camera_example_write_buffer(preview_filename, buf, "error writing file\n");
    }
  }
  return PMF_BUS_PASS;
}

// An error or an end of stream quits the loop even if captures are left, and main then goes on to
// cleanup_pipeline. State changes are only logged, and only those that come from a bin. Returning
// TRUE keeps the watch in place for the next message.
gboolean bus_callback(PmfBus *, PmfMessage *message, gpointer) {
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_ERROR: {
      GError *err = nullptr;
      gchar *debug = nullptr;
      pmf_message_parse_error(message, &err, &debug);
      g_print("Error: %s\n", err ? err->message : "");
      g_clear_error(&err);
      g_free(debug);
      PMF_DEBUG_BIN_TO_DOT_FILE_WITH_TS(PMF_BIN(camera_bin), PMF_DEBUG_GRAPH_SHOW_ALL,
                                        "camerabin.error");
      g_main_loop_quit(loop);
      break;
    }
    case PMF_MESSAGE_STATE_CHANGED:
      if (PMF_IS_BIN(PMF_MESSAGE_SRC(message))) {
        PmfState oldstate, newstate;
        pmf_message_parse_state_changed(message, &oldstate, &newstate, nullptr);
        PMF_DEBUG_OBJECT(PMF_MESSAGE_SRC(message), "state-changed: %s -> %s",
                         pmf_element_state_get_name(oldstate),
                         pmf_element_state_get_name(newstate));
      }
      break;
    case PMF_MESSAGE_EOS:
      PMF_INFO("got eos() - should not happen");
      g_main_loop_quit(loop);
      break;
    default:
      break;
  }
  return TRUE;
}

// Takes the bin to the null state before giving up the reference that setup_pipeline took. It does
// nothing if the bin was not made, and clearing the pointer turns a second call into a no-op.
void cleanup_pipeline() {
  if (camera_bin) {
    PMF_INFO_OBJECT(camera_bin, "stopping and destroying");
    pmf_element_set_state(camera_bin, PMF_STATE_NULL);
    pmf_object_unref(camera_bin);
    camera_bin = nullptr;
  }
}

// Makes |factory| and sets it as |property| of the bin; no factory: nothing to do. The element
// made is handed back through |out| when asked for.
gboolean setup_pipeline_element(const gchar *property, const gchar *factory, PmfElement **out) {
  // A missing name counts as success but leaves |out| unwritten, so the caller has to initialise
  // its pointer.
  if (!factory) {
    PMF_DEBUG("no element for property '%s' given", property);
    return TRUE;
  }
  PmfElement *element = pmf_element_factory_make(factory, nullptr);
  if (!element) {
    PMF_WARNING("can't create element '%s' for property '%s'", factory, property);
    return FALSE;
  }
  g_object_set(camera_bin, property, element, nullptr);
  if (out)
    *out = element;
  return TRUE;
}

// Joins a caps filter and the named encoder in one bin, which camerabin takes as a single
// "audio-encoder". Sound enters through the ghost pad on the filter, is held to the chosen channel
// count and rate, and leaves through the ghost pad on the encoder. The caller makes sure that
// audioenc_name is set.
gboolean create_audioencoder_bin() {
  PmfElement *bin = pmf_bin_new("aebin");
  PmfElement *filter = pmf_element_factory_make("capsfilter", "aefilter");
  PmfElement *enc = pmf_element_factory_make(audioenc_name, "aenc");
  if (!filter || !enc) {
    PMF_WARNING("Could not make audio encoder element");
    // Nothing has been added to the bin yet, so releasing the bin would not release the other two;
    // each one that was made is released by itself.
    for (PmfElement *e : {bin, filter, enc})
      if (e)
        pmf_object_unref(e);
    return FALSE;
  }
  PmfCaps *caps = pmf_caps_new_simple("audio/x-raw-int", "channels", G_TYPE_INT, audio_channels,
                                      "rate", G_TYPE_INT, audio_samplerate, nullptr);
  if (caps) {
    g_object_set(filter, "caps", caps, nullptr);
    pmf_caps_unref(caps);
  } else {
    // This is not a failure: the filter stays in the chain, just without a restriction.
    PMF_WARNING("error generating caps");
  }
  // Encoders that take a bit rate and a profile get the program's.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(enc), "bitrate"))
    g_object_set(enc, "bitrate", audio_bitrate, nullptr);
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(enc), "profile"))
    g_object_set(enc, "profile", 2, nullptr);
  pmf_bin_add_many(PMF_BIN(bin), filter, enc, nullptr);
  pmf_element_link(filter, enc);
  PmfPad *pad = pmf_element_get_static_pad(filter, "sink");
  pmf_element_add_pad(bin, pmf_ghost_pad_new("sink", pad));
  pmf_object_unref(pad);
  pad = pmf_element_get_static_pad(enc, "src");
  pmf_element_add_pad(bin, pmf_ghost_pad_new("src", pad));
  pmf_object_unref(pad);
  g_object_set(camera_bin, "audio-encoder", bin, nullptr);
  return TRUE;
}

// Turns the comma list into one chain inside a bin: "a,b,c" links a to b and b to c, with the
// outer sink pad on a and the outer src pad on c. A name that cannot be made is left out and the
// rest is still linked and set, but the result is FALSE, which makes setup_pipeline give up.
gboolean create_ipp_bin() {
  PmfElement *bin = pmf_bin_new("ippbin");
  gchar **names = g_strsplit(imagepp_name, ",", 0);
  GList *elements = nullptr;
  gboolean ok = TRUE;
  for (gchar **name = names; *name; ++name) {
    PmfElement *element = pmf_element_factory_make(*name, nullptr);
    if (element) {
      pmf_bin_add(PMF_BIN(bin), element);
      elements = g_list_append(elements, element);
    } else {
      PMF_WARNING("Could create element %s for ippbin", *name);
      ok = FALSE;
    }
  }
  for (GList *l = elements; l && l->next; l = l->next)
    pmf_element_link(PMF_ELEMENT(l->data), PMF_ELEMENT(l->next->data));
  if (elements) {
    PmfPad *pad = pmf_element_get_static_pad(PMF_ELEMENT(elements->data), "sink");
    pmf_element_add_pad(bin, pmf_ghost_pad_new("sink", pad));
    pmf_object_unref(pad);
    pad = pmf_element_get_static_pad(PMF_ELEMENT(g_list_last(elements)->data), "src");
    pmf_element_add_pad(bin, pmf_ghost_pad_new("src", pad));
    pmf_object_unref(pad);
    g_object_set(camera_bin, "image-post-processing", bin, nullptr);
  } else {
    PMF_WARNING("Could not create ipp elements");
    // With no elements there are no ends to take pads from, so the bin is released here instead of
    // being handed to camerabin.
    pmf_object_unref(bin);
    ok = FALSE;
  }
  g_list_free(elements);
  g_strfreev(names);
  return ok;
}

// The source's filter caps from "src-format", else from a four-character "src-colorspace".
PmfCaps *source_filter_caps() {
  if (src_format)
    return pmf_caps_from_string(src_format);
  // The code is built from exactly four characters, so "YUY2" is read as Y, U, Y and 2. A name of
  // another length gives no caps, and the caller then leaves "filter-caps" as it is.
  if (src_csp && strlen(src_csp) == 4) {
    const guint32 fourcc = PMF_MAKE_FOURCC(src_csp[0], src_csp[1], src_csp[2], src_csp[3]);
    return pmf_caps_new_simple("video/x-raw-yuv", "format", PMF_TYPE_FOURCC, fourcc, nullptr);
  }
  return nullptr;
}

// The handlers go in first, so that messages and signals sent during start-up find them. Elements,
// filter caps and resolution follow while the bin is still stopped, and the ready and playing
// states come last. A failure returns FALSE with the bin left as it stands; main calls
// cleanup_pipeline in either case.
gboolean setup_pipeline() {
  camera_bin = pmf_element_factory_make("camerabin", nullptr);
  if (!camera_bin) {
    g_warning("can't create camerabin element\n");
    return FALSE;
  }
  pmf_object_ref_sink(camera_bin);
  g_object_set(camera_bin, "flags", flags, nullptr);
  g_signal_connect(camera_bin, "image-done", G_CALLBACK(img_capture_done), nullptr);
  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(camera_bin));
  pmf_bus_set_sync_handler(bus, sync_bus_callback, nullptr);
  pmf_bus_add_watch(bus, bus_callback, nullptr);
  pmf_object_unref(bus);
  PMF_INFO_OBJECT(camera_bin, "camerabin created");

  // Every element is put in, even after one has failed.
  PmfElement *sink = nullptr;
  // The call stands to the left of && in each of these steps. The other way round, a FALSE already
  // in |ok| would skip it.
  gboolean ok = setup_pipeline_element("viewfinder-sink", vfsink_name, &sink);
  ok = setup_pipeline_element("audio-source", audiosrc_name, nullptr) && ok;
  ok = setup_pipeline_element("video-source", videosrc_name, nullptr) && ok;
  ok = setup_pipeline_element("video-source-filter", video_src_filter, nullptr) && ok;
  ok = setup_pipeline_element("viewfinder-filter", viewfinder_filter, nullptr) && ok;
  if (audioenc_name)
    ok = create_audioencoder_bin() && ok;
  if (imagepp_name)
    ok = create_ipp_bin() && ok;
  ok = setup_pipeline_element("video-encoder", videoenc_name, nullptr) && ok;
  ok = setup_pipeline_element("image-encoder", imageenc_name, nullptr) && ok;
  ok = setup_pipeline_element("image-formatter", imageformatter_name, nullptr) && ok;
  ok = setup_pipeline_element("video-muxer", videomux_name, nullptr) && ok;
  if (!ok)
    return FALSE;
  PMF_INFO_OBJECT(camera_bin, "elements created");

  if (PmfCaps *caps = source_filter_caps()) {
    g_object_set(camera_bin, "filter-caps", caps, nullptr);
    pmf_caps_unref(caps);
  }
  // |sink| cannot be null here: main puts "fakesink" in vfsink_name when no name was given, and a
  // sink that could not be made has led to the return above.
  g_object_set(sink, "sync", TRUE, nullptr);
  PMF_INFO_OBJECT(camera_bin, "elements configured");

  if (mode == 1) {
    g_signal_emit_by_name(camera_bin, "set-video-resolution-fps", image_width, image_height,
                          view_framerate_num, view_framerate_den, nullptr);
  } else {
    g_signal_emit_by_name(camera_bin, "set-image-resolution", image_width, image_height, nullptr);
  }
  // Ready and playing are requested one by one, so the warning tells which of the two steps
  // failed.
  if (pmf_element_set_state(camera_bin, PMF_STATE_READY) == PMF_STATE_CHANGE_FAILURE) {
    g_warning("can't set camerabin to ready\n");
    return FALSE;
  }
  PMF_INFO_OBJECT(camera_bin, "camera ready");
  if (pmf_element_set_state(camera_bin, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE) {
    g_warning("can't set camerabin to playing\n");
    return FALSE;
  }
  PMF_INFO_OBJECT(camera_bin, "camera started");
  return TRUE;
}

// Idle callback for one capture: it applies the settings again and then sends the start signal.
// FALSE removes the idle source, since next_or_quit adds a new one for each further capture.
gboolean run_pipeline(gpointer) {
  g_object_set(camera_bin, "mode", mode, nullptr);
  if (preview_caps_name) {
    PmfCaps *preview_caps = pmf_caps_from_string(preview_caps_name);
    if (preview_caps) {
      g_object_set(camera_bin, "preview-caps", preview_caps, nullptr);
      pmf_caps_unref(preview_caps);
      PMF_DEBUG("Preview caps set");
    } else {
      PMF_DEBUG("Preview caps set but could not create caps from string");
    }
  }
  camera_example_set_metadata(camera_bin);

  // Without a directory option the first clip becomes ./test_0000.mp4 and the second
  // ./test_0001.mp4.
  gchar *name =
      g_strdup_printf("%s/test_%04u%s", filename->str, capture_count, mode == 1 ? ".mp4" : ".jpg");
  PMF_DEBUG("Setting filename: %s", name);
  g_object_set(camera_bin, "filename", name, nullptr);
  g_free(name);

  PmfElement *video_source = nullptr;
  g_object_get(camera_bin, "video-source", &video_source, nullptr);
  if (video_source) {
    camera_example_set_photography(video_source, photo);
    pmf_object_unref(video_source);
  }
  g_object_set(camera_bin, "mute", mute, "zoom", zoom / 100.0f, nullptr);

  // Count and timer are updated before the start signal, because the callbacks that follow from it
  // read both.
  capture_count++;
  g_timer_start(timer);
  g_signal_emit_by_name(camera_bin, "capture-start", nullptr);
  if (mode == 1)
    g_timeout_add(capture_time * 1000, stop_capture, nullptr);
  return FALSE;
}

}  // namespace

int main(int argc, char *argv[]) {
  gchar *directory = nullptr;
  // GLib honours an optional argument only on callback options and warns about it elsewhere,
  // so the options that would take one are plain options.
  constexpr int kOpt = 0;
  const GOptionEntry options[] = {
      {"ev-compensation", '\0', kOpt, G_OPTION_ARG_STRING, &ev_option,
       "EV compensation for source element PmfPhotography interface", nullptr},
      {"aperture", '\0', kOpt, G_OPTION_ARG_INT, &photo.aperture,
       "Aperture (size of lens opening) for source element PmfPhotography interface", nullptr},
      {"flash-mode", '\0', kOpt, G_OPTION_ARG_INT, &photo.flash_mode,
       "Flash mode for source element PmfPhotography interface", nullptr},
      {"scene-mode", '\0', kOpt, G_OPTION_ARG_INT, &photo.scene_mode,
       "Scene mode for source element PmfPhotography interface", nullptr},
      {"exposure", '\0', kOpt, G_OPTION_ARG_INT64, &photo.exposure,
       "Exposure time (in ms) for source element PmfPhotography interface", nullptr},
      {"iso-speed", '\0', kOpt, G_OPTION_ARG_INT, &photo.iso_speed,
       "ISO speed for source element PmfPhotography interface", nullptr},
      {"white-balance-mode", '\0', kOpt, G_OPTION_ARG_INT, &photo.wb_mode,
       "White balance mode for source element PmfPhotography interface", nullptr},
      {"colour-tone-mode", '\0', kOpt, G_OPTION_ARG_INT, &photo.color_mode,
       "Colour tone mode for source element PmfPhotography interface", nullptr},
      {"directory", '\0', 0, G_OPTION_ARG_STRING, &directory,
       "Directory for capture file(s) (default is current directory)", nullptr},
      {"mode", '\0', kOpt, G_OPTION_ARG_INT, &mode, "Capture mode (default = 0 (image), 1 = video)",
       nullptr},
      {"capture-time", '\0', kOpt, G_OPTION_ARG_INT, &capture_time,
       "Time to capture video in seconds (default = 10)", nullptr},
      {"capture-total", '\0', 0, G_OPTION_ARG_INT, &capture_total,
       "Total number of captures to be done (default = 1)", nullptr},
      {"flags", '\0', kOpt, G_OPTION_ARG_INT, &flags, "Flags for camerabin, (default = 0x9)",
       nullptr},
      {"mute", '\0', kOpt, G_OPTION_ARG_NONE, &mute, "Mute audio", nullptr},
      {"zoom", '\0', kOpt, G_OPTION_ARG_INT, &zoom, "Zoom (100 = 1x (default), 200 = 2x etc.)",
       nullptr},
      {"audio-src", '\0', 0, G_OPTION_ARG_STRING, &audiosrc_name,
       "Audio source used in video recording", nullptr},
      {"audio-bitrate", '\0', 0, G_OPTION_ARG_INT, &audio_bitrate, "Audio bitrate (default 128000)",
       nullptr},
      {"audio-samplerate", '\0', 0, G_OPTION_ARG_INT, &audio_samplerate,
       "Audio samplerate (default 48000)", nullptr},
      {"audio-channels", '\0', 0, G_OPTION_ARG_INT, &audio_channels, "Audio channels (default 1)",
       nullptr},
      {"video-src", '\0', 0, G_OPTION_ARG_STRING, &videosrc_name,
       "Video source used in still capture and video recording", nullptr},
      {"audio-enc", '\0', 0, G_OPTION_ARG_STRING, &audioenc_name,
       "Audio encoder used in video recording", nullptr},
      {"video-enc", '\0', 0, G_OPTION_ARG_STRING, &videoenc_name,
       "Video encoder used in video recording", nullptr},
      {"image-enc", '\0', 0, G_OPTION_ARG_STRING, &imageenc_name,
       "Image encoder used in still capture", nullptr},
      {"image-pp", '\0', 0, G_OPTION_ARG_STRING, &imagepp_name,
       "List of image post-processing elements separated with comma", nullptr},
      {"image-formatter", '\0', 0, G_OPTION_ARG_STRING, &imageformatter_name,
       "Image metadata formatter used in still image capture", nullptr},
      {"video-mux", '\0', 0, G_OPTION_ARG_STRING, &videomux_name, "Muxer used in video recording",
       nullptr},
      {"viewfinder-sink", '\0', 0, G_OPTION_ARG_STRING, &vfsink_name,
       "Viewfinder sink (default = fakesink)", nullptr},
      {"image-width", '\0', 0, G_OPTION_ARG_INT, &image_width, "Width for image capture", nullptr},
      {"image-height", '\0', 0, G_OPTION_ARG_INT, &image_height, "Height for image capture",
       nullptr},
      {"view-framerate-num", '\0', 0, G_OPTION_ARG_INT, &view_framerate_num,
       "Framerate numerator for viewfinder", nullptr},
      {"view-framerate-den", '\0', 0, G_OPTION_ARG_INT, &view_framerate_den,
       "Framerate denominator for viewfinder", nullptr},
      {"src-colorspace", '\0', 0, G_OPTION_ARG_STRING, &src_csp,
       "Colorspace format for video source (e.g. YUY2, UYVY)", nullptr},
      {"src-format", '\0', 0, G_OPTION_ARG_STRING, &src_format, "Video format for video source",
       nullptr},
      {"preview-caps", '\0', 0, G_OPTION_ARG_STRING, &preview_caps_name,
       "Preview caps (e.g. video/x-raw-rgb,width=320,height=240)", nullptr},
      {"video-source-filter", '\0', 0, G_OPTION_ARG_STRING, &video_src_filter,
       "Video filter to process all frames from video source", nullptr},
      {"viewfinder-filter", '\0', 0, G_OPTION_ARG_STRING, &viewfinder_filter,
       "Filter to process all frames going to viewfinder sink", nullptr},
      {"x-width", '\0', 0, G_OPTION_ARG_INT, &x_width, "X window width (default = 320)", nullptr},
      {"x-height", '\0', 0, G_OPTION_ARG_INT, &x_height, "X window height (default = 240)",
       nullptr},
      {"no-xwindow", '\0', 0, G_OPTION_ARG_NONE, &no_xwindow, "Do not create XWindow", nullptr},
      {nullptr, '\0', 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  GOptionContext *ctx = g_option_context_new("\n\ncamerabin command line test application.");
  g_option_context_add_main_entries(ctx, options, nullptr);
  g_option_context_add_group(ctx, pmf_init_get_option_group());
  GError *err = nullptr;
  if (!g_option_context_parse(ctx, &argc, &argv, &err)) {
    g_print("Error initializing: %s\n", err->message);
    g_error_free(err);
    g_option_context_free(ctx);
    return 1;
  }
  g_option_context_free(ctx);

  HostWindow made = HostWindow::kMade;
  if (!no_xwindow)
    made = camera_example_create_host_window(x_width, x_height, &display, &window);
  // The window was tried before this category existed, so |made| keeps the outcome until it can be
  // logged here.
  PMF_DEBUG_CATEGORY_INIT(camerabin_test, "camerabin-test", 0, "camerabin test");
  if (made == HostWindow::kNoDisplay)
    PMF_DEBUG("could not open display!");
  else if (made == HostWindow::kNoWindow)
    PMF_DEBUG("could not create X window!");
  // Kept as text so that null can mean "not given" and leave the default in |photo| alone. "-0.5"
  // becomes -0.5, and text that is not a number becomes 0.
  if (ev_option)
    photo.ev_compensation = static_cast<gfloat>(strtod(ev_option, nullptr));
  // Duplicated because the loop at the end passes this pointer to g_free, which must not get a
  // string literal.
  if (!vfsink_name)
    vfsink_name = g_strdup("fakesink");
  // A missing or empty directory becomes ".", as the file names would otherwise begin with a slash
  // and point to the root.
  filename = g_string_new(directory ? directory : "");
  if (filename->len == 0)
    g_string_append(filename, ".");
  timer = g_timer_new();

  if (setup_pipeline()) {
    loop = g_main_loop_new(nullptr, FALSE);
    g_idle_add(run_pipeline, nullptr);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
  }
  // Runs after a failed set-up as well as after the loop. It has to come before the frees below,
  // because callbacks of a live bin use the timer, the file name and the window.
  cleanup_pipeline();

  g_string_free(filename, TRUE);
  g_timer_destroy(timer);
  for (gchar *text :
       {directory, ev_option, audiosrc_name, videosrc_name, audioenc_name, videoenc_name,
        imageenc_name, imagepp_name, imageformatter_name, videomux_name, vfsink_name, src_csp,
        src_format, preview_caps_name, video_src_filter, viewfinder_filter})
    g_free(text);
  camera_example_destroy_host_window(display, window);
  // Failures were told as they came: only bad options end with another status.
  return 0;
}
