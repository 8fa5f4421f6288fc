// pmf-camera-perf: times nine everyday operations of "camerabin", one after another in a main
// loop, and prints a table row per operation with the time taken against its target.
//
// Exit status: 1 for bad options, 0 otherwise.

#include <pmf/pmf.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

// Runs the tests as a chain on the main loop: run_test starts the one at test_ix, and print_result
// writes its row and moves test_ix on. A test that returns TRUE has finished and its row is
// printed at once. One that returns FALSE waits for an event: the pad probe, the "image-done"
// handler or the bus watch then completes the row and queues run_test again. State is shared
// through globals, so the steps rely on one test being under way at a time. The first test creates
// the camera that the later ones use.
PMF_DEBUG_CATEGORY_STATIC(camera_perf);
#define PMF_CAT_DEFAULT camera_perf

namespace {

constexpr guint kTests = 9;
// Also the length of t_final, so the stamps of the series fit with indices 0 to 9.
constexpr guint kSerialShots = 10;

// Figures of one test in nanoseconds; times counts the trials behind them, and with a single trial
// the three durations are equal.
struct ResultType {
  PmfClockTime avg;
  PmfClockTime min;
  PmfClockTime max;
  guint32 times;
};

// Options.
gchar *audiosrc_name = nullptr;
gchar *videosrc_name = nullptr;
gchar *audioenc_name = nullptr;
gchar *videoenc_name = nullptr;
gchar *imageenc_name = nullptr;
gchar *videomux_name = nullptr;
// Zero means not given: setup_pipeline sends a resolution only when both of its numbers are
// non-zero, and for video the two of the frame rate as well.
gint image_width = 0;
gint image_height = 0;
gint video_width = 0;
gint video_height = 0;
gint view_framerate_num = 0;
gint view_framerate_den = 0;
gchar *src_csp = nullptr;

// State.
PmfClockTime target[kTests] = {1000000000, 1500000000, 1500000000, 2000000000, 500000000,
                               2000000000, 3500000000, 1000000000, 1000000000};
// Indexed by test_ix like target and test_cases, so the three tables must keep the same order and
// length.
const gchar *const test_names[kTests] = {
    "Camera OFF to VF on", "(3A latency)", "Shot to snapshot", "Shot to shot",   "Serial shooting",
    "Shutter lag",         "Image saved",  "Mode change",      "Video recording"};
// Zero-based, while the printed row shows test_ix + 1. It reaches kTests when the run is over.
guint test_ix = 0;
ResultType result;
// Start of the measured span, subtracted from the end stamps.
PmfClockTime t_initial = 0;
PmfClockTime t_final[kSerialShots] = {};
// Index into t_final. It rises during the serial series and goes back to 0 at its end, so the
// other tests use slot 0.
guint num_pics_cont = 0;
// Armed by a test before it starts its operation and cleared by the handler that ends it, so other
// events are not timed as its end.
gboolean signal_shot = FALSE, signal_img_enc = FALSE, signal_cont = FALSE, signal_vid_sink = FALSE;
// During the serial series, whichever of "image-done" and "image-captured" arrives first sets its
// flag; the second one finds it, clears it and starts the next shot.
gboolean have_img_done = FALSE, have_img_captured = FALSE;
gboolean need_vmux_pad_probe = FALSE, need_ienc_pad_probe = FALSE, need_pad_probe = FALSE;
// Targets held back while target[8] and target[5] are 0, which makes run_test skip those tests
// until a probe is in place.
PmfClockTime test_09_taget = 0, test_06_taget = 0;
GString *filename = nullptr;
PmfElement *camera_bin = nullptr;
GMainLoop *loop = nullptr;

gboolean run_test(gpointer);

void get_time(PmfClockTime *slot) {
  *slot = pmf_util_get_timestamp();
  PMF_DEBUG("%2d ----------------------------------------", test_ix);
}

// For a test with one trial: t_initial must have been stamped before, as the result is the span
// from there to end.
void set_single_result(PmfClockTime end) {
  result.avg = result.min = result.max = end - t_initial;
  result.times = 1;
}

// Must run once per finished test, before run_test is queued, because it advances test_ix. The
// rate is the average in percent of the target: 750 ms against 1000 ms gives 75.00%, and a figure
// above 100 means the target was missed.
void print_result() {
  if (test_ix > kTests - 1) {
    PMF_WARNING("text case index overrun");
    return;
  }
  const PmfClockTime t = target[test_ix];
  printf("| %6.02f%% ",
         static_cast<gfloat>(static_cast<gfloat>(result.avg) * 100.0f / static_cast<gfloat>(t)));
  // The division drops fractions of a millisecond: 1,999,999 ns prints as 1 ms.
  for (PmfClockTime value : {t, result.avg, result.min, result.max})
    printf("|%5u ms ", static_cast<guint>(value / PMF_MSECOND));
  printf("|  %3d   ", result.times);
  printf("| %-19s |\n", test_names[test_ix]);
  fflush(stdout);
  test_ix++;
}

// Probe on the "src" pads of the image encoder and the video muxer; data is the flag belonging to
// that pad. The first buffer after the flag is armed ends test 6 or test 9, and clearing the flag
// lets the following buffers pass without another row.
gboolean pad_has_buffer(PmfPad *, PmfBuffer *, gpointer data) {
  auto *flag = static_cast<gboolean *>(data);
  if (!*flag)
    return TRUE;
  *flag = FALSE;
  get_time(&t_final[0]);
  if (test_ix == 5 || test_ix == 8) {
    set_single_result(t_final[num_pics_cont]);
    print_result();
    g_idle_add(run_test, nullptr);
  } else {
    PMF_WARNING("%2d pad has buffer, not handled", test_ix);
  }
  // TRUE keeps the buffer in the stream; the probe measures and drops nothing.
  return TRUE;
}

// The probe keeps flag as its user data, so it must outlive the element; the callers pass globals.
// FALSE means the pad does not exist and nothing was attached.
gboolean setup_add_pad_probe(PmfElement *element, const gchar *pad_name, gboolean *flag) {
  PmfPad *pad = pmf_element_get_static_pad(element, pad_name);
  if (!pad) {
    PMF_WARNING("sink has no pad named '%s'", pad_name);
    return FALSE;
  }
  pmf_pad_add_buffer_probe(pad, G_CALLBACK(pad_has_buffer), flag);
  pmf_object_unref(pad);
  return TRUE;
}

// The bin's element in |property| (transfer full), or NULL.
PmfElement *bin_element(const gchar *property) {
  PmfElement *element = nullptr;
  g_object_get(camera_bin, property, &element, nullptr);
  return element;
}

// Follows elements into nested bins by connecting itself to bins as they are added, then tries
// again to get the muxer and the encoder that setup_pipeline did not find. A target is restored
// only when its probe could be attached; otherwise the test stays skipped.
void element_added(PmfBin *, PmfElement *element, gpointer) {
  if (PMF_IS_BIN(element))
    g_signal_connect(element, "element-added", G_CALLBACK(element_added), nullptr);
  if (need_vmux_pad_probe) {
    if (PmfElement *muxer = bin_element("video-muxer")) {
      need_vmux_pad_probe = FALSE;
      PMF_INFO("got default video muxer");
      if (setup_add_pad_probe(muxer, "src", &signal_vid_sink))
        target[8] = test_09_taget;
      pmf_object_unref(muxer);
    }
  }
  if (need_ienc_pad_probe) {
    if (PmfElement *encoder = bin_element("image-encoder")) {
      need_ienc_pad_probe = FALSE;
      PMF_INFO("got default image encoder");
      if (setup_add_pad_probe(encoder, "src", &signal_img_enc))
        target[5] = test_06_taget;
      pmf_object_unref(encoder);
    }
  }
}

// The serial series' next file: "_%04d" of the new count over the five characters from the
// last "_" (searched from the end down to the second character; the start when none).
void next_serial_filename() {
  gsize pos = 0;
  // Stopping at 1 keeps the unsigned index from wrapping below 0, and an empty name skips the
  // loop.
  for (gsize i = filename->len > 0 ? filename->len - 1 : 0; i >= 1; --i) {
    if (filename->str[i] == '_') {
      pos = i;
      break;
    }
  }
  gchar number[16];
  g_snprintf(number, sizeof number, "_%04d", num_pics_cont);
  // With count 1, "test_0000.jpg" has its last "_" at index 4; the five characters "_0000" go and
  // "_0001" comes in, giving "test_0001.jpg". MIN stops the erase at the end of a shorter name.
  g_string_erase(filename, pos, MIN(gsize{5}, filename->len - pos));
  g_string_insert(filename, pos, number);
  PMF_DEBUG("%2d cont new filename '%s'", test_ix, filename->str);
  g_object_set(camera_bin, "filename", filename->str, nullptr);
}

// Ends tests 3, 4, 5 and 7. For 3 and 4 the bus watch fills result beforehand, so just the row is
// printed here. TRUE is returned while the serial series goes on, FALSE otherwise.
gboolean img_capture_done(PmfElement *, const gchar *, gpointer) {
  gboolean ret = FALSE;
  gboolean finished = FALSE;
  PMF_DEBUG("shot %d, cont %d, num %d", signal_shot, signal_cont, num_pics_cont);
  if (signal_shot) {
    get_time(&t_final[num_pics_cont]);
    signal_shot = FALSE;
    if (test_ix == 6) {
      set_single_result(t_final[num_pics_cont]);
      finished = TRUE;
    }
    PMF_DEBUG("%2d shot done", test_ix);
  }
  if (signal_cont) {
    // Ten finished shots are stamped in slots 0 to 9. The tenth still leads to another, whose
    // "image-done" finds the count at 10 and goes to the summary below without a stamp.
    if (num_pics_cont < kSerialShots) {
      get_time(&t_final[num_pics_cont]);
      num_pics_cont++;
      // The new name has to be set before the next capture starts, here or in the bus watch.
      next_serial_filename();
      if (have_img_captured) {
        have_img_captured = FALSE;
        g_signal_emit_by_name(camera_bin, "capture-start", nullptr);
      } else {
        have_img_done = TRUE;
      }
      ret = TRUE;
    } else {
      num_pics_cont = 0;
      signal_cont = FALSE;
      PmfClockTime min = G_MAXUINT64, max = 0, sum = 0;
      for (guint i = 0; i < kSerialShots; ++i) {
        // Shot 0 is measured from t_initial, the others from the end of the shot before. With ends
        // 400, 700 and 1200 ms after t_initial, the differences are 400, 300 and 500.
        const PmfClockTime diff = t_final[i] - (i == 0 ? t_initial : t_final[i - 1]);
        min = MIN(min, diff);
        max = MAX(max, diff);
        sum += diff;
      }
      result.min = min;
      result.max = max;
      result.avg = sum / kSerialShots;
      result.times = kSerialShots;
      finished = TRUE;
      PMF_DEBUG("%2d cont done", test_ix);
    }
  }
  // run_test is queued after print_result, because it reads the test_ix that print_result has
  // advanced.
  if (test_ix == 2 || test_ix == 3 || finished) {
    print_result();
    g_idle_add(run_test, nullptr);
    return FALSE;
  }
  return ret;
}

// Main loop watch on the camera's bus. It ends test 1 on a state change, fills result for tests 3
// and 4, and paces the serial series together with img_capture_done. An error or end of stream
// quits the loop; TRUE keeps the watch installed.
gboolean bus_callback(PmfBus *, PmfMessage *message, gpointer) {
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_ERROR: {
      GError *err = nullptr;
      gchar *debug = nullptr;
      pmf_message_parse_error(message, &err, &debug);
      printf("Error: %s\n", err ? err->message : "");
      fflush(stdout);
      g_clear_error(&err);
      g_free(debug);
      if (camera_bin)
        PMF_DEBUG_BIN_TO_DOT_FILE_WITH_TS(PMF_BIN(camera_bin), PMF_DEBUG_GRAPH_SHOW_ALL,
                                          "camerabin.error");
      g_main_loop_quit(loop);
      break;
    }
    case PMF_MESSAGE_EOS:
      PMF_INFO("got eos() - should not happen");
      g_main_loop_quit(loop);
      break;
    case PMF_MESSAGE_STATE_CHANGED:
      if (PMF_IS_BIN(PMF_MESSAGE_SRC(message))) {
        PmfState oldstate, newstate;
        pmf_message_parse_state_changed(message, &oldstate, &newstate, nullptr);
        PMF_DEBUG_OBJECT(PMF_MESSAGE_SRC(message), "state-changed: %s -> %s",
                         pmf_element_state_get_name(oldstate),
                         pmf_element_state_get_name(newstate));
        // Elements inside the camera post state changes too, so the source is compared with the
        // bin itself, and the test on test_ix keeps a later return to PLAYING from ending another
        // test.
        if (PMF_MESSAGE_SRC(message) == PMF_OBJECT(camera_bin) && test_ix == 0 &&
            oldstate == PMF_STATE_PAUSED && newstate == PMF_STATE_PLAYING) {
          get_time(&t_final[0]);
          set_single_result(t_final[0]);
          print_result();
          g_idle_add(run_test, nullptr);
        }
      }
      break;
    case PMF_MESSAGE_ELEMENT: {
      const PmfStructure *st = pmf_message_get_structure(message);
      if (!st)
        break;
      if (pmf_structure_has_name(st, "image-captured")) {
        PMF_DEBUG("%2d image-captured", test_ix);
        if (test_ix == 3) {
          get_time(&t_final[num_pics_cont]);
          set_single_result(t_final[num_pics_cont]);
        } else if (test_ix == 4) {
          // The file of this shot is already done, so the next can start; otherwise a note is left
          // for img_capture_done.
          if (have_img_done) {
            have_img_done = FALSE;
            g_signal_emit_by_name(camera_bin, "capture-start", nullptr);
          } else {
            have_img_captured = TRUE;
          }
        }
      } else if (pmf_structure_has_name(st, "preview-image")) {
        PMF_DEBUG("%2d preview-image", test_ix);
        if (test_ix == 2) {
          get_time(&t_final[num_pics_cont]);
          set_single_result(t_final[num_pics_cont]);
          // Withdraws the preview request made by test_03, so the later tests run without it.
          g_object_set(camera_bin, "preview-caps", nullptr, nullptr);
        }
      }
      break;
    }
    default:
      break;
  }
  return TRUE;
}

