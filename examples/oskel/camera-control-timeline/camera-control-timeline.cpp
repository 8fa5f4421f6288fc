// camera-control-timeline: four JPEG pictures from a V4L2 camera, image00.jpg to image03.jpg,
// each taken with other brightness and contrast, the settings set as points of the
// controller's timeline one frame apart.

#include <pmf/controller/pmfcontroller.h>
#include <pmf/controller/pmfinterpolationcontrolsource.h>
#include <pmf/pmf.h>

#include <initializer_list>

namespace {

// One field per picture, in the order they are taken.
constexpr const gchar *kProgram =
    "program"
    ", image00=(structure)\"image\\,brightness\\=255\\,contrast\\=0\\;\""
    ", image01=(structure)\"image\\,brightness\\=127\\,contrast\\=79\\;\""
    ", image02=(structure)\"image\\,brightness\\=64\\,contrast\\=255\\;\""
    ", image03=(structure)\"image\\,brightness\\=0\\,contrast\\=15\\;\"";

// A failure gives a warning and null, which lets main chain the calls and test just the last one.
PmfElement *make_element(const gchar *factory) {
  PmfElement *element = pmf_element_factory_make(factory, nullptr);
  if (!element)
    PMF_WARNING("Can't create element \"%s\"", factory);
  return element;
}

// Turns each picture field of |program| into set points of the controller, one frame apart.
// Returns the number of pictures.
gint set_program(PmfController *ctrl, const PmfStructure *program) {
  // Maps a setting's name to its one control source, shared by all pictures. The table copies
  // neither names nor sources, so |program| must outlive it; main frees the program only after
  // this call.
  GHashTable *sources = g_hash_table_new(g_str_hash, g_str_equal);
  // One frame at the 15/1 framerate that main puts in the caps, 66,666,666 ns; the two have to
  // change together. The pictures then fall at 0, 66,666,666, 133,333,332 and 199,999,998 ns, one
  // per captured frame.
  const PmfClockTime frame_dur = PMF_SECOND / 15;
  PmfClockTime ts = 0;
  const gint pictures = pmf_structure_n_fields(program);
  for (gint i = 0; i < pictures; ++i) {
    const gchar *picture = pmf_structure_nth_field_name(program, i);
    const GValue *field = pmf_structure_get_value(program, picture);
    if (!PMF_VALUE_HOLDS_STRUCTURE(field))
      continue;
    const PmfStructure *settings = pmf_value_get_structure(field);
    PMF_DEBUG("ctrl on %" PMF_TIME_FORMAT, PMF_TIME_ARGS(ts));
    for (gint j = 0; j < pmf_structure_n_fields(settings); ++j) {
      const gchar *name = pmf_structure_nth_field_name(settings, j);
      const GValue *value = pmf_structure_get_value(settings, name);
      auto *source =
          static_cast<PmfInterpolationControlSource *>(g_hash_table_lookup(sources, name));
      // The first picture that names a setting creates its source, and later pictures add their
      // points to the same one.
      if (!source) {
        source = pmf_interpolation_control_source_new();
        pmf_controller_set_control_source(ctrl, name, PMF_CONTROL_SOURCE(source));
        // Without interpolation a value holds until the next point, so brightness jumps from 255
        // to 127 to 64 to 0 and no frame gets a value in between.
        pmf_interpolation_control_source_set_interpolation_mode(source, PMF_INTERPOLATE_NONE);
        // The controller keeps the source; the table only borrows it.
        g_hash_table_insert(sources, const_cast<gchar *>(name), source);
        g_object_unref(source);
      }
      pmf_interpolation_control_source_set(source, ts, value);
      // Reads the value as an int, so every setting in the program must be an integer.
      PMF_DEBUG("  %s = %d", name, g_value_get_int(value));
    }
    ts += frame_dur;
  }
  g_hash_table_unref(sources);
  return pictures;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  pmf_controller_init(&argc, &argv);

  PmfElement *bin = pmf_pipeline_new("camera");
  // Each element is made only if the one before it exists, so a non-null |sink| proves that all
  // four were created.
  PmfElement *src = make_element("v4l2src");
  PmfElement *fmt = src ? make_element("capsfilter") : nullptr;
  PmfElement *enc = fmt ? make_element("jpegenc") : nullptr;
  PmfElement *sink = enc ? make_element("multifilesink") : nullptr;
  if (!sink) {
    // These elements were never put in a bin and still have a floating reference. Sinking it first
    // turns it into an owned one, which the unref then releases.
    for (PmfElement *element : {src, fmt, enc}) {
      if (element)
        pmf_object_unref(pmf_object_ref_sink(element));
    }
    pmf_object_unref(bin);
    return -1;
  }
  g_object_set(src, "queue-size", 1u, NULL);
  PmfCaps *caps =
      pmf_caps_from_string("video/x-raw-yuv, width=640, height=480, framerate=(fraction)15/1");
  g_object_set(fmt, "caps", caps, NULL);
  pmf_caps_unref(caps);
  g_object_set(sink, "location", "image%02d.jpg", NULL);
  // From here on the bin owns the elements, so the failure paths below release just the bin.
  pmf_bin_add_many(PMF_BIN(bin), src, fmt, enc, sink, NULL);
  if (!pmf_element_link_many(src, fmt, enc, sink, NULL)) {
    PMF_WARNING("Can't link elements");
    pmf_object_unref(bin);
    return -1;
  }

  PmfController *ctrl =
      pmf_controller_new(G_OBJECT(src), "brightness", "contrast", "saturation", NULL);
  if (!ctrl) {
    PMF_WARNING("can't control source element");
    pmf_object_unref(bin);
    return -1;
  }
  PmfStructure *program = pmf_structure_from_string(kProgram, nullptr);
  // The set points are placed while the pipeline is still stopped, so the first frame already
  // finds its values at time 0.
  const gint pictures = set_program(ctrl, program);
  pmf_structure_free(program);

  // The source stops after one buffer per picture, and the end of stream that follows is what ends
  // the loop below.
  g_object_set(src, "num-buffers", pictures, NULL);
  pmf_element_set_state(bin, PMF_STATE_PAUSED);
  pmf_element_set_state(bin, PMF_STATE_PLAYING);

  PmfBus *bus = pmf_element_get_bus(bin);
  for (gboolean done = FALSE; !done;) {
    // A timeout of -1 waits without limit. All message types are taken, and the ones that are
    // neither the end, an error nor a warning are just released.
    PmfMessage *message = pmf_bus_poll(bus, PMF_MESSAGE_ANY, -1);
    switch (PMF_MESSAGE_TYPE(message)) {
      case PMF_MESSAGE_EOS:
        done = TRUE;
        break;
      // A warning ends the run just as an error does; only the parse call differs between the two.
      case PMF_MESSAGE_ERROR:
      case PMF_MESSAGE_WARNING: {
        GError *err = nullptr;
        gchar *dbg = nullptr;
        if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR)
          pmf_message_parse_error(message, &err, &dbg);
        else
          pmf_message_parse_warning(message, &err, &dbg);
        pmf_object_default_error(PMF_MESSAGE_SRC(message), err, dbg);
        g_error_free(err);
        g_free(dbg);
        done = TRUE;
        break;
      }
      default:
        break;
    }
    pmf_message_unref(message);
  }
  pmf_object_unref(bus);

  pmf_element_set_state(bin, PMF_STATE_NULL);
  g_object_unref(ctrl);
  pmf_object_unref(bin);
  return 0;
}
