// Scalers' caps and events: fixation of the output size from the input caps, respecting pixel
// aspect ratios, and navigation pointers brought back to input coordinates.
#include <pmf/video/video.h>

PMF_DEBUG_CATEGORY_STATIC(video_scale_fixate_debug);
#define PMF_CAT_DEFAULT video_scale_fixate_debug

namespace {

// Makes the category ready before the first log line. Threads that arrive together wait in
// g_once_init_enter until one of them has stored the non-zero value, and later calls only test it.
void init_debug() {
  static gsize once = 0;
  if (g_once_init_enter(&once)) {
    PMF_DEBUG_CATEGORY_INIT(video_scale_fixate_debug, "videoscalefixate", 0,
                            "scaled caps fixation");
    g_once_init_leave(&once, 1);
  }
}

}  // namespace

// Narrows the first structure of othercaps in place, reading the input size from the first
// structure of caps, which must already be fixed. With a pixel aspect ratio on both sides, the
// output size is worked out so that the picture keeps its displayed shape; otherwise width and
// height are matched to the input separately.
void pmf_video_fixate_scaled_caps(PmfElement *base, PmfCaps *caps, PmfCaps *othercaps) {
  g_return_if_fail(pmf_caps_is_fixed(caps));
  init_debug();
  PMF_DEBUG_OBJECT(base,
                   "trying to fixate othercaps %" PMF_PTR_FORMAT " based on caps %" PMF_PTR_FORMAT,
                   othercaps, caps);
  PmfStructure *ins = pmf_caps_get_structure(caps, 0);
  PmfStructure *outs = pmf_caps_get_structure(othercaps, 0);
  const GValue *from_par = pmf_structure_get_value(ins, "pixel-aspect-ratio");
  const GValue *to_par = pmf_structure_get_value(outs, "pixel-aspect-ratio");

  if (from_par != nullptr && to_par != nullptr) {
    g_return_if_fail(pmf_value_is_fixed(from_par));
    const int from_par_n = pmf_value_get_fraction_numerator(from_par);
    const int from_par_d = pmf_value_get_fraction_denominator(from_par);
    // An output ratio that is still a range or list takes the value nearest the input's, while one
    // already fixed is kept and the size makes up for the difference.
    if (!pmf_value_is_fixed(to_par)) {
      PMF_DEBUG_OBJECT(base, "fixating to_par to %dx%d", from_par_n, from_par_d);
      pmf_structure_fixate_field_nearest_fraction(outs, "pixel-aspect-ratio", from_par_n,
                                                  from_par_d);
    }
    // Fetched again because the fixation above may have replaced the value that the earlier
    // pointer refers to.
    to_par = pmf_structure_get_value(outs, "pixel-aspect-ratio");
    const int to_par_n = pmf_value_get_fraction_numerator(to_par);
    const int to_par_d = pmf_value_get_fraction_denominator(to_par);

    int w = 0, h = 0;
    // Reading succeeds only for a plain int. A range leaves the variable at 0, which the branches
    // below take to mean "still open".
    const bool have_w = pmf_structure_get_int(outs, "width", &w);
    const bool have_h = pmf_structure_get_int(outs, "height", &h);
    if (have_w && have_h) {
      PMF_DEBUG_OBJECT(base, "dimensions already set to %dx%d, not fixating", w, h);
      return;
    }
    int from_w = 0, from_h = 0;
    pmf_structure_get_int(ins, "width", &from_w);
    pmf_structure_get_int(ins, "height", &from_h);

    guint num, den;
    // num/den is the output's width over its height in output pixels, in lowest terms. For 720x576
    // with pixels of 16/15 going to square pixels it is 720*16 / (576*15) = 4/3.
    if (!pmf_video_calculate_display_ratio(&num, &den, from_w, from_h, from_par_n, from_par_d,
                                           to_par_n, to_par_d)) {
      PMF_ELEMENT_ERROR(base, CORE, NEGOTIATION, (nullptr),
                        ("Error calculating the output scaled size - integer overflow"));
      return;
    }
    PMF_DEBUG_OBJECT(base, "scaling input with %dx%d and PAR %d/%d to output PAR %d/%d", from_w,
                     from_h, from_par_n, from_par_d, to_par_n, to_par_d);
    PMF_DEBUG_OBJECT(base, "resulting output should respect ratio of %d/%d", num, den);

    // One side given by othercaps decides the other: at 4/3, a fixed height of 480 gives a width
    // of 640.
    if (h != 0) {
      PMF_DEBUG_OBJECT(base, "height is fixed,scaling width");
      w = static_cast<int>(pmf_util_uint64_scale_int(h, num, den));
    } else if (w != 0) {
      PMF_DEBUG_OBJECT(base, "width is fixed, scaling height");
      h = static_cast<int>(pmf_util_uint64_scale_int(w, den, num));
    } else if (from_h % den == 0) {
      PMF_DEBUG_OBJECT(base, "keeping video height");
      h = from_h;
      w = static_cast<int>(pmf_util_uint64_scale_int(h, num, den));
    } else if (from_w % num == 0) {
      PMF_DEBUG_OBJECT(base, "keeping video width");
      w = from_w;
      h = static_cast<int>(pmf_util_uint64_scale_int(w, den, num));
    } else {
      PMF_DEBUG_OBJECT(base, "approximating but keeping video height");
      // Neither side divides evenly, so the width is rounded down to a whole pixel.
      h = from_h;
      w = static_cast<int>(pmf_util_uint64_scale_int(h, num, den));
    }
    PMF_DEBUG_OBJECT(base, "scaling to %dx%d", w, h);
    // The computed size is a target: each field takes the closest value that othercaps allows.
    pmf_structure_fixate_field_nearest_int(outs, "width", w);
    pmf_structure_fixate_field_nearest_int(outs, "height", h);
  } else {
    int width, height;
    // A size field that othercaps lacks stays absent.
    if (pmf_structure_get_int(ins, "width", &width) && pmf_structure_has_field(outs, "width"))
      pmf_structure_fixate_field_nearest_int(outs, "width", width);
    if (pmf_structure_get_int(ins, "height", &height) && pmf_structure_has_field(outs, "height"))
      pmf_structure_fixate_field_nearest_int(outs, "height", height);
  }
  PMF_DEBUG_OBJECT(base, "fixated othercaps to %" PMF_PTR_FORMAT, othercaps);
}

// Takes over the event and returns the one to use from then on, which can be a different object;
// events of other types come back untouched.
PmfEvent *pmf_video_scale_navigation_event(PmfEvent *event, int in_width, int in_height,
                                           int out_width, int out_height) {
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_NAVIGATION)
    return event;
  // A shared event is copied here, so that other holders don't see the changed coordinates. This
  // also makes the const_cast below legitimate.
  event = PMF_EVENT(pmf_mini_object_make_writable(PMF_MINI_OBJECT_CAST(event)));
  auto *structure = const_cast<PmfStructure *>(pmf_event_get_structure(event));
  double a;
  // With an input width of 320 and an output width of 640, x = 100 becomes 50. Events without a
  // pointer position, such as key presses, skip both steps.
  if (pmf_structure_get_double(structure, "pointer_x", &a))
    pmf_structure_set(structure, "pointer_x", G_TYPE_DOUBLE, a * in_width / out_width, nullptr);
  if (pmf_structure_get_double(structure, "pointer_y", &a))
    pmf_structure_set(structure, "pointer_y", G_TYPE_DOUBLE, a * in_height / out_height, nullptr);
  return event;
}