// Makes |factory| and sets it as |property| of the bin; no factory: nothing to do. The element
// made is handed back through |out| when asked for.
gboolean setup_pipeline_element(const gchar *property, const gchar *factory, PmfElement **out) {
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
  // No reference is added for the caller: the pointer is good only while the bin holds the
  // element.
  if (out)
    *out = element;
  return TRUE;
}

// Creates and starts the camera; FALSE when it runs (the test goes on asynchronously).
gboolean setup_pipeline() {
  // Stamped before the bin is made, so the first test includes creating and configuring the camera
  // as well as starting it.
  get_time(&t_initial);
  g_string_printf(filename, "test_%04u.jpg", 0);
  camera_bin = pmf_element_factory_make("camerabin", nullptr);
  gboolean ok = camera_bin != nullptr;
  PmfElement *sink = nullptr, *ienc = nullptr, *vmux = nullptr;
  if (!ok) {
    g_warning("can't create camerabin element\n");
  } else {
    // Takes over the floating reference from the factory, so that the program owns the bin and can
    // release it here or in main.
    pmf_object_ref_sink(camera_bin);
    g_signal_connect(camera_bin, "image-done", G_CALLBACK(img_capture_done), nullptr);
    PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(camera_bin));
    pmf_bus_add_watch(bus, bus_callback, nullptr);
    pmf_object_unref(bus);
    PMF_INFO("camerabin created");
    // The chain stops at the first element that cannot be made. Names not given on the command
    // line are nullptr and count as success.
    ok = setup_pipeline_element("viewfinder-sink", "fakesink", &sink) &&
         setup_pipeline_element("audio-source", audiosrc_name, nullptr) &&
         setup_pipeline_element("video-source", videosrc_name, nullptr) &&
         setup_pipeline_element("audio-encoder", audioenc_name, nullptr) &&
         setup_pipeline_element("video-encoder", videoenc_name, nullptr) &&
         setup_pipeline_element("image-encoder", imageenc_name, &ienc) &&
         setup_pipeline_element("video-muxer", videomux_name, &vmux);
  }
  if (ok) {
    PMF_INFO("elements created");
    if (pmf_element_set_state(camera_bin, PMF_STATE_READY) == PMF_STATE_CHANGE_FAILURE) {
      g_warning("can't set camerabin to ready\n");
      ok = FALSE;
    }
  }
  if (ok) {
    PMF_INFO("camera ready");
    g_object_set(camera_bin, "filename", filename->str, nullptr);
    // A FOURCC takes exactly four characters, so "UYVY" becomes a filter while a name of another
    // length is passed over without an error.
    if (src_csp && strlen(src_csp) == 4) {
      PmfCaps *caps = pmf_caps_new_simple(
          "video/x-raw-yuv", "format", PMF_TYPE_FOURCC,
          PMF_MAKE_FOURCC(src_csp[0], src_csp[1], src_csp[2], src_csp[3]), nullptr);
      if (caps) {
        g_object_set(camera_bin, "filter-caps", caps, nullptr);
        pmf_caps_unref(caps);
      } else {
        g_warning("can't make filter-caps with format=%s\n", src_csp);
        ok = FALSE;
      }
    }
  }
  if (ok) {
    g_object_set(sink, "sync", TRUE, nullptr);
    PMF_INFO("elements configured");
    // Both branches yield a reference of our own, one added and one from the property, so the
    // single unref below fits either.
    PmfElement *muxer = vmux ? PMF_ELEMENT(pmf_object_ref(vmux)) : bin_element("video-muxer");
    if (muxer) {
      ok = setup_add_pad_probe(muxer, "src", &signal_vid_sink);
      pmf_object_unref(muxer);
    } else {
      // No muxer exists yet: its target is stashed and zeroed, which skips the video test unless
      // element_added finds the muxer in time.
      need_vmux_pad_probe = need_pad_probe = TRUE;
      test_09_taget = target[8];
      target[8] = 0;
    }
    PmfElement *encoder = ienc ? PMF_ELEMENT(pmf_object_ref(ienc)) : bin_element("image-encoder");
    if (ok && encoder)
      ok = setup_add_pad_probe(encoder, "src", &signal_img_enc);
    else if (!encoder) {
      need_ienc_pad_probe = need_pad_probe = TRUE;
      test_06_taget = target[5];
      target[5] = 0;
    }
    if (encoder)
      pmf_object_unref(encoder);
    // Connected before the move to PLAYING, so elements the bin adds while starting are seen.
    if (need_pad_probe)
      g_signal_connect(camera_bin, "element-added", G_CALLBACK(element_added), nullptr);
    PMF_INFO("probe signals connected");
  }
  if (ok) {
    if (image_width && image_height)
      g_signal_emit_by_name(camera_bin, "set-image-resolution", image_width, image_height, nullptr);
    if (video_width && video_height && view_framerate_num && view_framerate_den)
      g_signal_emit_by_name(camera_bin, "set-video-resolution-fps", video_width, video_height,
                            view_framerate_num, view_framerate_den, nullptr);
    if (pmf_element_set_state(camera_bin, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE) {
      g_warning("can't set camerabin to playing\n");
      ok = FALSE;
    }
  }
  if (ok) {
    PMF_INFO("camera started");
    result.times = 1;
    return FALSE;
  }
  // Failure leaves camera_bin null, which run_test takes as the sign to end the run. The NULL
  // state comes first because an element must be stopped before its last reference goes.
  if (camera_bin) {
    pmf_element_set_state(camera_bin, PMF_STATE_NULL);
    pmf_object_unref(camera_bin);
    camera_bin = nullptr;
  }
  // Gives the failed test a row with the time spent so far, as TRUE makes run_test print result.
  get_time(&t_final[0]);
  set_single_result(t_final[0]);
  return TRUE;
}

