// pmf-camerabin2-test: drives "camerabin2" from the command line: sets it and its camera source
// up from the options, takes a number of still images or video clips into numbered files, shows
// the viewfinder in an X window of its own, and reports how long each step took.
//
// Exit status: 1 for bad options, when "camerabin2" or a named element cannot be made, when a
// state change fails and after an error on the bus; 0 otherwise.

#include <pmf/interfaces/xoverlay.h>
#include <pmf/photography/photography.h>
#include <pmf/pmf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "examples/teskor/common/camera-example.h"

// Takes captures one after another on a global bin and stamps the steps of each. main fills the
// globals from the options, setup_pipeline builds and starts the bin, and an idle source then
// calls run_pipeline, which puts a zeroed record at the head of capture_times and starts a
// capture. Bus handlers and one-shot pad probes write their times into that head record. A still
// ends with an "image-done" message, a clip with a timeout followed by the bin turning idle; both
// then queue run_pipeline again or quit the loop. The records are read out and freed only after
// the bin is gone.
PMF_DEBUG_CATEGORY_STATIC(camerabin_test);
#define PMF_CAT_DEFAULT camerabin_test

namespace {

// Points in time for one capture, written by different callbacks as the events arrive. A field
// whose event has not come stays zero; camera_capture, for one, is filled only in mode 1, where
// run_pipeline installs its probe.
struct CaptureTiming {
  PmfClockTime start_capture;
  PmfClockTime got_preview;
  PmfClockTime capture_done;
  PmfClockTime precapture;
  PmfClockTime camera_capture;
};

// Differences between the stamps of a CaptureTiming. The same type also holds the sums, minima,
// maxima and averages over the whole run, so a new field has to be added to the helpers and to
// print_performance_data too.
struct CaptureTimingStats {
  PmfClockTime shot_to_shot;
  PmfClockTime shot_to_save;
  PmfClockTime shot_to_snapshot;
  PmfClockTime preview_to_precapture;
  PmfClockTime shot_to_buffer;
};

// Options.
gchar *ev_option = nullptr;
CameraPhotoOptions photo;
gchar *directory = nullptr;
// 2 selects video, which decides the .mp4 name, the stop timer and which capture caps get the
// size. The still image path is 1.
gint mode = 1;
gint capture_time = 10;
gint capture_total = 1;
gint zoom = 100;
gchar *wrappersrc_name = nullptr;
gchar *videosrc_name = nullptr;
gchar *videodevice_name = nullptr;
gchar *audiosrc_name = nullptr;
gchar *imagepp_name = nullptr;
gchar *vfsink_name = nullptr;
// Zero means that no size was asked for: width and height are put into caps only when both are
// above zero.
gint image_width = 0;
gint image_height = 0;
gint view_framerate_num = 0;
gint view_framerate_den = 0;
gchar *preview_caps_name = nullptr;
gchar *viewfinder_filter = nullptr;
gint x_width = 320;
gint x_height = 240;
gboolean no_xwindow = FALSE;
gchar *gep_targetname = nullptr;
gchar *gep_profilename = nullptr;
gchar *gep_filename = nullptr;
gchar *image_capture_caps_str = nullptr;
gchar *viewfinder_caps_str = nullptr;
gchar *video_capture_caps_str = nullptr;
gchar *audio_capture_caps_str = nullptr;
gboolean performance_measure = FALSE;
gchar *performance_targets_str = nullptr;
gchar *camerabin2_flags = nullptr;

// State.
PmfElement *camerabin = nullptr;
GMainLoop *loop = nullptr;
GString *filename = nullptr;
gint capture_count = 0;
// Newest first while captures run, because run_pipeline prepends. print_performance_data reverses
// the list once capturing is over.
GList *capture_times = nullptr;
// Borrowed: the program holds no reference of its own here, so the pointer is good only as long as
// camerabin lives.
PmfElement *viewfinder_sink = nullptr;
PmfClockTime initial_time = 0, startup_time = 0;
PmfClockTime change_mode_before = 0, change_mode_after = 0;
PmfClockTime target_startup = 0, target_change_mode = 0, target_shot_to_save = 0,
             target_shot_to_snapshot = 0, target_shot_to_shot = 0, target_preview_to_precapture = 0,
             target_shot_to_buffer = 0;
// Each probe callback removes itself by the id kept here, so there is room for one pending probe
// of each kind.
gulong viewfinder_probe_id = 0, camera_probe_id = 0;
gulong stop_capture_cb_id = 0;
Display *display = nullptr;
Window window = 0;

constexpr PmfClockTime kOverflow = G_GUINT64_CONSTANT(98999999999);

#define TIME_DIFF_FORMAT "%02d.%09u"
// Gives two arguments, the %02d and the %09u of TIME_DIFF_FORMAT: 2500000000 nanoseconds print as
// 02.500000000. Values above kOverflow print as 99.999999999. That covers the G_MAXUINT64 that
// stands for "no value" and an unsigned difference that wrapped because its later stamp is still
// zero. |t| is evaluated several times, so it must have no side effects.
#define TIME_DIFF_ARGS(t)                                              \
  ((t) > kOverflow ? 99 : static_cast<gint>(((t) / PMF_SECOND) % 60)), \
      ((t) > kOverflow ? 999999999u : static_cast<guint>((t) % PMF_SECOND))

// Gives the record of the capture in progress, relying on the newest-first order. It is null until
// the first run_pipeline call, and the callbacks test for that because messages already arrive
// during set-up.
CaptureTiming *newest() {
  return capture_times ? static_cast<CaptureTiming *>(capture_times->data) : nullptr;
}

gboolean run_pipeline(gpointer);

// Stamps the first buffer that reaches the viewfinder after a preview image, then removes itself
// so that later buffers leave the time alone. sync_bus_callback installs it again for the next
// preview.
gboolean viewfinder_get_timestamp_probe(PmfPad *pad, PmfMiniObject *, gpointer) {
  if (CaptureTiming *timing = newest())
    timing->precapture = pmf_util_get_timestamp();
  pmf_pad_remove_buffer_probe(pad, viewfinder_probe_id);
  return TRUE;
}

// Stamps the first buffer on the camera source's "imgsrc" pad after run_pipeline has installed the
// probe, and then removes itself, so the time is not overwritten by the buffers that follow.
gboolean camera_src_get_timestamp_probe(PmfPad *pad, PmfMiniObject *, gpointer) {
  if (CaptureTiming *timing = newest())
    timing->camera_capture = pmf_util_get_timestamp();
  pmf_pad_remove_buffer_probe(pad, camera_probe_id);
  return TRUE;
}

// Handles what must not wait for the main loop: the time of reaching the playing state, the
// request for a window and the preview image. Except for an answered window request, messages are
// passed on to bus_callback.
PmfBusSyncReply sync_bus_callback(PmfBus *, PmfMessage *message, gpointer) {
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_STATE_CHANGED &&
      PMF_MESSAGE_SRC(message) == PMF_OBJECT(camerabin)) {
    PmfState newstate;
    pmf_message_parse_state_changed(message, nullptr, &newstate, nullptr);
    // Stamped here because the bin can reach playing while setup_pipeline is still running, before
    // the main loop exists; a stamp from bus_callback would include that wait. Comparing the
    // source with camerabin keeps out the state changes of the elements inside it.
    if (newstate == PMF_STATE_PLAYING)
      startup_time = pmf_util_get_timestamp();
    return PMF_BUS_PASS;
  }
  if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_ELEMENT)
    return PMF_BUS_PASS;
  const PmfStructure *st = pmf_message_get_structure(message);
  if (!st)
    return PMF_BUS_PASS;
  if (pmf_structure_has_name(st, "prepare-xwindow-id")) {
    if (!no_xwindow && window) {
      pmf_x_overlay_set_window_handle(PMF_X_OVERLAY(PMF_MESSAGE_SRC(message)), window);
      // The bus releases a dropped message.
      return PMF_BUS_DROP;
    }
  } else if (pmf_structure_has_name(st, "preview-image")) {
    PMF_DEBUG("preview-image");
    // Taken before the buffer is written, so the time for writing the file does not count towards
    // "shot to snapshot".
    if (CaptureTiming *timing = newest())
      timing->got_preview = pmf_util_get_timestamp();
    // The probe is installed only now, after the preview stamp. The time it records minus
    // got_preview is therefore how long the viewfinder took to deliver its next frame.
    if (viewfinder_sink) {
      PmfPad *pad = pmf_element_get_static_pad(viewfinder_sink, "sink");
      if (pad) {
        viewfinder_probe_id =
            pmf_pad_add_buffer_probe(pad, G_CALLBACK(viewfinder_get_timestamp_probe), nullptr);
        pmf_object_unref(pad);
      }
    }
    const GValue *value = pmf_structure_get_value(st, "buffer");
    if (value) {
      camera_example_write_buffer("test_vga.rgb", pmf_value_get_buffer(value),
                                  "error writing file\n");
    }
  }
  return PMF_BUS_PASS;
}

