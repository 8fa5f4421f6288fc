// crop-format-sweep: one pipeline per raw-video format that "videocrop" accepts, the left and
// top crop growing from 0 to 150 pixels, one step a frame, with the stream held at the source
// around each change.

#include <pmf/pmf.h>

#include <initializer_list>

// Plays one crop sweep for each raw format that videocrop offers, reusing a single pipeline. main
// builds the chain once; then, for each format, it sets both caps filters, brings the pipeline to
// PLAYING, lets test_with_caps run the sweep and goes back to NULL before the next caps are set.
// test_with_caps finds the pipeline through the crop element, makes about 15 changes a second and
// stops early on a bus error. It also takes over the caps it is given, so main clears its own
// pointer afterwards.
PMF_DEBUG_CATEGORY_STATIC(videocrop_test_debug);
#define PMF_CAT_DEFAULT videocrop_test_debug

namespace {

constexpr PmfClockTime kFrameTime = PMF_SECOND / 15;  // 66,666,666 ns

void test_with_caps(PmfElement *src, PmfElement *videocrop, PmfCaps *caps) {
  // The caller must hand over the only reference, because it is released at the end of this
  // function.
  g_assert(PMF_CAPS_REFCOUNT_VALUE(caps) == 1);
  GTimer *timer = g_timer_new();
  // The parent lookup returns a reference, released at the end. The crop element must sit directly
  // in the pipeline, as the next check demands.
  PmfElement *pipeline = PMF_ELEMENT(pmf_object_get_parent(PMF_OBJECT(videocrop)));
  g_assert(PMF_IS_PIPELINE(pipeline));
  PmfBus *bus = pmf_pipeline_get_bus(PMF_PIPELINE(pipeline));
  PmfPad *srcpad = pmf_element_get_static_pad(src, "src");

  // Gives 151 steps, 0 to 150, so a full run takes about 10 seconds.
  for (gint hcrop = 0; hcrop <= 150; ++hcrop) {
    const gint vcrop = hcrop;
    // A timeout of 0 only looks whether an error is already there, so the poll does not disturb
    // the pacing. Breaking out still leads through the cleanup below.
    if (PmfMessage *msg = pmf_bus_poll(bus, PMF_MESSAGE_ERROR, 0)) {
      g_assert(PMF_MESSAGE_TYPE(msg) == PMF_MESSAGE_ERROR);
      GError *err = nullptr;
      gchar *dbg = nullptr;
      pmf_message_parse_error(msg, &err, &dbg);
      PMF_ERROR("ERROR: %s [%s]", err->message, dbg);
      g_print("\n===========> ERROR: %s\n%s\n\n", err->message, dbg);
      g_clear_error(&err);
      g_free(dbg);
      pmf_message_unref(msg);
      break;
    }
    PMF_LOG("hcrop = %3d, vcrop = %3d", vcrop, hcrop);
    g_timer_reset(timer);
    // Hold the streaming thread while both edges change, so that no frame sees one without the
    // other.
    pmf_pad_set_blocked(srcpad, TRUE);
    g_object_set(videocrop, "left", hcrop, "top", vcrop, NULL);
    pmf_pad_set_blocked(srcpad, FALSE);
    // The timer counts in seconds, so the product is in nanoseconds like kFrameTime.
    const auto elapsed = static_cast<PmfClockTime>(g_timer_elapsed(timer, nullptr) * PMF_SECOND);
    // Sleeps for what is left of the frame: after 5 ms of work, 66,666,666 - 5,000,000 =
    // 61,666,666 ns, or 61,666 µs. A step that took longer gets no sleep, and the test also keeps
    // the unsigned subtraction from wrapping.
    if (elapsed < kFrameTime)
      g_usleep((kFrameTime - elapsed) / PMF_USECOND);
  }

  g_timer_destroy(timer);
  pmf_caps_unref(caps);
  pmf_object_unref(bus);
  pmf_object_unref(srcpad);
  pmf_object_unref(pipeline);
}

// The formats of the crop element's source template, each fixed at 15 frames a second without
// a size, the last template entry first (transfer full).
GList *video_crop_get_test_caps(PmfElement *videocrop) {
  PmfPad *srcpad = pmf_element_get_static_pad(videocrop, "src");
  g_assert(srcpad != NULL);
  const PmfCaps *allowed_caps = pmf_pad_get_pad_template_caps(srcpad);
  g_assert(allowed_caps != NULL);
  GList *list = nullptr;
  for (guint i = 0; i < pmf_caps_get_size(allowed_caps); ++i) {
    // The template's caps are const and must stay unchanged, so each structure is copied before it
    // is edited.
    PmfStructure *s = pmf_structure_copy(pmf_caps_get_structure(allowed_caps, i));
    pmf_structure_set(s, "framerate", PMF_TYPE_FRACTION, 15, 1, NULL);
    // The template describes sizes as ranges, and a range would keep the caps from being fixed, as
    // the assertion below requires. main adds a definite size later.
    pmf_structure_remove_field(s, "width");
    pmf_structure_remove_field(s, "height");
    PmfCaps *single_caps = pmf_caps_new_empty();
    pmf_caps_append_structure(single_caps, s);
    g_assert(pmf_caps_is_fixed(single_caps));
    list = g_list_prepend(list, single_caps);
  }
  pmf_object_unref(srcpad);
  return list;
}

// These three are written by the option parser in main. Null strings mean that no sink was
// requested and that no format is filtered out.
gchar *opt_videosink_str = nullptr;
gchar *opt_filtercaps_str = nullptr;
gboolean opt_with_ffmpegcolorspace = FALSE;

// Tries |factory| as the video sink, saying what it does.
PmfElement *try_sink(const gchar *factory) {
  g_print("Trying videosink '%s' ...", factory);
  PmfElement *sink = pmf_element_factory_make(factory, "sink");
  g_print("%s\n", sink ? "ok" : "element couldn't be created");
  return sink;
}

}  // namespace