gboolean test_01() {
  return setup_pipeline();
}

// Starts an image capture into the file name in use; |flag| arms the test's end event.
gboolean shoot(gboolean *flag, bool set_filename) {
  // Armed before the capture starts, since the end event can come before this function returns.
  if (flag)
    *flag = TRUE;
  g_object_set(camera_bin, "mode", 0, nullptr);
  if (set_filename)
    g_object_set(camera_bin, "filename", filename->str, nullptr);
  // Stamped after the properties are set, right before the signal, so that setting them is not
  // measured.
  get_time(&t_initial);
  g_signal_emit_by_name(camera_bin, "capture-start", nullptr);
  return FALSE;
}

// Asks for a 320x240 preview, whose "preview-image" message stops the clock in bus_callback.
gboolean test_03() {
  PmfCaps *caps = pmf_caps_from_string("video/x-raw-rgb,width=320,height=240");
  g_object_set(camera_bin, "preview-caps", caps, nullptr);
  pmf_caps_unref(caps);
  return shoot(nullptr, true);
}

// Keeps the file name already set in the bin. "image-captured" gives the time, "image-done" the
// row.
gboolean test_04() {
  return shoot(nullptr, false);
}

// Starts the first shot; img_capture_done and bus_callback start the following ones. The two flags
// are cleared first, since a leftover one would start a shot early.
gboolean test_05() {
  signal_cont = TRUE;
  have_img_done = have_img_captured = FALSE;
  return shoot(nullptr, false);
}