// Runs the still image path and the ways out on trouble: an error or an end of stream quits the
// loop, whatever number of captures is left. Returning TRUE keeps the watch in place for later
// messages.
gboolean bus_callback(PmfBus *, PmfMessage *message, gpointer) {
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_ERROR: {
      GError *err = nullptr;
      gchar *debug = nullptr;
      pmf_message_parse_error(message, &err, &debug);
      g_print("Error: %s\n", err ? err->message : "");
      g_clear_error(&err);
      g_free(debug);
      PMF_DEBUG_BIN_TO_DOT_FILE_WITH_TS(PMF_BIN(camerabin), PMF_DEBUG_GRAPH_SHOW_ALL,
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
    case PMF_MESSAGE_ELEMENT:
      if (PMF_MESSAGE_SRC(message) == PMF_OBJECT(camerabin)) {
        const PmfStructure *st = pmf_message_get_structure(message);
        if (st && pmf_structure_has_name(st, "image-done")) {
          PMF_DEBUG("image done: %s", pmf_structure_get_string(st, "filename"));
          if (CaptureTiming *timing = newest())
            timing->capture_done = pmf_util_get_timestamp();
          // capture_count was already raised when this capture started, so with a total of 2 the
          // first "image-done" sees 1 < 2 and queues another run, and the second quits. Clips make
          // the same decision in stop_capture_cb.
          if (capture_count < capture_total)
            g_idle_add(run_pipeline, nullptr);
          else
            g_main_loop_quit(loop);
        }
      }
      break;
    default:
      break;
  }
  return TRUE;
}

// Stops the bin before dropping it. It does nothing when the bin could not be made, and clearing
// the pointer turns a second call into a no-op.
void cleanup_pipeline() {
  if (camerabin) {
    PMF_INFO_OBJECT(camerabin, "stopping and destroying");
    pmf_element_set_state(camerabin, PMF_STATE_NULL);
    pmf_object_unref(camerabin);
    camerabin = nullptr;
  }
}

// Builds |description| and sets it as |property| of |element|; without a description there is
// nothing to do. The element made is handed back through |out| when asked for.
gboolean setup_pipeline_element(PmfElement *element, const gchar *property,
                                const gchar *description, PmfElement **out) {
  // Stays null without a description and after a failure. |out| is written in each of these cases,
  // so the caller can test the pointer it gets back instead of the result.
  PmfElement *made = nullptr;
  gboolean res = TRUE;
  if (description) {
    GError *error = nullptr;
    made = pmf_parse_launch(description, &error);
    if (made && !error) {
      g_object_set(element, property, made, nullptr);
    } else {
      PMF_WARNING("can't create element '%s' for property '%s'", description, property);
      if (error) {
        PMF_ERROR("%s", error->message);
        g_error_free(error);
      }
      // The parser may hand back an element together with an error. Such an element is not used,
      // so it is released and the caller sees null.
      if (made) {
        pmf_object_unref(made);
        made = nullptr;
      }
      res = FALSE;
    }
  } else {
    PMF_DEBUG("no element for property '%s' given", property);
  }
  if (out)
    *out = made;
  return res;
}

// Applies the four caps strings, skipping those not given and those that do not parse. Size and
// frame rate options are merged into the image and viewfinder caps, but only if the text has a
// single structure; with several alternatives it is used as written. For example,
// "video/x-raw-rgb" with a width of 640 and a height of 480 becomes image caps of exactly that
// size.
void set_camerabin2_caps_from_string() {
  struct Entry {
    const gchar *text;
    const gchar *property;
  };
  const Entry entries[] = {{image_capture_caps_str, "image-capture-caps"},
                           {viewfinder_caps_str, "viewfinder-caps"},
                           {video_capture_caps_str, "video-capture-caps"},
                           {audio_capture_caps_str, "audio-capture-caps"}};
  for (const Entry &entry : entries) {
    if (!entry.text)
      continue;
    PmfCaps *caps = pmf_caps_from_string(entry.text);
    if (!caps)
      continue;
    if (pmf_caps_get_size(caps) == 1) {
      PmfStructure *st = pmf_caps_get_structure(caps, 0);
      // This compares pointers, not text. It works because |entry| refers to an item of |entries|
      // itself, so the index in the test has to follow the order of the table.
      if (entry.property == entries[0].property && image_width > 0 && image_height > 0)
        pmf_structure_set(st, "width", G_TYPE_INT, image_width, "height", G_TYPE_INT, image_height,
                          nullptr);
      if (entry.property == entries[1].property && view_framerate_num > 0 && view_framerate_den > 0)
        pmf_structure_set(st, "framerate", PMF_TYPE_FRACTION, view_framerate_num,
                          view_framerate_den, nullptr);
    }
    PMF_DEBUG("setting %s: %" PMF_PTR_FORMAT, entry.property, caps);
    g_object_set(camerabin, entry.property, caps, nullptr);
    pmf_caps_unref(caps);
  }
}

// Builds a chain from the comma list: "a,b" gives a bin whose sink pad is that of a and whose src
// pad is that of b, with the two linked. A name that cannot be made is logged and left out, and
// the others are still used; setup_pipeline goes on in either case.
void create_ipp_bin() {
  PmfElement *bin = pmf_bin_new("ippbin");
  gchar **names = g_strsplit(imagepp_name, ",", 0);
  GList *elements = nullptr;
  for (gchar **name = names; *name; ++name) {
    PmfElement *element = pmf_element_factory_make(*name, nullptr);
    if (element) {
      pmf_bin_add(PMF_BIN(bin), element);
      elements = g_list_append(elements, element);
    } else {
      PMF_WARNING("Could create element %s for ippbin", *name);
    }
  }
  // Links each element to its successor. A single element needs no link and provides both outer
  // pads.
  for (GList *l = elements; l && l->next; l = l->next)
    pmf_element_link(PMF_ELEMENT(l->data), PMF_ELEMENT(l->next->data));
  if (elements) {
    PmfPad *pad = pmf_element_get_static_pad(PMF_ELEMENT(elements->data), "sink");
    pmf_element_add_pad(bin, pmf_ghost_pad_new("sink", pad));
    pmf_object_unref(pad);
    pad = pmf_element_get_static_pad(PMF_ELEMENT(g_list_last(elements)->data), "src");
    pmf_element_add_pad(bin, pmf_ghost_pad_new("src", pad));
    pmf_object_unref(pad);
    g_object_set(camerabin, "image-filter", bin, nullptr);
  } else {
    PMF_WARNING("Could not create ipp elements");
    // An empty chain has no pads to expose, so the bin is released and "image-filter" is left as
    // it was.
    pmf_object_unref(bin);
  }
  g_list_free(elements);
  g_strfreev(names);
}

// Encoding targets are not kept on this system: the bin's default profile is used, and a
// profile asked for by name is reported as not found.
void load_encoding_profile() {
  if (gep_filename) {
    if (!gep_profilename) {
      PMF_DEBUG("Encoding profile not set, using camerabin2 default encoding profile");
      return;
    }
    PMF_WARNING("Could not load target %s from file %s", gep_targetname, gep_filename);
    PMF_WARNING("Error from file loading: %s", "encoding targets are not supported");
    return;
  }
  if (gep_targetname && gep_profilename) {
    PMF_WARNING("Could not load specified encoding profile %s from file %s", gep_profilename,
                gep_targetname);
    return;
  }
  PMF_DEBUG("Encoding profile not set, using camerabin2 default encoding profile");
}

// Builds and configures the bin while it is stopped, then asks for ready and playing. Only a
// missing camerabin2 or a refused state change ends it with FALSE; elements that cannot be made
// are logged and set-up goes on without them. The clock for the startup time starts here, before
// the factory call, and stops in sync_bus_callback.
gboolean setup_pipeline() {
  initial_time = pmf_util_get_timestamp();
  camerabin = pmf_element_factory_make("camerabin2", nullptr);
  if (!camerabin) {
    g_warning("can't create camerabin element\n");
    return FALSE;
  }
  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(camerabin));
  pmf_bus_set_sync_handler(bus, sync_bus_callback, nullptr);
  pmf_bus_add_watch(bus, bus_callback, nullptr);
  pmf_object_unref(bus);
  PMF_INFO_OBJECT(camerabin, "camerabin2 created");
  if (camerabin2_flags)
    pmf_util_set_object_arg(G_OBJECT(camerabin), "flags", camerabin2_flags);

  // The wrapper is made only if a video source was named. Without one, wrappersrc_name and
  // videodevice_name have no effect and "camera-source" is not touched.
  if (videosrc_name) {
    const gchar *wrapper = wrappersrc_name ? wrappersrc_name : "wrappercamerabinsrc";
    PmfElement *wrapper_src = pmf_element_factory_make(wrapper, nullptr);
    if (!wrapper_src) {
      PMF_WARNING("can't create element '%s' for property '%s'", wrapper, "camera-source");
    } else {
      if (setup_pipeline_element(wrapper_src, "video-source", videosrc_name, nullptr)) {
        g_object_set(camerabin, "camera-source", wrapper_src, nullptr);
      } else {
        PMF_WARNING("Failed to set videosrc to %s", videosrc_name);
      }
      PmfElement *video_source = nullptr;
      g_object_get(wrapper_src, "video-source", &video_source, nullptr);
      if (video_source) {
        // Sources differ in their properties, and GLib warns when one is set that the class lacks,
        // so "device" is looked up first.
        if (videodevice_name &&
            g_object_class_find_property(G_OBJECT_GET_CLASS(video_source), "device"))
          g_object_set(video_source, "device", videodevice_name, nullptr);
        pmf_object_unref(video_source);
      }
      // The bin holds the wrapper now, or nobody wants it.
      pmf_object_ref_sink(wrapper_src);
      pmf_object_unref(wrapper_src);
    }
  }

  PmfElement *sink = nullptr;
  // In this order, up to one that fails (it was told of).
  if (setup_pipeline_element(camerabin, "audio-source", audiosrc_name, nullptr) &&
      setup_pipeline_element(camerabin, "viewfinder-sink", vfsink_name, &sink))
    setup_pipeline_element(camerabin, "viewfinder-filter", viewfinder_filter, nullptr);
  PMF_INFO_OBJECT(camerabin, "elements created");

  if (imagepp_name)
    create_ipp_bin();
  load_encoding_profile();

  if (sink) {
    g_object_set(sink, "sync", TRUE, nullptr);
    viewfinder_sink = sink;
  } else {
    // Reached when no sink was made above. The sink inside the bin's own viewfinder part is looked
    // up by name instead, so that the preview handler still has a pad to probe.
    PmfElement *vf_bin = pmf_bin_get_by_name(PMF_BIN(camerabin), "vf-bin");
    if (vf_bin) {
      viewfinder_sink = pmf_bin_get_by_name(PMF_BIN(vf_bin), "vfbin-sink");
      if (viewfinder_sink)
        pmf_object_unref(viewfinder_sink);  // the bin keeps it alive
      pmf_object_unref(vf_bin);
    }
  }

  // Offers the chosen size in both a YUV and an RGB form, so a source with either kind of raw
  // video can match. The caps go to the video or the image property depending on the mode.
  if (image_width > 0 && image_height > 0) {
    PmfStructure *yuv = pmf_structure_new("video/x-raw-yuv", "width", G_TYPE_INT, image_width,
                                          "height", G_TYPE_INT, image_height, nullptr);
    PmfStructure *rgb = pmf_structure_new("video/x-raw-rgb", "width", G_TYPE_INT, image_width,
                                          "height", G_TYPE_INT, image_height, nullptr);
    if (mode == 2 && view_framerate_num > 0) {
      pmf_structure_set(yuv, "framerate", PMF_TYPE_FRACTION, view_framerate_num, view_framerate_den,
                        nullptr);
      pmf_structure_set(rgb, "framerate", PMF_TYPE_FRACTION, view_framerate_num, view_framerate_den,
                        nullptr);
    }
    PmfCaps *caps = pmf_caps_new_full(yuv, rgb, nullptr);
    g_object_set(camerabin, mode == 2 ? "video-capture-caps" : "image-capture-caps", caps, nullptr);
    pmf_caps_unref(caps);
  }
  // Comes after the caps built from the size, so that a caps string for the same property replaces
  // them.
  set_camerabin2_caps_from_string();
  PMF_INFO_OBJECT(camerabin, "elements configured");

  // Starts in the opposite mode so that the switch timed after playing is a real one: for mode 1
  // the bin starts in 2, and the change back to 1 is what gets measured.
  if (performance_measure)
    g_object_set(camerabin, "mode", mode == 2 ? 1 : 2, nullptr);

  if (pmf_element_set_state(camerabin, PMF_STATE_READY) == PMF_STATE_CHANGE_FAILURE) {
    g_warning("can't set camerabin to ready\n");
    return FALSE;
  }
  PMF_INFO_OBJECT(camerabin, "camera ready");
  if (pmf_element_set_state(camerabin, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE) {
    g_warning("can't set camerabin to playing\n");
    return FALSE;
  }
  PMF_INFO_OBJECT(camerabin, "camera started");
  if (performance_measure) {
    change_mode_before = pmf_util_get_timestamp();
    g_object_set(camerabin, "mode", mode, nullptr);
    change_mode_after = pmf_util_get_timestamp();
  }
  return TRUE;
}

gboolean stop_capture_cb(GObject *, GParamSpec *, gpointer);

// Timeout callback that ends a clip. The handler for "notify::idle" is connected before the stop
// signal is sent, because the bin may turn idle while that signal is still being handled and the
// change would then be missed. FALSE makes the timeout fire once.
gboolean stop_capture(gpointer) {
  stop_capture_cb_id =
      g_signal_connect(camerabin, "notify::idle", G_CALLBACK(stop_capture_cb), nullptr);
  g_signal_emit_by_name(camerabin, "stop-capture", nullptr);
  return FALSE;
}

// Goes on only when "idle" has become true, as the notification alone does not tell the new value.
// Disconnecting first matters because stop_capture connects a new handler for each clip; an old
// one left in place would queue additional runs.
gboolean stop_capture_cb(GObject *, GParamSpec *, gpointer) {
  gboolean idle = FALSE;
  g_object_get(camerabin, "idle", &idle, nullptr);
  if (idle) {
    g_signal_handler_disconnect(camerabin, stop_capture_cb_id);
    if (capture_count < capture_total)
      g_idle_add(run_pipeline, nullptr);
    else
      g_main_loop_quit(loop);
  }
  return FALSE;
}

// Idle callback that starts one capture. Mode, preview caps, metadata, file name, photography
// settings and zoom are set first, then the timing record and probe are put in place, and the
// start signal comes last. FALSE removes the idle source; the end of the capture adds a new one if
// more are due.
gboolean run_pipeline(gpointer) {
  g_object_set(camerabin, "mode", mode, nullptr);
  if (preview_caps_name) {
    PmfCaps *preview_caps = pmf_caps_from_string(preview_caps_name);
    if (preview_caps) {
      g_object_set(camerabin, "preview-caps", preview_caps, nullptr);
      pmf_caps_unref(preview_caps);
      PMF_DEBUG("Preview caps set");
    } else {
      PMF_DEBUG("Preview caps set but could not create caps from string");
    }
  }
  camera_example_set_metadata(camerabin);

  // Uses the count before it is raised, so the first still without a directory option is
  // ./test_0000.jpg.
  gchar *location =
      g_strdup_printf("%s/test_%04u%s", filename->str, capture_count, mode == 2 ? ".mp4" : ".jpg");
  PMF_DEBUG("Setting filename: %s", location);
  g_object_set(camerabin, "location", location, nullptr);
  g_free(location);

  PmfElement *video_source = nullptr;
  g_object_get(camerabin, "camera-source", &video_source, nullptr);
  // If the property holds no source, a child of the bin named "camerasrc" is tried. In both cases
  // the reference is dropped further down, after the probe has been installed.
  if (!video_source)
    video_source = pmf_bin_get_by_name(PMF_BIN(camerabin), "camerasrc");
  if (video_source) {
    camera_example_set_photography(video_source, photo);
  }
  g_object_set(camerabin, "zoom", zoom / 100.0, nullptr);

  capture_count++;
  // Added before the start signal, so newest() already means this capture when the first callback
  // stamps a time. The zeroed memory marks the events that have not happened yet.
  capture_times = g_list_prepend(capture_times, g_slice_new0(CaptureTiming));
  if (mode == 1 && video_source) {
    PmfPad *pad = pmf_element_get_static_pad(video_source, "imgsrc");
    if (pad) {
      camera_probe_id =
          pmf_pad_add_buffer_probe(pad, G_CALLBACK(camera_src_get_timestamp_probe), nullptr);
      pmf_object_unref(pad);
    }
  }
  if (video_source)
    pmf_object_unref(video_source);

  // Taken as the last step before the signal, so that the set-up work above is not part of the
  // measured times.
  newest()->start_capture = pmf_util_get_timestamp();
  g_signal_emit_by_name(camerabin, "start-capture", nullptr);
  if (mode == 2)
    g_timeout_add(capture_time * 1000, stop_capture, nullptr);
  return FALSE;
}

// Reads up to seven comma-separated numbers of seconds and stores them as clock times. Reading
// stops at the first field that does not fit, and the rest keep zero: "3.5,1.0" sets the startup
// target to 3.5 seconds and the mode change target to 1 second, and leaves the other five at zero.
void parse_target_values() {
  gdouble startup = 0, change_mode = 0, shot_to_save = 0, shot_to_snapshot = 0, shot_to_shot = 0,
          preview_to_precapture = 0, shot_to_buffer = 0;
  if (!performance_targets_str)
    return;
  sscanf(performance_targets_str, "%lf,%lf,%lf,%lf,%lf,%lf,%lf", &startup, &change_mode,
         &shot_to_save, &shot_to_snapshot, &shot_to_shot, &preview_to_precapture, &shot_to_buffer);
  target_startup = static_cast<PmfClockTime>(startup * PMF_SECOND);
  target_change_mode = static_cast<PmfClockTime>(change_mode * PMF_SECOND);
  target_shot_to_save = static_cast<PmfClockTime>(shot_to_save * PMF_SECOND);
  target_shot_to_snapshot = static_cast<PmfClockTime>(shot_to_snapshot * PMF_SECOND);
  target_shot_to_shot = static_cast<PmfClockTime>(shot_to_shot * PMF_SECOND);
  target_preview_to_precapture = static_cast<PmfClockTime>(preview_to_precapture * PMF_SECOND);
  target_shot_to_buffer = static_cast<PmfClockTime>(shot_to_buffer * PMF_SECOND);
}

void capture_timing_stats_add(CaptureTimingStats *a, const CaptureTimingStats *b) {
  a->shot_to_shot += b->shot_to_shot;
  a->shot_to_save += b->shot_to_save;
  a->shot_to_snapshot += b->shot_to_snapshot;
  a->preview_to_precapture += b->preview_to_precapture;
  a->shot_to_buffer += b->shot_to_buffer;
}

// Whole-number division that drops the remainder, less than |div| nanoseconds. |div| must be above
// zero; the callers check the number of captures before they call.
void capture_timing_stats_div(CaptureTimingStats *stats, gint div) {
  stats->shot_to_shot /= div;
  stats->shot_to_save /= div;
  stats->shot_to_snapshot /= div;
  stats->preview_to_precapture /= div;
  stats->shot_to_buffer /= div;
}

// |format| needs five pairs of %02d and %09u followed by one floating point field, in the order of
// the parameters. The last column is average minus target in seconds. The unsigned difference is
// cast to a signed type so that it can go below zero: 2.0 against a target of 2.5 gives -0.500000.
void print_row(const char *format, PmfClockTime min, PmfClockTime max, PmfClockTime avg,
               PmfClockTime avg_wo_first, PmfClockTime target) {
  g_print(format, TIME_DIFF_ARGS(min), TIME_DIFF_ARGS(max), TIME_DIFF_ARGS(avg),
          TIME_DIFF_ARGS(avg_wo_first), TIME_DIFF_ARGS(target),
          static_cast<gint64>(avg - target) / 1000000000.0);
}

// Prints one line for each capture and then a table of minimum, maximum and average. It also copes
// with an empty list, as main calls it even when set-up has failed. Because it reverses
// capture_times, newest() no longer gives the latest record afterwards, so the bin must be gone by
// then.
void print_performance_data() {
  parse_target_values();
  g_print("-- Performance results --\n");
  g_print("Startup time: " TIME_DIFF_FORMAT "; Target: " TIME_DIFF_FORMAT "\n",
          TIME_DIFF_ARGS(startup_time - initial_time), TIME_DIFF_ARGS(target_startup));
  g_print("Change mode time: " TIME_DIFF_FORMAT "; Target: " TIME_DIFF_FORMAT "\n",
          TIME_DIFF_ARGS(change_mode_after - change_mode_before),
          TIME_DIFF_ARGS(target_change_mode));

  CaptureTimingStats sum = {}, sum_wo_first = {}, avg, avg_wo_first;
  // The minima start at the largest value so that the first real one replaces it. One that gets no
  // sample keeps it and prints as 99.999999999.
  CaptureTimingStats min = {G_MAXUINT64, G_MAXUINT64, G_MAXUINT64, G_MAXUINT64, G_MAXUINT64};
  CaptureTimingStats max = {};
  g_print(
      "\n   | Shot to save |Shot to snapshot| Shot to shot |Preview to precap| Shot to buffer\n");
  capture_times = g_list_reverse(capture_times);
  gint i = 0;
  PmfClockTime last_start = 0;
  for (GList *l = capture_times; l; l = l->next, ++i) {
    const auto *t = static_cast<CaptureTiming *>(l->data);
    CaptureTimingStats d;
    d.shot_to_save = t->capture_done - t->start_capture;
    d.shot_to_snapshot = t->got_preview - t->start_capture;
    // The first capture has no predecessor, and zero marks that. For starts at 1, 4 and 6 seconds
    // the gaps are 0, 3 and 2.
    d.shot_to_shot = last_start ? t->start_capture - last_start : 0;
    d.preview_to_precapture = t->precapture - t->got_preview;
    d.shot_to_buffer = t->camera_capture - t->start_capture;
    last_start = t->start_capture;
    g_print("%02d | " TIME_DIFF_FORMAT " | " TIME_DIFF_FORMAT "   | " TIME_DIFF_FORMAT
            " | " TIME_DIFF_FORMAT "    | " TIME_DIFF_FORMAT "\n",
            i, TIME_DIFF_ARGS(d.shot_to_save), TIME_DIFF_ARGS(d.shot_to_snapshot),
            TIME_DIFF_ARGS(d.shot_to_shot), TIME_DIFF_ARGS(d.preview_to_precapture),
            TIME_DIFF_ARGS(d.shot_to_buffer));
    capture_timing_stats_add(&sum, &d);
    if (i > 0)
      capture_timing_stats_add(&sum_wo_first, &d);
    // The placeholder zero of the first capture must not count, or the minimum would come out as
    // zero in each run.
    if (d.shot_to_shot != 0)
      min.shot_to_shot = MIN(min.shot_to_shot, d.shot_to_shot);
    min.shot_to_save = MIN(min.shot_to_save, d.shot_to_save);
    min.shot_to_snapshot = MIN(min.shot_to_snapshot, d.shot_to_snapshot);
    min.preview_to_precapture = MIN(min.preview_to_precapture, d.preview_to_precapture);
    min.shot_to_buffer = MIN(min.shot_to_buffer, d.shot_to_buffer);
    max.shot_to_shot = MAX(max.shot_to_shot, d.shot_to_shot);
    max.shot_to_save = MAX(max.shot_to_save, d.shot_to_save);
    max.shot_to_snapshot = MAX(max.shot_to_snapshot, d.shot_to_snapshot);
    max.preview_to_precapture = MAX(max.preview_to_precapture, d.preview_to_precapture);
    max.shot_to_buffer = MAX(max.shot_to_buffer, d.shot_to_buffer);
  }
  const gint n = i;
  avg = sum;
  avg_wo_first = sum_wo_first;
  if (n > 0) {
    capture_timing_stats_div(&avg, n);
    // n captures have n - 1 gaps, so the general division by n is replaced here: gaps of 3 and 2
    // seconds from three captures average 2.5. A single capture has no gap, and the largest value
    // stands for that.
    avg.shot_to_shot = n > 1 ? sum.shot_to_shot / (n - 1) : G_MAXUINT64;
  }
  // Leaves out the first capture, which leaves n - 1 samples. With one capture or none there is
  // nothing to average, and the column shows zeros.
  if (n > 1)
    capture_timing_stats_div(&avg_wo_first, n - 1);
  else
    avg_wo_first = CaptureTimingStats{};

  g_print(
      "\n    Stats             |     MIN      |     MAX      |     AVG      | AVG wo First |   "
      "Target     | Diff \n");
  print_row(
      "Shot to shot          | %02d.%09u | %02d.%09u | %02d.%09u | %02d.%09u | %02d.%09u | "
      "%0.6lf\n",
      min.shot_to_shot, max.shot_to_shot, avg.shot_to_shot, avg_wo_first.shot_to_shot,
      target_shot_to_shot);
  print_row(
      "Shot to save          | %02d.%09u | %02d.%09u | %02d.%09u | %02d.%09u | %02d.%09u | "
      "%0.6lf\n",
      min.shot_to_save, max.shot_to_save, avg.shot_to_save, avg_wo_first.shot_to_save,
      target_shot_to_save);
  print_row(
      "Shot to snapshot      | %02d.%09u | %02d.%09u | %02d.%09u | %02d.%09u | %02d.%09u | "
      "%0.6lf\n",
      min.shot_to_snapshot, max.shot_to_snapshot, avg.shot_to_snapshot,
      avg_wo_first.shot_to_snapshot, target_shot_to_snapshot);
  print_row(
      "Preview to precapture | %02d.%09u | %02d.%09u | %02d.%09u | %02d.%09u | %02d.%09u | "
      "%0.6lf\n",
      min.preview_to_precapture, max.preview_to_precapture, avg.preview_to_precapture,
      avg_wo_first.preview_to_precapture, target_preview_to_precapture);
  print_row(
      "Shot to buffer        | %02d.%09u | %02d.%09u | %02d.%09u | %02d.%09u | %02d.%09u | "
      "%0.6lf\n",
      min.shot_to_buffer, max.shot_to_buffer, avg.shot_to_buffer, avg_wo_first.shot_to_buffer,
      target_shot_to_buffer);
}

// Failure is only logged. Capturing goes on without the window, and requests for one are then
// passed on by sync_bus_callback.
void create_host_window() {
  switch (camera_example_create_host_window(x_width, x_height, &display, &window)) {
    case HostWindow::kNoDisplay:
      PMF_DEBUG("could not open display!");
      break;
    case HostWindow::kNoWindow:
      PMF_DEBUG("could not create X window!");
      break;
    case HostWindow::kMade:
      break;
  }
}
}  // namespace