int main(int argc, char **argv) {
  const GOptionEntry test_args[] = {
      {"videosink", '\0', 0, G_OPTION_ARG_STRING, &opt_videosink_str,
       "videosink to use (default: autovideosink)", nullptr},
      {"caps", '\0', 0, G_OPTION_ARG_STRING, &opt_filtercaps_str,
       "filter caps to narrow down formats to test", nullptr},
      {"with-ffmpegcolorspace", '\0', 0, G_OPTION_ARG_NONE, &opt_with_ffmpegcolorspace,
       "whether to add an ffmpegcolorspace element in front of the sink", nullptr},
      {nullptr, '\0', 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext *ctx = g_option_context_new("");
  g_option_context_add_main_entries(ctx, test_args, nullptr);
  g_option_context_add_group(ctx, pmf_init_get_option_group());
  GError *err = nullptr;
  if (!g_option_context_parse(ctx, &argc, &argv, &err))
    g_error("Error parsing command line options: %s", err->message);
  g_option_context_free(ctx);

  PMF_DEBUG_CATEGORY_INIT(videocrop_test_debug, "videocroptest", 0, "vctest");

  PmfElement *pipeline = pmf_pipeline_new("pipeline");
  PmfElement *src = pmf_element_factory_make("videotestsrc", "videotestsrc");
  g_assert(src != NULL);
  PmfElement *filter1 = pmf_element_factory_make("capsfilter", "capsfilter1");
  g_assert(filter1 != NULL);
  PmfElement *crop = pmf_element_factory_make("videocrop", "videocrop");
  g_assert(crop != NULL);
  PmfElement *scale = pmf_element_factory_make("videoscale", "videoscale");
  g_assert(scale != NULL);
  PmfElement *filter2 = pmf_element_factory_make("capsfilter", "capsfilter2");
  g_assert(filter2 != NULL);
  PmfElement *csp;
  if (opt_with_ffmpegcolorspace) {
    g_print("Adding ffmpegcolorspace\n");
    csp = pmf_element_factory_make("ffmpegcolorspace", "colorspace");
  } else {
    // identity passes frames through unchanged, so the chain has the same shape with or without
    // the converter and the linking below needs no second case.
    csp = pmf_element_factory_make("identity", "colorspace");
  }
  g_assert(csp != NULL);

  // Stays null without the option, and then no format is skipped.
  PmfCaps *filter_caps = nullptr;
  if (opt_filtercaps_str) {
    filter_caps = pmf_caps_from_string(opt_filtercaps_str);
    if (!filter_caps)
      g_error("Invalid filter caps string '%s'", opt_filtercaps_str);
    g_print("Using filter caps '%s'\n", opt_filtercaps_str);
  }

  PmfElement *sink = nullptr;
  if (opt_videosink_str)
    sink = try_sink(opt_videosink_str);
  for (const gchar *fallback : {"autovideosink", "xvimagesink", "ximagesink"}) {
    if (!sink)
      sink = try_sink(fallback);
  }
  g_assert(sink != NULL);

  pmf_bin_add_many(PMF_BIN(pipeline), src, filter1, crop, scale, filter2, csp, sink, NULL);
  if (!pmf_element_link(src, filter1))
    g_error("Failed to link videotestsrc to capsfilter1");
  if (!pmf_element_link(filter1, crop))
    g_error("Failed to link capsfilter1 to videocrop");
  if (!pmf_element_link(crop, scale))
    g_error("Failed to link videocrop to videoscale");
  if (!pmf_element_link(scale, filter2))
    g_error("Failed to link videoscale to capsfilter2");
  if (!pmf_element_link(filter2, csp))
    g_error("Failed to link capsfilter2 to ffmpegcolorspace");
  if (!pmf_element_link(csp, sink))
    g_error("Failed to link ffmpegcolorspace to video sink");

  GList *caps_list = video_crop_get_test_caps(crop);
  for (GList *l = caps_list; l; l = l->next) {
    PmfCaps *caps = static_cast<PmfCaps *>(l->data);
    bool skip = false;
    // A format is skipped when it has nothing in common with the filter, that is, when the
    // intersection is empty.
    if (filter_caps) {
      PmfCaps *icaps = pmf_caps_intersect(filter_caps, caps);
      skip = pmf_caps_is_empty(icaps);
      pmf_caps_unref(icaps);
    }
    // Both filters get the same 640x480 caps. The source delivers that size, the crop reduces it,
    // to 490x330 at the last step, and videoscale brings it back, so the sink sees one constant
    // size during the sweep. The copy keeps the size out of the list's own caps.
    PmfCaps *out_caps = pmf_caps_copy(caps);
    pmf_caps_set_simple(out_caps, "width", G_TYPE_INT, 640, "height", G_TYPE_INT, 480, NULL);
    g_object_set(filter2, "caps", out_caps, NULL);
    g_object_set(filter1, "caps", out_caps, NULL);
    pmf_caps_unref(out_caps);

    // The list still holds |caps|, so test_with_caps gets a copy of its own to satisfy its check
    // for a single reference.
    PmfCaps *copy = pmf_caps_copy(caps);
    PMF_INFO("testing format: %" PMF_PTR_FORMAT, copy);
    gchar *s = pmf_caps_to_string(copy);
    if (skip) {
      g_print("Skipping format: %s\n", s);
    } else {
      g_print("Format: %s\n", s);
      // A failure can show at once or only when the change completes, so both are checked. The
      // second call waits without limit until the state is reached or refused.
      if (pmf_element_set_state(pipeline, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE) {
        g_print("Format: %s not supported\n", s);
      } else if (pmf_element_get_state(pipeline, nullptr, nullptr, PMF_CLOCK_TIME_NONE) ==
                 PMF_STATE_CHANGE_FAILURE) {
        g_print("Format: %s not supported (failed to go to PLAYING)\n", s);
      } else {
        // The run holds the only reference to its caps.
        test_with_caps(src, crop, copy);
        copy = nullptr;
      }
    }
    // Reached for every format, skipped ones included, so the filters get their next caps while
    // the pipeline is stopped.
    pmf_element_set_state(pipeline, PMF_STATE_NULL);
    // Null once the sweep has run and released the caps; otherwise the copy of a skipped or
    // unsupported format is still owned here.
    if (copy)
      pmf_caps_unref(copy);
    g_free(s);
  }

  // Frees the list together with the one reference it holds to each format's caps.
  g_list_free_full(caps_list, [](gpointer caps) { pmf_caps_unref(static_cast<PmfCaps *>(caps)); });
  if (filter_caps)
    pmf_caps_unref(filter_caps);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
  return 0;
}