gboolean test_06() {
  return shoot(&signal_img_enc, true);
}

gboolean test_07() {
  return shoot(&signal_shot, true);
}

// Needs no event to end: seven stamps enclose six mode changes, alternating between 1 and 0, and
// the difference of two neighbours is one change.
gboolean test_08() {
  // Starts from mode 0, so that the first timed step, to 1, is a real change.
  g_object_set(camera_bin, "mode", 0, "filename", filename->str, nullptr);
  PmfClockTime stamps[7];
  const gint modes[6] = {1, 0, 1, 0, 1, 0};
  for (guint i = 0; i < 6; ++i) {
    get_time(&stamps[i]);
    g_object_set(camera_bin, "mode", modes[i], nullptr);
  }
  get_time(&stamps[6]);
  g_object_set(camera_bin, "mode", 0, nullptr);
  PmfClockTime min = G_MAXUINT64, max = 0, sum = 0;
  for (guint i = 0; i < 6; ++i) {
    const PmfClockTime diff = stamps[i + 1] - stamps[i];
    min = MIN(min, diff);
    max = MAX(max, diff);
    sum += diff;
  }
  result.min = min;
  result.max = max;
  result.avg = sum / 6;
  result.times = 6;
  return TRUE;
}

// Switches to mode 1 before the clock starts, so the switch is not counted; the first buffer from
// the muxer ends the test.
gboolean test_09() {
  signal_vid_sink = TRUE;
  g_object_set(camera_bin, "mode", 1, "filename", filename->str, nullptr);
  get_time(&t_initial);
  g_signal_emit_by_name(camera_bin, "capture-start", nullptr);
  return FALSE;
}