int main(int argc, char *argv[]) {
  const GOptionEntry options[] = {
      {"ev-compensation", '\0', 0, G_OPTION_ARG_STRING, &ev_option,
       "EV compensation for source element PmfPhotography interface", nullptr},
      {"aperture", '\0', 0, G_OPTION_ARG_INT, &photo.aperture,
       "Aperture (size of lens opening) for source element PmfPhotography interface", nullptr},
      {"flash-mode", '\0', 0, G_OPTION_ARG_INT, &photo.flash_mode,
       "Flash mode for source element PmfPhotography interface", nullptr},
      {"scene-mode", '\0', 0, G_OPTION_ARG_INT, &photo.scene_mode,
       "Scene mode for source element PmfPhotography interface", nullptr},
      {"exposure", '\0', 0, G_OPTION_ARG_INT64, &photo.exposure,
       "Exposure time (in ms) for source element PmfPhotography interface", nullptr},
      {"iso-speed", '\0', 0, G_OPTION_ARG_INT, &photo.iso_speed,
       "ISO speed for source element PmfPhotography interface", nullptr},
      {"white-balance-mode", '\0', 0, G_OPTION_ARG_INT, &photo.wb_mode,
       "White balance mode for source element PmfPhotography interface", nullptr},
      {"colour-tone-mode", '\0', 0, G_OPTION_ARG_INT, &photo.color_mode,
       "Colour tone mode for source element PmfPhotography interface", nullptr},
      {"directory", '\0', 0, G_OPTION_ARG_STRING, &directory,
       "Directory for capture file(s) (default is current directory)", nullptr},
      {"mode", '\0', 0, G_OPTION_ARG_INT, &mode, "Capture mode (default = 1 (image), 2 = video)",
       nullptr},
      {"capture-time", '\0', 0, G_OPTION_ARG_INT, &capture_time,
       "Time to capture video in seconds (default = 10)", nullptr},
      {"capture-total", '\0', 0, G_OPTION_ARG_INT, &capture_total,
       "Total number of captures to be done (default = 1)", nullptr},
      {"zoom", '\0', 0, G_OPTION_ARG_INT, &zoom, "Zoom (100 = 1x (default), 200 = 2x etc.)",
       nullptr},
      {"wrapper-source", '\0', 0, G_OPTION_ARG_STRING, &wrappersrc_name,
       "Camera source wrapper used for setting the video source (default is wrappercamerabinsrc)",
       nullptr},
      {"video-source", '\0', 0, G_OPTION_ARG_STRING, &videosrc_name,
       "Video source used in still capture and video recording", nullptr},
      {"video-device", '\0', 0, G_OPTION_ARG_STRING, &videodevice_name,
       "Video device to be set on the video source", nullptr},
      {"audio-source", '\0', 0, G_OPTION_ARG_STRING, &audiosrc_name,
       "Audio source used in video recording", nullptr},
      {"image-pp", '\0', 0, G_OPTION_ARG_STRING, &imagepp_name,
       "List of image post-processing elements separated with comma", nullptr},
      {"viewfinder-sink", '\0', 0, G_OPTION_ARG_STRING, &vfsink_name,
       "Viewfinder sink (default = fakesink)", nullptr},
      {"image-width", '\0', 0, G_OPTION_ARG_INT, &image_width, "Width for image capture", nullptr},
      {"image-height", '\0', 0, G_OPTION_ARG_INT, &image_height, "Height for image capture",
       nullptr},
      {"view-framerate-num", '\0', 0, G_OPTION_ARG_INT, &view_framerate_num,
       "Framerate numerator for viewfinder", nullptr},
      {"view-framerate-den", '\0', 0, G_OPTION_ARG_INT, &view_framerate_den,
       "Framerate denominator for viewfinder", nullptr},
      {"preview-caps", '\0', 0, G_OPTION_ARG_STRING, &preview_caps_name,
       "Preview caps (e.g. video/x-raw-rgb,width=320,height=240)", nullptr},
      {"viewfinder-filter", '\0', 0, G_OPTION_ARG_STRING, &viewfinder_filter,
       "Filter to process all frames going to viewfinder sink", nullptr},
      {"x-width", '\0', 0, G_OPTION_ARG_INT, &x_width, "X window width (default = 320)", nullptr},
      {"x-height", '\0', 0, G_OPTION_ARG_INT, &x_height, "X window height (default = 240)",
       nullptr},
      {"no-xwindow", '\0', 0, G_OPTION_ARG_NONE, &no_xwindow, "Do not create XWindow", nullptr},
      {"encoding-target", '\0', 0, G_OPTION_ARG_STRING, &gep_targetname,
       "Video encoding target name", nullptr},
      {"encoding-profile", '\0', 0, G_OPTION_ARG_STRING, &gep_profilename,
       "Video encoding profile name", nullptr},
      {"encoding-profile-filename", '\0', 0, G_OPTION_ARG_STRING, &gep_filename,
       "Video encoding profile filename", nullptr},
      {"image-capture-caps", '\0', 0, G_OPTION_ARG_STRING, &image_capture_caps_str,
       "Image capture caps (e.g. video/x-raw-rgb,width=640,height=480)", nullptr},
      {"viewfinder-caps", '\0', 0, G_OPTION_ARG_STRING, &viewfinder_caps_str,
       "Viewfinder caps (e.g. video/x-raw-rgb,width=640,height=480)", nullptr},
      {"video-capture-caps", '\0', 0, G_OPTION_ARG_STRING, &video_capture_caps_str,
       "Video capture caps (e.g. video/x-raw-rgb,width=640,height=480)", nullptr},
      {"audio-capture-caps", '\0', 0, G_OPTION_ARG_STRING, &audio_capture_caps_str,
       "Audio capture caps (e.g. audio/x-raw-int,width=16,depth=16,rate=44100,channels=2)",
       nullptr},
      {"performance-measure", '\0', 0, G_OPTION_ARG_NONE, &performance_measure,
       "If performance information should be printed at the end of execution", nullptr},
      {"performance-targets", '\0', 0, G_OPTION_ARG_STRING, &performance_targets_str,
       "Comma separated list of doubles representing the target values in seconds. The order "
       "is: startup time, change mode time, shot to save, shot to snapshot, shot to shot, "
       "preview to shot, shot to buffer. e.g. 3.5,1.0,5.0,2.5,5.0,1.5,1.0",
       nullptr},
      {"flags", '\0', 0, G_OPTION_ARG_STRING, &camerabin2_flags,
       "camerabin2 element flags (default = 0)", nullptr},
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
  PMF_DEBUG_CATEGORY_INIT(camerabin_test, "camerabin-test", 0, "camerabin test");

  if (!no_xwindow)
    create_host_window();
  // The option is read as text so that null can mean "not given", in which case the value already
  // in |photo| stays.
  if (ev_option)
    photo.ev_compensation = static_cast<gfloat>(strtod(ev_option, nullptr));
  // A copy from the heap, since the option strings are all passed to g_free at the end.
  if (!vfsink_name)
    vfsink_name = g_strdup("fakesink");
  // An empty directory is replaced by ".", as run_pipeline puts a slash after it and the files
  // would otherwise land in the root.
  filename = g_string_new(directory ? directory : "");
  if (filename->len == 0)
    g_string_append(filename, ".");

  if (setup_pipeline()) {
    loop = g_main_loop_new(nullptr, FALSE);
    g_idle_add(run_pipeline, nullptr);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
  }
  // Has to come before the results are printed and the records freed, because probes and bus
  // handlers of a live bin write to the head of capture_times.
  cleanup_pipeline();

  if (performance_measure)
    print_performance_data();

  // The list cells do not own their records, so these go back to the slice allocator first, by the
  // type they were allocated with.
  for (GList *l = capture_times; l; l = l->next)
    g_slice_free(CaptureTiming, l->data);
  g_list_free(capture_times);
  g_string_free(filename, TRUE);
  for (gchar *text :
       {ev_option, directory, wrappersrc_name, videosrc_name, videodevice_name, audiosrc_name,
        imagepp_name, vfsink_name, preview_caps_name, viewfinder_filter, gep_targetname,
        gep_profilename, gep_filename, image_capture_caps_str, viewfinder_caps_str,
        video_capture_caps_str, audio_capture_caps_str, performance_targets_str, camerabin2_flags})
    g_free(text);
  camera_example_destroy_host_window(display, window);
  // Failures were told as they came: only bad options end with another status.
  return 0;
}