gboolean (*const test_cases[kTests])() = {test_01, nullptr, test_03, test_04, test_05,
                                          test_06, test_07, test_08, test_09};

// Idle callback, so TRUE keeps it queued for the next test and FALSE removes it until a handler
// queues it anew. Unimplemented and skipped tests advance test_ix here, as print_result does not
// run for them.
gboolean run_test(gpointer) {
  gboolean ret = TRUE;
  // Kept because print_result, called below for a finished test, moves test_ix on.
  const guint old_test_ix = test_ix;
  if (test_ix > kTests - 1) {
    PMF_INFO("done");
    g_main_loop_quit(loop);
    return FALSE;
  }
  // Only the start of the row: for a waiting test a handler completes it later, so other output in
  // between would break the table.
  printf("|  %02d  ", test_ix + 1);
  if (!test_cases[test_ix]) {
    printf("|                  test not implemented                    ");
    printf("| %-19s |\n", test_names[test_ix]);
    test_ix++;
  } else if (target[test_ix] == 0) {
    printf("|                      test skipped                        ");
    printf("| %-19s |\n", test_names[test_ix]);
    test_ix++;
  } else {
    memset(&result, 0, sizeof result);
    ret = test_cases[test_ix]();
    if (ret)
      print_result();
  }
  fflush(stdout);
  // The first test makes the camera. If it failed, or a 0 target skipped it, the others have
  // nothing to use and the run ends.
  if (old_test_ix == 0 && ret && !camera_bin) {
    PMF_INFO("done (camerabin creation failed)");
    g_main_loop_quit(loop);
    return FALSE;
  }
  if (old_test_ix > 0 && !camera_bin) {
    PMF_INFO("done (camerabin was destroyed)");
    g_main_loop_quit(loop);
    return FALSE;
  }
  if (test_ix <= kTests - 1) {
    PMF_INFO("%2d result: %d", test_ix, ret);
    return ret;
  }
  PMF_INFO("done");
  g_main_loop_quit(loop);
  return FALSE;
}

// "target-times": milliseconds per test in order, at most nine, 0 skipping a test.
void apply_targets(const gchar *text) {
  gchar **pieces = g_strsplit(text, ",", kTests);
  // At most nine pieces come back, so i stays inside target. "500,0" sets test 1 to 500,000,000
  // ns, skips test 2 and leaves the other defaults.
  for (guint i = 0; pieces[i]; ++i)
    target[i] = g_ascii_strtoull(pieces[i], nullptr, 10) * G_GUINT64_CONSTANT(1000000);
  g_strfreev(pieces);
}

const char kSeparator[] =
    "+---------------------------------------------------------------------------------------+\n";

}  // namespace

int main(int argc, char *argv[]) {
  gchar *target_times = nullptr;
  const GOptionEntry options[] = {
      {"audio-src", '\0', 0, G_OPTION_ARG_STRING, &audiosrc_name,
       "audio source used in video recording", nullptr},
      {"video-src", '\0', 0, G_OPTION_ARG_STRING, &videosrc_name,
       "video source used in still capture and video recording", nullptr},
      {"audio-enc", '\0', 0, G_OPTION_ARG_STRING, &audioenc_name,
       "audio encoder used in video recording", nullptr},
      {"video-enc", '\0', 0, G_OPTION_ARG_STRING, &videoenc_name,
       "video encoder used in video recording", nullptr},
      {"image-enc", '\0', 0, G_OPTION_ARG_STRING, &imageenc_name,
       "image encoder used in still capture", nullptr},
      {"video-mux", '\0', 0, G_OPTION_ARG_STRING, &videomux_name, "muxer used in video recording",
       nullptr},
      {"image-width", '\0', 0, G_OPTION_ARG_INT, &image_width, "width for image capture", nullptr},
      {"image-height", '\0', 0, G_OPTION_ARG_INT, &image_height, "height for image capture",
       nullptr},
      {"video-width", '\0', 0, G_OPTION_ARG_INT, &video_width, "width for image capture", nullptr},
      {"video-height", '\0', 0, G_OPTION_ARG_INT, &video_height, "height for image capture",
       nullptr},
      {"view-framerate-num", '\0', 0, G_OPTION_ARG_INT, &view_framerate_num,
       "framerate numerator for viewfinder", nullptr},
      {"view-framerate-den", '\0', 0, G_OPTION_ARG_INT, &view_framerate_den,
       "framerate denominator for viewfinder", nullptr},
      {"src-colorspace", '\0', 0, G_OPTION_ARG_STRING, &src_csp,
       "colorspace format for videosource (e.g. YUY2, UYVY)", nullptr},
      {"target-times", '\0', 0, G_OPTION_ARG_STRING, &target_times,
       "target test times in ms as comma separated values (0 to skip test)", nullptr},
      {nullptr, '\0', 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  GOptionContext *ctx = g_option_context_new(nullptr);
  g_option_context_add_main_entries(ctx, options, nullptr);
  g_option_context_add_group(ctx, pmf_init_get_option_group());
  GError *err = nullptr;
  if (!g_option_context_parse(ctx, &argc, &argv, &err)) {
    printf("Error initializing: %s\n", err->message);
    g_error_free(err);
    g_option_context_free(ctx);
    return 1;
  }
  g_option_context_free(ctx);
  PMF_DEBUG_CATEGORY_INIT(camera_perf, "camera-perf", 0, "camera performcance test");
  filename = g_string_new("");
  loop = g_main_loop_new(nullptr, FALSE);
  // Applied before run_test is queued, since setup_pipeline may stash and zero two of the targets.
  if (target_times)
    apply_targets(target_times);
  printf("\n%s", kSeparator);
  printf(
      "| test |  rate   | target  |   avg   |   min   |   max   | trials |     description     "
      "|\n");
  printf("%s", kSeparator);
  fflush(stdout);
  g_idle_add(run_test, nullptr);
  g_main_loop_run(loop);
  printf("%s\n", kSeparator);
  fflush(stdout);
  // Null when creation failed, as setup_pipeline has released it then.
  if (camera_bin) {
    PMF_INFO("stopping and destroying");
    pmf_element_set_state(camera_bin, PMF_STATE_NULL);
    pmf_object_unref(camera_bin);
  }
  g_main_loop_unref(loop);
  g_string_free(filename, TRUE);
  // Options that were not given are nullptr, which g_free accepts.
  for (gchar *text : {target_times, audiosrc_name, videosrc_name, audioenc_name, videoenc_name,
                      imageenc_name, videomux_name, src_csp})
    g_free(text);
  return 0;
}
